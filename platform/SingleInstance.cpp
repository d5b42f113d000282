#include "SingleInstance.h"

#include "AppPaths.h"
#include "PlatformFiles.h"
#include "SqlOperate.h"
#include "SystemServices.h"

#include "Logger.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <cerrno>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Taken; held by another client; there but cannot be taken (treated as held
// by a client this one cannot see); not there and cannot be made, or on a
// file system that has no locks (no client can hold one there).
enum class LockResult { Taken, HeldElsewhere, Refused, Missing };

// Why a lock file that is there could not be taken.
struct LockProblem
{
    enum Kind { None, NotPlain, CannotOpen, KeepsChanging };
    // What stands at the name when it is no plain file.
    enum Thing { Other, Folder, Link, Pipe };
    Kind kind = None;
    Thing thing = Other;
    int error = 0;
    QString path;
    // The process that holds a lock found taken; 0 when the system does not
    // tell.
    qint64 holder = 0;
};

// Set once the check has let this process run; cleared by release().
bool checked = false;
// The program folder's or the database's lock could not be made in this run.
bool folderLockMissing = false;
bool databaseLockMissing = false;
// Why the last check refused to run; kind None when it did not.
LockProblem refusal;
// The lock the last check found held by another process, and by which
// (path empty when none).
LockProblem held;
// Whether that lock is the per-user one, whose holder listens for raises.
bool heldUserLock = false;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The reason for the log, in English.
QString problemForLog(const LockProblem &problem)
{
    switch (problem.kind) {
    case LockProblem::NotPlain:
        return QStringLiteral("a link, a folder, a pipe or a device, not a plain file");
    case LockProblem::CannotOpen:
        return QStringLiteral("cannot be opened: ") + qt_error_string(problem.error);
    case LockProblem::KeepsChanging:
        return QStringLiteral("replaced again and again while it was taken");
    case LockProblem::None:
        break;
    }
    return QString();
}

} // namespace

#ifdef Q_OS_WIN
namespace {

HANDLE folderLock = INVALID_HANDLE_VALUE;
HANDLE databaseLock = INVALID_HANDLE_VALUE;

// Opens a shared lock file (the program folder's or the database's), made
// when missing, shared with nobody: a second open fails with a sharing
// violation while this one lasts, and the system closes it with its holder,
// however that ends. A link or a folder at the name is no lock, and
// something at the name that cannot be opened may be another client's.
// The file inherits the folder's rights; it is opened only to read, which
// every user who may run the program from the folder can.
LockResult takeSharedLock(const QString &path, HANDLE *held, LockProblem *problem)
{
    problem->path = path;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return LockResult::HeldElsewhere;
        if (GetFileAttributesW(native.c_str()) == INVALID_FILE_ATTRIBUTES)
            return LockResult::Missing;
        problem->kind = LockProblem::CannotOpen;
        problem->error = error == ERROR_ACCESS_DENIED ? EACCES : int(error);
        return LockResult::Refused;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(handle);
        problem->kind = LockProblem::NotPlain;
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            problem->thing = LockProblem::Link;
        else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            problem->thing = LockProblem::Folder;
        return LockResult::Refused;
    }
    *held = handle;
    return LockResult::Taken;
}

void releaseSharedLock(HANDLE *held)
{
    if (*held != INVALID_HANDLE_VALUE) {
        CloseHandle(*held);
        *held = INVALID_HANDLE_VALUE;
    }
}

LockResult takeFolderLock(const QString &path, LockProblem *problem)
{
    return takeSharedLock(path, &folderLock, problem);
}

LockResult takeDatabaseLock(const QString &path, LockProblem *problem)
{
    return takeSharedLock(path, &databaseLock, problem);
}

