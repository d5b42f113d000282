/*
 * Drives two player windows as one unit, through two shared flags and one ended flag for each
 * window. setFiles resets the flags, loads both files and plays them; a start signal from either
 * window sets started, and the stop signals go to onPlayerStopped, which restarts the pair.
 * stopAll clears the shared flags first, so a close or failure in one window ends both.
 */
#include "WQSameScreenPlay.h"

#include "Logger.h"
#include "SingleScreenPlay.h"
#include "VideoPlayer.h"

#include <QKeyEvent>

WQSameScreenPlay *WQSameScreenPlay::getInstance()
{
    static WQSameScreenPlay *instance = new WQSameScreenPlay; // never destroyed
    return instance;
}

WQSameScreenPlay::WQSameScreenPlay()
    : QObject(nullptr)
{
    oldWindow = new SingleScreenPlay;
    oldWindow->move(100, 100);
    oldWindow->hide();
    newWindow = new SingleScreenPlay;
    newWindow->move(500, 100);
    newWindow->hide();
    newWindow->installEventFilter(this);
    oldWindow->installEventFilter(this);

    for (SingleScreenPlay *window : {oldWindow, newWindow}) {
        connect(window, &SingleScreenPlay::sig_close, this, &WQSameScreenPlay::stopAll);
        connect(window, &SingleScreenPlay::sig_textMessage, this, [this](QString text) {
            stopAll();
            emit sig_textMessage(text);
        });
    }
    connect(oldWindow, &SingleScreenPlay::sig_player_started, this, [this]() {
        started = true;
        oldEnded = false;
        Logger::write(Logger::Debug, "[WQSameScreenPlay] Old Start %s", oldFile.toUtf8().constData());
    });
    connect(newWindow, &SingleScreenPlay::sig_player_started, this, [this]() {
        started = true;
        newEnded = false;
        Logger::write(Logger::Debug, "[WQSameScreenPlay] New Start %s", newFile.toUtf8().constData());
    });
    connect(oldWindow, &SingleScreenPlay::sig_player_stoped, this, [this]() {
        onPlayerStopped(oldWindow);
        Logger::write(Logger::Debug, "[WQSameScreenPlay] Old Stop %s", oldFile.toUtf8().constData());
    });
    connect(newWindow, &SingleScreenPlay::sig_player_stoped, this, [this]() {
        onPlayerStopped(newWindow);
        Logger::write(Logger::Debug, "[WQSameScreenPlay] New Stop %s", newFile.toUtf8().constData());
    });
}

void WQSameScreenPlay::setFiles(QString source, QString compressed)
{
    if (source == oldFile && compressed == newFile) {
        oldWindow->activateWindow();
        newWindow->activateWindow();
        return;
    }
    // The flags are reset before the windows are touched, so a stop signal raised while the new
    // files load finds started false and is ignored.
    loop = true;
    started = false;
    oldEnded = false;
    newEnded = false;
    oldFile = source;
    newFile = compressed;
    oldWindow->setFile(source, false);
    newWindow->setFile(compressed, true);
    oldWindow->play();
    newWindow->play();
}

void WQSameScreenPlay::stopAll()
{
    // The flags go first, so that the stops below never restart the pair.
    started = false;
    loop = false;
    oldWindow->stop();
    newWindow->stop();
    // With the names cleared, a later setFiles with the same pair loads and plays it again instead
    // of only raising the windows.
    oldFile.clear();
    newFile.clear();
}

// Both files restart together once both have ended; the one that ends
// first keeps its last frame meanwhile, also when the other started only
// after it had ended.
void WQSameScreenPlay::onPlayerStopped(SingleScreenPlay *window)
{
    if (!started || !loop)
        return;
    (window == oldWindow ? oldEnded : newEnded) = true;
    // With files of 10 s and 12 s, the first stop sets one flag and waits; the second, about 2 s
    // later, clears both and plays the pair again. Clearing comes first, so the next round counts
    // from nothing.
    if (oldEnded && newEnded) {
        oldEnded = false;
        newEnded = false;
        oldWindow->play();
        newWindow->play();
    }
}

bool WQSameScreenPlay::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == oldWindow || watched == newWindow) && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_Space) &&
            oldWindow->player->isPlaying() && newWindow->player->isPlaying()) {
            // One window's state decides for both, so even windows that had got out of step share
            // one state after the key.
            const bool p = newWindow->player->isPaused();
            oldWindow->pause(!p);
            newWindow->pause(!p);
        }
    }
    return QObject::eventFilter(watched, event);
}
