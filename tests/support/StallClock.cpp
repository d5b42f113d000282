#include "StallClock.h"

#include "RunDelay.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// System call numbers of x86-64, where the suite runs; elsewhere no call is
// taken for a wait on another thread, and such waits count against the
// program.
#if defined(__x86_64__)
constexpr int kFutexCall = 202;
#else
constexpr int kFutexCall = -1;
#endif

// What each thread of this process other than tid waited for a core so far.
QHash<qint64, qint64> othersDelays(qint64 tid)
{
    QHash<qint64, qint64> delays;
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        const qint64 id = thread.toLongLong();
        const qint64 delay = id != tid ? RunDelay::ofThread(id) : -1;
        if (delay >= 0)
            delays.insert(id, delay);
    }
    return delays;
}

// How long the threads waited for a core between two readings; a thread
// that began meanwhile counts whole, one that ended is no longer told.
qint64 delaySince(const QHash<qint64, qint64> &then, const QHash<qint64, qint64> &now)
{
    qint64 total = 0;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        total += qMax<qint64>(0, it.value() - then.value(it.key(), 0));
    return total;
}

// The system calls a blocked thread is most often found in, by number.
QString callName(int call)
{
    switch (call) {
    case 0: return QStringLiteral("read");
    case 1: return QStringLiteral("write");
    case 7: return QStringLiteral("poll");
    case 20: return QStringLiteral("writev");
    case 35: return QStringLiteral("nanosleep");
    case 47: return QStringLiteral("recvmsg");
    case 61: return QStringLiteral("wait4");
    case kFutexCall: return QStringLiteral("futex");
    case 230: return QStringLiteral("clock_nanosleep");
    case 232: return QStringLiteral("epoll_wait");
    case 271: return QStringLiteral("ppoll");
    default: return QStringLiteral("call %1").arg(call);
    }
}

} // namespace

// The X server's and the other threads' waits for a core excuse only time
// the thread spent blocked: never time it ran or itself waited for a core.
qint64 StallClock::Span::countedMs() const
{
    const qint64 blockedMs = qMax<qint64>(0, wallMs - cpuMs - threadWaitMs);
    const qint64 excusedBlocked = qMin(blockedMs, displayWaitMs + qMin(waitOnThreadsMs(), othersWaitMs));
    return qMax<qint64>(0, wallMs - threadWaitMs - excusedBlocked);
}

StallClock::StallClock()
{
    m_tid = RunDelay::currentThreadId();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_displayPid = RunDelay::displayServerPid();
    m_clock.start();
    m_sampler = std::thread([this]() { sample(); });
    m_start = read();
}

StallClock::~StallClock()
{
    m_stop = true;
    m_sampler.join();
}

void StallClock::restart()
{
    m_start = read();
}

// /proc/self/task/<tid>/syscall reads "running" while the thread runs or
// waits for a core, the call's number and arguments while it is blocked in
// one, and "-1 ..." while it is blocked outside any, in a page fault. The
// sampler allocates nothing and touches no new memory while it samples: a
// page fault of its own would wait for the same address-space lock as the
// thread it watches, and miss exactly those waits.
void StallClock::sample()
{
    const QByteArray path = QStringLiteral("/proc/self/task/%1/syscall").arg(m_tid).toLatin1();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char state[64];
    auto last = std::chrono::steady_clock::now();
    while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const ssize_t size = ::pread(fd, state, sizeof state - 1, 0);
        const auto now = std::chrono::steady_clock::now();
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
        last = now;
        if (size <= 0)
            continue;
        state[size] = '\0';
        if (std::strncmp(state, "-1 ", 3) == 0) {
            m_blockedNs[kPageFault] += ns;
        } else if (state[0] >= '0' && state[0] <= '9') {
            const long call = std::strtol(state, nullptr, 10);
            if (call >= 0 && call < kPageFault)
                m_blockedNs[size_t(call)] += ns;
        }
    }
    ::close(fd);
}

