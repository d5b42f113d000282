#pragma once

#include <QtGlobal>

// How long a thread or a process waited for a core: the kernel counts, per
// thread, the time it was runnable but not running (the second field of
// /proc/<pid>/task/<tid>/schedstat). On a busy machine that time is the
// machine's, not the program's: tests that judge how long something took
// take it off.
class RunDelay
{
public:
    // The calling thread's id, as /proc names it.
    static qint64 currentThreadId();
    // Nanoseconds the thread of this process waited for a core since it
    // began; -1 when the system does not tell.
    static qint64 ofThread(qint64 tid);
    // Nanoseconds the thread ran (the first field); -1 when not told.
    static qint64 cpuOfThread(qint64 tid);
    // The same for another process's main thread.
    static qint64 ofProcess(qint64 pid);
    // Nanoseconds another process's main thread ran; -1 when not told.
    static qint64 cpuOfProcess(qint64 pid);
    // The process that serves $DISPLAY (the X server the test draws on),
    // found through its socket; 0 when there is none or it cannot be asked.
    static qint64 displayServerPid();
    // Whether the system tells run delays at all.
    static bool available();
};
