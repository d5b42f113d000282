// The player windows on the real player and generated clips, on a real X
// display: a result alone and beside its source in one window, and in two
// windows; the panes keep in step under the slider; a broken file gives one
// notice; the workspace's question "which file plays" is answered; many
// comparisons in a row, and a player whose mpv hangs in the sound system,
// leave the window answering. Screens are saved to VINTREL_SCREENSHOT_DIR
// when it is set.
#include "MpvVideoPlayer.h"
#include "PlayerTestSupport.h"
#include "SameScreenPlay.h"
#include "SingleScreenPlay.h"
#include "TestSupport.h"
#include "VideoPlayer.h"
#include "VideoView.h"
#include "WQSameScreenPlay.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// The players of a window, by the file they play.
VideoPlayer *playerOf(QWidget *window, const QString &file)
{
    for (VideoPlayer *player : window->findChildren<VideoPlayer *>())
        if (player->file() == file)
            return player;
    return nullptr;
}

// True when every shown picture of the window holds a frame of video.
bool shownPanesHaveVideo(QWidget *window)
{
    int shown = 0;
    for (VideoView *view : window->findChildren<VideoView *>()) {
        if (!view->isVisible())
            continue;
        ++shown;
        if (!looksLikeVideo(view->frame()))
            return false;
    }
    return shown > 0;
}

// The two windows of the two-window comparison: the source's, the result's.
QPair<SingleScreenPlay *, SingleScreenPlay *> twoWindows(const QString &source)
{
    QList<SingleScreenPlay *> windows;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<SingleScreenPlay *>(top))
            windows << window;
    if (windows.size() != 2)
        return {nullptr, nullptr};
    if (windows[0]->player->file() == source)
        return {windows[0], windows[1]};
    return {windows[1], windows[0]};
}

