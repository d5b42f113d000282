// The two-window comparison's logic with a scripted player: both windows
// start together, pause together by key, restart together once both ended,
// close together, and pass one failure notice on.
#include "FakeVideoPlayer.h"
#include "SingleScreenPlay.h"
#include "TestSupport.h"
#include "WQSameScreenPlay.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// One comparison object, its two windows and its two scripted players live through the whole run,
// so every test reuses them and has to find them stopped. A test opens a pair through compare(),
// waits until both fakes play, then acts through key events, window closes or the fakes' own calls
// such as reachEnd(). What happened is read back from the fakes' states and their load and play
// counters.
class TestTwoWindowCompare : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorkspace> m_ws;
    // Fetched once in initTestCase; getInstance() hands out the same object each time and the test
    // does not delete it.
    WQSameScreenPlay *c = nullptr;
    // The order matters to oldWindow() and newWindow(); initTestCase sorts the list to match the
    // players.
    QList<SingleScreenPlay *> m_windows; // source window, compressed window

    // Index 0 is taken to be the source player. startsBothWindowsTogether confirms this by
    // checking which file each fake received.
    FakeVideoPlayer *oldPlayer() const { return FakeVideoPlayer::instances().at(0); }
    FakeVideoPlayer *newPlayer() const { return FakeVideoPlayer::instances().at(1); }
    SingleScreenPlay *oldWindow() const { return m_windows.at(0); }
    SingleScreenPlay *newWindow() const { return m_windows.at(1); }
    bool bothPlaying() const { return oldPlayer()->isPlaying() && newPlayer()->isPlaying(); }
    // The default pair is the same in each call, so a second compare() without arguments is the
    // "same pair" case, while explicit paths make a new pair.
    void compare(const QString &a = QStringLiteral("/v/source.mp4"), const QString &b = QStringLiteral("/v/result.mp4"))
    {
        c->setFiles(a, b);
    }
    static QString caption(SingleScreenPlay *window) { return window->findChild<QLabel *>("label")->text(); }

