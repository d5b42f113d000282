/*
 * Plays a source and its result in two panes, or one file in the old pane, in a loop under one
 * slider. Each start goes through beginStart, which stops both players and raises startCount;
 * probe jobs note that count and drop their results if it has changed since. The old player is the
 * clock: its position drives the slider once a second and its state the play button. The started,
 * loop and ended flags decide whether a stop begins a new round. stopAll hides the window and
 * clears the paths, and the single instance is used again.
 */
#include "SameScreenPlay.h"

#include "AppPaths.h"
#include "Logger.h"
#include "MainWindow.h"
#include "MediaRunLimits.h"
#include "PlayerPane.h"
#include "ProcessRunner.h"
#include "ScreenFit.h"
#include "VideoPlayer.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <climits>

namespace {

const int kProbeLimitMs = 30000;
const int kTickMs = 1000;

// The temporary made at a call lives to the end of the whole statement, so constData() stays valid
// while Logger::write reads it.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

// The first call creates the window and must come from the GUI thread. Closing merely hides it, so
// the pointer stays valid for the life of the program.
SameScreenPlay *SameScreenPlay::getInstance()
{
    static SameScreenPlay *instance = new SameScreenPlay; // never destroyed
    return instance;
}

SameScreenPlay::SameScreenPlay(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setWindowTitle(tr("Vintrel-Compare playback"));
    setWindowFlags(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    dragEnabled = true;
    ui.label_11->setTextFormat(Qt::PlainText);
    ui.label_12->setTextFormat(Qt::PlainText);

    ui.widget_out_old->installEventFilter(this);
    ui.widget_out_new->installEventFilter(this);
    ui.horizontalSlider->installEventFilter(this);

    timer = new QTimer(this);
    // initConnections connects the players' signals, so the players have to exist first.
    initPlayers();
    initConnections();

    // Space and Enter go to the window, never to a button.
    for (QPushButton *button : {ui.btn_close, ui.btn_max, ui.btn_min, ui.btn_new, ui.btn_old, ui.btn_PP})
        button->setFocusPolicy(Qt::NoFocus);
}

void SameScreenPlay::initPlayers()
{
    newPlayer = PlayerPane::build(ui.widget_play_new, newHost);
    oldPlayer = PlayerPane::build(ui.widget_play_old, oldHost);
}

void SameScreenPlay::initConnections()
{
    connect(ui.btn_close, &QPushButton::clicked, this, [this]() { stopAll(); });
    connect(ui.btn_min, &QPushButton::clicked, this, [this]() { showMinimized(); });
    connect(ui.btn_max, &QPushButton::clicked, this, [this]() { onMaxClicked(); });
    connect(ui.btn_PP, &QPushButton::clicked, this, [this]() { togglePlayPause(); });
    connect(timer, &QTimer::timeout, this, [this]() { onTimerTimeout(); });
    connect(ui.horizontalSlider, &QSlider::sliderReleased, this, [this]() { onSliderReleased(); });
    connect(ui.btn_old, &QPushButton::clicked, this, [this]() { onZoomOldClicked(); });
    connect(ui.btn_new, &QPushButton::clicked, this, [this]() { onZoomNewClicked(); });
    connect(oldPlayer, &VideoPlayer::started, this, [this]() { onOldStarted(); });
    connect(newPlayer, &VideoPlayer::started, this, [this]() { onNewStarted(); });
    connect(oldPlayer, &VideoPlayer::stopped, this, [this]() { onOldStopped(); });
    connect(newPlayer, &VideoPlayer::stopped, this, [this]() { onNewStopped(); });
    connect(oldPlayer, &VideoPlayer::error, this, [this]() { onOldError(); });
    connect(newPlayer, &VideoPlayer::error, this, [this]() { onNewError(); });
}

// Asking for the pair that is already open raises the window and lets the playback go on from
// where it is.
void SameScreenPlay::setFiles(QString source, QString compressed)
{
    if (oldFile == source && newFile == compressed) {
        bringForward();
        return;
    }
    beginStart(source, compressed);

    newPlayer->setFile(compressed);
    oldPlayer->setFile(source);
    newPlayer->load();
    oldPlayer->load();

    ui.btn_PP->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("play.png")));
    ui.widget_out_new->show();
    ui.label_new->show();
    ui.widget_out_old->show();
    ui.label_old->show();
    ui.label_old->setText(tr("Original video"));
    ui.widget_title->show();

