/*
 * Runs posted jobs on worker threads that share one queue under one mutex. post() adds at the back
 * and wakes one worker; workerLoop() takes from the front and runs the job with the mutex
 * released, so a job may itself post. Stopping refuses new jobs while the workers empty the queue.
 */
#include "JobExecutor.h"

#include "Logger.h"

#include <exception>

JobExecutor *JobExecutor::status()
{
    static JobExecutor *const instance = new JobExecutor("status", 1);
    return instance;
}

JobExecutor *JobExecutor::cleanup()
{
    static JobExecutor *const instance = new JobExecutor("cleanup", 2);
    return instance;
}

JobExecutor::JobExecutor(const char *name, std::size_t threads)
    : m_name(name)
{
    if (threads < 1)
        threads = 1;
    m_workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this]() { workerLoop(); });
}

JobExecutor::~JobExecutor()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex; otherwise a worker between its check and its wait could miss the
        // wake-up and never be joined.
        m_stopping = true;
    }
    m_condition.notify_all();
    for (std::thread &worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

bool JobExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_condition.notify_one();
    return true;
}

std::size_t JobExecutor::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size() + m_running;
}

void JobExecutor::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this]() { return m_stopping || !m_jobs.empty(); });
            // Empty here only when stopping, so jobs still queued are run before a worker leaves.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Raised under the same lock as the pop, so pending() never misses a job between the
            // two counts.
            ++m_running;
        }
        try {
            job();
        } catch (const std::exception &e) {
            Logger::write(Logger::Error, "[JobExecutor] %s job failed: %s", m_name, e.what());
        } catch (...) {
            Logger::write(Logger::Error, "[JobExecutor] %s job failed", m_name);
        }
        // What the job holds goes with it, before it counts as finished.
        job = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_running;
    }
}
