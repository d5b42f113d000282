/*
 * Counts running download jobs, by task and in total, through the lifetime of Running objects.
 * Holds handed to keepUntilEnded stay with the task's entry until its last job ends, and
 * waitUntilNoneRuns sleeps on the total. One mutex guards both counts and the holds.
 */
#include "TaskDownloads.h"

#include <QHash>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Jobs
{
    int running = 0;
    QList<std::shared_ptr<void>> holds;
};

// Never destroyed: a job may still end while the process goes down.
struct Registry
{
    std::mutex mutex;
    std::condition_variable ended;
    QHash<QString, Jobs> tasks;
    int running = 0;
};

Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

} // namespace

TaskDownloads::Running::Running(const QString &selfTaskId)
    : m_id(selfTaskId)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The first job of a task creates its entry here with a count of 0, which then becomes 1.
    ++r.tasks[m_id].running;
    ++r.running;
}

TaskDownloads::Running::~Running()
{
    // Let go outside the lock: a hold may write its record as it goes.
    QList<std::shared_ptr<void>> released;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.tasks.find(m_id);
        if (found != r.tasks.end() && --found->running <= 0) {
            released = std::move(found->holds);
            r.tasks.erase(found);
        }
        --r.running;
    }
    // Sent for each job that ends; the waiter looks at the total itself and sleeps on unless it is
    // 0.
    r.ended.notify_all();
    released.clear();
}

void TaskDownloads::keepUntilEnded(const QString &selfTaskId, std::shared_ptr<void> hold)
{
    if (!hold)
        return;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.tasks.find(selfTaskId);
    if (found != r.tasks.end())
        found->holds.append(std::move(hold));
}

bool TaskDownloads::waitUntilNoneRuns(int timeoutMs)
{
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    // The wait frees the mutex, so that jobs can end meanwhile. A negative timeout counts as 0 and
    // only looks.
    return r.ended.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)), [&r]() { return r.running == 0; });
}
