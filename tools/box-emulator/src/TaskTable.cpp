/*
 * Keeps the compression tasks by id and encodes each on a detached thread. start() registers a
 * task and launches run(), which drives the task's FfmpegRunner, passes progress on to the task
 * and settles its final state and files. m_mutex guards the map, the id counter and m_runners, the
 * number of threads not yet done. clear() cancels the tasks and waits on m_idle until that number
 * is 0, which lets the destructor return without leaving a thread that still uses the table.
 */
#include "TaskTable.h"

#include "FaultPlan.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

TaskTable::TaskTable(FaultPlan &faults, std::string ffmpegPath, std::string preset)
    : m_faults(faults)
    , m_ffmpeg(std::move(ffmpegPath))
    , m_preset(std::move(preset))
{
    // Ids from different runs differ, as they would on a real box, and stay
    // below 2^53 so that they survive as JSON numbers.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    // For example, 1700000012345 ms leaves 12345 after the modulo, so the counter starts at
    // 12345000 and the first id is 12345001.
    m_nextId = static_cast<unsigned long long>(ms % 10000000000LL) * 1000;
}

TaskTable::~TaskTable()
{
    clear();
}

std::string TaskTable::newId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::to_string(++m_nextId);
}

void TaskTable::start(const std::shared_ptr<CompressTask> &task, bool realtime)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks[task->id()] = task;
        // Counted before the thread exists; counting inside the thread would let clear() see 0 and
        // return while an encoding was about to begin.
        ++m_runners;
    }
    // The lambda holds its own shared_ptr, so the task outlives its removal from the map for as
    // long as the thread needs it.
    std::thread([this, task, realtime] { run(task, realtime); }).detach();
}

void TaskTable::run(std::shared_ptr<CompressTask> task, bool realtime)
{
    const std::vector<std::string> args = task->params().ffmpegArgs(task->sourcePath(), task->partialPath(), realtime,
                                                                     m_preset, m_faults.audioTracks());
    task->setArgs(args);
    bool failedByFault = false;
    std::string tail;
    // The callback runs on this same thread, inside the runner's read loop, and returning false
    // makes the runner kill ffmpeg. Without an ffmpeg path nothing is started and the result is
    // treated as a failure.
    const int rc = m_ffmpeg.empty() ? -1 : task->runner().run(m_ffmpeg, args, [&](const FfmpegRunner::Progress &p) {
        if (p.width > 0)
            task->setPicture(p.width, p.height);
        int percent = 0;
        // 45 of 60 seconds done gives 75. While the duration is unknown the value stays 0, and
        // only the finished report brings it to 100.
        if (p.finished)
            percent = 100;
        else if (p.durationSeconds > 0)
            percent = static_cast<int>(p.doneSeconds * 100.0 / p.durationSeconds);
        task->setPercent(percent);
        const int failAt = m_faults.failTaskAtPercent();
        if (failAt >= 0 && percent >= failAt) {
            failedByFault = true;
            return false;
        }
        return task->snapshot().state == CompressTask::State::Running;
    }, &tail);

    std::error_code ec;
    // The second test covers an encoding that ended normally without the callback reaching the
    // threshold, for instance when the fault was set after the last report.
    if (failedByFault || (rc == 0 && m_faults.failTaskAtPercent() >= 0)) {
        fs::remove(task->partialPath(), ec);
        task->finish(CompressTask::State::Failed, "compress failed");
    } else if (rc == 0) {
        // The result gets its final name only after ffmpeg has succeeded, so a half-written file
        // never appears under it.
        fs::rename(task->partialPath(), task->resultPath(), ec);
        const auto size = ec ? 0 : fs::file_size(task->resultPath(), ec);
        if (ec || size == 0)
            task->finish(CompressTask::State::Failed, "compress failed: no result");
        else
            task->finish(CompressTask::State::Done, std::string(), static_cast<long long>(size));
    } else {
        fs::remove(task->partialPath(), ec);
        std::string last = tail;
        // Trailing newlines go first, so that the search finds the last line with text: "a\nb\n"
        // yields "b".
        while (!last.empty() && last.back() == '\n')
            last.pop_back();
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        task->finish(CompressTask::State::Failed,
                     m_ffmpeg.empty() ? "compress failed: no ffmpeg" : "compress failed: " + last);
    }
    // Notifying under the lock keeps clear(), and with it the destructor, from finishing while
    // m_idle is still in use here. Nothing after this block may touch the table.
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_runners;
    m_idle.notify_all();
}

std::shared_ptr<CompressTask> TaskTable::find(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_tasks.find(id);
    return it == m_tasks.end() ? nullptr : it->second;
}

bool TaskTable::removeFiles(const std::string &id, bool source, bool result, bool wholeFolder)
{
    std::shared_ptr<CompressTask> task = find(id);
    if (!task)
        return false;
    std::error_code ec;
    if (source || wholeFolder) {
        // Killing works even if the thread has not forked ffmpeg yet, because the runner remembers
        // the request.
        if (task->finish(CompressTask::State::Cancelled, "deleted"))
            task->runner().kill();
        fs::remove(task->sourcePath(), ec);
    }
    if (result || wholeFolder) {
        fs::remove(task->resultPath(), ec);
        fs::remove(task->partialPath(), ec);
    }
    const bool sourceLeft = fs::exists(task->sourcePath(), ec);
    const bool resultLeft = fs::exists(task->resultPath(), ec);
    // A task with one of its files left stays listed, so the other can still be fetched or deleted
    // by id.
    if (wholeFolder || (!sourceLeft && !resultLeft)) {
        if (wholeFolder)
            fs::remove_all(task->dir(), ec);
        else
            fs::remove(task->dir(), ec); // only when nothing else is in it
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.erase(id);
    }
    return true;
}

void TaskTable::clear()
{
    std::map<std::string, std::shared_ptr<CompressTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the map out first lets the tasks be cancelled without holding m_mutex, which
        // their threads need in order to count themselves out.
        tasks.swap(m_tasks);
    }
    for (auto &t : tasks) {
        if (t.second->finish(CompressTask::State::Cancelled, "box restarted"))
            t.second->runner().kill();
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_runners == 0; });
    }
    // Folders are deleted only after the wait, when no encoding thread can still write or rename
    // files in them.
    std::error_code ec;
    for (auto &t : tasks)
        fs::remove_all(t.second->dir(), ec);
}

int TaskTable::load() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int units = 0;
    for (const auto &t : m_tasks) {
        // Finished, failed and cancelled tasks stay in the table but add nothing to the load.
        if (t.second->snapshot().state == CompressTask::State::Running)
            units += t.second->loadUnits();
    }
    return units;
}

QJsonArray TaskTable::toJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray a;
    for (const auto &t : m_tasks)
        a.append(t.second->toJson());
    return a;
}
