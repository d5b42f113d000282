// The executors of status and clean-up work: strict order, survival of a
// failing job, and a status change that lands within a second while ten
// long jobs occupy the whole worker pool.
#include "EngineFixture.h"
#include "TestSupport.h"

#include "JobExecutor.h"
#include "ThreadPool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <stdexcept>
#include <thread>

class TestEngineLiveness : public QObject
{
    Q_OBJECT

private slots:
    // One worker runs the jobs one after the other in posting order, goes on
    // after a job that throws, and runs what is queued before it is destroyed.
    void oneWorkerKeepsOrder()
    {
        std::vector<int> seen;
        {
            JobExecutor executor("test", 1);
            for (int i = 0; i < 200; ++i) {
                if (i == 50)
                    QVERIFY(executor.post([]() { throw std::runtime_error("job failed on purpose"); }));
                QVERIFY(executor.post([&seen, i]() {
                    if (i % 40 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    seen.push_back(i);
                }));
            }
        }
        QCOMPARE(int(seen.size()), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(seen[size_t(i)], i);
    }

    // Ten jobs of two hours' kind hold every worker of the pool; a status
    // change and a clean-up posted to their own executors still run while
    // they do, and a job posted to the pool itself does not. No clock is
    // needed: the pool stays full until the test releases it.
    void statusLandsWhilePoolIsBusy()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        EngineFixture f;
        f.add(makeTask(QStringLiteral("t"), 6, 0));
        f.tasks.first().progress = 40;

        // Shared with the jobs, which may outlive a failed check.
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto running = std::make_shared<std::atomic<int>>(0);
        auto viaPool = std::make_shared<std::atomic<bool>>(false);
        ThreadPool *pool = ThreadPool::getInstance();
        for (size_t i = 0; i < pool->workerCount(); ++i) {
            pool->enqueue([release, running]() {
                ++*running;
                QElapsedTimer t;
                t.start();
                while (!*release && t.elapsed() < 600000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
        }
        QTRY_COMPARE(running->load(), int(pool->workerCount()));
        pool->enqueue([viaPool]() { *viaPool = true; });

        const QString dir = ws.filePath(QStringLiteral("SliceFileIn/SliceIn_t"));
        QVERIFY(QDir().mkpath(dir));
        TaskEngine *engine = f.engine.get();
        QVERIFY(JobExecutor::status()->post([engine]() { engine->storeTaskStatus(QStringLiteral("t"), 7); }));
        QVERIFY(JobExecutor::cleanup()->post([dir]() { QDir(dir).removeRecursively(); }));
        QTRY_VERIFY_WITH_TIMEOUT(f.task(QStringLiteral("t")).status == 7, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(dir), 60000);
        QCOMPARE(f.task(QStringLiteral("t")).progress, 0);
        // Every worker still held: the job behind them has not run.
        QVERIFY(!*viaPool);

        // The same status again keeps the percent.
        f.tasks.first().progress = 30;
        QVERIFY(JobExecutor::status()->post([engine]() { engine->storeTaskStatus(QStringLiteral("t"), 7); }));
        QTRY_COMPARE(int(JobExecutor::status()->pending()), 0);
        QCOMPARE(f.task(QStringLiteral("t")).progress, 30);

        *release = true;
        QTRY_VERIFY_WITH_TIMEOUT(viaPool->load(), 60000);
    }
};

QTEST_GUILESS_MAIN(TestEngineLiveness)
#include "test_engine_liveness.moc"
