#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The one pool of worker threads of the process: ten workers, jobs run first
// in first out. Every submitter drops the returned future at once, so jobs
// report their own outcome (queued signals, notices, database rows). A job
// that throws leaves its worker alive; the exception stays in the dropped
// future. The program's pool is never stopped: its workers end with the
// process.
class ThreadPool
{
public:
    // The process's pool, made with ten workers on the first call from any
    // thread; never destroyed.
    static ThreadPool *getInstance();

    // Starts `threads` workers. The program uses getInstance only; a pool made
    // directly is stopped and joined by its destructor.
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Queues the job at the back. Throws std::runtime_error
    // "enqueue on stopped ThreadPool" once the pool is stopped. Destroying the
    // returned future neither waits for the job nor cancels it.
    template <class F>
    auto enqueue(F &&job) -> std::future<std::invoke_result_t<std::decay_t<F>>>;

    // Accepts no more jobs; the workers finish the queued ones and end.
    // Nothing in the program calls it.
    void stop();

    std::size_t workerCount() const { return workers.size(); }

private:
    void workerLoop();

    std::vector<std::thread> workers;
    std::queue<std::function<void()>, std::deque<std::function<void()>>> jobs;
    std::mutex jobsMutex;
    std::condition_variable jobsCondition;
    bool stopped = false;
};

template <class F>
auto ThreadPool::enqueue(F &&job) -> std::future<std::invoke_result_t<std::decay_t<F>>>
{
    using Result = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(job));
    std::future<Result> result = task->get_future();
    {
        std::unique_lock<std::mutex> lock(jobsMutex);
        if (stopped)
            throw std::runtime_error("enqueue on stopped ThreadPool");
        jobs.emplace([task]() { (*task)(); });
    }
    jobsCondition.notify_one();
    return result;
}
