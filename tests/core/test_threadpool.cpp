/*
 * Exercises ThreadPool through its shared instance of ten workers and through local pools of one
 * worker, where the order of jobs is fully determined. Semaphores steer the jobs: a gate holds a
 * worker inside a job while the test queues more, and a counting semaphore tells the test how far
 * the jobs have got. Local pools are destroyed, and so joined, before the variables their jobs
 * capture by reference; jobs that block on the shared instance own their state through shared_ptr,
 * because that pool outlives the test function.
 */
#include "ThreadPool.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QtTest>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {
const int kWait = 10000; // ms; only ever reached when something is broken
}

class TestThreadPool : public QObject
{
    Q_OBJECT

private slots:
    void tenRunAtOnceEleventhWaits();
    void firstInFirstOut();
    void throwingJobLeavesWorkerAlive();
    void droppedFutureDoesNotBlock();
    void oneInstanceFromManyThreads();
    void stoppedPoolRefusesAndDrains();
};

void TestThreadPool::tenRunAtOnceEleventhWaits()
{
    ThreadPool *pool = ThreadPool::getInstance();
    QCOMPARE(pool->workerCount(), std::size_t(10));

    // Shared with the jobs, which may still be leaving a semaphore call when
    // this function returns.
    struct State
    {
        QSemaphore started;
        QSemaphore finished;
        QSemaphore gates[11];
        std::atomic<int> lastStarted{-1};
    };
    auto state = std::make_shared<State>();
    for (int i = 0; i < 11; ++i) {
        pool->enqueue([state, i] {
            // Written before started is released, so the test sees it after its acquire. The first
            // ten jobs race over the value; it is compared only after the eleventh start, the last
            // write, when it must be 10.
            state->lastStarted = i;
            state->started.release();
            state->gates[i].acquire();
            state->finished.release();
        });
    }
    QVERIFY(state->started.tryAcquire(10, kWait));
    QVERIFY(!state->started.tryAcquire(1, 200)); // the eleventh waits for a worker
    state->gates[0].release();
    QVERIFY(state->started.tryAcquire(1, kWait));
    QCOMPARE(state->lastStarted.load(), 10);
    for (int i = 1; i < 11; ++i)
        state->gates[i].release();
    QVERIFY(state->finished.tryAcquire(11, kWait));
}

void TestThreadPool::firstInFirstOut()
{
    QSemaphore gate;
    QSemaphore finished;
    QMutex orderMutex;
    QStringList order;
    ThreadPool pool(1); // declared last: joined before the locals above go
    auto record = [&](const QString &name) {
        QMutexLocker lock(&orderMutex);
        order << name;
    };

    pool.enqueue([&] { gate.acquire(); });
    pool.enqueue([&] { record("a"); });
    pool.enqueue([&] {
        record("b");
        pool.enqueue([&] {
            record("inner");
            finished.release();
        });
    });
    // Queued while the worker is still held at the gate, and so ahead of inner, which is added
    // only when b runs.
    pool.enqueue([&] { record("c"); });
    gate.release();
    QVERIFY(finished.tryAcquire(1, kWait));
    QCOMPARE(order, QStringList({"a", "b", "c", "inner"}));
}

void TestThreadPool::throwingJobLeavesWorkerAlive()
{
    std::thread::id thrower;
    std::thread::id next;
    QSemaphore done;
    ThreadPool pool(1);
    std::future<void> failed = pool.enqueue([&] {
        thrower = std::this_thread::get_id();
        throw std::runtime_error("job failed");
    });
    pool.enqueue([&] {
        next = std::this_thread::get_id();
        done.release();
    });
    QVERIFY(done.tryAcquire(1, kWait));
    // With one worker, the same id for both jobs shows that the exception did not end the thread.
    // Both ids are written before done is released.
    QCOMPARE(next, thrower);
    QVERIFY_EXCEPTION_THROWN(failed.get(), std::runtime_error);
}

void TestThreadPool::droppedFutureDoesNotBlock()
{
    ThreadPool *pool = ThreadPool::getInstance();
    auto gate = std::make_shared<QSemaphore>();
    auto ran = std::make_shared<QSemaphore>();
    {
        std::future<void> dropped = pool->enqueue([gate, ran] {
            gate->acquire();
            ran->release();
        });
    } // the job is still blocked here: destroying its future must not wait
    gate->release();
    QVERIFY(ran->tryAcquire(1, kWait));

    std::future<int> value = pool->enqueue([] { return 7; });
    QCOMPARE(value.get(), 7);
}

void TestThreadPool::oneInstanceFromManyThreads()
{
    const int callers = 16;
    std::vector<ThreadPool *> seen(callers, nullptr);
    std::vector<std::thread> threads;
    QSemaphore go;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            go.acquire();
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed, and the joins come before the reads.
            seen[i] = ThreadPool::getInstance();
        });
    }
    go.release(callers);
    for (std::thread &t : threads)
        t.join();
    std::set<ThreadPool *> distinct(seen.begin(), seen.end());
    QCOMPARE(distinct.size(), std::size_t(1));
    QCOMPARE(*distinct.begin(), ThreadPool::getInstance());
    QCOMPARE(ThreadPool::getInstance()->workerCount(), std::size_t(10));
}

void TestThreadPool::stoppedPoolRefusesAndDrains()
{
    std::atomic<int> ran{0};
    QSemaphore gate;
    {
        ThreadPool pool(1);
        pool.enqueue([&] {
            gate.acquire();
            ++ran;
        });
        for (int i = 0; i < 3; ++i)
            pool.enqueue([&] { ++ran; });
        // Returns while the first job still waits at the gate, so stopping does not join; the
        // three jobs behind it stay queued and must still run.
        pool.stop();
        try {
            pool.enqueue([&] { ++ran; });
            QFAIL("enqueue on a stopped pool must throw");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("enqueue on stopped ThreadPool"));
        }
        // Needed before the block ends: the destructor joins a worker that would otherwise wait at
        // the gate for good.
        gate.release();
    } // joins: the worker ends once the queue is empty
    // The gated job and the three queued behind it make 1 + 3 = 4; the refused one is not counted.
    QCOMPARE(ran.load(), 4);
}

QTEST_GUILESS_MAIN(TestThreadPool)
#include "test_threadpool.moc"