void releaseSharedLocks()
{
    releaseSharedLock(&folderLock);
    releaseSharedLock(&databaseLock);
}

} // namespace
#else
namespace {

// A lock file held open, and locked, while this instance runs: the
// descriptor of its record lock, and the mapping that keeps its flock.
struct HeldLock
{
    int fd = -1;
    void *mapping = nullptr;
    QByteArray path;
};

HeldLock userLock;     // per user, removed at exit
HeldLock folderLock;   // per program folder, kept
HeldLock databaseLock; // per task database, kept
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

// What stands at a name that is no plain file.
LockProblem::Thing thingAt(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return LockProblem::Other;
    if (S_ISDIR(st.st_mode))
        return LockProblem::Folder;
    if (S_ISLNK(st.st_mode))
        return LockProblem::Link;
    if (S_ISFIFO(st.st_mode))
        return LockProblem::Pipe;
    return LockProblem::Other;
}

// The process that holds a record lock of the file that conflicts with one
// of ours; 0 when none does or the system does not tell (a lock of another
// machine on a network file system).
qint64 lockHolder(int fd)
{
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK || query.l_pid <= 0)
        return 0;
    return static_cast<qint64>(query.l_pid);
}

// The process that took the flock of the file (`st`), as /proc/locks lists
// it; 0 when it is not listed or not visible from here.
qint64 flockHolder(const struct stat &st)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952705 0 EOF"
    const QByteArray file = QByteArray::number(qulonglong(major(st.st_dev)), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(qulonglong(minor(st.st_dev)), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(qulonglong(st.st_ino));
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == file) {
            const qint64 pid = fields.at(4).toLongLong();
            if (pid > 0)
                return pid;
        }
    }
    return 0;
}

// The process that holds the lock of the opened file: the record lock's
// holder, else the flock's.
qint64 holderOf(int fd, const struct stat &st)
{
    const qint64 holder = lockHolder(fd);
    return holder > 0 ? holder : flockHolder(st);
}

// What taking the lasting lock of a lock file found.
enum class Lasting { Taken, HeldElsewhere, Unsupported, Replaced };

size_t pageSize()
{
    return size_t(::sysconf(_SC_PAGESIZE));
}

// Takes the lock that keeps other clients out: a flock of an open file of
// its own (opened here a second time), which no later close of another
// descriptor of the file in this process can give up, as it would a record
// lock. A flock lasts as long as its open file, so that file is kept by a
// mapping of it (of no rights; nothing is ever read through it) that a
// forked child never gets, and its descriptor is closed: no child, not even
// one stuck before it starts its program, shares the lock, and the kernel
// gives it up with this process, however that ends. A flock can be had on a
// file opened only to read, so a user who may only read the lock file takes
// it too. `opened` is the file the name stood for when it was opened.
Lasting takeLasting(const QByteArray &path, const struct stat &opened, void **mapping, LockProblem *problem)
{
    *mapping = nullptr;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != opened.st_dev || st.st_ino != opened.st_ino) {
        if (fd >= 0)
            ::close(fd);
        return Lasting::Replaced;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (failure == EWOULDBLOCK) {
            // Only a running client holds it: no child ever shares it.
            problem->holder = holderOf(fd, st);
            ::close(fd);
            return Lasting::HeldElsewhere;
        }
        ::close(fd);
        problem->error = failure;
        return Lasting::Unsupported;
    }
    void *map = ::mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED || ::madvise(map, pageSize(), MADV_DONTFORK) != 0) {
        problem->error = errno;
        if (map != MAP_FAILED)
            ::munmap(map, pageSize());
        ::close(fd); // its only descriptor: the flock goes with it
        return Lasting::Unsupported;
    }
    // No record lock of this file is held yet, which this close would give up.
    ::close(fd);
    *mapping = map;
    return Lasting::Taken;
}