    // Set before play(), because the stop handlers read it to choose between restarting one player
    // and waiting for both.
    single = false;
    ui.label_11->show();
    ui.label_12->show();

    showMediaInfo(source, compressed);
    initDuration(source);

    oldPlayer->play();
    newPlayer->play();

    update();
    // The two panes side by side are wider than a laptop's screen.
    ScreenFit::fitBeforeShow(this);
    show(); // shown before it is activated: a hidden window cannot take the focus
    bringForward();
}

void SameScreenPlay::playOne(QString file, int kind)
{
    // An empty newFile marks single play; the same file open in a comparison therefore gets a full
    // start.
    if (oldFile == file && newFile.isEmpty()) {
        bringForward();
        return;
    }
    beginStart(file, QString());

    oldPlayer->setFile(file);
    oldPlayer->load();

    ui.btn_PP->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("play.png")));
    ui.widget_out_new->hide();
    ui.label_new->hide();
    ui.widget_out_old->show();
    ui.label_old->show();
    ui.label_old->setText(kind == 1 ? tr("Vintrel video") : tr("Original video"));
    ui.widget_title->show();

    single = true;
    ui.label_11->hide();
    ui.label_12->hide();

    oldPlayer->play();
    initDuration(file);

    update();
    ScreenFit::fitBeforeShow(this);
    show(); // shown before it is activated: a hidden window cannot take the focus
    bringForward();
}

// The first steps of every start: the new paths and flags, both players
// stopped at their beginning, the slider back at 0.
void SameScreenPlay::beginStart(const QString &source, const QString &compressed)
{
    loop = true;
    // Probes begun for earlier files compare their noted count with this one and drop their
    // results.
    ++startCount;
    oldFile = source;
    newFile = compressed;
    // These go before the stops below: a stopped signal sent for the former files finds started
    // false and begins no new round.
    started = false;
    oldEnded = false;
    newEnded = false;
    // Allows one error message for this start; when both files fail, the second failure stays
    // silent.
    errorArmed = true;

    oldPlayer->setPosition(0);
    newPlayer->setPosition(0);
    newPlayer->stop();
    oldPlayer->stop();
    ui.horizontalSlider->setValue(0);
}

void SameScreenPlay::bringForward()
{
    activateWindow();
    if (isMinimized())
        showNormal();
}

void SameScreenPlay::stopAll()
{
    // The flags go first: the stops below must never count toward a restart.
    started = false;
    loop = false;
    ++startCount;
    ui.horizontalSlider->setValue(0);
    newPlayer->stop(); // stopping also releases the audio output
    oldPlayer->stop();
    ui.widget_out_new->show();
    ui.widget_out_old->show();
    ui.label_new->show();
    ui.label_old->show();
    if (timer->isActive())
        timer->stop();
    hide();
    // With the paths empty, asking for the same files again makes a full start instead of merely
    // raising the window.
    oldFile.clear();
    newFile.clear();
}

