// The exit sequence against the box emulator: the question, what is stopped
// and deleted on the box, the folders and rows cleaned up, undel.txt, and
// closes that do not come from the close button.
#include "BoxEmulator.h"
#include "TestSupport.h"
#include "ExitTestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include "MyMessageBox.h"
#include "NetworkManager.h"
#include "SqlOperate.h"
#include "TerminationSignalWatcher.h"
#include "ZNUtil.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <functional>
#include <unistd.h>
#include <memory>

using Access = ZNMainWindowTestAccess;

using namespace exittest;

// One emulator, one workspace and one clip serve all tests, while each test makes its own window.
// The usual path is to upload real tasks so the box has something to forget, put matching entries
// into the window's list, and close the window inside the event loop while a QuestionAnswerer is
// already waiting. The results are then read from the emulator, the disk and the task table. The
// emulator's log is cleared after the uploads, so that it holds only what the window caused.
class TestExitSequence : public QObject
{
    Q_OBJECT

private:
    // Box tasks known to the emulator right now.
    QStringList boxTaskIds()
    {
        // The task state may be an array of objects that carry a taskId, or an object keyed by the
        // ids. Both give a plain id list, and a missing value gives an empty one.
        QStringList ids;
        const QJsonValue tasks = m_box->state().value(QStringLiteral("tasks"));
        const QJsonArray list = tasks.isArray() ? tasks.toArray() : QJsonArray();
        for (const QJsonValue &t : list)
            ids << t.toObject().value(QStringLiteral("taskId")).toString();
        if (tasks.isObject())
            ids = tasks.toObject().keys();
        return ids;
    }

    // Returns the id the box gave the task, or an empty string when the upload failed, so callers
    // check for empty first. The counter goes up before use, giving the names up_1, up_2 and so
    // on, distinct across the whole run.
    QString uploadOne()
    {
        QString id;
        CompressParams params;
        params.bitRateControlType = QStringLiteral("CQP");
        params.qpMin = 30;
        params.qpMax = 34;
        params.outFrameRate = 25;
        params.iFrameInterval = 25;
        if (!NetworkManager::getInstance()->uploadCompress(QStringLiteral("up_%1").arg(++m_uploads), m_clip, params, id))
            return QString();
        return id;
    }

    // The window is shown at once because the tests tell a finished exit from a refused one by its
    // visibility.
    std::unique_ptr<ZNMainWindow> makeWindow()
    {
        auto w = std::make_unique<ZNMainWindow>();
        w->show();
        return w;
    }

    // Counts the "/file" requests logged since the last clearLog(). The tests read it as the
    // number of deletions asked of the box.
    int deleteRequests() { return m_box->requests(QStringLiteral("/file")).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start(), qPrintable(m_box->errorString()));
        // The tests upload before they make a window, so the address is set here directly as well
        // as in config.ini.
        NetworkManager::getInstance()->setServer(m_box->host(), m_box->port());
        QFile ini(m_ws.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n").arg(m_box->host()).arg(m_box->port()).toUtf8());
        // Closing flushes the text to disk, so a window made later can read it.
        ini.close();
        m_clip = m_ws.filePath(QStringLiteral("clip.mp4"));
        ClipOptions o;
        o.seconds = 1.0;
        // One short clip is enough, since every upload sends the same file.
        QVERIFY(TestClips::make(m_clip, o));
    }

