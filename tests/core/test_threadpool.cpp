#include "ThreadPool.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QtTest>

#include <atomic>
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

    QSemaphore started;
    QSemaphore gates[11];
    std::atomic<int> lastStarted{-1};
    for (int i = 0; i < 11; ++i) {
        pool->enqueue([&, i] {
            lastStarted = i;
            started.release();
            gates[i].acquire();
        });
    }
    QVERIFY(started.tryAcquire(10, kWait));
    QVERIFY(!started.tryAcquire(1, 200)); // the eleventh waits for a worker
    gates[0].release();
    QVERIFY(started.tryAcquire(1, kWait));
    QCOMPARE(lastStarted.load(), 10);

    QSemaphore done;
    for (int i = 1; i < 11; ++i)
        gates[i].release();
    // Every worker is free again once ten markers have run.
    for (int i = 0; i < 10; ++i)
        pool->enqueue([&] { done.release(); });
    QVERIFY(done.tryAcquire(10, kWait));
}

void TestThreadPool::firstInFirstOut()
{
    ThreadPool pool(1);
    QSemaphore gate;
    QSemaphore finished;
    QMutex orderMutex;
    QStringList order;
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
    pool.enqueue([&] { record("c"); });
    gate.release();
    QVERIFY(finished.tryAcquire(1, kWait));
    QCOMPARE(order, QStringList({"a", "b", "c", "inner"}));
}

void TestThreadPool::throwingJobLeavesWorkerAlive()
{
    ThreadPool pool(1);
    std::thread::id thrower;
    std::thread::id next;
    QSemaphore done;
    std::future<void> failed = pool.enqueue([&] {
        thrower = std::this_thread::get_id();
        throw std::runtime_error("job failed");
    });
    pool.enqueue([&] {
        next = std::this_thread::get_id();
        done.release();
    });
    QVERIFY(done.tryAcquire(1, kWait));
    QCOMPARE(next, thrower);
    QVERIFY_EXCEPTION_THROWN(failed.get(), std::runtime_error);
}

void TestThreadPool::droppedFutureDoesNotBlock()
{
    ThreadPool *pool = ThreadPool::getInstance();
    QSemaphore gate;
    QSemaphore ran;
    {
        std::future<void> dropped = pool->enqueue([&] {
            gate.acquire();
            ran.release();
        });
    } // the job is still blocked here: destroying its future must not wait
    gate.release();
    QVERIFY(ran.tryAcquire(1, kWait));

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
        pool.stop();
        try {
            pool.enqueue([&] { ++ran; });
            QFAIL("enqueue on a stopped pool must throw");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("enqueue on stopped ThreadPool"));
        }
        gate.release();
    } // joins: the worker ends once the queue is empty
    QCOMPARE(ran.load(), 4);
}

QTEST_GUILESS_MAIN(TestThreadPool)
#include "test_threadpool.moc"