// The duration comes from ffprobe (an argument list through the process
// runner, off the GUI thread) and sets the slider's range for both panes;
// the range is 0 until it is known.
void SameScreenPlay::initDuration(QString file)
{
    // With steps of 0 neither a key nor a click beside the handle moves it by a step; such a move
    // would send no sliderReleased, and the players would not follow.
    ui.horizontalSlider->setPageStep(0);
    ui.horizontalSlider->setSingleStep(0);
    ui.horizontalSlider->setMaximum(0);
    ui.label_start->setText(QStringLiteral("00:00:00"));
    ui.label_end->setText(PlayerPane::clockText(0));
    timer->start(kTickMs);
    const int start = startCount;
    PlayerPane::probeLater(
        this,
        [file]() {
            const ProcessResult result = ProcessRunner::instance()->run(
                AppPaths::toolPath(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1:nokey=1"), file},
                MediaRunLimits::wait(kProbeLimitMs));
            // Empty output or text such as "N/A" converts to 0, so a failed probe leaves the range
            // at 0.
            double seconds = QString::fromUtf8(result.standardOutput).trimmed().toDouble();
            // The negated test also catches NaN, for which seconds > 0 is false.
            if (!(seconds > 0))
                seconds = 0;
            // The slider counts milliseconds in an int: 63.5 seconds give 63500. A duration above
            // about 24.8 days is held at INT_MAX, because converting a larger double to int is
            // undefined.
            return QVariant(qMin(seconds * 1000.0, double(INT_MAX)));
        },
        [this, start](const QVariant &value) {
            if (start != startCount)
                return;
            const double ms = value.toDouble();
            ui.horizontalSlider->setMaximum(int(ms));
            ui.label_end->setText(PlayerPane::clockText(qint64(ms) / 1000));
            Logger::write(Logger::Debug, "[SameScreenPlay] Old dur %d, New dur %d", int(oldPlayer->duration()),
                          int(newPlayer->duration()));
        });
}

// The facts of both files, from ffprobe off the GUI thread; empty until known.
void SameScreenPlay::showMediaInfo(QString source, QString compressed)
{
    ui.label_11->clear();
    ui.label_12->clear();
    const int start = startCount;
    PlayerPane::probeLater(
        this,
        [source, compressed]() {
            return QVariant(QStringList({PlayerPane::mediaFacts(source), PlayerPane::mediaFacts(compressed)}));
        },
        [this, start](const QVariant &value) {
            if (start != startCount)
                return;
            const QStringList facts = value.toStringList();
            ui.label_11->setText(facts.value(0));
            ui.label_12->setText(facts.value(1));
        });
}

void SameScreenPlay::onTimerTimeout()
{
    const int pos = qMax(0, int(oldPlayer->position()));
    // While the handle is held the tick leaves it alone; otherwise it would jump back under the
    // pointer every second.
    if (!ui.horizontalSlider->isSliderDown())
        ui.horizontalSlider->setValue(pos);
    // Rounded to the nearest second, then capped: with a range of 63500 the end label shows 63
    // seconds, and position 63500 rounds to 64 and is brought back to 63.
    int secs = int(pos / 1000.0 + 0.5);
    const int maxSecs = ui.horizontalSlider->maximum() / 1000;
    if (secs >= maxSecs)
        secs = maxSecs;
    ui.label_start->setText(PlayerPane::clockText(secs));
    refreshPlayButton();
}

void SameScreenPlay::refreshPlayButton()
{
    // A paused player still counts as playing, so the pause test comes second and its image
    // replaces the one just set. If neither holds, the button keeps its image.
    if (oldPlayer->isPlaying())
        ui.btn_PP->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("pause.png")));
    if (oldPlayer->isPaused())
        ui.btn_PP->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("play.png")));
}

void SameScreenPlay::onSliderReleased()
{
    seekBoth(ui.horizontalSlider->value());
}

// Seeks never go past the end: at most the shorter of the files that play
// (their duration once open, else the probed one), less one millisecond.
void SameScreenPlay::seekBoth(qint64 ms)
{
    // A duration of 0 or less counts as unknown. With 60000 and 59000 the limit d is 59000, and a
    // seek to 59500 lands on 58999.
    qint64 d = oldPlayer->duration();
    if (!single && newPlayer->duration() > 0 && (d <= 0 || newPlayer->duration() < d))
        d = newPlayer->duration();
    if (d <= 0)
        d = ui.horizontalSlider->maximum();
    // The inner qMax keeps the upper bound from falling to -1 when no duration is known; the
    // target is then 0.
    const qint64 target = qBound<qint64>(0, ms, qMax<qint64>(d - 1, 0));
    newPlayer->setPosition(target);
    oldPlayer->setPosition(target);
}

void SameScreenPlay::togglePlayPause()
{
    if (oldPlayer->isPlaying()) {
        // p is the state wanted next. Both players get the same value, read from the old one, so
        // one click cannot ask opposite things of them.
        const bool p = !oldPlayer->isPaused();
        newPlayer->pause(p);
        oldPlayer->pause(p);
    } else if (!single) {
        newPlayer->play();
        oldPlayer->play();
    } else {
        oldPlayer->play();
    }
    refreshPlayButton();
}

