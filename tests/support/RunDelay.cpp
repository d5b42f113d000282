/*
 * Reads the kernel's scheduling counters from /proc and finds the X server's process id. The four
 * counter methods differ only in the path and field they hand to field(). displayServerPid() turns
 * $DISPLAY into a socket path and asks peerOf() who is at the other end; its result can then be
 * passed to ofProcess() and cpuOfProcess().
 */
#include "RunDelay.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

qint64 field(const QString &path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // simplified() drops the trailing newline, so "120 45 7\n" with index 1 gives 45.
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() <= index)
        return -1;
    bool ok = false;
    const qint64 value = fields.at(index).toLongLong(&ok);
    return ok ? value : -1;
}

// The peer of a connection to the Unix socket at path (abstract when the
// path starts with '@'); 0 when it cannot be reached.
qint64 peerOf(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that just fills sun_path is refused as well, which leaves room for the terminating
    // zero.
    if (path.size() >= int(sizeof address.sun_path)) {
        ::close(fd);
        return 0;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Abstract names are compared by length, so no terminator may be counted. "/tmp/.X11-unix/X99"
    // has 18 characters and gives offset + 19 with its zero; the same name with '@' in front has
    // 19 and also gives offset + 19.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    if (path.startsWith('@'))
        address.sun_path[0] = '\0';
    else
        length += 1;
    qint64 pid = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0) {
        ucred credentials;
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

} // namespace

qint64 RunDelay::currentThreadId()
{
    return qint64(::syscall(SYS_gettid));
}

qint64 RunDelay::ofThread(qint64 tid)
{
    return field(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid), 1);
}

qint64 RunDelay::cpuOfThread(qint64 tid)
{
    return field(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid), 0);
}

qint64 RunDelay::ofProcess(qint64 pid)
{
    return field(QStringLiteral("/proc/%1/schedstat").arg(pid), 1);
}

qint64 RunDelay::cpuOfProcess(qint64 pid)
{
    return field(QStringLiteral("/proc/%1/schedstat").arg(pid), 0);
}

qint64 RunDelay::displayServerPid()
{
    // ":N" or ":N.S"; a display on another host is no X server of ours.
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.startsWith(':'))
        return 0;
    // ":1.0" gives "1": the screen number is not part of the socket's name.
    const QByteArray number = display.mid(1).split('.').first();
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    const qint64 pid = peerOf(socket);
    // The file socket is tried first, the abstract one only when that gave no process id.
    return pid > 0 ? pid : peerOf('@' + socket);
}

bool RunDelay::available()
{
    return ofThread(currentThreadId()) >= 0;
}
