#pragma once

#include <QString>

#include <memory>

// The download jobs of tasks that run now (a whole task's result, a
// segment's), counted by task. A cancelled download removes the file it made
// itself, on its own thread, once its transfer has stopped: what stands for
// that file elsewhere (the record of a deletion, TaskRemovals) is kept until
// the task's jobs have ended, and the exit waits for the jobs it cancelled.
// Safe from any thread.
class TaskDownloads
{
public:
    // Held by a download job from before it asks whether its task is still
    // wanted until it has removed, renamed or handed on what it made.
    class Running
    {
    public:
        explicit Running(const QString &selfTaskId);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        QString m_id;
    };

    // Keeps `hold` until every download job of the task that runs now has
    // ended; when none runs, nothing is kept (the caller's hold is all).
    // A job that starts later asks first whether its task is still wanted.
    static void keepUntilEnded(const QString &selfTaskId, std::shared_ptr<void> hold);
    // Waits until no download job runs, at most timeoutMs; true when none
    // runs.
    static bool waitUntilNoneRuns(int timeoutMs);

private:
    TaskDownloads() = delete;
};