StallClock::Reading StallClock::read() const
{
    Reading r;
    r.atMs = m_clock.elapsed();
    r.threadCpuNs = qMax<qint64>(0, RunDelay::cpuOfThread(m_tid));
    r.threadDelayNs = qMax<qint64>(0, RunDelay::ofThread(m_tid));
    r.displayDelayNs = m_displayPid > 0 ? qMax<qint64>(0, RunDelay::ofProcess(m_displayPid)) : 0;
    r.displayCpuNs = m_displayPid > 0 ? qMax<qint64>(0, RunDelay::cpuOfProcess(m_displayPid)) : 0;
    r.othersDelays = othersDelays(m_tid);
    for (size_t i = 0; i < r.blockedNs.size(); ++i)
        r.blockedNs[i] = m_blockedNs[i];
    return r;
}

StallClock::Span StallClock::spanTo(const Reading &now) const
{
    Span s;
    s.wallMs = now.atMs - m_start.atMs;
    s.cpuMs = (now.threadCpuNs - m_start.threadCpuNs) / 1000000;
    s.threadWaitMs = (now.threadDelayNs - m_start.threadDelayNs) / 1000000;
    s.displayWaitMs = (now.displayDelayNs - m_start.displayDelayNs) / 1000000;
    s.displayCpuMs = (now.displayCpuNs - m_start.displayCpuNs) / 1000000;
    s.othersWaitMs = delaySince(m_start.othersDelays, now.othersDelays) / 1000000;
    for (size_t i = 0; i < s.blockedNs.size(); ++i)
        s.blockedNs[i] = now.blockedNs[i] - m_start.blockedNs[i];
    return s;
}

qint64 StallClock::wallMs() const
{
    return m_clock.elapsed() - m_start.atMs;
}

qint64 StallClock::countedMs() const
{
    return spanTo(read()).countedMs();
}

QString StallClock::report() const
{
    return describe(spanTo(read()));
}

qint64 StallClock::lap(QString *report)
{
    const Reading now = read();
    const Span s = spanTo(now);
    if (report)
        *report = describe(s);
    m_start = now;
    return s.countedMs();
}

// The time the thread was blocked is known exactly: what is left of the
// span when its running and its waiting for a core are taken off. The
// samples tell what it was blocked in, but a sampler starved on a busy
// machine sees only some of it: their shares split the blocked time. A
// thread waits on the process's other threads in futex (a mutex, a
// condition, a semaphore, a join) and in a page fault, where it waits for
// the address space's lock.
qint64 StallClock::Span::waitOnThreadsMs() const
{
    qint64 onThreads = 0;
    qint64 sampled = 0;
    for (size_t call = 0; call < blockedNs.size(); ++call) {
        sampled += blockedNs[call];
        if (int(call) == kFutexCall || call == size_t(kPageFault))
            onThreads += blockedNs[call];
    }
    const qint64 blockedMs = qMax<qint64>(0, wallMs - cpuMs - threadWaitMs);
    return sampled > 0 ? qint64(double(blockedMs) * double(onThreads) / double(sampled)) : 0;
}

QString StallClock::describe(const Span &s)
{
    QStringList blocked;
    for (int call = 0; call < kCalls; ++call) {
        const qint64 ms = s.blockedNs[size_t(call)] / 1000000;
        if (ms >= 10)
            blocked << QStringLiteral("%1 %2 ms")
                           .arg(call == kPageFault ? QStringLiteral("page faults") : callName(call), QString::number(ms));
    }
    return QStringLiteral("%1 ms counted of %2 ms: the thread ran %3 ms, waited %4 ms for a core, the X server %5 ms "
                          "(it ran %9 ms); it waited %6 ms on the process's other threads, which waited %7 ms for a "
                          "core; sampled blocked in: %8")
        .arg(s.countedMs())
        .arg(s.wallMs)
        .arg(s.cpuMs)
        .arg(s.threadWaitMs)
        .arg(s.displayWaitMs)
        .arg(s.waitOnThreadsMs())
        .arg(s.othersWaitMs)
        .arg(blocked.isEmpty() ? QStringLiteral("nothing") : blocked.join(QStringLiteral(", ")))
        .arg(s.displayCpuMs);
}
