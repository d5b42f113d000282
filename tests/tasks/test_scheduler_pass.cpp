// Single passes of the task scheduler over task lists built by the test,
// against the box emulator: gates and counters, the conversion and split
// decisions, the choice of the upload, the upload progress bar, polling,
// completion and the give-up after failed polls, and the aggregates of a
// split task.
#include "BoxEmulator.h"
#include "EngineFixture.h"
#include "TestSupport.h"
#include "../media/FakeToolDir.h"

#include "NetworkManager.h"
#include "TaskFinishing.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <mutex>
#include <thread>

namespace {

using Status = NetworkTaskStruct::Status;

QList<int> statusesOf(const QSignalSpy &spy, const QString &id)
{
    QList<int> result;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toString() == id)
            result << args.at(1).toInt();
    }
    return result;
}

// The notice of a failed admission ends with the reason; none without one.
void checkNotice(const QSignalSpy &notice, const QString &reason)
{
    if (reason.isEmpty()) {
        QCOMPARE(notice.size(), 0);
        return;
    }
    QCOMPARE(notice.size(), 1);
    const QString text = notice.at(0).at(0).toString();
    QVERIFY2(text.startsWith(QStringLiteral("Task item:")) && text.endsWith(QStringLiteral("\n\n") + reason),
             qPrintable(text));
}

QString giveUpText()
{
    return QStringLiteral("After 5 retries, the progress retrieval still fails, abandon this task");
}

} // namespace