    // The answer is Cancel on purpose: a question asked by mistake would then also keep the window
    // open. This test does not clear the log, so its count of zero deletions relies on running
    // before the tests that delete.
    void noWorkNoQuestion()
    {
        auto w = makeWindow();
        QuestionAnswerer answerer(QuestionAnswerer::Cancel);
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 0);
        QVERIFY(Access::exitDone(*w));
        QVERIFY(!w->isVisible());
        // readUndel() returns a "<missing>" entry when there is no file, so an empty array shows
        // that undel.txt was written even with nothing to record.
        QCOMPARE(readUndel(m_ws.filePath(QStringLiteral("undel.txt"))), QJsonArray());
        QCOMPARE(deleteRequests(), 0);
    }

    void refusedQuestionChangesNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << int(QuestionAnswerer::Cancel);
        QTest::newRow("escape") << int(QuestionAnswerer::Escape);
    }

    // Cancel and Escape must both leave everything as it was: window visible, sequence not done,
    // no undel.txt, and the task still on the box.
    void refusedQuestionChangesNothing()
    {
        QFETCH(int, answer);
        // An earlier exit has written this file, so it must go first for its absence to mean
        // anything.
        QFile::remove(m_ws.filePath(QStringLiteral("undel.txt")));
        const QString id = uploadOne();
        QVERIFY(!id.isEmpty());
        m_box->clearLog();
        auto w = makeWindow();
        Access::addTask(*w, makeTask(QStringLiteral("self-refused"), id));

        QuestionAnswerer answerer(static_cast<QuestionAnswerer::Answer>(answer));
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 1);
        QCOMPARE(answerer.text, QStringLiteral("There are tasks still in progress, confirm to exit the software?"));
        QVERIFY(answerer.cancelVisible);
        QVERIFY(w->isVisible());
        QVERIFY(!Access::exitDone(*w));
        QVERIFY(!QFile::exists(m_ws.filePath(QStringLiteral("undel.txt"))));
        // Gives a deletion sent by mistake time to reach the emulator before the check for none.
        QTest::qWait(300);
        QCOMPARE(deleteRequests(), 0);
        QVERIFY(boxTaskIds().contains(id));
    }

    void confirmedExitCleansUp()
    {
        // A task split into two segments, a whole-file task, an automatic
        // task's converted copies, and rows of both modes in the table.
        const QString segA = uploadOne(), segB = uploadOne(), whole = uploadOne(), notSplit = uploadOne();
        QVERIFY(!segA.isEmpty() && !segB.isEmpty() && !whole.isEmpty() && !notSplit.isEmpty());
        m_box->clearLog();

        auto w = makeWindow();
        const QString source = m_ws.filePath(QStringLiteral("input/long.mp4"));
        // The split task carries a real box id of its own, so the test can tell whether the exit
        // deletes that id or those of its segments. Only the segments' ids should go.
        NetworkTaskStruct split = makeTask(QStringLiteral("self-split"), whole);
        split.splitState = 1;
        split.intPath = source;
        split.outPath = m_ws.filePath(QStringLiteral("output/long.mp4"));
        SegmentTask a, b;
        a.subSelfTaskId = QStringLiteral("self-split_000");
        a.subTaskId = segA;
        b.subSelfTaskId = QStringLiteral("self-split_001");
        b.subTaskId = segB;
        split.segments = {a, b};
        Access::addTask(*w, split);
        Access::addTask(*w, makeTask(QStringLiteral("self-whole"), notSplit));

        const QString sliceIn = ZNUtil::getSliceInDir(split.intPath, split.selfTaskId);
        const QString sliceOut = ZNUtil::getSliceOutDir(split.outPath, split.selfTaskId);
        const QString convertDir = m_ws.filePath(QStringLiteral("auto/convertMp4"));
        for (const QString &dir : {sliceIn, sliceOut, convertDir}) {
            QVERIFY(QDir().mkpath(dir));
            // Each folder gets a file, so removing it takes a recursive delete; a plain rmdir
            // would fail on it.
            QFile f(dir + QStringLiteral("/piece.mp4"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Access::convertDirsToClean(*w) << convertDir;

        // Three rows differ in mode and state: automatic and open, automatic and done, manual and
        // open. Only the first may disappear, so the cleanup has to look at both fields.
        auto row = [](const QString &id, bool isAuto, int status) {
            TaskRecord r;
            r.selfTaskId = id;
            r.intPath = QStringLiteral("/videos/%1.mp4").arg(id);
            r.isAuto = isAuto;
            r.status = status;
            return r;
        };
        SqlOperate::getInstance()->insertTask(row(QStringLiteral("auto-open"), true, 0));
        SqlOperate::getInstance()->insertTask(row(QStringLiteral("auto-done"), true, 1));
        SqlOperate::getInstance()->updateTaskStatus(QStringLiteral("auto-done"), 1,
                                                    QStringLiteral("2026-01-01 10:00:00"), 2.0f);
        SqlOperate::getInstance()->insertTask(row(QStringLiteral("manual-open"), false, 0));

        QuestionAnswerer answerer(QuestionAnswerer::Accept);
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 1);
        QVERIFY(Access::exitDone(*w));
        QVERIFY(!w->isVisible());

        // The box forgets the segments and the whole-file task, not the id of
        // the split task itself.
        QCOMPARE(m_box->waitForRequests(QStringLiteral("/file"), 3).size(), 3);
        // Polled, because the box may still be handling the request when the close has already
        // returned.
        QTRY_VERIFY(!boxTaskIds().contains(segA));
        QVERIFY(!boxTaskIds().contains(segB));
        QVERIFY(!boxTaskIds().contains(notSplit));
        QVERIFY(boxTaskIds().contains(whole));
        QTRY_VERIFY(!QFileInfo::exists(sliceIn));
        QTRY_VERIFY(!QFileInfo::exists(sliceOut));
        QTRY_VERIFY(!QFileInfo::exists(convertDir));

        TaskRecord found;
        // The row that should be gone is looked up first, while found is still blank; after a hit,
        // an old id left in it could be mistaken for a result.
        SqlOperate::getInstance()->selectTaskById(QStringLiteral("auto-open"), found);
        QVERIFY(found.selfTaskId.isEmpty());
        SqlOperate::getInstance()->selectTaskById(QStringLiteral("auto-done"), found);
        QCOMPARE(found.selfTaskId, QStringLiteral("auto-done"));
        SqlOperate::getInstance()->selectTaskById(QStringLiteral("manual-open"), found);
        QCOMPARE(found.selfTaskId, QStringLiteral("manual-open"));
        QCOMPARE(readUndel(m_ws.filePath(QStringLiteral("undel.txt"))), QJsonArray());
    }

    // An abandoned task does not count as work in progress: there is no question, and the exit
    // leaves its task on the box. With Cancel as the answer, an unexpected question would also
    // stop the exit.
    void abandonedTaskAloneAsksNothing()
    {
        const QString id = uploadOne();
        QVERIFY(!id.isEmpty());
        m_box->clearLog();
        auto w = makeWindow();
        NetworkTaskStruct task = makeTask(QStringLiteral("self-abandoned"), id);
        task.abandoned = true;
        Access::addTask(*w, task);
        QuestionAnswerer answerer(QuestionAnswerer::Cancel);
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 0);
        QVERIFY(Access::exitDone(*w));
        QTest::qWait(300);
        QCOMPARE(deleteRequests(), 0);
        QVERIFY(boxTaskIds().contains(id));
    }

    // A close from the window manager, logging off or shutting down goes
    // through the same sequence, question included.
    void systemCloseRunsTheSequence()
    {
        auto w = makeWindow();
        // The box id is empty, so this task is enough to raise the question but has nothing to
        // delete on the box.
        Access::addTask(*w, makeTask(QStringLiteral("self-close"), QString()));
        {
            // The inner scope ends this answerer before the second one starts. Its timer would
            // otherwise keep running and press Cancel on the next question too.
            QuestionAnswerer answerer(QuestionAnswerer::Cancel);
            // Starts as true so that the check below proves that close() ran and was refused.
            bool closed = true;
            closeInEventLoop([&]() { closed = w->close(); });
            QVERIFY(!closed);
            QCOMPARE(answerer.asked, 1);
            QVERIFY(w->isVisible());
        }
        QuestionAnswerer answerer(QuestionAnswerer::Accept);
        closeInEventLoop([&]() { w->close(); });
        QCOMPARE(answerer.asked, 1);
        QVERIFY(Access::exitDone(*w));
        QVERIFY(!w->isVisible());
    }

    // The scheduler and the jobs go on while the question is open: a task
    // that gets its box id, its segments or converted copies meanwhile is
    // cleaned up all the same, since everything is taken after the answer.
    void workOfTheQuestionTimeIsCleanedUp()
    {
        const QString segA = uploadOne(), segB = uploadOne(), late = uploadOne();
        QVERIFY(!segA.isEmpty() && !segB.isEmpty() && !late.isEmpty());
        m_box->clearLog();
        auto w = makeWindow();
        Access::addTask(*w, makeTask(QStringLiteral("self-late-id"), QString()));
        Access::addTask(*w, makeTask(QStringLiteral("self-late-split"), QString()));

        // Holds the id and paths the listed task will get later, so the slice folder names are
        // known before the question opens.
        NetworkTaskStruct probe;
        probe.selfTaskId = QStringLiteral("self-late-split");
        probe.intPath = m_ws.filePath(QStringLiteral("input/late.mp4"));
        probe.outPath = m_ws.filePath(QStringLiteral("output/late.mp4"));
        const QString sliceIn = ZNUtil::getSliceInDir(probe.intPath, probe.selfTaskId);
        const QString sliceOut = ZNUtil::getSliceOutDir(probe.outPath, probe.selfTaskId);
        const QString convertDir = m_ws.filePath(QStringLiteral("late/convertMp4"));

        QuestionAnswerer answerer(QuestionAnswerer::Accept);
        // Called from the answerer's timer while the box is open and just before OK is clicked, so
        // these changes fall between question and answer.
        answerer.beforeAnswer = [&]() {
            // changeTask takes taskMutex on the GUI thread, so the window must not hold that lock
            // while it asks; the test would hang here otherwise.
            Access::changeTask(*w, QStringLiteral("self-late-id"), [&](NetworkTaskStruct &t) { t.taskId = late; });
            Access::changeTask(*w, QStringLiteral("self-late-split"), [&](NetworkTaskStruct &t) {
                t.intPath = probe.intPath;
                t.outPath = probe.outPath;
                t.splitState = 1;
                SegmentTask a, b;
                a.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
                a.subTaskId = segA;
                b.subSelfTaskId = t.selfTaskId + QStringLiteral("_001");
                b.subTaskId = segB;
                t.segments = {a, b};
            });
            for (const QString &dir : {sliceIn, sliceOut, convertDir})
                QDir().mkpath(dir);
            Access::convertDirsToClean(*w) << convertDir;
        };
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 1);
        QVERIFY(Access::exitDone(*w));

        // One deletion for the late whole-file id and one for each of the two late segments.
        QCOMPARE(m_box->waitForRequests(QStringLiteral("/file"), 3).size(), 3);
        QTRY_VERIFY(!boxTaskIds().contains(late));
        QTRY_VERIFY(!boxTaskIds().contains(segA));
        QTRY_VERIFY(!boxTaskIds().contains(segB));
        QTRY_VERIFY(!QFileInfo::exists(sliceIn));
        QTRY_VERIFY(!QFileInfo::exists(sliceOut));
        QTRY_VERIFY(!QFileInfo::exists(convertDir));
    }

    // SIGTERM (a session logout) and SIGINT (Ctrl+C) run the exit sequence
    // without the question and quit; one that comes while the question is
    // open answers it.
    void terminationSignalRunsTheExit_data()
    {
        // The first two rows send the signal to an idle window; the third sends it from inside the
        // open question.
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("questionOpen");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM during the question") << int(SIGTERM) << true;
    }

    // Calls exec() itself instead of using closeInEventLoop(), because that helper quits the loop
    // on its own and would hide whether the exit sequence does so.
    void terminationSignalRunsTheExit()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, questionOpen);
        QFile::remove(m_ws.filePath(QStringLiteral("undel.txt")));
        const QString id = uploadOne();
        QVERIFY(!id.isEmpty());
        m_box->clearLog();
        auto w = makeWindow();
        Access::addTask(*w, makeTask(QStringLiteral("self-signal"), id));

        TerminationSignalWatcher watcher;
        // Checked before any signal is sent: without a handler, SIGTERM or SIGINT would end the
        // test process itself.
        QVERIFY(watcher.isActive());
        connect(&watcher, &TerminationSignalWatcher::terminationRequested, w.get(),
                [&w]() { w->exitWithoutQuestion(); });
        // Leave records the question but presses nothing, so only the signal can end it. When no
        // question is asked, beforeAnswer does not run and the signal comes from the single shot
        // below.
        QuestionAnswerer answerer(QuestionAnswerer::Leave);
        answerer.beforeAnswer = [signalNumber]() { ::kill(::getpid(), signalNumber); };
        QTimer safety;
        safety.setSingleShot(true);
        // Exit code 1 tells a stuck sequence apart from a normal quit, which returns 0, and ends
        // the wait after 20 seconds.
        connect(&safety, &QTimer::timeout, qApp, []() { QCoreApplication::exit(1); });
        safety.start(20000);
        // Queued so that the click or the signal happens once the event loop is running; a quit
        // before exec() would have no effect.
        QTimer::singleShot(0, qApp, [&]() {
            if (questionOpen)
                Access::ui(*w).btn_close->click();
            else
                ::kill(::getpid(), signalNumber);
        });
        QCOMPARE(QCoreApplication::exec(), 0); // quit by the sequence, not by the safety timer
        QCOMPARE(answerer.asked, questionOpen ? 1 : 0);
        QVERIFY(Access::exitDone(*w));
        QVERIFY(!w->isVisible());
        QCOMPARE(readUndel(m_ws.filePath(QStringLiteral("undel.txt"))), QJsonArray());
        // Skipping the question does not skip the cleanup: the one task is still deleted on the
        // box.
        QCOMPARE(m_box->waitForRequests(QStringLiteral("/file"), 1).size(), 1);
        QTRY_VERIFY(!boxTaskIds().contains(id));
    }

    void cleanupTestCase()
    {
        // Stops the emulator right after the last test instead of when the test object is
        // destroyed.
        m_box.reset();
    }

private:
    // Declared before the emulator, so it is destroyed after it.
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    // Path of the shared clip, empty until initTestCase has made it.
    QString m_clip;
    // Never reset, so no two uploads of a run share a name.
    int m_uploads = 0;
};

// The slots run in the order they are declared, which noWorkNoQuestion depends on.
QTEST_MAIN(TestExitSequence)
#include "test_exit_sequence.moc"
