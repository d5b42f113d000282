/*
 * Carries SIGTERM and SIGINT from the signal handler to the event loop over a socket pair kept in
 * file-level variables, because a handler is given no object to work on. The constructor creates
 * the pair and its notifier before it installs the handlers, and the destructor undoes this in the
 * opposite order. The handler writes to end 0; onReadable() reads end 1 and emits.
 */
#include "TerminationSignalWatcher.h"

#include "Logger.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN
namespace {

int pipeFds[2] = {-1, -1};
struct sigaction previousTerm;
struct sigaction previousInt;

// Async-signal-safe: one write to a non-blocking pipe, errno kept.
void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (pipeFds[0] >= 0)
        (void)::write(pipeFds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace
#endif

TerminationSignalWatcher::TerminationSignalWatcher(QObject *parent)
    : QObject(parent)
{
#ifndef Q_OS_WIN
    if (pipeFds[0] >= 0)
        return; // another watcher owns the handlers
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        Logger::write(Logger::Error, "[TerminationSignalWatcher] socketpair fail, %d", errno);
        return;
    }
    m_notifier = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { onReadable(); });

    struct sigaction action;
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
#endif
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
#ifndef Q_OS_WIN
    // A watcher that found the pair already taken has no notifier, so it leaves the owner's
    // handlers and descriptors alone.
    if (!m_notifier)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
#endif
}

void TerminationSignalWatcher::onReadable()
{
#ifndef Q_OS_WIN
    unsigned char bytes[16];
    const ssize_t n = ::read(pipeFds[1], bytes, sizeof bytes);
    // Several signals in a row ask for the same thing once.
    if (n > 0) {
        // Only the oldest byte counts: SIGTERM then SIGINT before the read gives 15, 2 and one
        // emit with 15.
        Logger::write(Logger::Info, "[TerminationSignalWatcher] signal %d, exiting", int(bytes[0]));
        emit terminationRequested(int(bytes[0]));
    }
#endif
}
