#include "SingleInstance.h"

#include "SystemServices.h"

#include "Logger.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString SingleInstance::instanceKey()
{
    const QString env = qEnvironmentVariable("VINTREL_INSTANCE_KEY");
    if (!env.isEmpty())
        return env;
#ifdef Q_OS_WIN
    return QStringLiteral("vintrel");
#else
    return QStringLiteral("vintrel-%1").arg(static_cast<qulonglong>(getuid()));
#endif
}

#ifndef Q_OS_WIN
namespace {

// The lock file held open, and locked, while this instance runs; -1 when none.
int heldLock = -1;
QByteArray heldLockPath;
QLocalServer *server = nullptr;

// Restores, raises and flashes every top-level window with the title.
void raiseOwnWindow(const QString &title)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->windowTitle() != title)
            continue;
        w->showNormal();
        w->raise();
        w->activateWindow();
        QApplication::alert(w);
    }
}

// A folder that only this user may enter: a real folder (not a link), owned
// by the user, without rights for group or others.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

QString lockPath()
{
    return SingleInstance::runtimeDir() + QLatin1Char('/') + SingleInstance::instanceKey() + QStringLiteral(".lock");
}

QString socketPath()
{
    return SingleInstance::runtimeDir() + QLatin1Char('/') + SingleInstance::instanceKey();
}

enum class LockResult { Taken, HeldElsewhere, Failed };

// Takes the exclusive lock of the lock file, made when missing. The kernel
// gives the lock up with its holder, however that ends, so a lock is never
// stale; nothing is written into the file.
LockResult takeLock(const QByteArray &path)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return LockResult::Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            return held ? LockResult::HeldElsewhere : LockResult::Failed;
        }
        // A holder that was giving the lock up may have removed the file
        // after it was opened here: the lock counts only on the file that
        // the name still stands for.
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            heldLock = fd;
            heldLockPath = path;
            return LockResult::Taken;
        }
        ::close(fd);
    }
    return LockResult::Failed;
}

} // namespace
#endif

QString SingleInstance::runtimeDir()
{
#ifdef Q_OS_WIN
    return QString();
#else
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(xdg) && isPrivateFolder(xdg))
        return QDir::cleanPath(xdg);
    // The fallback lies in the user's home, which other users cannot fill
    // beforehand; a folder of ours with loose rights is tightened.
    const QString home = qEnvironmentVariable("HOME", QDir::homePath());
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = home + QStringLiteral("/.cache");
    const QString dir = QDir::cleanPath(cache + QStringLiteral("/vintrel-runtime"));
    QDir().mkpath(dir);
    const QByteArray native = QFile::encodeName(dir);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return isPrivateFolder(dir) ? dir : QString();
#endif
}

bool SingleInstance::isAnotherInstanceRunning(const QString &imageName)
{
#ifdef Q_OS_WIN
    return SystemServices::processCountByImage(imageName) > 1;
#else
    Q_UNUSED(imageName)
    if (heldLock >= 0)
        return false;
    if (runtimeDir().isEmpty()) {
        // No private place for the lock: run rather than refuse to start.
        Logger::write(Logger::Error, "[SingleInstance] no private runtime folder, instance check skipped");
        return false;
    }
    switch (takeLock(QFile::encodeName(lockPath()))) {
    case LockResult::HeldElsewhere:
        return true;
    case LockResult::Failed:
        // Run rather than refuse to start.
        Logger::write(Logger::Error, "[SingleInstance] cannot create %s", lockPath().toUtf8().constData());
        return false;
    case LockResult::Taken:
        break;
    }
    const QString name = socketPath();
    QLocalServer::removeServer(name);
    server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer *s = server;
    QObject::connect(server, &QLocalServer::newConnection, server, [s]() {
        while (QLocalSocket *socket = s->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
                if (!socket->canReadLine())
                    return;
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (line.startsWith(QLatin1String("raise ")))
                    raiseOwnWindow(line.mid(6));
                socket->disconnectFromServer();
            });
        }
    });
    if (!server->listen(name))
        Logger::write(Logger::Error, "[SingleInstance] listen %s fail, %s", name.toUtf8().constData(),
                      server->errorString().toUtf8().constData());
    return false;
#endif
}

void SingleInstance::release()
{
#ifndef Q_OS_WIN
    if (server) {
        const QString name = server->fullServerName();
        server->close(); // removes the socket file
        delete server;
        server = nullptr;
        if (!name.isEmpty())
            QFile::remove(name);
    }
    if (heldLock >= 0) {
        // Removed before the lock goes: whoever opened this file meanwhile
        // finds it gone and takes a new one.
        ::unlink(heldLockPath.constData());
        ::close(heldLock);
        heldLock = -1;
        heldLockPath.clear();
    }
#endif
}

void SingleInstance::raiseRunningWindow(const QString &title)
{
#ifdef Q_OS_WIN
    const std::wstring wtitle = title.toStdWString();
    HWND hwnd = FindWindowW(nullptr, wtitle.c_str());
    if (!hwnd)
        return;
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(hwnd, &placement);
    SetForegroundWindow(hwnd);
    FlashWindow(hwnd, TRUE);
#else
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(2000))
        return;
    socket.write(QByteArray("raise ") + title.toUtf8() + '\n');
    socket.waitForBytesWritten(2000);
    socket.waitForDisconnected(2000);
#endif
}
