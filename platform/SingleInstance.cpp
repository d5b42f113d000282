#include "SingleInstance.h"

#include "AppPaths.h"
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

namespace {

enum class LockResult { Taken, HeldElsewhere, Failed };

// Set once the check has let this process run; cleared by release().
bool checked = false;
// The program folder's lock could not be made in this run.
bool folderLockMissing = false;

} // namespace

#ifdef Q_OS_WIN
namespace {

HANDLE folderLock = INVALID_HANDLE_VALUE;

// Opens the program folder's lock file, made when missing, shared with
// nobody: a second open fails with a sharing violation while this one
// lasts, and the system closes it with its holder, however that ends. A
// link or a folder at the name is no lock.
LockResult takeFolderLock(const QString &path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? LockResult::HeldElsewhere : LockResult::Failed;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(handle);
        return LockResult::Failed;
    }
    folderLock = handle;
    return LockResult::Taken;
}

void releaseFolderLock()
{
    if (folderLock != INVALID_HANDLE_VALUE) {
        CloseHandle(folderLock);
        folderLock = INVALID_HANDLE_VALUE;
    }
}

} // namespace
#else
namespace {

// A lock file held open, and locked, while this instance runs.
struct HeldLock
{
    int fd = -1;
    QByteArray path;
};

HeldLock userLock;   // per user, removed at exit
HeldLock folderLock; // per program folder, kept
QLocalServer *server = nullptr;

// Restores, raises and flashes every top-level window with the title.
void raiseOwnWindow(const QString &title)
{
    Logger::write(Logger::Info, "[SingleInstance] raise the window for a later start");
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

// Takes the exclusive lock of the lock file, made when missing (opened with
// `flags`, made with `mode`). The kernel gives the lock up with its holder,
// however that ends, so a lock is never stale; nothing is written into the
// file. Only a plain file at the name itself is a lock: never a link's
// target, a folder or a pipe.
LockResult takeLock(const QByteArray &path, int flags, mode_t mode, HeldLock *held)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.constData(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd < 0)
            return LockResult::Failed;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return LockResult::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            return taken ? LockResult::HeldElsewhere : LockResult::Failed;
        }
        // A holder that was giving the lock up may have removed the file
        // after it was opened here: the lock counts only on the file that
        // the name still stands for.
        struct stat named;
        if (::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            held->fd = fd;
            held->path = path;
            return LockResult::Taken;
        }
        ::close(fd);
    }
    return LockResult::Failed;
}

// Gives the lock up; the file is removed first when asked, so that whoever
// opened it meanwhile finds it gone and takes a new one.
void releaseLock(HeldLock *held, bool removeFile)
{
    if (held->fd < 0)
        return;
    if (removeFile)
        ::unlink(held->path.constData());
    ::close(held->fd);
    held->fd = -1;
    held->path.clear();
}

// The per-user lock is held: answer the raise requests of later starts.
void listenForRaise()
{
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
}

// The program folder's lock file may be shared by every user who runs the
// client from the folder: it is made readable for all, and locked through a
// descriptor that only reads.
LockResult takeFolderLock(const QString &path)
{
    return takeLock(QFile::encodeName(path), O_RDONLY, 0644, &folderLock);
}

void releaseFolderLock()
{
    releaseLock(&folderLock, false);
}

} // namespace
#endif

QString SingleInstance::runtimeDir()
{
#ifdef Q_OS_WIN
    return QString();
#else
    // Not $XDG_RUNTIME_DIR: a session without it (cron, su, a service) would
    // look for the lock elsewhere and run beside this one. The folder lies
    // in the user's home, which other users cannot fill beforehand; a folder
    // of ours with loose rights is tightened.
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

QString SingleInstance::folderLockPath()
{
    return AppPaths::appDir() + QStringLiteral("/vintrel.lock");
}

bool SingleInstance::isAnotherInstanceRunning(const QString &imageName)
{
    if (checked)
        return false;
#ifdef Q_OS_WIN
    if (SystemServices::processCountByImage(imageName) > 1)
        return true;
#else
    Q_UNUSED(imageName)
    if (runtimeDir().isEmpty()) {
        // No private place for the lock: run rather than refuse to start.
        Logger::write(Logger::Error, "[SingleInstance] no private runtime folder, instance check skipped");
    } else {
        switch (takeLock(QFile::encodeName(lockPath()), O_RDWR, 0600, &userLock)) {
        case LockResult::HeldElsewhere:
            return true;
        case LockResult::Failed:
            // Run rather than refuse to start.
            Logger::write(Logger::Error, "[SingleInstance] cannot create %s", lockPath().toUtf8().constData());
            break;
        case LockResult::Taken:
            break;
        }
    }
#endif
    const QString folderPath = folderLockPath();
    switch (takeFolderLock(folderPath)) {
    case LockResult::HeldElsewhere:
        // Another client (another user, another session's folder) works
        // in this program folder.
        release();
        return true;
    case LockResult::Failed:
        // Run rather than refuse to start, but leave what earlier runs left
        // in the folder alone: the client that may be working there needs it.
        Logger::write(Logger::Error, "[SingleInstance] cannot create %s, leftovers of earlier runs are kept",
                      folderPath.toUtf8().constData());
        folderLockMissing = true;
        break;
    case LockResult::Taken:
        break;
    }
#ifndef Q_OS_WIN
    if (userLock.fd >= 0)
        listenForRaise();
#endif
    checked = true;
    return false;
}

bool SingleInstance::mayClearLeftovers()
{
    return !folderLockMissing;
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
    releaseLock(&userLock, true);
#endif
    releaseFolderLock();
    checked = false;
    folderLockMissing = false;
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