// A paused player sends no new frame to fill the picture after the window changes size; hiding and
// showing the areas makes them paint again. While it plays, the next frame does that.
void SameScreenPlay::refreshPausedFrame()
{
    if (!oldPlayer->isPlaying() || !oldPlayer->isPaused())
        return;
    QWidget *oldArea = ui.widget_play_old;
    QWidget *newArea = ui.widget_play_new;
    if (oldArea->isHidden() && newArea->isHidden())
        return;
    if (oldArea->isHidden() || newArea->isHidden()) {
        QWidget *shown = oldArea->isHidden() ? newArea : oldArea;
        shown->hide();
        shown->show();
        return;
    }
    oldArea->hide();
    newArea->hide();
    oldArea->show();
    newArea->show();
}

void SameScreenPlay::onOldStarted()
{
    started = true;
    oldEnded = false;
    Logger::write(Logger::Debug, "[SameScreenPlay] Old Start %s", utf8(oldFile).constData());
}

void SameScreenPlay::onNewStarted()
{
    started = true;
    newEnded = false;
    Logger::write(Logger::Debug, "[SameScreenPlay] New Start %s", utf8(newFile).constData());
}

void SameScreenPlay::onOldStopped()
{
    ui.btn_PP->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("play.png")));
    // A lone file starts again at once; in a pair the end is noted and the other player awaited.
    // After stopAll or beginStart has cleared started, the same signal restarts nothing.
    if (single) {
        if (started && loop)
            oldPlayer->play();
    } else if (started && loop) {
        oldEnded = true;
        restartWhenBothEnded();
    }
    Logger::write(Logger::Debug, "[SameScreenPlay] Old Stop %s", utf8(oldFile).constData());
}

void SameScreenPlay::onNewStopped()
{
    if (!single) {
        ui.btn_PP->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("play.png")));
        if (started) {
            newEnded = true;
            restartWhenBothEnded();
        }
    }
    Logger::write(Logger::Debug, "[SameScreenPlay] New Stop %s", utf8(newFile).constData());
}

// A player that ends waits at its end for the other: one that started late,
// even after the first had already ended, still ends its own round first.
void SameScreenPlay::restartWhenBothEnded()
{
    if (!oldEnded || !newEnded)
        return;
    // Cleared before play(), so the new round's ends are counted from nothing even if a signal
    // comes during the calls.
    oldEnded = false;
    newEnded = false;
    oldPlayer->play();
    newPlayer->play();
}

void SameScreenPlay::reportError(VideoPlayer *player, bool compareText)
{
    if (!errorArmed)
        return;
    // Cleared before stopAll, so that an error during the stop is not reported as well. The signal
    // goes last: a receiver that opens a message box finds the players stopped and the window
    // hidden.
    errorArmed = false;
    const QString name = QFileInfo(player->file()).completeBaseName();
    const QString text = compareText ? tr("Compare playback failed\n\"%1\" cannot be played").arg(name)
                                     : tr("Playback failed\n\"%1\" cannot be played").arg(name);
    stopAll();
    emit sig_textMessage(text);
}

void SameScreenPlay::onOldError()
{
    reportError(oldPlayer, !single);
}

void SameScreenPlay::onNewError()
{
    reportError(newPlayer, true);
}

void SameScreenPlay::onMaxClicked()
{
    if (PlayerPane::toggleMaximized(this, ui.btn_max))
        refreshPausedFrame();
}

void SameScreenPlay::onZoomOldClicked()
{
    // The title bar's visibility serves as the zoom state: visible means the usual layout, hidden
    // means one pane over the full screen. There is no flag beside it, so a way out of full screen
    // has to show it again, as Escape does.
    if (ui.widget_title->isVisible()) {
        if (!single) {
            ui.widget_out_new->hide();
            ui.label_new->hide();
        }
        ui.widget_title->hide();
        showFullScreen();
        ui.btn_old->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("zoomIn.png")));
        refreshPausedFrame();
    } else {
        if (!single) {
            ui.widget_out_new->show();
            ui.label_new->show();
        }
        ui.widget_title->show();
        ui.btn_old->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("zoomOut.png")));
        ui.btn_max->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("icon_max.png")));
        showNormal();
    }
}

