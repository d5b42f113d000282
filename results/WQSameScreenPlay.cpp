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
        stopCount = 0;
        Logger::write(Logger::Debug, "[WQSameScreenPlay] Old Start %s", oldFile.toUtf8().constData());
    });
    connect(newWindow, &SingleScreenPlay::sig_player_started, this, [this]() {
        started = true;
        stopCount = 0;
        Logger::write(Logger::Debug, "[WQSameScreenPlay] New Start %s", newFile.toUtf8().constData());
    });
    connect(oldWindow, &SingleScreenPlay::sig_player_stoped, this, [this]() {
        onPlayerStopped();
        Logger::write(Logger::Debug, "[WQSameScreenPlay] Old Stop %s", oldFile.toUtf8().constData());
    });
    connect(newWindow, &SingleScreenPlay::sig_player_stoped, this, [this]() {
        onPlayerStopped();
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
    loop = true;
    started = false;
    stopCount = 0;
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
    oldFile.clear();
    newFile.clear();
}

// Both files restart together once both have ended; the one that ends
// first keeps its last frame meanwhile.
void WQSameScreenPlay::onPlayerStopped()
{
    if (!started || !loop)
        return;
    if (++stopCount == 2) {
        stopCount = 0;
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
            const bool p = newWindow->player->isPaused();
            oldWindow->pause(!p);
            newWindow->pause(!p);
        }
    }
    return QObject::eventFilter(watched, event);
}
