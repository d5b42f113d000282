// The libmpv player on generated clips: open, play to the end, the stopped
// notice, seeking, restarting, loads replacing loads, and broken files.
#include "AudioOutputChoice.h"
#include "LibMpv.h"
#include "MpvVideoPlayer.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"
#include "VideoView.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorkspace> m_ws;
    QString m_h264, m_h265, m_broken, m_silent;

    // A player drawing into a shown pane.
    struct Rig
    {
        VideoView view;
        MpvVideoPlayer player;
        Rig()
        {
            view.resize(320, 240);
            view.show();
            player.setRenderer(&view);
        }
    };

    QString clip(const QString &codec) { return codec == QLatin1String("h265") ? m_h265 : m_h264; }

private slots:
    void initTestCase()
    {
        prepareRealPlayback();
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        m_h264 = m_ws->filePath(QStringLiteral("clip h264.mp4"));
        m_h265 = m_ws->filePath(QStringLiteral("clip h265.mp4"));
        m_broken = m_ws->filePath(QStringLiteral("broken.mp4"));
        QVERIFY(makePlayerClips(m_h264, m_h265, m_broken, 2.0));
        m_silent = m_ws->filePath(QStringLiteral("clip without sound.mp4"));
        ClipOptions silent;
        silent.audio = false;
        QVERIFY(TestClips::make(m_silent, silent));
    }

    void cleanupTestCase() { m_ws.reset(); }

    // Before anything else: the first loads open libmpv on a thread and wait
    // for it (the test preloads a library that makes the opening take
    // 1.5 s). A load stopped, or a player destroyed, meanwhile starts nothing
    // once it is open; a load still waiting goes on and plays.
    void loadsWaitForTheLibrary()
    {
        QVERIFY2(!LibMpv::isOpenDone(), "this case must run before any other opens libmpv");
        Rig stopped, waiting;
        auto destroyed = std::make_unique<MpvVideoPlayer>();
        QSignalSpy stoppedStarted(&stopped.player, &VideoPlayer::started);
        QSignalSpy stoppedStopped(&stopped.player, &VideoPlayer::stopped);
        QSignalSpy stoppedFailed(&stopped.player, &VideoPlayer::error);
        QSignalSpy waitingStarted(&waiting.player, &VideoPlayer::started);
        QSignalSpy waitingFailed(&waiting.player, &VideoPlayer::error);
        stopped.player.setFile(m_h264);
        stopped.player.play();
        destroyed->setFile(m_h265);
        destroyed->play();
        // Without sound: no audio output is searched for yet (see below).
        waiting.player.setFile(m_silent);
        waiting.player.play();
        stopped.player.stop();
        destroyed.reset();
        QTRY_COMPARE_WITH_TIMEOUT(waitingStarted.count(), 1, 15000);
        QVERIFY(LibMpv::isOpenDone());
        QTRY_VERIFY_WITH_TIMEOUT(looksLikeVideo(waiting.view.frame()), 5000);
        QTest::qWait(300);
        QCOMPARE(stoppedStarted.count(), 0);
        QCOMPARE(stoppedStopped.count(), 0);
        QCOMPARE(stoppedFailed.count(), 0);
        QCOMPARE(waitingFailed.count(), 0);
        QVERIFY(!stopped.player.isPlaying());
        QVERIFY(!stopped.view.hasFrame());
        waiting.player.stop();
    }

    // Each player's mpv is set up on a thread at its first load, and what
    // happens to the load meanwhile holds: a stopped load starts nothing and
    // leaves the search for the audio output to the next player, a destroyed
    // player's mpv is torn down once set up, and a load replaced by another
    // plays the second file. Files without sound, so that no audio output is
    // known yet for the case below.
    void loadsBeforeTheirMpvIsSetUp()
    {
        Rig stopped, replaced, next;
        auto destroyed = std::make_unique<MpvVideoPlayer>();
        QSignalSpy stoppedStarted(&stopped.player, &VideoPlayer::started);
        QSignalSpy stoppedFailed(&stopped.player, &VideoPlayer::error);
        QSignalSpy replacedStarted(&replaced.player, &VideoPlayer::started);
        QSignalSpy replacedFailed(&replaced.player, &VideoPlayer::error);
        QSignalSpy nextStarted(&next.player, &VideoPlayer::started);
        stopped.player.setFile(m_silent);
        stopped.player.play();
        stopped.player.stop();
        destroyed->setFile(m_silent);
        destroyed->play();
        destroyed.reset();
        replaced.player.setFile(m_h264);
        replaced.player.play();
        replaced.player.setFile(m_silent);
        replaced.player.load();
        replaced.player.play();
        next.player.setFile(m_silent);
        next.player.play();
        QTRY_VERIFY_WITH_TIMEOUT(replacedStarted.count() == 1 && nextStarted.count() == 1, 15000);
        QCOMPARE(replaced.player.file(), m_silent);
        QTRY_VERIFY_WITH_TIMEOUT(looksLikeVideo(replaced.view.frame()) && looksLikeVideo(next.view.frame()), 5000);
        // The destroyed player's mpv is gone, and no set-up is left running.
        QTRY_VERIFY_WITH_TIMEOUT(MpvVideoPlayer::waitForReleasedHandles(0), 10000);
        QTest::qWait(300);
        QCOMPARE(stoppedStarted.count(), 0);
        QCOMPARE(stoppedFailed.count() + replacedFailed.count(), 0);
        QVERIFY(!stopped.player.isPlaying());
        QVERIFY(!stopped.view.hasFrame());
        QVERIFY(AudioOutputChoice::instance()->answer().isEmpty());
        // The stopped player plays when asked again.
        stopped.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(stoppedStarted.count(), 1, 10000);
        for (Rig *rig : {&stopped, &replaced, &next})
            rig->player.stop();
    }

    // First, while no audio output is known yet: two players start at the
    // same moment (one finds the output, the other then uses it; a file
    // without sound finds none and leaves the search to the other) and both
    // play, at the same time, to their end. Each pauses as it starts, so that
    // a busy machine, however late it starts the second, cannot let the first
    // end before; both then go on together.
    void twoPlayersStartAtOnce_data()
    {
        QTest::addColumn<bool>("firstSilent");
        QTest::newRow("the first without sound") << true;
        QTest::newRow("both with sound") << false;
    }
    void twoPlayersStartAtOnce()
    {
        QFETCH(bool, firstSilent);
        Rig first, second;
        QSignalSpy firstStopped(&first.player, &VideoPlayer::stopped);
        QSignalSpy secondStopped(&second.player, &VideoPlayer::stopped);
        QSignalSpy firstFailed(&first.player, &VideoPlayer::error);
        QSignalSpy secondFailed(&second.player, &VideoPlayer::error);
        for (Rig *rig : {&first, &second})
            connect(&rig->player, &VideoPlayer::started, &rig->view, [rig]() { rig->player.pause(true); });
        first.player.setFile(firstSilent ? m_silent : m_h264);
        second.player.setFile(m_h265);
        first.player.play();
        second.player.play();
        QTRY_VERIFY_WITH_TIMEOUT(first.player.isPlaying() && second.player.isPlaying(), 10000);
        QVERIFY(first.player.isPaused() && second.player.isPaused());
        QCOMPARE(firstStopped.count() + secondStopped.count(), 0);
        first.player.pause(false);
        second.player.pause(false);
        QTRY_VERIFY_WITH_TIMEOUT(firstStopped.count() == 1 && secondStopped.count() == 1, 10000);
        QCOMPARE(firstFailed.count() + secondFailed.count(), 0);
        if (qEnvironmentVariableIsEmpty("VINTREL_AUDIO_OUTPUT")) {
            const QByteArray found = AudioOutputChoice::instance()->answer();
            QVERIFY2(QByteArrayList({"pipewire", "pulse", "alsa", "null"}).contains(found), found.constData());
        }
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("keepDisplay");
        QTest::newRow("h264") << "h264" << false;
        QTest::newRow("h265") << "h265" << false;
        QTest::newRow("h264, last frame kept") << "h264" << true;
        QTest::newRow("h265, last frame kept") << "h265" << true;
    }
    void playsToTheEnd()
    {
        QFETCH(QString, codec);
        QFETCH(bool, keepDisplay);
        Rig rig;
        if (keepDisplay)
            rig.player.setMediaEndAction(VideoPlayer::MediaEndAction_KeepDisplay);
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy stopped(&rig.player, &VideoPlayer::stopped);
        QSignalSpy failed(&rig.player, &VideoPlayer::error);
        rig.player.setFile(clip(codec));
        QCOMPARE(rig.player.duration(), qint64(0));
        rig.player.load();
        QCOMPARE(rig.player.duration(), qint64(0)); // not open yet
        QVERIFY(!rig.player.isPlaying());
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QVERIFY(rig.player.isPlaying());
        QVERIFY(qAbs(rig.player.duration() - 2000) <= 100);
        QTRY_VERIFY_WITH_TIMEOUT(looksLikeVideo(rig.view.frame()), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!rig.player.isPlaying());
        QCOMPARE(rig.view.hasFrame(), keepDisplay);
        QTest::qWait(200);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(started.count(), 1);
        QCOMPARE(failed.count(), 0);
    }

    void pausedStaysPlaying()
    {
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy stopped(&rig.player, &VideoPlayer::stopped);
        rig.player.setFile(m_h264);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        rig.player.pause(true);
        QVERIFY(rig.player.isPlaying());
        QVERIFY(rig.player.isPaused());
        // mpv's core takes the pause a moment later, a busy machine's later
        // still: the position comes to rest, the file still open.
        bool rests = false;
        for (int tries = 0; tries < 20 && !rests; ++tries) {
            const qint64 at = rig.player.position();
            QTest::qWait(400);
            rests = rig.player.isPlaying() && qAbs(rig.player.position() - at) <= 40;
        }
        QVERIFY(rests);
        rig.player.pause(false);
        QVERIFY(!rig.player.isPaused());
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    }

    void seekLandsWithinAFrame_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<qint64>("target");
        QTest::newRow("h264 1.0 s") << "h264" << qint64(1000);
        QTest::newRow("h265 1.0 s") << "h265" << qint64(1000);
        QTest::newRow("h264 between frames") << "h264" << qint64(1530);
        QTest::newRow("h265 between keyframes") << "h265" << qint64(730);
    }
    void seekLandsWithinAFrame()
    {
        QFETCH(QString, codec);
        QFETCH(qint64, target);
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        rig.player.setFile(clip(codec));
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        rig.player.pause(true);
        rig.player.setPosition(target);
        // 25 frames per second: one frame is 40 ms.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rig.player.position() - target) <= 40, 5000);
        QTest::qWait(200);
        QVERIFY(qAbs(rig.player.position() - target) <= 40);
    }

    void seekWhileStoppedIsIgnored()
    {
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        rig.player.setFile(m_h264);
        rig.player.setPosition(1500);
        QCOMPARE(rig.player.position(), qint64(0));
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QVERIFY(rig.player.position() < 1000);
    }

    void playAfterTheEndStartsAgain()
    {
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy stopped(&rig.player, &VideoPlayer::stopped);
        rig.player.setFile(m_h265);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 10000);
        QVERIFY(rig.player.isPlaying());
        QVERIFY(rig.player.position() < 1500);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, 10000);
        QCOMPARE(stopped.count(), 2);
    }

    void stopReportsOnceAtOnce()
    {
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy stopped(&rig.player, &VideoPlayer::stopped);
        rig.player.setFile(m_h264);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        rig.player.stop();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!rig.player.isPlaying());
        QCOMPARE(rig.player.duration(), qint64(0));
        QVERIFY(!rig.view.hasFrame());
        rig.player.stop(); // nothing plays: no second notice
        QTest::qWait(300);  // mpv's own end of that load is dropped
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(started.count(), 1);
    }

    void newerLoadDropsOlderEvents()
    {
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy stopped(&rig.player, &VideoPlayer::stopped);
        QSignalSpy failed(&rig.player, &VideoPlayer::error);
        // Loads replaced before they open never report.
        rig.player.setFile(m_broken);
        rig.player.load();
        rig.player.setFile(m_h265);
        rig.player.load();
        rig.player.setFile(m_h264);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QTest::qWait(200);
        QCOMPARE(started.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(rig.player.file(), m_h264);
        // A load while playing stops the file at once; its later end is dropped.
        rig.player.setFile(m_h265);
        rig.player.load();
        QCOMPARE(stopped.count(), 1);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, 10000);
        QCOMPARE(stopped.count(), 2);
    }

    void brokenFileFailsOnceAndPlayerStaysUsable_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("not a video") << false;
        QTest::newRow("missing file") << true;
    }
    void brokenFileFailsOnceAndPlayerStaysUsable()
    {
        QFETCH(bool, missing);
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy failed(&rig.player, &VideoPlayer::error);
        rig.player.setFile(missing ? m_ws->filePath(QStringLiteral("gone.mp4")) : m_broken);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QTest::qWait(200);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(started.count(), 0);
        QVERIFY(!rig.player.isPlaying());
        QCOMPARE(rig.player.duration(), qint64(0));
        rig.player.setFile(m_h264);
        rig.player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QCOMPARE(failed.count(), 1);
    }

    // A machine whose sound device cannot be opened still plays the video
    // to a normal end.
    void noSoundDeviceIsNoFailure()
    {
        const QByteArray chosen = qgetenv("VINTREL_AUDIO_OUTPUT");
        qputenv("VINTREL_AUDIO_OUTPUT", "alsa");
        Rig rig;
        QSignalSpy started(&rig.player, &VideoPlayer::started);
        QSignalSpy stopped(&rig.player, &VideoPlayer::stopped);
        QSignalSpy failed(&rig.player, &VideoPlayer::error);
        rig.player.setFile(m_h264);
        rig.player.play();
        if (chosen.isEmpty())
            qunsetenv("VINTREL_AUDIO_OUTPUT");
        else
            qputenv("VINTREL_AUDIO_OUTPUT", chosen);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
        QCOMPARE(failed.count(), 0);
    }

    void destroyedWhilePlaying()
    {
        auto *rig = new Rig;
        QSignalSpy started(&rig->player, &VideoPlayer::started);
        rig->player.setFile(m_h265);
        rig->player.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QTest::qWait(100);
        delete rig; // render context and handle go in order, posted work is dropped
        QTest::qWait(100);
    }
};

QTEST_MAIN(TestPlayer)
#include "test_player.moc"
