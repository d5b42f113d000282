/*
 * Shows one video in a frameless window and passes its player's events on as signals. setFile()
 * resets the player, loads the new file, starts a background probe for its facts and brings the
 * window up; playback begins only with play(). Closing merely emits sig_close, so whoever owns the
 * window has to answer with stop(), which silences the player and hides the window.
 */
#include "SingleScreenPlay.h"

#include "MainWindow.h"
#include "PlayerPane.h"
#include "ScreenFit.h"
#include "VideoPlayer.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMouseEvent>

SingleScreenPlay::SingleScreenPlay(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    ui.label_12->setTextFormat(Qt::PlainText);
    initPlayer();
    initConnections();
    // Clicking these buttons leaves the keyboard focus where it was.
    for (QPushButton *button : {ui.btn_close, ui.btn_max, ui.btn_min})
        button->setFocusPolicy(Qt::NoFocus);
}

void SingleScreenPlay::initPlayer()
{
    player = PlayerPane::build(ui.widget_play_new, host);
}

void SingleScreenPlay::initConnections()
{
    // Unlike closeEvent(), this does not close anything itself; the window stays until a listener
    // acts on the signal.
    connect(ui.btn_close, &QPushButton::clicked, this, [this]() { emit sig_close(); });
    connect(ui.btn_min, &QPushButton::clicked, this, [this]() { showMinimized(); });
    connect(ui.btn_max, &QPushButton::clicked, this, [this]() { toggleMaximized(); });
    connect(player, &VideoPlayer::started, this, [this]() { emit sig_player_started(); });
    connect(player, &VideoPlayer::stopped, this, [this]() { emit sig_player_stoped(); });
    connect(player, &VideoPlayer::error, this, [this]() { onPlayerError(); });
}

void SingleScreenPlay::setFile(QString file, bool isCompressed)
{
    // Armed before load(), so a failure to open the file is reported too.
    errorArmed = true;
    player->setPosition(0);
    // If a file was still playing, sig_player_stoped goes out from here, before the new file is
    // set.
    player->stop();
    player->setFile(file);
    player->load();
    // The file that ends first keeps its last frame while it waits for the other.
    player->setMediaEndAction(VideoPlayer::MediaEndAction_KeepDisplay);
    showMediaInfo(file);
    ui.label->setText(isCompressed ? tr("Compressed video") : tr("Original video"));
    update();
    ScreenFit::fitBeforeShow(this);
    show(); // shown before it is activated: a hidden window cannot take the focus
    activateWindow();
}

void SingleScreenPlay::play()
{
    player->play();
}

void SingleScreenPlay::pause(bool pause)
{
    player->pause(pause);
}

void SingleScreenPlay::stop()
{
    player->stop(); // stopping also releases the audio output
    hide();
}

// The file's facts, from ffprobe off the GUI thread; empty until known.
void SingleScreenPlay::showMediaInfo(QString file)
{
    ui.label_12->clear();
    // Each call takes a new number. With file A as 1 and B as 2, a late answer for A finds 1
    // against 2 and is dropped, so it cannot overwrite B's facts.
    const int current = ++fileCount;
    PlayerPane::probeLater(
        this, [file]() { return QVariant(PlayerPane::mediaFacts(file)); },
        [this, current](const QVariant &facts) {
            if (current == fileCount)
                ui.label_12->setText(facts.toString());
        });
}

void SingleScreenPlay::refreshPausedFrame()
{
    // isPlaying() stays true during a pause, so both tests together mean "paused in mid-file".
    // Hiding and showing the pane makes it paint again, as no new frame arrives by itself; a pane
    // already hidden stays hidden.
    if (player->isPlaying() && player->isPaused() && !ui.widget_play_new->isHidden()) {
        ui.widget_play_new->hide();
        ui.widget_play_new->show();
    }
}

void SingleScreenPlay::toggleMaximized()
{
    if (PlayerPane::toggleMaximized(this, ui.btn_max))
        refreshPausedFrame();
}

void SingleScreenPlay::onPlayerError()
{
    if (!errorArmed)
        return;
    // Disarmed until the next setFile(), so repeated errors of one file give a single notice.
    errorArmed = false;
    const QString name = QFileInfo(player->file()).completeBaseName();
    emit sig_textMessage(tr("Compare playback failed\n\"%1\" cannot be played").arg(name));
}

void SingleScreenPlay::mousePressEvent(QMouseEvent *event)
{
    // Keeps the cursor's offset inside the window: a press at (500, 300) on a window at (400, 250)
    // stores (100, 50), and moving to (520, 310) then puts the window at (420, 260).
    if (event->button() == Qt::LeftButton)
        dragPos = event->globalPos() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void SingleScreenPlay::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

void SingleScreenPlay::mouseMoveEvent(QMouseEvent *event)
{
    // Drags only while the left button alone is held.
    if (event->buttons() == Qt::LeftButton)
        move(event->globalPos() - dragPos);
    QWidget::mouseMoveEvent(event);
}

void SingleScreenPlay::closeEvent(QCloseEvent *event)
{
    emit sig_close();
    event->accept();
}
