#include "ChildProcess.h"

#ifdef Q_OS_LINUX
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

void ChildProcess::setupChildProcess()
{
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: only async-signal-safe calls.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (static_cast<qint64>(::getppid()) != m_parentPid)
        ::_exit(127);
#endif
}