// Lines in the file where the stalling library notes each hung call.
int stalledCalls(const QString &marker)
{
    QFile file(marker);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

const qint64 kAnswerLimitMs = 1000;
// What a hung audio output may add to the longest turn of the same opening
// with a working one.
const qint64 kHungMarginMs = 500;

// Blocks the calling thread in a read of a pipe that another thread writes
// to after ms milliseconds, as a call that waits for an answer would.
void blockInACall(int ms)
{
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("no pipe");
    std::thread writer([fd = fds[1], ms]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    });
    char byte = 0;
    (void)!::read(fds[0], &byte, 1);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

class TestPlayerWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorkspace> m_ws;
    QString m_source, m_result, m_broken;

    // Takes the window from the screen, as the user sees it, and saves it.
    QImage screenshot(QWidget *window, const QString &name)
    {
        QTest::qWait(200);
        QImage image = window->screen()->grabWindow(window->winId()).toImage();
        const QString dir = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR", m_ws->path());
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    // One opening of the comparison in a child process, and the longest the
    // GUI thread stood still in it.
    struct Opening
    {
        bool passed = false;
        QByteArray output;
        QByteArray report;
        qint64 longestTurnMs = -1;
        QString marker;
    };

    Opening runOpening(const QString &mode, qint64 blockMs = 0)
    {
        Opening run;
        run.marker = m_ws->filePath(QStringLiteral("stalled calls %1.txt").arg(mode));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString preload = QStringLiteral(VINTREL_SLOW_OPEN_LIBRARY);
        if (mode == QLatin1String("hung"))
            preload = QStringLiteral(VINTREL_STALL_LIBRARY) + QLatin1Char(':') + preload;
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
        env.insert(QStringLiteral("VINTREL_TEST_SLOW_OPEN_MS"), QStringLiteral("1500"));
        env.insert(QStringLiteral("VINTREL_TEST_STALL_MARKER"), run.marker);
        env.insert(QStringLiteral("VINTREL_TEST_OPENING"), mode);
        env.insert(QStringLiteral("VINTREL_TEST_BLOCK_MS"), QString::number(blockMs));
        env.insert(QStringLiteral("VINTREL_TEST_DEFAULT_AUDIO"), QStringLiteral("1"));
        env.remove(QStringLiteral("VINTREL_AUDIO_OUTPUT"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("hungAudioOutputLeavesTheWindowAnswering")});
        if (!child.waitForStarted()) {
            run.output = child.errorString().toUtf8();
            return run;
        }
        const bool ended = child.waitForFinished(600000);
        run.output = child.readAll();
        if (!ended) {
            child.kill();
            child.waitForFinished();
            return run;
        }
        run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("longest turn: (\\d+) ms, (.*)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(run.output));
        if (match.hasMatch()) {
            run.longestTurnMs = match.captured(1).toLongLong();
            run.report = match.captured(2).toUtf8();
        } else {
            run.passed = false;
        }
        return run;
    }

    // The opening itself, in the child: "working" and "control" with the
    // machine's own audio output (none on a test machine: silence), "hung"
    // with the stalled one. The control blocks the GUI thread in a call for
    // VINTREL_TEST_BLOCK_MS while the players open.
    void openWithAudioOutput(const QString &mode)
    {
        const bool hung = mode == QLatin1String("hung");
        const QString marker = qEnvironmentVariable("VINTREL_TEST_STALL_MARKER");
        GuiThreadWatch watch;
        SameScreenPlay *w = SameScreenPlay::getInstance();
        w->setFiles(m_source, m_result);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (hung)
            QTRY_VERIFY_WITH_TIMEOUT(stalledCalls(marker) == 1, 10000);
        if (mode == QLatin1String("control"))
            blockInACall(qEnvironmentVariableIntValue("VINTREL_TEST_BLOCK_MS"));
        // The core is asked for its position every second, sought, paused
        // and resumed meanwhile.
        QTest::qWait(1500);
        auto *slider = w->findChild<QSlider *>("horizontalSlider");
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, slider->height() / 2));
        QTest::keyClick(w, Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_Space);
        QTest::qWait(1200);
        w->findChild<QPushButton *>("btn_close")->click();
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
        // The other pane's player never opened an output while the first
        // one searched.
        if (hung)
            QCOMPARE(stalledCalls(marker), 1);

        // A player of its own on ALSA (hung as well) is destroyed.
        qputenv("VINTREL_AUDIO_OUTPUT", "alsa");
        auto *view = new VideoView;
        auto *player = new MpvVideoPlayer;
        player->setRenderer(view);
        player->setFile(m_source);
        QSignalSpy started(player, &VideoPlayer::started);
        player->play();
        if (hung)
            QTRY_VERIFY_WITH_TIMEOUT(stalledCalls(marker) == 2, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(started.count() == 1, 10000);
        QTest::qWait(300);
        delete player;
        delete view;
        if (hung)
            QVERIFY(!MpvVideoPlayer::waitForReleasedHandles(50)); // its core still hangs
        QTest::qWait(300);
        qunsetenv("VINTREL_AUDIO_OUTPUT");
        qInfo("longest turn: %lld ms, %s", watch.longestGapMs(), qPrintable(watch.report()));
    }

private slots:
    void initTestCase()
    {
        prepareRealPlayback();
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        m_source = m_ws->filePath(QStringLiteral("input/holiday clip.mp4"));
        m_result = m_ws->filePath(QStringLiteral("output/holiday clip_h265.mp4"));
        m_broken = m_ws->filePath(QStringLiteral("input/damaged.mp4"));
        QVERIFY(makePlayerClips(m_source, m_result, m_broken, 3.0));
    }

    void cleanup()
    {
        SameScreenPlay::getInstance()->stopAll();
        WQSameScreenPlay::getInstance()->stopAll();
    }

    void cleanupTestCase() { m_ws.reset(); }

    void comparisonInOneWindow()
    {
        SameScreenPlay *w = SameScreenPlay::getInstance();
        w->setFiles(m_source, m_result);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        VideoPlayer *source = playerOf(w, m_source);
        VideoPlayer *result = playerOf(w, m_result);
        QVERIFY(source && result);
        QTRY_VERIFY_WITH_TIMEOUT(source->isPlaying() && result->isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shownPanesHaveVideo(w), 5000);
        // Which file plays: the source, in the one-window player only.
        QCOMPARE(w->oldFile, m_source);
        QVERIFY(WQSameScreenPlay::getInstance()->oldFile.isEmpty());
        // The facts and the duration, probed meanwhile.
        QTRY_VERIFY(w->findChild<QLabel *>("label_11")->text().endsWith(QStringLiteral("320*240 25fps")));
        QTRY_COMPARE(w->findChild<QLabel *>("label_end")->text(), QStringLiteral("00:00:03"));

        // Both panes in step under the one slider: a click on the groove
        // moves both to the same place. Clicked while both play well inside
        // the file, so that neither ends before the seek reaches it (on a
        // busy machine one pane may run behind the other).
        QTRY_VERIFY_WITH_TIMEOUT(source->isPlaying() && result->isPlaying() && source->position() > 300
                                     && source->position() < 1500 && result->position() > 0
                                     && result->position() < 1500,
                                 10000);
        // Both paused first: a pane that a busy machine lets play on between
        // the seek and a later pause would drift from the place clicked.
        source->pause(true);
        result->pause(true);
        auto *slider = w->findChild<QSlider *>("horizontalSlider");
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() * 2 / 3, slider->height() / 2));
        const qint64 target = slider->value();
        QVERIFY(target > 1500 && target < 2700);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(source->position() - target) <= 80 && qAbs(result->position() - target) <= 80,
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(shownPanesHaveVideo(w), 5000);
        const QImage screen = screenshot(w, QStringLiteral("one-window-comparison"));
        const QRect left = w->findChild<QWidget *>("widget_play_old")->geometry();
        QVERIFY(looksLikeVideo(screen.copy(w->findChild<QWidget *>("widget_out_old")->geometry())));
        QVERIFY(looksLikeVideo(screen.copy(w->findChild<QWidget *>("widget_out_new")->geometry())));
        QVERIFY(!left.isEmpty());

        w->stopAll();
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
        QVERIFY(!source->isPlaying() && !result->isPlaying());
    }

    void comparisonLoops()
    {
        SameScreenPlay *w = SameScreenPlay::getInstance();
        w->setFiles(m_source, m_result);
        VideoPlayer *source = playerOf(w, m_source);
        VideoPlayer *result = playerOf(w, m_result);
        QSignalSpy sourceStarted(source, &VideoPlayer::started);
        QSignalSpy resultStarted(result, &VideoPlayer::started);
        QSignalSpy sourceStopped(source, &VideoPlayer::stopped);
        QTRY_VERIFY_WITH_TIMEOUT(sourceStarted.count() == 1 && resultStarted.count() == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sourceStarted.count() == 2 && resultStarted.count() == 2, 15000);
        QCOMPARE(sourceStopped.count(), 1);
        QCOMPARE(w->oldFile, m_source);
    }

    void resultAloneInOneWindow()
    {
        SameScreenPlay *w = SameScreenPlay::getInstance();
        w->playOne(m_result, 1);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        VideoPlayer *player = playerOf(w, m_result);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shownPanesHaveVideo(w), 5000);
        QCOMPARE(w->findChild<QLabel *>("label_old")->text(), QStringLiteral("Vintrel video"));
        QVERIFY(w->findChild<QWidget *>("widget_out_new")->isHidden());
        QCOMPARE(w->oldFile, m_result);
        const QImage screen = screenshot(w, QStringLiteral("one-window-alone"));
        QVERIFY(looksLikeVideo(screen.copy(w->findChild<QWidget *>("widget_out_old")->geometry())));
        w->findChild<QPushButton *>("btn_close")->click();
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
    }

    void comparisonInTwoWindows()
    {
        WQSameScreenPlay *c = WQSameScreenPlay::getInstance();
        c->setFiles(m_source, m_result);
        QList<SingleScreenPlay *> windows;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<SingleScreenPlay *>(top))
                windows << window;
        QCOMPARE(windows.size(), 2);
        for (SingleScreenPlay *window : windows)
            QVERIFY(QTest::qWaitForWindowExposed(window));
        SingleScreenPlay *sourceWindow = windows[0]->player->file() == m_source ? windows[0] : windows[1];
        SingleScreenPlay *resultWindow = sourceWindow == windows[0] ? windows[1] : windows[0];
        QCOMPARE(resultWindow->player->file(), m_result);
        QTRY_VERIFY_WITH_TIMEOUT(sourceWindow->player->isPlaying() && resultWindow->player->isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shownPanesHaveVideo(sourceWindow) && shownPanesHaveVideo(resultWindow), 5000);
        QCOMPARE(c->oldFile, m_source);
        QVERIFY(SameScreenPlay::getInstance()->oldFile.isEmpty());

        // Space in one window pauses both, again resumes both.
        QTest::keyRelease(resultWindow, Qt::Key_Space);
        QVERIFY(sourceWindow->player->isPaused() && resultWindow->player->isPaused());
        QTRY_VERIFY_WITH_TIMEOUT(shownPanesHaveVideo(sourceWindow) && shownPanesHaveVideo(resultWindow), 5000);
        screenshot(sourceWindow, QStringLiteral("two-windows-source"));
        const QImage shot = screenshot(resultWindow, QStringLiteral("two-windows-result"));
        QVERIFY(looksLikeVideo(shot));
        QTest::keyRelease(sourceWindow, Qt::Key_Space);
        QVERIFY(!sourceWindow->player->isPaused() && !resultWindow->player->isPaused());

        // Both end, keep their last frame, and start again together.
        QSignalSpy started(sourceWindow->player, &VideoPlayer::started);
        QTRY_VERIFY_WITH_TIMEOUT(started.count() == 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(resultWindow->player->isPlaying(), 5000);

        resultWindow->close();
        QVERIFY(sourceWindow->isHidden() && resultWindow->isHidden());
        QVERIFY(c->oldFile.isEmpty());
        QVERIFY(!sourceWindow->player->isPlaying());
    }

    // Comparisons started one after another, each starting both players at
    // once; every start opens the audio outputs anew.
    // The control row blocks the GUI thread in a call for 1.5 s amid the
    // comparisons: the watch must see it, however busy the machine is.
    void comparisonsKeepTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("twoWindowsMode");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<bool>("blockedCall");
        QTest::newRow("one window, 30 in a row") << false << 30 << false;
        QTest::newRow("two windows, 30 in a row") << true << 30 << false;
        QTest::newRow("control: the GUI thread blocks in a call") << false << 6 << true;
    }
    void comparisonsKeepTheWindowAnswering()
    {
        QFETCH(bool, twoWindowsMode);
        QFETCH(int, rounds);
        QFETCH(bool, blockedCall);
        GuiThreadWatch watch;
        for (int round = 0; round < rounds; ++round) {
            const QString &left = round % 2 ? m_result : m_source;
            const QString &right = round % 2 ? m_source : m_result;
            VideoPlayer *a = nullptr;
            VideoPlayer *b = nullptr;
            if (twoWindowsMode) {
                WQSameScreenPlay::getInstance()->setFiles(left, right);
                const auto windows = twoWindows(left);
                QVERIFY(windows.first && windows.second);
                a = windows.first->player;
                b = windows.second->player;
            } else {
                SameScreenPlay *w = SameScreenPlay::getInstance();
                w->setFiles(left, right);
                a = playerOf(w, left);
                b = playerOf(w, right);
            }
            QVERIFY(a && b);
            // Both play, with sound, past their start.
            QTRY_VERIFY_WITH_TIMEOUT(a->isPlaying() && b->isPlaying() && a->position() > 0 && b->position() > 0,
                                     10000);
            if (blockedCall && round == rounds / 2)
                blockInACall(1500);
        }
        cleanup();
        if (blockedCall) {
            QVERIFY2(watch.longestGapMs() >= 1500 && watch.longestGapMs() > kAnswerLimitMs, qPrintable(watch.report()));
            qInfo("the blocked call is seen: %s", qPrintable(watch.report()));
            return;
        }
        QVERIFY2(watch.longestGapMs() <= kAnswerLimitMs, qPrintable(watch.report()));
        qInfo("%s", qPrintable(watch.report()));
    }

    // mpv's core hangs where it opens the audio output (a library loaded
    // before all others makes the calls of PipeWire, PulseAudio and ALSA
    // that open a sound output never return): the window answers, seeks,
    // pauses and closes, a hung player is destroyed, and the process ends.
    // Opening libmpv, which the first comparison does, takes 1.5 s there
    // (another preloaded library), longer than the window may stand still.
    // Each opening runs in a process of its own, which the libraries are
    // loaded into: the same opening with a working audio output first, on
    // the same machine in the same run, then the hung one, which may keep
    // the GUI thread no longer than the working one did, give or take. A
    // control opening that blocks the GUI thread in a call must fail that
    // judgement.
    void hungAudioOutputLeavesTheWindowAnswering()
    {
        const QString mode = qEnvironmentVariable("VINTREL_TEST_OPENING");
        if (!mode.isEmpty()) {
            openWithAudioOutput(mode);
            return;
        }
        const Opening working = runOpening(QStringLiteral("working"));
        QVERIFY2(working.passed, working.output.constData());
        const qint64 limit = qMax(kAnswerLimitMs, working.longestTurnMs + kHungMarginMs);
        const Opening hung = runOpening(QStringLiteral("hung"));
        QVERIFY2(hung.passed, hung.output.constData());
        QVERIFY2(stalledCalls(hung.marker) >= 2, hung.output.constData());
        const Opening control = runOpening(QStringLiteral("control"), limit + 1000);
        QVERIFY2(control.passed, control.output.constData());
        qInfo("working audio output: %s", working.report.constData());
        qInfo("hung audio output: %s", hung.report.constData());
        qInfo("control, blocked in a call: %s", control.report.constData());
        QVERIFY2(hung.longestTurnMs <= limit,
                 qPrintable(QStringLiteral("with a hung audio output the GUI thread stood still for %1 ms, with a "
                                           "working one %2 ms (limit %3 ms): %4")
                                .arg(hung.longestTurnMs)
                                .arg(working.longestTurnMs)
                                .arg(limit)
                                .arg(QString::fromUtf8(hung.report))));
        QVERIFY2(control.longestTurnMs > limit, control.report.constData());
    }

    void brokenFileGivesOneNotice()
    {
        SameScreenPlay *w = SameScreenPlay::getInstance();
        QSignalSpy notices(w, &SameScreenPlay::sig_textMessage);
        w->setFiles(m_broken, m_result);
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Compare playback failed\n\"damaged\" cannot be played"));
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
        w->playOne(m_source, 0); // ready for the next file
        VideoPlayer *player = playerOf(w, m_source);
        QTRY_VERIFY_WITH_TIMEOUT(player && player->isPlaying(), 10000);
        QCOMPARE(notices.count(), 1);

        WQSameScreenPlay *c = WQSameScreenPlay::getInstance();
        QSignalSpy twoWindowNotices(c, &WQSameScreenPlay::sig_textMessage);
        c->setFiles(m_source, m_broken);
        QTRY_COMPARE_WITH_TIMEOUT(twoWindowNotices.count(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(twoWindowNotices.count(), 1);
        QCOMPARE(twoWindowNotices.at(0).at(0).toString(),
                 QStringLiteral("Compare playback failed\n\"damaged\" cannot be played"));
        QVERIFY(c->oldFile.isEmpty());
    }
};

QTEST_MAIN(TestPlayerWindows)
#include "test_player_windows.moc"
