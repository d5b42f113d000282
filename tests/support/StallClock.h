#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <thread>

// Times a span of the calling thread and tells how much of it counts
// against the program. Taken off, as the machine's doing:
// - the time the thread waited for a core;
// - the time the X server waited for one (a thread waiting on a starved X
//   server is held up by the machine, not by the program);
// - the time the thread waited on another thread of the process (a lock, a
//   condition, a join, the address space's lock in a page fault), up to the
//   time the process's other threads waited for a core meanwhile.
// The last two excuse no more than the time the thread was blocked: the
// time it ran counts whole.
// A thread that sleeps, or blocks in any other call, keeps the whole span,
// however busy the machine is. Where the system tells no run delays, the
// whole span counts.
class StallClock
{
public:
    StallClock();
    ~StallClock();
    StallClock(const StallClock &) = delete;
    StallClock &operator=(const StallClock &) = delete;

    // Starts a new span now.
    void restart();
    // The span so far: its wall time and the part of it that counts.
    qint64 wallMs() const;
    qint64 countedMs() const;
    // What the span was made of, for a failure's message.
    QString report() const;
    // Ends the span and starts the next one at the same reading: the ended
    // span's counted time, and its report when wanted.
    qint64 lap(QString *report = nullptr);

private:
    // System calls 0..510 by number, and a page fault (in no call).
    static constexpr int kCalls = 512;
    static constexpr int kPageFault = kCalls - 1;
    struct Reading
    {
        qint64 atMs = 0;
        qint64 threadCpuNs = 0;
        qint64 threadDelayNs = 0;
        qint64 displayDelayNs = 0;
        qint64 displayCpuNs = 0;
        QHash<qint64, qint64> othersDelays; // by thread
        std::array<qint64, kCalls> blockedNs{}; // by system call
    };
    struct Span
    {
        qint64 wallMs = 0;
        qint64 cpuMs = 0;
        qint64 threadWaitMs = 0;
        qint64 displayWaitMs = 0;
        qint64 displayCpuMs = 0;
        qint64 othersWaitMs = 0;
        std::array<qint64, kCalls> blockedNs{};
        qint64 waitOnThreadsMs() const;
        qint64 countedMs() const;
    };
    Reading read() const;
    Span spanTo(const Reading &now) const;
    static QString describe(const Span &span);
    void sample();

    QElapsedTimer m_clock;
    qint64 m_tid = 0;
    qint64 m_displayPid = 0;
    Reading m_start;
    // Samples the thread's state once a millisecond: the time it spent
    // blocked, by the call it was blocked in.
    std::array<std::atomic<qint64>, kCalls> m_blockedNs{};
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};