// Locks the opened lock file for this process with a record lock (fcntl),
// once the lasting lock (takeLasting) is had, or where none can be: it
// tells a later start which process holds the file (the kernel names a
// record lock's holder to whoever asks), and keeps out a client that knows
// only record locks. The file's owner, and whoever may write it, locks it
// exclusively, one who may only read it shared (the flock keeps readers
// from each other). Where no flock can be had (`lasting` false: a network
// file system that has none, or whose files cannot be mapped), the record
// lock alone decides, as a lock of the process: a forked child has no part
// in it, but a close of another descriptor of the file would give it up.
LockResult lockOpened(int fd, bool writable, bool lasting, LockProblem *problem)
{
    struct flock lock {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0)
        return LockResult::Taken;
    const int failure = errno;
    if (failure == EAGAIN || failure == EACCES) {
        const qint64 holder = lockHolder(fd);
        // A network file system that makes a flock a record lock of its
        // own: the one found is this process's.
        if (lasting && holder == qint64(::getpid()))
            return LockResult::Taken;
        problem->holder = holder;
        return LockResult::HeldElsewhere;
    }
    // A file system that has no record locks: the flock decides alone; with
    // neither, no client can hold one there, so none is told apart, as
    // where none can be made.
    if (lasting)
        return LockResult::Taken;
    problem->error = failure;
    return LockResult::Missing;
}

// Takes the locks of the lock file for this process (takeLasting, then
// lockOpened), made when missing with `mode` (whatever the umask). The
// kernel gives them up with their holder, however that ends, so a lock is
// never stale; nothing is written into the file. Only a plain file at the
// name itself is a lock: never a link's target, a folder or a pipe, and
// nothing at the name is ever waited on.
LockResult takeLock(const QByteArray &path, mode_t mode, HeldLock *held, LockProblem *problem)
{
    problem->path = QFile::decodeName(path);
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = -1;
        int error = 0;
        bool writable = false;
        switch (PlatformFiles::openStateFile(problem->path, &fd, &error)) {
        case PlatformFiles::StateFile::Absent:
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue; // made meanwhile by another start: taken as it is
                problem->error = errno;
                return LockResult::Missing;
            }
            writable = true;
            // The umask may have narrowed the rights: every user who runs
            // the client here must be able to open the file.
            if (::fchmod(fd, mode) != 0)
                Logger::write(Logger::Error, "[SingleInstance] cannot open %s to all who run the client, %s",
                              path.constData(), utf8(qt_error_string(errno)).constData());
            break;
        case PlatformFiles::StateFile::Opened: {
            // A lock of ours that an umask made too narrow is widened.
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & mode & 0777) != (mode & 0777))
                ::fchmod(fd, (st.st_mode & 0777) | mode);
            // The same file opened to write as well, where this user may.
            const int both = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat again;
            if (both >= 0 && ::fstat(both, &again) == 0 && ::fstat(fd, &st) == 0 && again.st_dev == st.st_dev
                && again.st_ino == st.st_ino) {
                ::close(fd);
                fd = both;
                writable = true;
            } else if (both >= 0) {
                ::close(both);
            }
            break;
        }
        case PlatformFiles::StateFile::Refused:
            problem->kind = LockProblem::NotPlain;
            problem->thing = thingAt(path);
            return LockResult::Refused;
        case PlatformFiles::StateFile::Unreadable:
            problem->kind = LockProblem::CannotOpen;
            problem->error = error;
            return LockResult::Refused;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0) {
            problem->kind = LockProblem::CannotOpen;
            problem->error = errno;
            ::close(fd);
            return LockResult::Refused;
        }
        void *mapping = nullptr;
        const Lasting lasting = takeLasting(path, opened, &mapping, problem);
        if (lasting == Lasting::Replaced) {
            ::close(fd);
            continue; // the file at the name is taken as it is now
        }
        if (lasting == Lasting::HeldElsewhere) {
            ::close(fd);
            return LockResult::HeldElsewhere;
        }
        if (lasting == Lasting::Unsupported)
            Logger::write(Logger::Error, "[SingleInstance] no flock of %s (%s), a record lock alone holds it",
                          path.constData(), utf8(qt_error_string(problem->error)).constData());
        const LockResult locked = lockOpened(fd, writable, mapping != nullptr, problem);
        if (locked != LockResult::Taken) {
            ::close(fd);
            if (mapping)
                ::munmap(mapping, pageSize());
            return locked;
        }
        // A holder that was giving the lock up may have removed the file
        // after it was opened here: the lock counts only on the file that
        // the name still stands for.
        struct stat named;
        if (::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            held->fd = fd;
            held->mapping = mapping;
            held->path = path;
            return LockResult::Taken;
        }
        ::close(fd);
        if (mapping)
            ::munmap(mapping, pageSize());
    }
    problem->kind = LockProblem::KeepsChanging;
    return LockResult::Refused;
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
    if (held->mapping)
        ::munmap(held->mapping, pageSize());
    held->fd = -1;
    held->mapping = nullptr;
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
                if (line.startsWith(QLatin1String("raise "))) {
                    raiseOwnWindow(line.mid(6));
                    // The later start learns that the window came up.
                    socket->write("raised\n");
                }
                socket->disconnectFromServer();
            });
        }
    });
    if (!server->listen(name))
        Logger::write(Logger::Error, "[SingleInstance] listen %s fail, %s", name.toUtf8().constData(),
                      server->errorString().toUtf8().constData());
}

