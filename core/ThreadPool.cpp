/*
 * Workers share one queue under a mutex: each sleeps until a job or the stop flag appears, then
 * takes the front job.
 */
#include "ThreadPool.h"

ThreadPool *ThreadPool::getInstance()
{
    // Initialised once even when the first calls meet on several threads.
    static ThreadPool *const instance = new ThreadPool(10);
    return instance;
}

ThreadPool::ThreadPool(std::size_t threads)
{
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    stop();
    for (std::thread &worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

void ThreadPool::stop()
{
    {
        // Set under the lock, so no worker can miss it between testing the condition and going to
        // sleep.
        std::lock_guard<std::mutex> lock(jobsMutex);
        stopped = true;
    }
    jobsCondition.notify_all();
}

void ThreadPool::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex);
            jobsCondition.wait(lock, [this] { return stopped || !jobs.empty(); });
            if (stopped && jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop();
        }
        // Run with the lock released, so other workers and submitters can reach the queue
        // meanwhile.
        job();
    }
}
