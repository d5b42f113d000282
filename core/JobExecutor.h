#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A small set of worker threads of its own for short work that must never
// wait behind the long jobs of the ThreadPool (conversions and transfers of
// up to two hours, the copy queues): status changes of tasks, and the
// clean-up after a task (stopping a conversion, cancelling uploads, removing
// folders, deleting files on the box).
//
// With one worker, jobs run strictly in posting order, one after the other.
// A job that throws is logged and dropped; its worker goes on.
class JobExecutor
{
public:
    // The process's executor for status changes of tasks: one worker, so the
    // changes of a task are applied in the order in which they were posted.
    // Made on first use, never destroyed.
    static JobExecutor *status();
    // The process's executor for clean-up after tasks: two workers, so that
    // one slow request to the box does not hold back the rest. Made on first
    // use, never destroyed.
    static JobExecutor *cleanup();

    // Starts `threads` workers (at least one); `name` appears in the log.
    JobExecutor(const char *name, std::size_t threads);
    // Runs the jobs already posted, then joins the workers.
    ~JobExecutor();

    JobExecutor(const JobExecutor &) = delete;
    JobExecutor &operator=(const JobExecutor &) = delete;

    // Queues the job at the back; false (job dropped) once the executor is
    // being destroyed.
    bool post(std::function<void()> job);

    // Jobs posted and not yet finished.
    std::size_t pending() const;

private:
    void workerLoop();

    const char *m_name;
    std::vector<std::thread> m_workers;
    std::deque<std::function<void()>> m_jobs;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::size_t m_running = 0;
    bool m_stopping = false;
};
