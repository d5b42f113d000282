// The split job with real ffmpeg: a long short-GOP clip cut into segment
// files and SegmentTask records, a short one and one with nowhere to cut
// left whole, and no segment folder left behind by a task that went while
// it was split.
#include "EngineFixture.h"
#include "TestSupport.h"

#include "NetworkManager.h"
#include "ThreadPool.h"
#include "ZNUtil.h"

#include <QtTest>

namespace {

QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSplitJob : public QObject
{
    Q_OBJECT

private:
    NetworkTaskStruct splitTask(const QString &id, const QString &source)
    {
        NetworkTaskStruct t = makeTask(id, 4, -2, source);
        t.outPath = m_ws.filePath(QStringLiteral("output/%1_KV123456_Vintrel.mp4").arg(id));
        return t;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        QVERIFY(QDir().mkpath(m_ws.filePath(QStringLiteral("output"))));
        NetworkManager::getInstance()->setServer(TestSupport::loopbackHost(1), 9);
        // 33.5 s with a key frame every 0.4 s: with a box of 12 load units
        // and the default reserve of 2 a 320x240 video is cut into pieces of
        // 33.5 / 10 + 1 = 4 s, nine of them, the last 1.5 s long.
        m_long = m_ws.filePath(QStringLiteral("input/long.mp4"));
        ClipOptions o;
        o.seconds = 33.5;
        o.gop = 10;
        QVERIFY(TestClips::make(m_long, o));
        m_short = m_ws.filePath(QStringLiteral("input/short.mp4"));
        QVERIFY(TestClips::make(m_short));
    }

    // The last piece, shorter than 2 s, is joined into the one before: eight
    // segments, named after the task and the piece, ready to upload.
    void splitsLongClip()
    {
        EngineFixture f;
        f.maxLoad = 12;
        const QString id = QStringLiteral("long1");
        f.add(splitTask(id, m_long));
        TaskEngine::splitFileJob(f.guard, f.engine.get(), f.task(id));

        const NetworkTaskStruct after = f.task(id);
        QCOMPARE(after.splitState, 1);
        QCOMPARE(after.videoInfo.width, 320);
        QCOMPARE(after.videoInfo.height, 240);
        QVERIFY(qAbs(after.videoInfo.durationSeconds - 33.5f) < 0.3f);
        const QString inDir = m_ws.filePath(QStringLiteral("input/SliceFileIn/SliceIn_") + id);
        const QString outDir = m_ws.filePath(QStringLiteral("output/SliceFileOut/SliceOut_") + id);
        QStringList expected;
        for (int i = 0; i < 8; ++i)
            expected << QStringLiteral("%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
        QCOMPARE(namesIn(inDir), expected);
        QVERIFY(QFileInfo(outDir).isDir());
        QVERIFY(namesIn(outDir).isEmpty());
        QCOMPARE(after.segments.size(), 8);
        for (int i = 0; i < 8; ++i) {
            const SegmentTask &s = after.segments.at(i);
            const QString base = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            QCOMPARE(s.subSelfTaskId, id + QLatin1Char('_') + base);
            QCOMPARE(s.path, inDir + QLatin1Char('/') + base + QStringLiteral(".mp4"));
            QCOMPARE(s.outPath, outDir + QLatin1Char('/') + base + QStringLiteral("_compress.mp4"));
            QCOMPARE(s.status, 4);
            QCOMPARE(s.progress, 0);
            QVERIFY(s.subTaskId.isEmpty());
            QVERIFY(!s.compressed);
            QCOMPARE(s.failures, 0);
        }
        const double last = TestClips::durationOf(after.segments.last().path);
        QVERIFY2(last > 5.0 && last < 6.0, qPrintable(QString::number(last)));
        QVERIFY(TestClips::durationOf(after.segments.first().path) < 4.5);
    }

    // A video that needs no split stays whole, with its facts replaced and
    // no folder made.
    void shortClipStaysWhole()
    {
        EngineFixture f;
        f.maxLoad = 12;
        const QString id = QStringLiteral("short1");
        f.add(splitTask(id, m_short));
        TaskEngine::splitFileJob(f.guard, f.engine.get(), f.task(id));
        const NetworkTaskStruct after = f.task(id);
        QCOMPARE(after.splitState, 0);
        QVERIFY(after.segments.isEmpty());
        QCOMPARE(after.videoInfo.width, 320); // was 1920
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("input/SliceFileIn/SliceIn_") + id)));
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("output/SliceFileOut/SliceOut_") + id)));
    }

    // A long clip with nowhere to cut where each part would decode whole
    // (x265 as it writes by default: every keyframe after the first opens
    // its GOP) goes whole, as a short one does.
    void clipWithoutCleanPointGoesWhole()
    {
        const QString open = m_ws.filePath(QStringLiteral("input/open.mp4"));
        ClipOptions o;
        o.videoCodec = QStringLiteral("libx265");
        o.seconds = 33.5;
        o.gop = 25;
        o.extraArgs = QStringList{QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                  QStringLiteral("-x265-params"), QStringLiteral("log-level=error:keyint=25:min-keyint=25")};
        QVERIFY(TestClips::make(open, o));
        EngineFixture f;
        f.maxLoad = 12;
        const QString id = QStringLiteral("open1");
        f.add(splitTask(id, open));
        TaskEngine::splitFileJob(f.guard, f.engine.get(), f.task(id));
        const NetworkTaskStruct after = f.task(id);
        QCOMPARE(after.splitState, 0);
        QVERIFY(after.segments.isEmpty());
        QVERIFY(qAbs(after.videoInfo.durationSeconds - 33.5f) < 0.3f);
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("input/SliceFileIn/SliceIn_") + id)));
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("output/SliceFileOut/SliceOut_") + id)));
    }

    // A task that is gone (or being removed) when its split ends, or whose
    // window has gone, gets nothing written, and no segment folder remains.
    void taskGoneLeavesNoFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("not in the list") << "gone";
        QTest::newRow("abandoned") << "abandoned";
        QTest::newRow("deleted while splitting") << "during";
        QTest::newRow("window gone") << "window";
    }

    void taskGoneLeavesNoFolder()
    {
        QFETCH(QString, how);
        EngineFixture f;
        f.maxLoad = 12;
        const QString id = QStringLiteral("gone_") + how;
        NetworkTaskStruct task = splitTask(id, m_long);
        const QString inDir = m_ws.filePath(QStringLiteral("input/SliceFileIn/SliceIn_") + id);
        const QString outDir = m_ws.filePath(QStringLiteral("output/SliceFileOut/SliceOut_") + id);
        if (how == QLatin1String("during")) {
            f.add(task);
            std::atomic<bool> done{false};
            {
                // The job cuts and merges, then waits for the list while the
                // task is deleted.
                std::unique_lock<std::mutex> lock(f.taskMutex);
                std::shared_ptr<WindowLifeGuard> guard = f.guard;
                TaskEngine *engine = f.engine.get();
                ThreadPool::getInstance()->enqueue([guard, engine, task, &done]() {
                    TaskEngine::splitFileJob(guard, engine, task);
                    done = true;
                });
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(outDir).isDir(), 60000);
                QTest::qWait(200);
                f.tasks.clear();
            }
            QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        } else {
            if (how == QLatin1String("abandoned")) {
                task.abandoned = true;
                f.add(task);
            } else if (how == QLatin1String("window")) {
                f.add(task);
                f.guard->windowGone();
            }
            TaskEngine::splitFileJob(f.guard, f.engine.get(), task);
            if (how != QLatin1String("gone"))
                QCOMPARE(f.task(id).splitState, -2);
        }
        QVERIFY(!QFileInfo::exists(inDir));
        QVERIFY(!QFileInfo::exists(outDir));
    }

    // Through the pass: a ready task is handed to a real split job and comes
    // back split.
    void passStartsRealSplit()
    {
        EngineFixture f;
        f.maxLoad = 12;
        f.engine->starters().split = f.realSplit;
        NetworkTaskStruct task = splitTask(QStringLiteral("viapass"), m_long);
        task.splitState = -1;
        f.add(task);
        f.engine->runPass();
        QCOMPARE(f.task(QStringLiteral("viapass")).splitState, -2);
        QTRY_COMPARE_WITH_TIMEOUT(f.task(QStringLiteral("viapass")).splitState, 1, 60000);
        QCOMPARE(f.task(QStringLiteral("viapass")).segments.size(), 8);
    }

private:
    TestWorkspace m_ws;
    QString m_long;
    QString m_short;
};

QTEST_GUILESS_MAIN(TestSplitJob)
#include "test_split_job.moc"
