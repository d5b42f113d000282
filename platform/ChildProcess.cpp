#include "ChildProcess.h"

#ifdef Q_OS_LINUX
#include <QByteArray>
#include <QFile>
#include <QList>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <qt_windows.h>

namespace {

// One job object for the client's lifetime: its handle is never closed, so
// the system closes it when the client ends and kills what it holds.
HANDLE clientJob()
{
    static const HANDLE job = []() {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (handle) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        }
        return handle;
    }();
    return job;
}

} // namespace
#endif

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{
#ifdef Q_OS_LINUX
    m_parentPid = static_cast<qint64>(::getpid());
#endif
#ifdef Q_OS_WIN
    connect(this, &QProcess::started, this, [this]() {
        const HANDLE job = clientJob();
        if (!job)
            return;
        const HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                           static_cast<DWORD>(processId()));
        if (process) {
            AssignProcessToJobObject(job, process);
            CloseHandle(process);
        }
    }, Qt::DirectConnection);
#endif
}

qint64 ChildProcess::processorTimeMs() const
{
    if (state() != QProcess::Running)
        return -1;
#ifdef Q_OS_LINUX
    // /proc/<pid>/stat: the program's name in parentheses (which may hold
    // blanks and parentheses itself), then the state as field 3; user and
    // system time, in clock ticks, are fields 14 and 15.
    QFile file(QStringLiteral("/proc/%1/stat").arg(processId()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = file.readAll();
    const int nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    if (fields.size() < 13)
        return -1;
    bool userOk = false;
    bool systemOk = false;
    const qint64 ticks = fields.at(11).toLongLong(&userOk) + fields.at(12).toLongLong(&systemOk);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || perSecond <= 0)
        return -1;
    return ticks * 1000 / perSecond;
#elif defined(Q_OS_WIN)
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId()));
    if (!process)
        return -1;
    FILETIME created, ended, kernel, user;
    const bool read = GetProcessTimes(process, &created, &ended, &kernel, &user);
    CloseHandle(process);
    if (!read)
        return -1;
    const auto ms = [](const FILETIME &t) {
        return static_cast<qint64>((static_cast<quint64>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000);
    };
    return ms(kernel) + ms(user);
#else
    return -1;
#endif
}

void ChildProcess::setupChildProcess()
{
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: only async-signal-safe calls.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (static_cast<qint64>(::getppid()) != m_parentPid)
        ::_exit(127);
#endif
}