// The program folder's and the database's lock files may be shared by every
// user who runs the client there: they are made readable for all, and
// locked through a descriptor that only reads.
LockResult takeFolderLock(const QString &path, LockProblem *problem)
{
    return takeLock(QFile::encodeName(path), 0644, &folderLock, problem);
}

LockResult takeDatabaseLock(const QString &path, LockProblem *problem)
{
    return takeLock(QFile::encodeName(path), 0644, &databaseLock, problem);
}

void releaseSharedLocks()
{
    releaseLock(&folderLock, false);
    releaseLock(&databaseLock, false);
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

QString SingleInstance::databaseLockPath()
{
    return QFileInfo(SqlOperate::workingDatabasePath()).absolutePath() + QStringLiteral("/vintrel-db.lock");
}

namespace {

// The outcome of taking one of the shared locks: true when the client may
// go on (taken, or missing with *missing set).
bool sharedLockLetsRun(LockResult result, const LockProblem &problem, const char *what, bool *missing)
{
    switch (result) {
    case LockResult::Taken:
        return true;
    case LockResult::HeldElsewhere:
        // Another client (another user, another session's folders, another
        // program folder started from the same working folder) works there.
        held = problem;
        Logger::write(Logger::Info, "[SingleInstance] %s %s is held by another client (process %lld)", what,
                      utf8(problem.path).constData(), static_cast<long long>(problem.holder));
        return false;
    case LockResult::Refused:
        refusal = problem;
        Logger::write(Logger::Error,
                      "[SingleInstance] %s %s is there but cannot be taken (%s): another client may be working "
                      "there, this one does not start",
                      what, utf8(problem.path).constData(), utf8(problemForLog(problem)).constData());
        return false;
    case LockResult::Missing:
        // Run rather than refuse to start, but leave what earlier runs left
        // alone: a client that may be working there needs it.
        Logger::write(Logger::Error,
                      "[SingleInstance] cannot create or lock %s %s (%s), leftovers of earlier runs are kept",
                      what, utf8(problem.path).constData(), utf8(qt_error_string(problem.error)).constData());
        *missing = true;
        return true;
    }
    return true;
}

} // namespace

bool SingleInstance::isAnotherInstanceRunning(const QString &imageName)
{
    if (checked)
        return false;
    refusal = LockProblem();
    held = LockProblem();
    heldUserLock = false;
#ifdef Q_OS_WIN
    if (SystemServices::processCountByImage(imageName) > 1)
        return true;
#else
    Q_UNUSED(imageName)
    if (runtimeDir().isEmpty()) {
        // No private place for the lock: run rather than refuse to start.
        Logger::write(Logger::Error, "[SingleInstance] no private runtime folder, instance check skipped");
    } else {
        LockProblem problem;
        switch (takeLock(QFile::encodeName(lockPath()), 0600, &userLock, &problem)) {
        case LockResult::HeldElsewhere:
            held = problem;
            heldUserLock = true;
            Logger::write(Logger::Info, "[SingleInstance] the per-user lock %s is held by another client (process %lld)",
                          utf8(problem.path).constData(), static_cast<long long>(problem.holder));
            return true;
        case LockResult::Refused:
        case LockResult::Missing:
            // Run rather than refuse to start: the shared locks below keep
            // two clients off one folder and one database.
            Logger::write(Logger::Error, "[SingleInstance] cannot take %s, %s", utf8(lockPath()).constData(),
                          utf8(problem.kind == LockProblem::None ? qt_error_string(problem.error)
                                                                 : problemForLog(problem))
                              .constData());
            break;
        case LockResult::Taken:
            break;
        }
    }
#endif
    // The program folder's first, then the task database's: both before
    // anything opens the database or completes an earlier run's work.
    LockProblem problem;
    if (!sharedLockLetsRun(takeFolderLock(folderLockPath(), &problem), problem, "the program folder's lock",
                           &folderLockMissing)) {
        release();
        return true;
    }
    problem = LockProblem();
    if (!sharedLockLetsRun(takeDatabaseLock(databaseLockPath(), &problem), problem, "the task database's lock",
                           &databaseLockMissing)) {
        release();
        return true;
    }
#ifndef Q_OS_WIN
    if (userLock.fd >= 0)
        listenForRaise();
#endif
    checked = true;
    return false;
}

bool SingleInstance::refused()
{
    return refusal.kind != LockProblem::None;
}

QString SingleInstance::refusalText()
{
    QString what;
    switch (refusal.kind) {
    case LockProblem::None:
        return QString();
    case LockProblem::NotPlain:
        // Nothing there is a lock another client could hold: it is in the
        // way, and only the user can tell what it is for.
        switch (refusal.thing) {
        case LockProblem::Folder:
            what = QCoreApplication::translate("SingleInstance",
                                               "This is a folder, not a lock file. Remove it and start again.");
            break;
        case LockProblem::Link:
            what = QCoreApplication::translate("SingleInstance",
                                               "This is a link, not a lock file. Remove it and start again.");
            break;
        case LockProblem::Pipe:
            what = QCoreApplication::translate("SingleInstance",
                                               "This is a pipe, not a lock file. Remove it and start again.");
            break;
        case LockProblem::Other:
            what = QCoreApplication::translate("SingleInstance",
                                               "This is not a plain file. Remove it and start again.");
            break;
        }
        break;
    case LockProblem::CannotOpen:
    case LockProblem::KeepsChanging: {
        const QString why = refusal.kind == LockProblem::CannotOpen
                                ? qt_error_string(refusal.error)
                                : QCoreApplication::translate("SingleInstance", "replaced again and again");
        what = QCoreApplication::translate("SingleInstance",
                                           "Cannot be taken: %1. Another Vintrel client may be using it. If none "
                                           "runs, delete it and start again.")
                   .arg(why);
        break;
    }
    }
    // The file on the first line (shortened in the notice when it is long),
    // then what it is and what to do, which the notice shows whole.
    return QCoreApplication::translate("SingleInstance", "Lock file: %1").arg(QDir::toNativeSeparators(refusal.path))
           + QLatin1Char('\n') + what;
}

QString SingleInstance::heldText()
{
    if (held.path.isEmpty())
        return QString();
    QString what;
    QString name;
#ifndef Q_OS_WIN
    if (held.holder > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(held.holder));
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
#endif
    const QString ours = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (held.holder > 0 && !name.isEmpty() && name == ours.left(15))
        what = QCoreApplication::translate("SingleInstance",
                                           "Vintrel is already running (process %1), but its window does not "
                                           "come up.")
                   .arg(held.holder);
    else if (held.holder > 0)
        what = QCoreApplication::translate("SingleInstance",
                                           "Held by process %1, which does not answer. End it and start again.")
                   .arg(held.holder);
    else
        what = QCoreApplication::translate("SingleInstance",
                                           "Held by another process, which does not answer. Start again later.");
    return QCoreApplication::translate("SingleInstance", "Lock file: %1").arg(QDir::toNativeSeparators(held.path))
           + QLatin1Char('\n') + what;
}

QString SingleInstance::noticeLockFile()
{
    const QString path = refusal.kind != LockProblem::None ? refusal.path : held.path;
    return QDir::toNativeSeparators(path);
}

bool SingleInstance::mayClearLeftovers()
{
    return !folderLockMissing && !databaseLockMissing;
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
    releaseSharedLocks();
    checked = false;
    folderLockMissing = false;
    databaseLockMissing = false;
}

#ifndef Q_OS_WIN
namespace {

// The state letter and the processor time used so far (clock ticks, all
// threads) of a process, from /proc/<pid>/stat; false when it is gone or
// cannot be read.
bool processProgress(qint64 pid, char *state, qint64 *ticks)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const int nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return false;
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    if (fields.size() < 13 || fields.at(0).isEmpty())
        return false;
    *state = fields.at(0).at(0);
    *ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return true;
}

} // namespace
#endif