void SameScreenPlay::onZoomNewClicked()
{
    if (ui.widget_title->isVisible()) {
        ui.widget_out_old->hide();
        ui.label_old->hide();
        ui.widget_title->hide();
        showFullScreen();
        ui.btn_new->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("zoomIn.png")));
        refreshPausedFrame();
    } else {
        ui.widget_out_old->show();
        ui.label_old->show();
        ui.widget_title->show();
        showNormal();
        ui.btn_new->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("zoomOut.png")));
        ui.btn_max->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("icon_max.png")));
    }
}

bool SameScreenPlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.horizontalSlider) {
        QSlider *slider = ui.horizontalSlider;
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // hw is taken as the part of the width the handle's middle cannot reach, half of
                // it at each end; hw < w keeps the divisor above 0.
                const int hw = slider->minimumSizeHint().width();
                const int w = slider->width();
                if (hw < w) {
                    const double x = mouse->pos().x();
                    const double span = double(slider->maximum()) - slider->minimum();
                    // For a width of 210, hw 10 and a range of 0 to 60000, x = 105 gives (105 - 5)
                    // / 200, so 30000. x = 0 gives -1500, which setValue and seekBoth bring back
                    // to 0.
                    const int v = slider->minimum() + int(span * ((x - hw / 2.0) / double(w - hw)));
                    if (v != slider->sliderPosition()) {
                        slider->setValue(v); // the slider shows the uncapped value
                        seekBoth(v);
                    }
                }
            }
            // Keeps the window still while the slider is held; mouseMoveEvent asks this flag.
            dragEnabled = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragEnabled = true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SameScreenPlay::mousePressEvent(QMouseEvent *event)
{
    // The offset from the window's corner to the pointer. A press at (130, 70) on a window at
    // (100, 50) stores (30, 20); with the pointer at (200, 100) mouseMoveEvent moves the window to
    // (170, 80), so the grabbed point stays under it.
    if (event->button() == Qt::LeftButton)
        dragPos = event->globalPos() - geometry().topLeft();
    QWidget::mousePressEvent(event);
}

void SameScreenPlay::mouseReleaseEvent(QMouseEvent *event)
{
    dragEnabled = true;
    QWidget::mouseReleaseEvent(event);
}

void SameScreenPlay::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton && dragEnabled)
        move(event->globalPos() - dragPos);
    QWidget::mouseMoveEvent(event);
}

void SameScreenPlay::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape: {
        const QString zoomOut = PlayerPane::imageStyle(QStringLiteral("zoomOut.png"));
        const QString maxImage = PlayerPane::imageStyle(QStringLiteral("icon_max.png"));
        if (isFullScreen()) {
            showNormal();
            ui.btn_max->setStyleSheet(maxImage);
            if (single) {
                ui.widget_title->show();
                ui.label_old->show();
                ui.btn_old->setStyleSheet(zoomOut);
                return;
            }
            if (ui.widget_out_new->isHidden())
                ui.widget_out_new->show();
            else if (ui.widget_out_old->isHidden())
                ui.widget_out_old->show();
            ui.widget_title->show();
            ui.label_new->show();
            ui.label_old->show();
            ui.btn_old->setStyleSheet(zoomOut);
            ui.btn_new->setStyleSheet(zoomOut);
        }
        // After the showNormal() above this is false, so one Escape leaves one state.
        if (isMaximized()) {
            showNormal();
            ui.btn_max->setStyleSheet(maxImage);
        }
        break;
    }
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Space:
        togglePlayPause();
        break;
    default:
        break;
    }
}

void SameScreenPlay::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps Qt from closing the window; stopAll hides it and the one instance
    // is used again.
    event->ignore();
    stopAll();
}

void SameScreenPlay::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Compared as a whole, not bit by bit: a window both maximised and minimised equals
        // neither value and the image stays. This also follows changes made by the window system
        // and not by the button.
        if (windowState() == Qt::WindowMaximized)
            ui.btn_max->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("icon_recover.png")));
        else if (windowState() == Qt::WindowNoState)
            ui.btn_max->setStyleSheet(PlayerPane::imageStyle(QStringLiteral("icon_max.png")));
    }
    QWidget::changeEvent(event);
}