private slots:
    void initTestCase()
    {
        // The fake has to be installed before the first getInstance(): both players exist as soon
        // as that returns, as the count of 2 below shows.
        FakeVideoPlayer::install();
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        c = WQSameScreenPlay::getInstance();
        QCOMPARE(WQSameScreenPlay::getInstance(), c);
        QCOMPARE(FakeVideoPlayer::instances().size(), 2);
        // The windows are not handed out by the comparison object, so they are picked from the
        // application's top-level widgets, which come in no promised order.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<SingleScreenPlay *>(top))
                m_windows << window;
        }
        QCOMPARE(m_windows.size(), 2);
        // If the first window found holds the other player, the two are swapped, so that index 0
        // means the source side in both lists.
        if (m_windows[0]->player != oldPlayer())
            std::swap(m_windows[0], m_windows[1]);
        QCOMPARE(oldWindow()->player, static_cast<VideoPlayer *>(oldPlayer()));
        QCOMPARE(oldWindow()->pos(), QPoint(100, 100));
        QCOMPARE(newWindow()->pos(), QPoint(500, 100));
        QVERIFY(oldWindow()->isHidden() && newWindow()->isHidden());
    }

    // The players outlive each test, so switches set by one test, or left set by one that failed
    // halfway, are cleared before the next.
    void init()
    {
        for (FakeVideoPlayer *p : FakeVideoPlayer::instances()) {
            p->deferStopped = false;
            p->holdOpening = false;
        }
    }

    // Runs after failed tests too. Without it the next compare() of the default pair could count
    // as the pair already open and load nothing.
    void cleanup() { c->stopAll(); }

    void startsBothWindowsTogether()
    {
        compare();
        QVERIFY(oldWindow()->isVisible() && newWindow()->isVisible());
        QCOMPARE(c->oldFile, QStringLiteral("/v/source.mp4"));
        QCOMPARE(caption(oldWindow()), QStringLiteral("Original video"));
        QCOMPARE(caption(newWindow()), QStringLiteral("Compressed video"));
        QCOMPARE(oldPlayer()->file(), QStringLiteral("/v/source.mp4"));
        QCOMPARE(newPlayer()->file(), QStringLiteral("/v/result.mp4"));
        QCOMPARE(oldPlayer()->endAction, VideoPlayer::MediaEndAction_KeepDisplay);
        QCOMPARE(newPlayer()->endAction, VideoPlayer::MediaEndAction_KeepDisplay);
        QTRY_VERIFY(bothPlaying());
    }

    // The pair is paused before the second compare() so that both wrong outcomes show: a reload
    // would raise the summed load count, and a resume would clear the paused state.
    void samePairOnlyRaises()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        // Only a release is sent, with no press before it, so the windows have to react to the
        // release event.
        QTest::keyRelease(oldWindow(), Qt::Key_Space);
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
        const int loads = oldPlayer()->loadCalls + newPlayer()->loadCalls;
        compare();
        QCOMPARE(oldPlayer()->loadCalls + newPlayer()->loadCalls, loads);
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
    }

    // The rows spread three keys over the two windows: whichever window has the key, both players
    // must follow.
    void keyPausesAndResumesBoth_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inSourceWindow");
        QTest::newRow("space, source window") << int(Qt::Key_Space) << true;
        QTest::newRow("space, compressed window") << int(Qt::Key_Space) << false;
        QTest::newRow("return") << int(Qt::Key_Return) << true;
        QTest::newRow("enter") << int(Qt::Key_Enter) << false;
    }
    void keyPausesAndResumesBoth()
    {
        QFETCH(int, key);
        QFETCH(bool, inSourceWindow);
        compare();
        QTRY_VERIFY(bothPlaying());
        QWidget *target = inSourceWindow ? oldWindow() : newWindow();
        QTest::keyRelease(target, Qt::Key(key));
        QVERIFY(oldPlayer()->isPaused() && newPlayer()->isPaused());
        QTest::keyRelease(target, Qt::Key(key));
        QVERIFY(!oldPlayer()->isPaused() && !newPlayer()->isPaused());
        // Another key changes nothing.
        QTest::keyRelease(target, Qt::Key_A);
        QVERIFY(!oldPlayer()->isPaused() && !newPlayer()->isPaused());
    }

    // With the source playing and the result paused, one key resumes both, so the new state comes
    // from the compressed player. Toggling each player by itself would have paused the source, and
    // following the source would have paused both.
    void keyFollowsTheCompressedPlayer()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        newPlayer()->pause(true); // never caused by the key itself
        QTest::keyRelease(oldWindow(), Qt::Key_Space);
        QVERIFY(!oldPlayer()->isPaused() && !newPlayer()->isPaused());
    }

    // Once the result has ended it no longer plays, and the key is ignored instead of pausing the
    // source alone.
    void keyWhileOnlyOnePlaysChangesNothing()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        newPlayer()->reachEnd();
        QTest::keyRelease(oldWindow(), Qt::Key_Space);
        QVERIFY(!oldPlayer()->isPaused());
        QVERIFY(oldPlayer()->isPlaying());
    }

    void restartTogetherOnceBothEnded()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        // The second round shows that the count of ended players starts again at zero after a
        // restart; a leftover count would restart the pair at the first end.
        for (int round = 0; round < 2; ++round) {
            const int oldPlays = oldPlayer()->playCalls;
            newPlayer()->reachEnd(); // the shorter result ends first
            // Gives a restart that was wrongly queued time to run before the checks that nothing
            // restarted.
            QTest::qWait(20);
            QVERIFY(!newPlayer()->isPlaying());
            QVERIFY(oldPlayer()->isPlaying());
            QCOMPARE(oldPlayer()->playCalls, oldPlays);
            oldPlayer()->reachEnd();
            QTRY_VERIFY(bothPlaying());
        }
    }

    // One file opens only after the other has played to its end: the first
    // waits at its end until the late one has ended too, then both start
    // again together.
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
        // Set before compare(), since it has to be in force when the file is opened.
        late->holdOpening = true;
        compare();
        QTRY_VERIFY(early->isPlaying());
        early->reachEnd();
        QVERIFY(!early->isPlaying());
        // The hold is lifted first, so that it covers this one opening only.
        late->holdOpening = false;
        late->finishOpening();
        QVERIFY(late->isPlaying());
        QTest::qWait(20);
        QVERIFY(!early->isPlaying()); // waits at its end for the other
        late->reachEnd();
        QTRY_VERIFY(bothPlaying());
    }

    // The end counted for the old pair must not carry over: 1 old end plus 1 new end would make 2
    // and restart the new pair while its result is still playing.
    void newPairWhilePlayingStartsFromTheBeginning()
    {
        compare();
        QTRY_VERIFY(bothPlaying());
        newPlayer()->reachEnd(); // one end counted for the old pair
        compare(QStringLiteral("/v/second.mp4"), QStringLiteral("/v/second_out.mp4"));
        QCOMPARE(c->oldFile, QStringLiteral("/v/second.mp4"));
        QTRY_VERIFY(bothPlaying());
        // One end of the new pair does not restart anything.
        const int plays = oldPlayer()->playCalls + newPlayer()->playCalls;
        oldPlayer()->reachEnd();
        QTest::qWait(20);
        QCOMPARE(oldPlayer()->playCalls + newPlayer()->playCalls, plays);
        QVERIFY(!oldPlayer()->isPlaying());
    }

    void closingOneWindowStopsBoth_data()
    {
        QTest::addColumn<bool>("sourceWindow");
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<bool>("deferred");
        QTest::newRow("source, button") << true << true << false;
        QTest::newRow("compressed, close event") << false << false << false;
        QTest::newRow("source, close event, stop reported later") << true << false << true;
    }
    // The window closed, the way it is closed and the moment the players report their stop all
    // vary, yet the outcome must be the same: both hidden, both stopped and the remembered file
    // cleared. That cleared file is why the same pair loads once more afterwards, unlike in
    // samePairOnlyRaises.
    void closingOneWindowStopsBoth()
    {
        QFETCH(bool, sourceWindow);
        QFETCH(bool, closeButton);
        QFETCH(bool, deferred);
        compare();
        QTRY_VERIFY(bothPlaying());
        newPlayer()->reachEnd(); // one end counted
        for (FakeVideoPlayer *p : FakeVideoPlayer::instances())
            p->deferStopped = deferred;
        SingleScreenPlay *window = sourceWindow ? oldWindow() : newWindow();
        if (closeButton)
            window->findChild<QPushButton *>("btn_close")->click();
        else
            window->close();
        // Long enough for a stop reported late to arrive and be handled.
        QTest::qWait(50);
        QVERIFY(oldWindow()->isHidden() && newWindow()->isHidden());
        QVERIFY(!oldPlayer()->isPlaying() && !newPlayer()->isPlaying());
        QVERIFY(c->oldFile.isEmpty());
        // The same pair later loads again from the start.
        const int loads = oldPlayer()->loadCalls;
        compare();
        QCOMPARE(oldPlayer()->loadCalls, loads + 1);
        QTRY_VERIFY(bothPlaying());
    }

    // The name column is the file name without its last suffix, so "/v/broken.a.mp4" gives
    // "broken.a". When both files fail, the notice names the source.
    void failureClosesBothWithOneNotice_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("name");
        QTest::newRow("source broken") << "/v/broken source.mp4" << "/v/result.mp4" << "broken source";
        QTest::newRow("both broken") << "/v/broken.a.mp4" << "/v/broken.b.mp4" << "broken.a";
    }
    void failureClosesBothWithOneNotice()
    {
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(QString, name);
        QSignalSpy notices(c, &WQSameScreenPlay::sig_textMessage);
        compare(source, result);
        QTRY_COMPARE(notices.count(), 1);
        // The first notice has arrived; a second one, from the other player, would show up in this
        // time and raise the count.
        QTest::qWait(50);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 QStringLiteral("Compare playback failed\n\"%1\" cannot be played").arg(name));
        QVERIFY(oldWindow()->isHidden() && newWindow()->isHidden());
        QVERIFY(c->oldFile.isEmpty());
        compare(); // ready for the next pair
        QTRY_VERIFY(bothPlaying());
    }

    // The button's picture must change with the window state, so both are checked after each
    // click.
    void maximiseToggle()
    {
        compare();
        auto *max = oldWindow()->findChild<QPushButton *>("btn_max");
        max->click();
        QVERIFY(oldWindow()->isMaximized());
        QCOMPARE(max->styleSheet(), QStringLiteral("border-image: url(:/vintrel/Resources/icon_recover.png);"));
        max->click();
        QVERIFY(!oldWindow()->isMaximized());
        QCOMPARE(max->styleSheet(), QStringLiteral("border-image: url(:/vintrel/Resources/icon_max.png);"));
    }
};

// Creates the QApplication that the widgets need, then runs initTestCase once and init and cleanup
// around each test and data row.
QTEST_MAIN(TestTwoWindowCompare)
#include "test_samescreenplay_twowindow.moc"
