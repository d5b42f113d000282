// The one-window player's logic with a scripted player: start, same pair,
// play and pause, end and loop, stop, close, zoom, failures, click-to-seek,
// the duration probe and the texts it shows.
#include "AppPaths.h"
#include "FakeProcessRunner.h"
#include "FakeVideoPlayer.h"
#include "MainWindow.h"
#include "PlayerPane.h"
#include "SameScreenPlay.h"
#include "TestSupport.h"
#include "VideoView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QThreadPool>
#include <QtTest>

#include <memory>

// Drives the single SameScreenPlay window through its widgets and checks it against two scripted
// players and a fake process runner. compare() and playOne() start a playback and wait for its
// probes; the tests then end, hold or position the players and read the labels, buttons and
// slider. The window and players live through the whole run, so init() resets the script and
// cleanup() stops playback between slots. Slots with a _data partner run once for each of its
// rows.
class TestSameScreenPlay : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorkspace> m_ws;
    // Stands in for running ffprobe: hands back the result set for a program and records each
    // call, so tests can check the arguments and count the probes.
    std::unique_ptr<FakeProcessRunner> m_runner;
    // Borrowed from getInstance() and not deleted here. All slots use the same window, so whatever
    // one leaves changed reaches the next.
    SameScreenPlay *w = nullptr;

    // The index is the order in which the players were created: the result's player first, the
    // source's second. A change in that order would swap both accessors.
    FakeVideoPlayer *newPlayer() const { return FakeVideoPlayer::instances().at(0); }
    FakeVideoPlayer *oldPlayer() const { return FakeVideoPlayer::instances().at(1); }
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        // Searches the whole widget tree for a match in both object name and type, so renaming a
        // widget or changing its class makes this null.
        T *found = w->findChild<T *>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    // Buttons show their state through their style sheet, so tests tell which picture is up by
    // comparing the whole sheet with this one.
    static QString image(const char *name) { return PlayerPane::imageStyle(QLatin1String(name)); }
    // Scripts a successful ffprobe run. The output is the text the tool would print, a number of
    // seconds such as "10.5\n". It must be set before the playback starts, as the probe runs then.
    void setProbedDuration(const QByteArray &output)
    {
        ProcessResult result;
        result.started = true;
        result.exitCode = 0;
        result.standardOutput = output;
        m_runner->setResult(AppPaths::toolPath(QStringLiteral("ffprobe")), result);
    }
    // The probes of a start (duration, media facts) run on pool threads;
    // waits until their results are shown.
    static void probesShown()
    {
        // The order matters: the pool must be idle before its posted results can all be delivered.
        // Only queued calls to the application object are sent, so the event loop does not turn
        // and no timer fires. Tests that look at the state right after a start rely on that.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
    // The default paths let a second compare() stand for a request for the same pair.
    void compare(const QString &a = QStringLiteral("/v/source.mp4"), const QString &b = QStringLiteral("/v/result.mp4"))
    {
        w->setFiles(a, b);
        probesShown();
    }
    // The kind picks the caption: 0 gives "Original video", 1 gives "Vintrel video".
    void playOne(const QString &file, int kind)
    {
        w->playOne(file, kind);
        probesShown();
    }
    // Stays true for a paused pair, since a paused player still counts as playing; tests of
    // pausing ask isPaused() instead.
    bool bothPlaying() const { return oldPlayer()->isPlaying() && newPlayer()->isPlaying(); }

private slots:
    void initTestCase()
    {
        // The fake must be in place before getInstance() builds the window, because the window's
        // two players are created with it.
        FakeVideoPlayer::install();
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        m_runner.reset(new FakeProcessRunner);
        w = SameScreenPlay::getInstance();
        QCOMPARE(SameScreenPlay::getInstance(), w);
        QCOMPARE(FakeVideoPlayer::instances().size(), 2);
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
    }

    void init()
    {
        setProbedDuration("10.5\n");
        // Forgets the calls of the previous slot but keeps the result just set: later tests expect
        // one call and a length of 10500 ms.
        m_runner->clear();
        // The counters loadCalls, stopCalls and playCalls are not reset here, so tests read them
        // first and compare with that value afterwards.
        for (FakeVideoPlayer *p : FakeVideoPlayer::instances()) {
            p->deferStopped = false;
            p->holdOpening = false;
            p->seeks.clear();
        }
        FakeVideoPlayer::durations().clear();
    }

    void cleanup() { w->stopAll(); }

    void compareStartsBothUnderOneSlider()
    {
        // Quotes, spaces and a semicolon would break up a command line passed through a shell; the
        // path must arrive as one unchanged argument.
        const QString source = QStringLiteral("/v/my \"clip\"; rm x.mp4");
        compare(source, QStringLiteral("/v/result.mp4"));
        // The start request shows play.png; the event loop has not turned
        // since, so the position timer has not yet looked at the players.
        QCOMPARE(child<QPushButton>("btn_PP")->styleSheet(), image("play.png"));
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Vintrel-Compare playback"));
        QCOMPARE(w->oldFile, source);
        QCOMPARE(oldPlayer()->file(), source);
        QCOMPARE(newPlayer()->file(), QStringLiteral("/v/result.mp4"));
        QTRY_VERIFY(bothPlaying());
        QVERIFY(child("widget_out_new")->isVisible());
        QVERIFY(child("label_11")->isVisible());
        QVERIFY(child("label_12")->isVisible());
        QCOMPARE(child<QLabel>("label_old")->text(), QStringLiteral("Original video"));
        // Once the source plays, the timer's next tick shows pause.png; how
        // many ticks the wait above took depends on the machine's load.
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>("btn_PP")->styleSheet(), image("pause.png"), 30000);
        // The duration probe: ffprobe with an argument list, the path as one argument.
        const QList<FakeProcessRunner::Call> calls = m_runner->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].program, AppPaths::toolPath(QStringLiteral("ffprobe")));
        QCOMPARE(calls[0].arguments,
                 QStringList({"-v", "error", "-show_entries", "format=duration", "-of",
                              "default=noprint_wrappers=1:nokey=1", source}));
        QCOMPARE(calls[0].timeoutMs, 30000);
        auto *slider = child<QSlider>("horizontalSlider");
        // The slider counts milliseconds, so 10.5 seconds become 10500, while the end label drops
        // the fraction and shows 10 seconds.
        QCOMPARE(slider->maximum(), 10500);
        // With both steps at zero, Qt's own page and arrow-key steps cannot move the handle.
        QCOMPARE(slider->pageStep(), 0);
        QCOMPARE(slider->singleStep(), 0);
        QCOMPARE(child<QLabel>("label_end")->text(), QStringLiteral("00:00:10"));
    }

    // Each pane holds one host whose only content is its player's picture,
    // sized by the pane's layout.
    void hostsHoldThePictures()
    {
        compare();
        w->resize(1500, 613);
        QTRY_VERIFY(bothPlaying());
        for (const char *area : {"widget_play_old", "widget_play_new"}) {
            QWidget *pane = child(area);
            // Only direct children count, so a host nested deeper in the pane would not satisfy
            // the check.
            const QList<MainWindow *> hosts = pane->findChildren<MainWindow *>(QString(), Qt::FindDirectChildrenOnly);
            QCOMPARE(hosts.size(), 1);
            MainWindow *host = hosts.first();
            auto *view = qobject_cast<VideoView *>(host->centralWidget());
            QVERIFY(view);
            // The layout follows the resize through the event loop, so the sizes are polled rather
            // than compared once.
            QTRY_COMPARE(host->size(), pane->size());
            QVERIFY(host->width() > 400); // grown past the form's 400 x 300
            QCOMPARE(host->findChildren<VideoPlayer *>().size(), 1);
            QCOMPARE(host->findChildren<VideoPlayer *>().first()->parent(), static_cast<QObject *>(host));
        }
        // Ties the source's player to the left pane; swapped pictures would pass the checks in the
        // loop above.
        QCOMPARE(oldPlayer()->view, qobject_cast<VideoView *>(
                                        child("widget_play_old")->findChild<MainWindow *>()->centralWidget()));
    }

    void unreadableDurationLeavesZero()
    {
        // Text that is no number must give a length of zero, not an error or a leftover from the
        // previous playback.
        setProbedDuration("N/A\n");
        compare();
        QCOMPARE(child<QSlider>("horizontalSlider")->maximum(), 0);
        QCOMPARE(child<QLabel>("label_end")->text(), QStringLiteral("00:00:00"));
        QTRY_VERIFY(bothPlaying()); // playback runs all the same
    }

    void samePairOnlyBringsTheWindowForward()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        // Pausing first makes a hidden restart visible: if the second compare() loaded or played
        // anything, the pause would be lost. The unchanged counters and the single probe call show
        // the same.
        child<QPushButton>("btn_PP")->click();
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
        const int loads = oldPlayer()->loadCalls + newPlayer()->loadCalls;
        const int stops = oldPlayer()->stopCalls + newPlayer()->stopCalls;
        w->showMinimized();
        compare();
        QVERIFY(!w->isMinimized());
        QCOMPARE(oldPlayer()->loadCalls + newPlayer()->loadCalls, loads);
        QCOMPARE(oldPlayer()->stopCalls + newPlayer()->stopCalls, stops);
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
        QCOMPARE(m_runner->calls().size(), 1);
    }

    void playPauseFollowsTheSource_data()
    {
        QTest::addColumn<int>("key"); // 0: the button
        QTest::newRow("button") << 0;
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void playPauseFollowsTheSource()
    {
        QFETCH(int, key);
        compare();
        QTRY_VERIFY(bothPlaying());
        // Key 0 clicks the button; other keys go to the window itself, not to the button, so the
        // window has to handle them.
        auto press = [&]() {
            if (key)
                QTest::keyClick(w, Qt::Key(key));
            else
                child<QPushButton>("btn_PP")->click();
        };
        press();
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
        QVERIFY(oldPlayer()->isPlaying()); // a paused player still plays
        QCOMPARE(child<QPushButton>("btn_PP")->styleSheet(), image("play.png"));
        press();
        QVERIFY(!oldPlayer()->isPaused() && !newPlayer()->isPaused());
        QCOMPARE(child<QPushButton>("btn_PP")->styleSheet(), image("pause.png"));
        // Only the source decides: a paused compressed pane resumes with it.
        newPlayer()->pause(true);
        // The source is running here, so this press pauses both. Toggling each pane by itself
        // would set the result running instead.
        press();
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
    }

    void playAfterAStopStartsTheModesPlayers()
    {
        playOne(QStringLiteral("/v/one.mp4"), 0);
        QTRY_VERIFY(oldPlayer()->isPlaying());
        // Stops the player behind the window's back, so the window still holds its file and mode.
        // The button must then play again, as there is no pause to lift.
        oldPlayer()->stop();
        QVERIFY(!oldPlayer()->isPlaying());
        const int newPlays = newPlayer()->playCalls;
        child<QPushButton>("btn_PP")->click();
        QTRY_VERIFY(oldPlayer()->isPlaying());
        QCOMPARE(newPlayer()->playCalls, newPlays); // single mode leaves the right pane alone
    }

    void compareRestartsWhenBothEnded_data()
    {
        QTest::addColumn<bool>("oldFirst");
        QTest::newRow("source ends first") << true;
        QTest::newRow("result ends first") << false;
    }
    // The restart needs both ends, in either order. The first player to finish stays stopped until
    // the second one has finished too.
    void compareRestartsWhenBothEnded()
    {
        QFETCH(bool, oldFirst);
        compare();
        QTRY_VERIFY(bothPlaying());
        FakeVideoPlayer *first = oldFirst ? oldPlayer() : newPlayer();
        FakeVideoPlayer *second = oldFirst ? newPlayer() : oldPlayer();
        first->reachEnd();
        // Read before the loop turns again: while the source still plays, the
        // next position tick rightly puts pause.png back.
        QCOMPARE(child<QPushButton>("btn_PP")->styleSheet(), image("play.png"));
        QVERIFY(!first->isPlaying()); // waits at its end for the other
        QVERIFY(second->isPlaying());
        second->reachEnd();
        QTRY_VERIFY(bothPlaying());
        QCOMPARE(w->oldFile, QStringLiteral("/v/source.mp4"));
        // And again: every round restarts together.
        oldPlayer()->reachEnd();
        newPlayer()->reachEnd();
        QTRY_VERIFY(bothPlaying());
    }

    // One file opens only after the other has played to its end (a slow
    // disk, a busy machine): the first waits at its end until the late one
    // has ended too, then both start again together.
    void lateStartStillRestartsBoth_data()
    {
        QTest::addColumn<bool>("sourceLate");
        QTest::newRow("result opens late") << false;
        QTest::newRow("source opens late") << true;
    }
    void lateStartStillRestartsBoth()
    {
        QFETCH(bool, sourceLate);
        FakeVideoPlayer *late = sourceLate ? oldPlayer() : newPlayer();
        FakeVideoPlayer *early = sourceLate ? newPlayer() : oldPlayer();
        // Must be set before compare(), which starts the opening. The late player then stays
        // unopened until finishOpening() is called.
        late->holdOpening = true;
        compare();
        QTRY_VERIFY(early->isPlaying());
        early->reachEnd();
        QVERIFY(!early->isPlaying());
        late->holdOpening = false;
        late->finishOpening();
        QVERIFY(late->isPlaying());
        // A wrong restart cannot be polled for, so the loop gets 20 ms in which one could happen.
        QTest::qWait(20);
        QVERIFY(!early->isPlaying()); // waits at its end for the other
        late->reachEnd();
        QTRY_VERIFY(bothPlaying());
    }

    void singleModeReplaysAtOnce()
    {
        // With one file there is no second end to wait for, so reaching the end restarts at once.
        // The right pane is checked again after the replay, since a restart must not wake it.
        playOne(QStringLiteral("/v/one.mp4"), 1);
        QTRY_VERIFY(oldPlayer()->isPlaying());
        QCOMPARE(child<QLabel>("label_old")->text(), QStringLiteral("Vintrel video"));
        QVERIFY(child("widget_out_new")->isHidden());
        QVERIFY(child("label_new")->isHidden());
        QVERIFY(child("label_11")->isHidden());
        QVERIFY(!newPlayer()->isPlaying());
        oldPlayer()->reachEnd();
        QTRY_VERIFY(oldPlayer()->isPlaying());
        QVERIFY(!newPlayer()->isPlaying());
    }

    void playOneOfTheRunningSourceSwitchesToSingle()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        const int loads = oldPlayer()->loadCalls;
        // The file is the one already running, but the mode differs, so this counts as a new
        // playback and loads once more. The later call matches in both file and mode and loads
        // nothing.
        playOne(QStringLiteral("/v/source.mp4"), 0);
        QCOMPARE(oldPlayer()->loadCalls, loads + 1);
        QVERIFY(!newPlayer()->isPlaying());
        QVERIFY(child("widget_out_new")->isHidden());
        QTRY_VERIFY(oldPlayer()->isPlaying());
        QCOMPARE(child<QLabel>("label_old")->text(), QStringLiteral("Original video"));
        // The same file alone again only comes forward.
        playOne(QStringLiteral("/v/source.mp4"), 0);
        QCOMPARE(oldPlayer()->loadCalls, loads + 1);
    }

    // However the backend reports the stops of stopAll, nothing starts again.
    void stopAllNeverRestarts_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("deferred");
        QTest::newRow("compare, stop reported at once") << false << false;
        QTest::newRow("compare, stop reported later") << false << true;
        QTest::newRow("single, stop reported at once") << true << false;
        QTest::newRow("single, stop reported later") << true << true;
    }
    // The rows cross the mode with the moment the player reports its stop: during stopAll() or
    // from a later turn of the loop. Neither report may be taken for a file that played to its
    // end.
    void stopAllNeverRestarts()
    {
        QFETCH(bool, single);
        QFETCH(bool, deferred);
        if (single)
            playOne(QStringLiteral("/v/one.mp4"), 0);
        else
            compare();
        QTRY_VERIFY(oldPlayer()->isPlaying());
        if (!single) {
            // With one end already counted, a stop wrongly counted as the second would complete
            // the pair and start both again.
            newPlayer()->reachEnd(); // one end counted already
            QTest::qWait(20);
        }
        for (FakeVideoPlayer *p : FakeVideoPlayer::instances())
            p->deferStopped = deferred;
        w->stopAll();
        // Leaves time for the deferred reports to arrive and for a wrong restart to show.
        QTest::qWait(100);
        QVERIFY(!oldPlayer()->isPlaying());
        QVERIFY(!newPlayer()->isPlaying());
        QVERIFY(oldPlayer()->state == FakeVideoPlayer::State::Idle);
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
    }

    void closingHidesAndTheSameInstanceServesTheNextPlayback_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("close button") << true;
        QTest::newRow("close event") << false;
    }
    // Both ways of closing must end in the same state: hidden, stopped, no file held and the
    // slider at zero. The instance survives, so the next playback uses the same window.
    void closingHidesAndTheSameInstanceServesTheNextPlayback()
    {
        QFETCH(bool, closeButton);
        compare();
        QTRY_VERIFY(bothPlaying());
        if (closeButton)
            child<QPushButton>("btn_close")->click();
        else
            QVERIFY(!w->close()); // refused: the window only hides
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
        QVERIFY(!oldPlayer()->isPlaying() && !newPlayer()->isPlaying());
        QCOMPARE(child<QSlider>("horizontalSlider")->value(), 0);
        QCOMPARE(SameScreenPlay::getInstance(), w);
        const int loads = oldPlayer()->loadCalls;
        // Closing cleared the held file, so the pair no longer counts as already running and is
        // loaded, unlike a repeat while the window is open.
        compare(); // the same pair loads again from its start
        QCOMPARE(oldPlayer()->loadCalls, loads + 1);
        QTRY_VERIFY(bothPlaying());
        QVERIFY(w->isVisible());
    }

    void zoomOfAPane_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("button");
        QTest::newRow("compare, source pane") << false << "btn_old";
        QTest::newRow("compare, result pane") << false << "btn_new";
        QTest::newRow("single") << true << "btn_old";
    }
    // A zoom takes the window to full screen and leaves one pane. Leaving it, by the button or by
    // Escape, must bring back what the mode shows and not simply every pane.
    void zoomOfAPane()
    {
        QFETCH(bool, single);
        QFETCH(QString, button);
        if (single)
            playOne(QStringLiteral("/v/one.mp4"), 0);
        else
            compare();
        QTRY_VERIFY(oldPlayer()->isPlaying());
        const bool zoomOld = button == QLatin1String("btn_old");
        auto *zoom = w->findChild<QPushButton *>(button);
        zoom->click();
        QVERIFY(w->isFullScreen());
        QVERIFY(child("widget_title")->isHidden());
        QCOMPARE(zoom->styleSheet(), image("zoomIn.png"));
        if (zoomOld) {
            QVERIFY(child("widget_out_old")->isVisible());
            QVERIFY(child("widget_out_new")->isHidden());
        } else {
            QVERIFY(child("widget_out_new")->isVisible());
            QVERIFY(child("widget_out_old")->isHidden());
            QVERIFY(child("label_old")->isHidden());
        }
        zoom->click();
        QVERIFY(!w->isFullScreen());
        QVERIFY(child("widget_title")->isVisible());
        QCOMPARE(zoom->styleSheet(), image("zoomOut.png"));
        QCOMPARE(child<QPushButton>("btn_max")->styleSheet(), image("icon_max.png"));
        // The right pane returns only in compare mode; in single mode it was hidden before the
        // zoom and has to stay so.
        QCOMPARE(child("widget_out_new")->isVisible(), !single);
        QVERIFY(child("widget_out_old")->isVisible());
        // Escape leaves a zoom too.
        zoom->click();
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QVERIFY(child("widget_title")->isVisible());
        QVERIFY(child("label_old")->isVisible());
        QCOMPARE(child("widget_out_new")->isVisible(), !single);
        QCOMPARE(child<QPushButton>("btn_old")->styleSheet(), image("zoomOut.png"));
        QVERIFY(oldPlayer()->isPlaying()); // zooming never touches playback
    }

    void maximizeAndRestore()
    {
        compare();
        auto *max = child<QPushButton>("btn_max");
        max->click();
        QVERIFY(w->isMaximized());
        QCOMPARE(max->styleSheet(), image("icon_recover.png"));
        // Escape leaves the maximized state as it leaves a zoom, and the button's picture must
        // follow although the button was not clicked.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isMaximized());
        QCOMPARE(max->styleSheet(), image("icon_max.png"));
    }

    void failureGivesOneNoticeAndThePlayerStaysReady_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("notice");
        // The notice names the file without its folder and last suffix, so "broken.v2.mp4" becomes
        // "broken.v2" and keeps its inner dot.
        QTest::newRow("compare, source broken")
            << false << "/v/broken.v2.mp4" << "/v/result.mp4" << "Compare playback failed\n\"broken.v2\" cannot be played";
        // Markup characters in a file name must reach the notice unchanged.
        QTest::newRow("compare, result broken")
            << false << "/v/source.mp4" << "/v/<b>broken<i>.mkv" << "Compare playback failed\n\"<b>broken<i>\" cannot be played";
        // Two failures still give one notice, and it names the result, not the source.
        QTest::newRow("compare, both broken")
            << false << "/v/broken a.mp4" << "/v/broken b.mp4" << "Compare playback failed\n\"broken b\" cannot be played";
        QTest::newRow("single") << true << "/v/broken.mp4" << "" << "Playback failed\n\"broken\" cannot be played";
    }
    void failureGivesOneNoticeAndThePlayerStaysReady()
    {
        QFETCH(bool, single);
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(QString, notice);
        // Connected before the start, so a failure reported early is counted too.
        QSignalSpy notices(w, &SameScreenPlay::sig_textMessage);
        if (single)
            playOne(source, 0);
        else
            compare(source, result);
        QTRY_COMPARE(notices.count(), 1);
        // Keeps the loop running after the first notice so that a second one would be caught.
        QTest::qWait(50);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), notice);
        QVERIFY(w->isHidden());
        QVERIFY(w->oldFile.isEmpty());
        // The next file plays.
        playOne(QStringLiteral("/v/good.mp4"), 0);
        QTRY_VERIFY(oldPlayer()->isPlaying());
        QVERIFY(w->isVisible());
        QCOMPARE(notices.count(), 1);
    }

    // A click on the groove seeks both panes, never past the end of the
    // shorter file; the slider shows where the user clicked.
    void clickToSeekStaysInsideTheFile_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<int>("xPercent");
        QTest::addColumn<qint64>("expectedCap"); // -1: not capped
        QTest::newRow("compare, middle") << false << 50 << qint64(-1);
        QTest::newRow("compare, past the shorter file") << false << 99 << qint64(5999);
        QTest::newRow("single, past the end") << true << 99 << qint64(7999);
    }
    // The probe says 10 s, so the slider spans 10000 ms, more than either file holds. A click at
    // 99 percent asks for about 9900 ms. In compare mode the seek is capped one millisecond before
    // the shorter end, 6000 - 1 = 5999; alone, the source gives 8000 - 1 = 7999.
    void clickToSeekStaysInsideTheFile()
    {
        QFETCH(bool, single);
        QFETCH(int, xPercent);
        QFETCH(qint64, expectedCap);
        FakeVideoPlayer::durations().insert(QStringLiteral("/v/source.mp4"), 8000);
        FakeVideoPlayer::durations().insert(QStringLiteral("/v/result.mp4"), 6000);
        setProbedDuration("10.0\n"); // longer than either file
        if (single)
            playOne(QStringLiteral("/v/source.mp4"), 0);
        else
            compare();
        QTRY_VERIFY(oldPlayer()->isPlaying());
        if (!single)
            QTRY_VERIFY(newPlayer()->isPlaying());
        // A wide slider keeps the time covered by one pixel small, so the middle click lands
        // within the 300 ms allowed around 5000.
        w->resize(1500, 613);
        auto *slider = child<QSlider>("horizontalSlider");
        const int x = slider->width() * xPercent / 100;
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
        QVERIFY(!oldPlayer()->seeks.isEmpty());
        const qint64 target = oldPlayer()->seeks.last();
        QVERIFY(target >= 0);
        if (expectedCap >= 0) {
            QCOMPARE(target, expectedCap);
            // The handle stays where the user clicked, beyond the capped position; only the seek
            // is limited.
            QVERIFY(slider->value() > expectedCap);
        } else {
            QVERIFY(qAbs(target - 5000) < 300);
        }
        if (!single)
            QCOMPARE(newPlayer()->seeks.last(), target);
        // Every seek of the click, the one of the release included, stays inside.
        for (qint64 seek : oldPlayer()->seeks)
            QVERIFY(expectedCap < 0 || seek <= expectedCap);
    }

    void clickOnAGrooveNoWiderThanItsHandleSeeksNothing()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        auto *slider = child<QSlider>("horizontalSlider");
        const int oldWidth = slider->minimumWidth();
        // At this width the handle has hardly any room to travel, so the click position cannot be
        // turned into a time by dividing by that room.
        slider->setFixedWidth(slider->minimumSizeHint().width());
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QVERIFY(oldPlayer()->seeks.isEmpty() || oldPlayer()->seeks.last() == 0);
        // While the slider is held the window does not move.
        const QPoint before = w->pos();
        // Built by hand and sent straight to the window, with the left button held and a distant
        // global position. That would drag the window if the held slider did not prevent it.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(w->mapToGlobal(QPoint(300, 300))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QCOMPARE(w->pos(), before);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        // setFixedWidth() set both the minimum and the maximum, so both are put back; the later
        // tests use this same slider.
        slider->setMinimumWidth(oldWidth);
        slider->setMaximumWidth(QWIDGETSIZE_MAX);
    }

    void sliderReleaseSeeksBoth()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        auto *slider = child<QSlider>("horizontalSlider");
        slider->setValue(4321);
        // Emitted directly, without a mouse. The loop does not turn after setValue(), so no
        // position tick can replace 4321 before the seek reads it.
        emit slider->sliderReleased();
        QCOMPARE(oldPlayer()->seeks.last(), qint64(4321));
        QCOMPARE(newPlayer()->seeks.last(), qint64(4321));
    }

    void tickShowsThePosition_data()
    {
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("start");
        // 3725.9 s is 1 h, 2 min and 5 s with the fraction dropped. The position rounds to the
        // nearest second: 3724400 ms shows 3724 s, and 3724500 shows 3725.
        QTest::newRow("rounds down") << QByteArray("3725.9") << qint64(3724400) << "01:02:05" << "01:02:04";
        QTest::newRow("half rounds up") << QByteArray("3725.9") << qint64(3724500) << "01:02:05" << "01:02:05";
        // 3725600 ms would round to 3726 s, one second past the end label, so the text is held at
        // 01:02:05. The slider still gets the exact milliseconds.
        QTest::newRow("capped at the duration") << QByteArray("3725.9") << qint64(3725600) << "01:02:05"
                                                << "01:02:05";
        // Hours do not wrap at 24 or stop at two digits: 360000 s is 100 hours.
        QTest::newRow("100 hours") << QByteArray("360000") << qint64(0) << "100:00:00" << "00:00:00";
    }
    void tickShowsThePosition()
    {
        QFETCH(QByteArray, duration);
        QFETCH(qint64, position);
        QFETCH(QString, end);
        QFETCH(QString, start);
        setProbedDuration(duration);
        compare();
        QTRY_VERIFY(bothPlaying());
        QCOMPARE(child<QLabel>("label_end")->text(), end);
        // Nothing changes on screen at this call; the next position tick reads the value, which is
        // why the checks below wait.
        oldPlayer()->setReportedPosition(position);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("label_start")->text(), start, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(child<QSlider>("horizontalSlider")->value(), int(position), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>("btn_PP")->styleSheet(), image("pause.png"), 30000);
    }

    void mediaFactsText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("empty") << qint64(0) << "0KB";
        QTest::newRow("700 KiB") << qint64(700 * 1024) << "700KB";
        // Sizes round to the nearest unit: 1000000 / 1024 is about 976.6, shown as 977KB.
        QTest::newRow("a million bytes") << qint64(1000000) << "977KB";
        // The unit is chosen before rounding: 1023.6 KiB is still below one MiB, so it shows
        // 1024KB and not 1MB.
        QTest::newRow("1023.6 KiB") << qint64(1023.6 * 1024) << "1024KB";
        QTest::newRow("1024 KiB") << qint64(1024 * 1024) << "1MB";
        QTest::newRow("1.6 MiB") << qint64(1.6 * 1024 * 1024) << "2MB";
    }
    void mediaFactsText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, sizeText);
        const QString path = m_ws->filePath(QStringLiteral("sized.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Sets the length without writing content. The file is no video, so only the size at the
        // front of the text is checked, and the space after it rules out a longer unit.
        QVERIFY(file.resize(bytes));
        file.close();
        const QString facts = PlayerPane::mediaFacts(path);
        QVERIFY2(facts.startsWith(sizeText + QLatin1Char(' ')), qPrintable(facts));
    }

    void mediaFactsOfAClip()
    {
        const QString path = m_ws->filePath(QStringLiteral("facts.mp4"));
        ClipOptions options;
        options.seconds = 1;
        // 30000/1001 is about 29.97 frames per second. The expected 29fps shows that the rate is
        // cut off, while the size is rounded.
        options.frameRate = QStringLiteral("30000/1001");
        QVERIFY(TestClips::make(path, options));
        const QString facts = PlayerPane::mediaFacts(path);
        // Checks the end of the text because the clip's exact size depends on the encoder.
        QVERIFY2(facts.endsWith(QStringLiteral("KB 320*240 29fps")), qPrintable(facts));
    }
};

QTEST_MAIN(TestSameScreenPlay)
#include "test_samescreenplay.moc"
