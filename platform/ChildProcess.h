#pragma once

#include <QProcess>

// A QProcess whose program ends with the client, also when the client is
// killed: every ffmpeg and ffprobe run goes through it (and the process
// runner's waited-for runs), so that no orphaned ffmpeg goes on writing.
//
// Linux: the child asks the kernel for SIGKILL when its parent goes
// (PR_SET_PDEATHSIG), right after the fork. The kernel sends it when the
// *thread* that started the child ends, not only the process. The callers
// therefore start a ChildProcess and wait for its end on one thread, inside
// one call (start, waitForFinished, and kill and wait when it overstays):
// that thread cannot end, nor return to a pool that might retire it, before
// the child has ended. Never start one on a thread that may finish while
// the program still runs, and never leave one running past the call that
// started it.
// Windows: every child is put into one job object of the client that kills
// its processes when the client's last handle to it closes, which is when
// the client ends.
class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(QObject *parent = nullptr);

    // The processor time the running program has used so far, over all its
    // threads, in milliseconds; -1 when it is not running or the system
    // does not tell. A program that is only slow (a busy machine gives it
    // little of a core) keeps adding to it; one stuck waiting does not.
    qint64 processorTimeMs() const;

protected:
    void setupChildProcess() override;

private:
    // The client's process id, read before the fork: a child whose parent
    // is already another one by the time it asks for the signal ends at once.
    qint64 m_parentPid = 0;
};