bool SingleInstance::raiseRunningWindow(const QString &title)
{
#ifdef Q_OS_WIN
    const std::wstring wtitle = title.toStdWString();
    HWND hwnd = FindWindowW(nullptr, wtitle.c_str());
    if (!hwnd)
        return false;
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(hwnd, &placement);
    SetForegroundWindow(hwnd);
    FlashWindow(hwnd, TRUE);
    return true;
#else
    // A client that is still starting answers once its window is up (and
    // listens only once it has its locks): it is waited for as long as it
    // gets on. One that is stopped, gone, or has used no processor time for
    // a while (stuck) does not answer; neither does one that keeps busy
    // past a minute without answering. Only the holder of the per-user lock
    // listens where this start asks.
    const qint64 pid = held.holder;
    const bool mayListen = heldUserLock;
    const int idleLimitMs = 8000;
    const int totalLimitMs = 60000;
    const int sliceMs = 250;
    qint64 lastTicks = -1;
    int idleMs = 0;
    QLocalSocket socket;
    bool asked = false;
    QByteArray reply;
    for (int waitedMs = 0; waitedMs < totalLimitMs; waitedMs += sliceMs) {
        if (!asked) {
            socket.abort();
            socket.connectToServer(socketPath());
            if (socket.waitForConnected(2000)) {
                socket.write(QByteArray("raise ") + title.toUtf8() + '\n');
                socket.waitForBytesWritten(2000);
                asked = true;
            } else if (!mayListen) {
                break;
            } else {
                QThread::msleep(sliceMs);
            }
        }
        if (asked) {
            socket.waitForReadyRead(sliceMs);
            reply += socket.readAll();
            if (reply.contains("raised\n")) {
                Logger::write(Logger::Info, "[SingleInstance] already running: the running client raised its window");
                return true;
            }
            if (socket.state() == QLocalSocket::UnconnectedState)
                break;
        }
        if (pid > 0) {
            char state = 0;
            qint64 ticks = 0;
            if (!processProgress(pid, &state, &ticks) || state == 'T' || state == 't' || state == 'Z'
                || state == 'X')
                break;
            idleMs = ticks == lastTicks ? idleMs + sliceMs : 0;
            lastTicks = ticks;
        } else {
            idleMs += sliceMs;
        }
        if (idleMs >= idleLimitMs)
            break;
    }
    Logger::write(Logger::Error, "[SingleInstance] %s is held by process %lld, which does not answer",
                  utf8(held.path).constData(), static_cast<long long>(pid));
    return false;
#endif
}