class TestSchedulerPass : public QObject
{
    Q_OBJECT

private:
    // Uploads the clip to the emulator and returns the box's task id; with
    // `waitDone`, waits until the box reports it complete.
    QString boxTask(bool waitDone)
    {
        CompressParams params;
        params.bitRateControlType = QStringLiteral("CQP");
        params.qpMin = 30;
        params.qpMax = 34;
        params.iFrameInterval = 25;
        QString reply;
        if (!NetworkManager::getInstance()->uploadCompress(QStringLiteral("up_%1").arg(++m_uploads), m_clip, params,
                                                            reply))
            return QString();
        if (!waitDone)
            return reply;
        QString message;
        int progress = 0;
        qint64 size = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            if (NetworkManager::getInstance()->getTaskStatus(reply, message, progress, size) && progress >= 100)
                return reply;
            QThread::msleep(100);
        }
        return QString();
    }

    void setBox(int maxLoad, int extraLoad, int freeMiB = 100000)
    {
        QVERIFY(m_box->setSettings(
            QJsonObject{{"maxLoad", maxLoad}, {"extraLoad", extraLoad}, {"freeDiskMiB", freeMiB}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start(), qPrintable(m_box->errorString()));
        NetworkManager::getInstance()->setServer(m_box->host(), m_box->port());
        m_clip = m_ws.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(TestClips::make(m_clip));
    }

    void init()
    {
        QVERIFY(m_box->clearFaults());
        setBox(12, 0);
    }

    void splitAggregates_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<int>>("progresses");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("progress");
        QTest::newRow("no segments") << QList<int>{} << QList<int>{} << 4 << 0;
        QTest::newRow("all waiting") << QList<int>{4, 4} << QList<int>{0, 0} << 4 << 0;
        QTest::newRow("failed counts as other") << QList<int>{0, 4} << QList<int>{0, 0} << 4 << 0;
        QTest::newRow("all done") << QList<int>{8, 8} << QList<int>{0, 0} << 8 << 100;
        QTest::newRow("all compressing") << QList<int>{6, 6} << QList<int>{20, 40} << 6 << 30;
        QTest::newRow("all uploading") << QList<int>{5, 5} << QList<int>{0, 0} << 5 << 0;
        QTest::newRow("all downloading") << QList<int>{7, 7, 7} << QList<int>{0, 0, 0} << 7 << 100;
        QTest::newRow("downloading and done") << QList<int>{7, 8, 8} << QList<int>{0, 0, 0} << 7 << 100;
        QTest::newRow("uploading and done") << QList<int>{5, 8} << QList<int>{0, 0} << 6 << 50;
        QTest::newRow("failed and uploading") << QList<int>{0, 5} << QList<int>{0, 0} << 5 << 0;
        QTest::newRow("half way, done, waiting") << QList<int>{6, 8, 4} << QList<int>{50, 0, 0} << 6 << 50;
        QTest::newRow("float sum truncates") << QList<int>{6, 6, 6} << QList<int>{33, 33, 34} << 6 << 33;
    }

    void splitAggregates()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<int>, progresses);
        NetworkTaskStruct task = makeTask(QStringLiteral("agg"), 6, 1);
        for (int i = 0; i < statuses.size(); ++i)
            task.segments << makeSegment(task.selfTaskId, i, statuses.at(i), progresses.at(i));
        QTEST(TaskEngine::getSplitTaskStatus(task), "status");
        QTEST(TaskEngine::getSplitTaskProgress(task), "progress");
    }

    // The first pass is a gate pass, then every third: with four whole tasks
    // waiting and a box that takes everything, passes 1, 4 and 7 start one
    // upload each. An empty list counts passes too.
    void passCountingAndGate()
    {
        EngineFixture f;
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(f.engine->passCounter(), i % 3 == 0 && i > 0 ? 3 : i % 3);
            f.engine->runPass();
        }
        QCOMPARE(f.engine->passCounter(), 1);

        EngineFixture g;
        for (int i = 0; i < 4; ++i)
            g.add(makeTask(QStringLiteral("w%1").arg(i), Status::StatusReadyToUpload, 0));
        QList<int> uploadsAfterPass;
        for (int pass = 1; pass <= 7; ++pass) {
            g.engine->runPass();
            uploadsAfterPass << g.started.size();
        }
        QCOMPARE(uploadsAfterPass, (QList<int>{1, 1, 1, 2, 2, 2, 3}));
        QCOMPARE(g.startedKinds(), (QStringList{"upload:w0", "upload:w1", "upload:w2"}));
        QCOMPARE(g.task(QStringLiteral("w0")).status, 5);
        QCOMPARE(g.task(QStringLiteral("w3")).status, 4);
    }

    // A new task is probed: a clip the box takes goes to 4 with itself as
    // upload file, one it cannot take to 2; both get their start time and
    // video facts, signalled in that order.
    void probeOfNewTasks()
    {
        const QString avi = m_ws.filePath(QStringLiteral("probe.avi"));
        ClipOptions o;
        o.videoCodec = QStringLiteral("mpeg4");
        o.audioCodec = QStringLiteral("libmp3lame");
        QVERIFY(TestClips::make(avi, o));
        EngineFixture f;
        NetworkTaskStruct fit = makeTask(QStringLiteral("fit"), Status::StatusNew, -1, m_clip);
        fit.uploadPath.clear();
        fit.videoInfo = VideoInfo();
        f.add(fit);
        NetworkTaskStruct unfit = makeTask(QStringLiteral("unfit"), Status::StatusNew, -1, avi);
        unfit.videoInfo = VideoInfo();
        f.add(unfit);
        QSignalSpy status(f.engine.get(), &TaskEngine::sig_taskStatusChanged);
        QSignalSpy time(f.engine.get(), &TaskEngine::sig_taskTimeChanged);
        f.engine->runPass();

        const NetworkTaskStruct a = f.task(QStringLiteral("fit"));
        QCOMPARE(a.status, 4);
        QCOMPARE(a.uploadPath, m_clip);
        QCOMPARE(a.videoInfo.width, 320);
        QCOMPARE(a.videoInfo.height, 240);
        QVERIFY(!a.time.isEmpty());
        const NetworkTaskStruct b = f.task(QStringLiteral("unfit"));
        QCOMPARE(b.status, 2);
        QCOMPARE(b.videoInfo.width, 320);
        QCOMPARE(statusesOf(status, QStringLiteral("fit")), QList<int>{4});
        QCOMPARE(statusesOf(status, QStringLiteral("unfit")), QList<int>{2});
        QCOMPARE(time.size(), 2);
        QCOMPARE(time.at(0).at(1).toString(), a.time);
        // The status-2 task was not a candidate in the pass that probed it.
        QVERIFY(f.started.isEmpty());
    }

    void probesLeaveTaskListFree_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("after"); // the task's status after the pass
        QTest::newRow("new task") << int(Status::StatusNew) << false << int(Status::StatusNeedsConversion);
        QTest::newRow("new task, removed meanwhile") << int(Status::StatusNew) << true << -1;
        QTest::newRow("upload without a resolution")
            << int(Status::StatusReadyToUpload) << false << int(Status::StatusFailed);
        QTest::newRow("upload without a resolution, removed meanwhile")
            << int(Status::StatusReadyToUpload) << true << -1;
    }

    // While ffprobe looks at a file for the pass (a new task, or one waiting
    // for admission without a resolution), the task list stays free for the
    // window; what the probe learnt goes only to a task still there.
    void probesLeaveTaskListFree()
    {
        QFETCH(int, status);
        QFETCH(bool, removed);
        QFETCH(int, after);
        FakeToolDir tools;
        QVERIFY(tools.isValid());
        // The probe stands until the test lets it go, and then finds nothing.
        QVERIFY(tools.writeTool(QStringLiteral("ffprobe"),
                                "touch \"$d/probing\"\nwhile [ ! -e \"$d/go\" ]; do sleep 0.01; done\n"));
        const QString file = m_ws.filePath(QStringLiteral("waiting.mp4"));
        QVERIFY(TestSupport::writeFile(file, QByteArray(2000, 'v')));
        EngineFixture f;
        NetworkTaskStruct task =
            makeTask(QStringLiteral("w"), status, status == Status::StatusNew ? -1 : 0, file);
        task.videoInfo = VideoInfo();
        f.add(task);
        QSignalSpy statuses(f.engine.get(), &TaskEngine::sig_taskStatusChanged);

        std::thread pass([&f]() { f.engine->runPass(); });
        const bool probing = QTest::qWaitFor(
            [&tools]() { return QFile::exists(tools.filePath(QStringLiteral("ffmpeg/probing"))); },
            TestPatience::limitMs(10000));
        bool free = false;
        if (probing) {
            std::unique_lock<std::mutex> lock(f.taskMutex, std::try_to_lock);
            free = lock.owns_lock();
            if (free && removed)
                f.tasks.clear();
        }
        const bool released = TestSupport::writeFile(tools.filePath(QStringLiteral("ffmpeg/go")), QByteArray());
        pass.join();
        QVERIFY(probing);
        QVERIFY(released);
        QVERIFY2(free, "the task list was held while a file was probed");

        if (removed) {
            QVERIFY(f.tasks.isEmpty());
            QCOMPARE(statusesOf(statuses, QStringLiteral("w")), QList<int>());
        } else {
            const NetworkTaskStruct t = f.task(QStringLiteral("w"));
            QCOMPARE(t.status, after);
            QCOMPARE(statusesOf(statuses, QStringLiteral("w")), QList<int>{after});
            if (status == Status::StatusNew)
                QVERIFY(t.sourceStamp.isSet());
        }
        QVERIFY(f.started.isEmpty());
    }

    // Told to stop while it probes the first of three new files, the pass
    // probes no other and ends, the tasks as they were.
    void stopEndsProbing()
    {
        FakeToolDir tools;
        QVERIFY(tools.isValid());
        QVERIFY(tools.writeTool(QStringLiteral("ffprobe"),
                                "echo run >> \"$d/runs\"\ntouch \"$d/probing\"\n"
                                "while [ ! -e \"$d/go\" ]; do sleep 0.01; done\n"));
        EngineFixture f;
        std::atomic<bool> stop{false};
        f.engine->stopWhen(stop);
        for (const char *id : {"s1", "s2", "s3"}) {
            const QString file = m_ws.filePath(QStringLiteral("%1.mp4").arg(QLatin1String(id)));
            QVERIFY(TestSupport::writeFile(file, QByteArray(2000, 'v')));
            f.add(makeTask(QLatin1String(id), Status::StatusNew, -1, file));
        }
        std::thread pass([&f]() { f.engine->runPass(); });
        const bool probing = QTest::qWaitFor(
            [&tools]() { return QFile::exists(tools.filePath(QStringLiteral("ffmpeg/probing"))); },
            TestPatience::limitMs(10000));
        stop = true;
        const bool released = TestSupport::writeFile(tools.filePath(QStringLiteral("ffmpeg/go")), QByteArray());
        pass.join();
        QVERIFY(probing);
        QVERIFY(released);
        QFile runs(tools.filePath(QStringLiteral("ffmpeg/runs")));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        // The stream test of the first file (its video facts are known):
        // none for the other files.
        QCOMPARE(runs.readAll().count('\n'), 1);
        for (const char *id : {"s1", "s2", "s3"})
            QCOMPARE(f.task(QLatin1String(id)).status, int(Status::StatusNew));
        QVERIFY(f.started.isEmpty());
    }

    // The conversion candidate is the first task in 2; it starts on a gate
    // pass unless a task converts, whatever the box's load says, except when
    // the box can never take the video or has too little disk.
    void conversionStart_data()
    {
        QTest::addColumn<QString>("converting"); // where a task in 3 stands
        QTest::addColumn<int>("maxLoad");
        QTest::addColumn<int>("extraLoad");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("fileMiB");
        QTest::addColumn<int>("freeMiB");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("admitted") << "" << 12 << 0 << false << 1920 << 1 << 100000 << 3 << QString();
        QTest::newRow("a task converts before")
            << "before" << 12 << 0 << false << 1920 << 1 << 100000 << 2 << QString();
        QTest::newRow("a task converts after")
            << "after" << 12 << 0 << false << 1920 << 1 << 100000 << 2 << QString();
        QTest::newRow("box busy") << "" << 12 << 12 << false << 1920 << 1 << 100000 << 3 << QString();
        QTest::newRow("no load information") << "" << 12 << 0 << true << 1920 << 1 << 100000 << 3 << QString();
        QTest::newRow("resolution too large")
            << "" << 6 << 0 << false << 3840 << 1 << 100000 << 0
            << QStringLiteral("Compression failed, resolution not supported");
        QTest::newRow("disk too small")
            << "" << 12 << 0 << false << 1920 << 60 << 100 << 0
            << QStringLiteral("Compression failed, insufficient space in the compression box");
    }

    void conversionStart()
    {
        QFETCH(QString, converting);
        QFETCH(int, maxLoad);
        QFETCH(int, extraLoad);
        QFETCH(bool, refuse);
        QFETCH(int, width);
        QFETCH(int, fileMiB);
        QFETCH(int, freeMiB);
        QFETCH(QString, reason);
        setBox(maxLoad, extraLoad, freeMiB);
        if (refuse)
            QVERIFY(m_box->setFaults(endpointFault("/loadinfo", QJsonObject{{"nonJson", true}})));
        const QString file =
            m_ws.filePath(QStringLiteral("conv_%1.avi").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(!sizedFile(file, fileMiB).isEmpty());

        EngineFixture f;
        if (converting == QLatin1String("before"))
            f.add(makeTask(QStringLiteral("busy"), Status::StatusConverting));
        NetworkTaskStruct task = makeTask(QStringLiteral("c"), Status::StatusNeedsConversion, -1, file);
        task.videoInfo.width = width;
        task.videoInfo.height = width * 9 / 16;
        f.add(task);
        f.add(makeTask(QStringLiteral("second"), Status::StatusNeedsConversion, -1, file));
        if (converting == QLatin1String("after"))
            f.add(makeTask(QStringLiteral("busy"), Status::StatusConverting));
        QSignalSpy status(f.engine.get(), &TaskEngine::sig_taskStatusChanged);
        QSignalSpy notice(f.engine.get(), &TaskEngine::sig_textMsg);
        f.engine->runPass();

        QTEST(f.task(QStringLiteral("c")).status, "status");
        QCOMPARE(f.task(QStringLiteral("second")).status, 2);
        const int expected = f.task(QStringLiteral("c")).status;
        if (expected == 3) {
            QCOMPARE(f.startedKinds(), QStringList{"convert:c"});
            QCOMPARE(f.started.first().task.status, 3);
            QCOMPARE(statusesOf(status, QStringLiteral("c")), QList<int>{3});
        } else {
            QVERIFY(f.started.isEmpty());
            QCOMPARE(statusesOf(status, QStringLiteral("c")), expected == 0 ? QList<int>{0} : QList<int>{});
        }
        checkNotice(notice, reason);
        if (!reason.isEmpty())
            QVERIFY(notice.at(0).at(0).toString().startsWith(
                QStringLiteral("Task item:%1\n\n").arg(QFileInfo(file).fileName())));
    }

    // Split starts are counted in list order against the tasks in -2 before
    // them and the splits started earlier in the same pass.
    void splitDecision_data()
    {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QStringList>("splits");
        QTest::newRow("undecided first") << QList<int>{-1, -2, -2, -2} << QStringList{"split:t0"};
        QTest::newRow("undecided last") << QList<int>{-2, -2, -2, -1} << QStringList{};
        QTest::newRow("three at most") << QList<int>{-1, -1, -1, -1} << QStringList{"split:t0", "split:t1", "split:t2"};
        QTest::newRow("one splitting before") << QList<int>{-2, -1, -1, -1} << QStringList{"split:t1", "split:t2"};
        QTest::newRow("decided tasks do not count") << QList<int>{0, 1, 0, -1} << QStringList{"split:t3"};
    }

    void splitDecision()
    {
        QFETCH(QList<int>, states);
        QFETCH(QStringList, splits);
        setBox(12, 12); // busy: no upload starts
        EngineFixture f;
        for (int i = 0; i < states.size(); ++i)
            f.add(makeTask(QStringLiteral("t%1").arg(i), Status::StatusReadyToUpload, states.at(i)));
        f.engine->runPass();
        QCOMPARE(f.startedKinds(), splits);
        for (const EngineFixture::Started &s : qAsConst(f.started)) {
            QCOMPARE(s.task.splitState, -2);
            QCOMPARE(f.task(s.task.selfTaskId).splitState, -2);
        }
        // A task only in status 5..7 is never split.
        EngineFixture g;
        g.add(makeTask(QStringLiteral("u"), Status::StatusUploading, -1));
        g.engine->runPass();
        QVERIFY(g.started.isEmpty());
    }

    // The first status-4 segment of any split task takes the upload slot,
    // also from a whole task earlier in the list; the task's status becomes
    // the aggregate after the segment went to 5.
    void uploadChoice()
    {
        EngineFixture f;
        f.add(makeTask(QStringLiteral("whole"), Status::StatusReadyToUpload, 0));
        NetworkTaskStruct split = makeTask(QStringLiteral("split"), Status::StatusCompressing, 1);
        split.segments << makeSegment(QStringLiteral("split"), 0, 6) << makeSegment(QStringLiteral("split"), 1, 4)
                       << makeSegment(QStringLiteral("split"), 2, 4);
        f.add(split);
        QSignalSpy status(f.engine.get(), &TaskEngine::sig_taskStatusChanged);
        f.engine->runPass();

        QCOMPARE(f.startedKinds(), QStringList{"upload:split"});
        QCOMPARE(f.started.first().subSelfTaskId, QStringLiteral("split_001"));
        QCOMPARE(f.started.first().segmentPath, split.segments.at(1).path);
        const NetworkTaskStruct after = f.task(QStringLiteral("split"));
        QCOMPARE(after.segments.at(1).status, 5);
        QCOMPARE(after.segments.at(2).status, 4);
        QCOMPARE(after.status, 6);
        QCOMPARE(f.started.first().task.segments.at(1).status, 5);
        QCOMPARE(statusesOf(status, QStringLiteral("split")), QList<int>{6});
        QCOMPARE(f.task(QStringLiteral("whole")).status, 4);
        QCOMPARE(statusesOf(status, QStringLiteral("whole")), QList<int>{});

        // Without a waiting segment the whole task goes.
        EngineFixture g;
        g.add(makeTask(QStringLiteral("whole"), Status::StatusReadyToUpload, 0));
        g.add(makeTask(QStringLiteral("whole2"), Status::StatusReadyToUpload, 0));
        QSignalSpy status2(g.engine.get(), &TaskEngine::sig_taskStatusChanged);
        g.engine->runPass();
        QCOMPARE(g.startedKinds(), QStringList{"upload:whole"});
        QVERIFY(g.started.first().segmentPath.isEmpty());
        QVERIFY(g.started.first().subSelfTaskId.isEmpty());
        QCOMPARE(g.task(QStringLiteral("whole")).status, 5);
        QCOMPARE(statusesOf(status2, QStringLiteral("whole")), QList<int>{5});
    }

    // What the upload admission answers decides the candidate's fate.
    void uploadAdmission_data()
    {
        QTest::addColumn<int>("maxLoad");
        QTest::addColumn<int>("extraLoad");
        QTest::addColumn<bool>("noLoadInfo");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("busy waits") << 12 << 11 << false << 1920 << 4 << QString();
        QTest::newRow("no load information waits") << 12 << 0 << true << 1920 << 4 << QString();
        QTest::newRow("resolution too large") << 6 << 0 << false << 3840 << 0
                                              << QStringLiteral("Compression failed, resolution not supported");
        QTest::newRow("no resolution")
            << 12 << 0 << false << 0 << 0
            << QStringLiteral("Failed to obtain the video resolution. Please try again later");
    }

    void uploadAdmission()
    {
        QFETCH(int, maxLoad);
        QFETCH(int, extraLoad);
        QFETCH(bool, noLoadInfo);
        QFETCH(int, width);
        QFETCH(QString, reason);
        setBox(maxLoad, extraLoad);
        if (noLoadInfo)
            QVERIFY(m_box->setFaults(endpointFault("/loadinfo", QJsonObject{{"error", true}})));
        // A file that is not a video: the probe gives no resolution.
        const QString file = m_ws.filePath(QStringLiteral("notvideo.mp4"));
        QVERIFY(TestSupport::writeFile(file, QByteArray(4096, 'x')));
        EngineFixture f;
        NetworkTaskStruct task = makeTask(QStringLiteral("u"), Status::StatusReadyToUpload, 0, file);
        task.videoInfo.width = width;
        task.videoInfo.height = width * 9 / 16;
        f.add(task);
        QSignalSpy notice(f.engine.get(), &TaskEngine::sig_textMsg);
        f.engine->runPass();
        QTEST(f.task(QStringLiteral("u")).status, "status");
        QVERIFY(f.started.isEmpty());
        checkNotice(notice, reason);
    }

    // The bar of a task being sent moves by 6 a pass up to 96.
    void uploadProgress()
    {
        EngineFixture f;
        f.add(makeTask(QStringLiteral("up"), Status::StatusUploading, 0));
        QSignalSpy progress(f.engine.get(), &TaskEngine::sig_taskProgress);
        for (int i = 0; i < 18; ++i)
            f.engine->runPass();
        QList<int> shown;
        for (const QList<QVariant> &args : progress)
            shown << args.at(0).value<NetworkTaskStruct>().progress;
        QList<int> expected;
        for (int p = 6; p <= 96; p += 6)
            expected << p;
        expected << 96 << 96;
        QCOMPARE(shown, expected);
    }

    // A whole task the box reports complete goes to 7 with progress 0 in that
    // pass; its download is posted in the next pass, once.
    void completionOfWholeTask()
    {
        const QString deviceId = boxTask(true);
        QVERIFY(!deviceId.isEmpty());
        EngineFixture f;
        NetworkTaskStruct task = makeTask(QStringLiteral("done"), Status::StatusCompressing, 0);
        task.taskId = deviceId;
        task.progress = 40;
        f.add(task);
        QSignalSpy status(f.engine.get(), &TaskEngine::sig_taskStatusChanged);
        QSignalSpy progress(f.engine.get(), &TaskEngine::sig_taskProgress);
        f.engine->runPass();
        NetworkTaskStruct after = f.task(QStringLiteral("done"));
        QCOMPARE(after.status, 7);
        QCOMPARE(after.progress, 0);
        QVERIFY(after.compressed);
        QVERIFY(!after.downloadStarted);
        QVERIFY(after.outputSize > 0);
        QCOMPARE(statusesOf(status, QStringLiteral("done")), QList<int>{7});
        QCOMPARE(progress.size(), 1);
        QVERIFY(f.started.isEmpty());

        f.engine->runPass();
        QCOMPARE(f.startedKinds(), QStringList{"download:done"});
        QVERIFY(f.task(QStringLiteral("done")).downloadStarted);
        QCOMPARE(f.started.first().task.outputSize, after.outputSize);
        f.engine->runPass();
        QCOMPARE(f.started.size(), 1);
        QCOMPARE(m_box->requests(QStringLiteral("/TaskStatus")).size() > 0, true);
    }

    // A segment the box reports complete goes to 7; the task's own status is
    // left to the status handling, which gets the aggregate; the task's
    // percent is the split task's.
    void completionOfSegment()
    {
        const QString deviceId = boxTask(true);
        QVERIFY(!deviceId.isEmpty());
        EngineFixture f;
        NetworkTaskStruct task = makeTask(QStringLiteral("sp"), Status::StatusCompressing, 1);
        task.segments << makeSegment(QStringLiteral("sp"), 0, 6) << makeSegment(QStringLiteral("sp"), 1, 4);
        task.segments[0].subTaskId = deviceId;
        f.add(task);
        QSignalSpy status(f.engine.get(), &TaskEngine::sig_taskStatusChanged);
        QSignalSpy progress(f.engine.get(), &TaskEngine::sig_taskProgress);
        f.engine->runPass();
        NetworkTaskStruct after = f.task(QStringLiteral("sp"));
        QCOMPARE(after.status, 6);
        QCOMPARE(after.segments.at(0).status, 7);
        QVERIFY(after.segments.at(0).compressed);
        QVERIFY(after.segments.at(0).outputSize > 0);
        QCOMPARE(after.progress, 50);
        // The aggregate after the poll, then the one after the other
        // segment's upload started in the same (gate) pass.
        QCOMPARE(statusesOf(status, QStringLiteral("sp")), (QList<int>{6, 6}));
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.at(0).at(0).value<NetworkTaskStruct>().progress, 50);
        QCOMPARE(f.started.size(), 1); // the other segment's upload
        QCOMPARE(f.started.first().kind, QStringLiteral("upload"));

        f.engine->runPass();
        QCOMPARE(f.started.size(), 2);
        QCOMPARE(f.started.at(1).kind, QStringLiteral("segment"));
        QCOMPARE(f.started.at(1).subSelfTaskId, QStringLiteral("sp_000"));
        QVERIFY(f.task(QStringLiteral("sp")).segments.at(0).downloadStarted);
    }

    // A download or join kept after a check that could not run waits for
    // its time, then its check is posted once, where it is: nothing is
    // downloaded or joined again, and the box is not asked.
    void keptResultCheckedAgain_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a whole task's download") << "download" << "check";
        QTest::newRow("a segment's download") << "segment" << "check-segment";
        QTest::newRow("a join") << "join" << "check-join";
    }

    void keptResultCheckedAgain()
    {
        QFETCH(QString, what);
        QFETCH(QString, kind);
        const QString id = QStringLiteral("kept");
        NetworkTaskStruct task = makeTask(id, Status::StatusDownloading, what == QLatin1String("download") ? 0 : 1);
        const qint64 later = TaskFinishing::recheckClockMs() + 600000;
        if (what == QLatin1String("download")) {
            task.taskId = QStringLiteral("box-kept");
            task.compressed = true;
            task.rechecks = 1;
            task.recheckAt = later;
        } else {
            SegmentTask segment = makeSegment(id, 0, what == QLatin1String("join") ? 8 : 7);
            segment.subTaskId = QStringLiteral("box-kept-0");
            segment.compressed = true;
            segment.downloadStarted = what == QLatin1String("join");
            if (what == QLatin1String("segment")) {
                segment.rechecks = 1;
                segment.recheckAt = later;
            } else {
                task.rechecks = 1;
                task.recheckAt = later;
            }
            task.segments << segment;
        }
        EngineFixture f;
        f.add(task);
        m_box->clearLog();
        f.engine->runPass();
        QVERIFY(f.started.isEmpty());

        {
            std::lock_guard<std::mutex> lock(f.taskMutex);
            NetworkTaskStruct &entry = f.tasks.first();
            qint64 &due = what == QLatin1String("segment") ? entry.segments.first().recheckAt : entry.recheckAt;
            due = TaskFinishing::recheckClockMs() - 1;
        }
        f.engine->runPass();
        f.engine->runPass();
        QCOMPARE(f.startedKinds(), QStringList{kind + QStringLiteral(":kept")});
        if (what == QLatin1String("segment"))
            QCOMPARE(f.started.first().subSelfTaskId, QStringLiteral("kept_000"));
        const NetworkTaskStruct after = f.task(id);
        if (what == QLatin1String("segment")) {
            QCOMPARE(after.segments.first().recheckAt, 0);
            QVERIFY(after.segments.first().downloadStarted);
        } else {
            QCOMPARE(after.recheckAt, 0);
            QVERIFY(after.downloadStarted || what == QLatin1String("join"));
        }
        QVERIFY(m_box->requests(QStringLiteral("/FileDownload")).isEmpty());
        QVERIFY(m_box->requests(QStringLiteral("/TaskStatus")).isEmpty());
    }

    // The row of a task says it waits for a check only while nothing of it
    // downloads: a whole task's or a join's kept file, or every segment
    // still downloading kept.
    void waitsForResultCheck_data()
    {
        QTest::addColumn<int>("splitState");
        QTest::addColumn<int>("rechecks");
        QTest::addColumn<QList<int>>("segmentStatuses");
        QTest::addColumn<QList<int>>("segmentRechecks");
        QTest::addColumn<bool>("waits");
        QTest::newRow("a whole task downloading") << 0 << 0 << QList<int>{} << QList<int>{} << false;
        QTest::newRow("a whole task's download kept") << 0 << 1 << QList<int>{} << QList<int>{} << true;
        QTest::newRow("a join kept") << 1 << 2 << QList<int>{8, 8} << QList<int>{0, 1} << true;
        QTest::newRow("a segment kept, one downloading")
            << 1 << 0 << QList<int>{7, 7} << QList<int>{1, 0} << false;
        QTest::newRow("a segment kept, one compressing")
            << 1 << 0 << QList<int>{7, 6} << QList<int>{1, 0} << true;
        QTest::newRow("a segment kept, one done") << 1 << 0 << QList<int>{8, 7} << QList<int>{0, 3} << true;
        QTest::newRow("segments done") << 1 << 0 << QList<int>{8, 8} << QList<int>{1, 0} << false;
    }

    void waitsForResultCheck()
    {
        QFETCH(int, splitState);
        QFETCH(int, rechecks);
        QFETCH(QList<int>, segmentStatuses);
        QFETCH(QList<int>, segmentRechecks);
        QFETCH(bool, waits);
        NetworkTaskStruct task = makeTask(QStringLiteral("w"), Status::StatusDownloading, splitState);
        task.rechecks = rechecks;
        for (int i = 0; i < segmentStatuses.size(); ++i) {
            SegmentTask segment = makeSegment(QStringLiteral("w"), i, segmentStatuses.at(i));
            segment.rechecks = segmentRechecks.at(i);
            task.segments << segment;
        }
        QCOMPARE(TaskEngine::waitsForResultCheck(task), waits);
    }

    // Failed polls are counted for the task's life: four failures, a good
    // poll, one more failure gives up. The notice ends with the box's own
    // message, or with the standard text when there is none; a further
    // failure before the task leaves the list gives up again.
    void giveUpAfterFiveFailedPolls()
    {
        QVERIFY(m_box->setFaults(QJsonObject{{"stallTaskAtPercent", 30}}));
        const QString deviceId = boxTask(false);
        QVERIFY(!deviceId.isEmpty());
        EngineFixture f;
        NetworkTaskStruct task = makeTask(QStringLiteral("g"), Status::StatusCompressing, 0);
        task.taskId = deviceId;
        f.add(task);
        QSignalSpy status(f.engine.get(), &TaskEngine::sig_taskStatusChanged);
        QSignalSpy notice(f.engine.get(), &TaskEngine::sig_textMsg);

        QVERIFY(m_box->setFaults(
            endpointFault("/TaskStatus", QJsonObject{{"error", true}, {"message", "busy"}, {"times", 4}})));
        for (int i = 0; i < 4; ++i)
            f.engine->runPass();
        QCOMPARE(f.task(QStringLiteral("g")).statusFailures, 4);
        QCOMPARE(status.size(), 0);
        f.engine->runPass(); // a good poll
        QCOMPARE(f.task(QStringLiteral("g")).statusFailures, 4);
        QVERIFY(f.task(QStringLiteral("g")).progress <= 30);
        QCOMPARE(status.size(), 0);

        QVERIFY(m_box->setFaults(endpointFault(
            "/TaskStatus", QJsonObject{{"error", true}, {"message", "box lost the task"}, {"times", 1}})));
        f.engine->runPass();
        QCOMPARE(statusesOf(status, QStringLiteral("g")), QList<int>{0});
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.at(0).at(0).toString(), QStringLiteral("Task item:g.mp4\n\nbox lost the task"));
        // The scheduler does not take the task out itself.
        QCOMPARE(f.task(QStringLiteral("g")).status, 6);

        QVERIFY(m_box->setFaults(QJsonObject{{"refuse", "refuse"}}));
        f.engine->runPass();
        QCOMPARE(statusesOf(status, QStringLiteral("g")), (QList<int>{0, 0}));
        QCOMPARE(notice.size(), 2);
        QCOMPARE(notice.at(1).at(0).toString(), QStringLiteral("Task item:g.mp4\n\n") + giveUpText());
        QVERIFY(m_box->clearFaults());
        QVERIFY(m_box->waitUntilAnswering());
    }

    // Abandoned tasks are skipped entirely.
    void abandonedTasksSkipped()
    {
        EngineFixture f;
        NetworkTaskStruct task = makeTask(QStringLiteral("a"), Status::StatusUploading, 0);
        task.abandoned = true;
        f.add(task);
        NetworkTaskStruct fresh = makeTask(QStringLiteral("n"), Status::StatusNew, -1, m_clip);
        fresh.abandoned = true;
        f.add(fresh);
        QSignalSpy progress(f.engine.get(), &TaskEngine::sig_taskProgress);
        f.engine->runPass();
        QCOMPARE(progress.size(), 0);
        QCOMPARE(f.task(QStringLiteral("a")).progress, 0);
        QCOMPARE(f.task(QStringLiteral("n")).status, 1);
    }

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    QString m_clip;
    int m_uploads = 0;
};

QTEST_GUILESS_MAIN(TestSchedulerPass)
#include "test_scheduler_pass.moc"
