#pragma once

#include "CompressTask.h"

#include <QJsonArray>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class FaultPlan;

// Every compression task the box knows, each encoded by ffmpeg on a thread of
// its own. Tasks run concurrently; the table outlives their threads.
class TaskTable
{
public:
    TaskTable(FaultPlan &faults, std::string ffmpegPath, std::string preset);
    ~TaskTable();

    // A fresh task id: decimal digits, unique for the life of the process.
    std::string newId();
    // Registers the task and starts its encoding.
    void start(const std::shared_ptr<CompressTask> &task, bool realtime);
    std::shared_ptr<CompressTask> find(const std::string &id) const;

    // Deletes a task's files: the source (stopping a running encoding), the
    // result, or the task's whole folder. A task with neither file left is
    // forgotten. False when the id is unknown.
    bool removeFiles(const std::string &id, bool source, bool result, bool wholeFolder);
    // Stops every task and forgets all of them, files included (a reboot).
    void clear();

    // Current load in 1920x1080 units: the tasks still encoding.
    int load() const;
    QJsonArray toJson() const;

private:
    void run(std::shared_ptr<CompressTask> task, bool realtime);

    FaultPlan &m_faults;
    const std::string m_ffmpeg, m_preset;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<std::string, std::shared_ptr<CompressTask>> m_tasks;
    int m_runners = 0;
    unsigned long long m_nextId;
};
