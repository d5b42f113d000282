/*
 * Creates, replaces, reads and identifies files through the system's own calls, with one set of
 * functions for Windows and one for other systems, chosen at compile time. Writing goes from
 * openNewFile, which clears the name, through createNewFile, which insists on a name not in use,
 * to writeNewFile, which writes, flushes and closes. Reading goes from openStateFile, which sorts
 * out what stands at the path, to readStateFile, which takes the content. The functions share no
 * state, and a descriptor handed out belongs to the caller. The last part holds what both sets
 * have in common.
 */
#include "PlatformFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {
// The pointer leads into the string's own buffer, so the string must outlive the call that uses it
// and stay unchanged. That is why callers keep the converted path in a local.
const wchar_t *nativePath(const QString &native)
{
    return reinterpret_cast<const wchar_t *>(native.utf16());
}
} // namespace

bool PlatformFiles::setHidden(const QString &path, bool hidden)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(nativePath(native));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD wanted = hidden ? (attributes | FILE_ATTRIBUTE_HIDDEN) : (attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    // Zero is not a valid set of attributes to ask for; NORMAL stands for "none of the others", as
    // when the hidden flag was the only one.
    if (wanted == 0)
        wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted == attributes)
        return true;
    return SetFileAttributesW(nativePath(native), wanted) != 0;
}

bool PlatformFiles::renameNoReplace(const QString &from, const QString &to)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    // Without the replace flag, an existing target makes the call fail, and without the copy flag
    // so does a move to another volume. Write-through returns only after the move has reached the
    // disk.
    return MoveFileExW(nativePath(nativeFrom), nativePath(nativeTo), MOVEFILE_WRITE_THROUGH) != 0;
}

bool PlatformFiles::linkNew(const QString &from, const QString &to)
{
    if (!isPlainFile(from))
        return false;
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    // The new name comes first here, the reverse of the move calls. Both names must be on one
    // volume.
    return CreateHardLinkW(nativePath(nativeTo), nativePath(nativeFrom), nullptr) != 0;
}

bool PlatformFiles::renameReplacing(const QString &from, const QString &to)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    return MoveFileExW(nativePath(nativeFrom), nativePath(nativeTo),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
}

bool PlatformFiles::flushToDisk(QFileDevice &file)
{
    // Two stages: flush() hands Qt's buffer to the system, FlushFileBuffers then asks the system
    // to write its own cache to the disk. Without the first, buffered bytes would be missing from
    // the second.
    if (!file.flush())
        return false;
    // The handle is borrowed from the descriptor and must not be closed here.
    const intptr_t handle = _get_osfhandle(file.handle());
    if (handle == intptr_t(-1))
        return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

namespace {
// An entry with one of these flags is a folder, a link or other reparse point, or a device, and is
// neither replaced nor read as a file.
const DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
} // namespace

// Deletes an old file and creates a fresh one rather than truncating, so another hard link to the
// old file keeps its content. Returns -1 when something other than a plain file holds the name.
int PlatformFiles::openNewFile(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(nativePath(native));
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & kNotPlain) != 0 || !DeleteFileW(nativePath(native)))
            return -1;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return -1;
    }
    return createNewFile(path);
}

int PlatformFiles::createNewFile(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    // CREATE_NEW checks and creates in one step, so something that took the name in the meantime
    // makes this fail instead of being overwritten. Delete sharing is left out, so others cannot
    // remove or rename the file while it is open.
    const HANDLE handle = CreateFileW(nativePath(native), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    // On success the descriptor owns the handle and closing it closes both; on failure the handle
    // is still ours to close.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

bool PlatformFiles::isPlainFile(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(nativePath(native));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlain) == 0;
}

bool PlatformFiles::isGone(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (GetFileAttributesW(nativePath(native)) != INVALID_FILE_ATTRIBUTES)
        return false;
    // Other errors, such as a denied access, do not prove absence and give false. The error must
    // be read before another system call can change it.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Succeeds only when writing, flushing and closing all succeed. After a failure past the opening,
// a partial file may remain at the path for the caller to deal with.
bool PlatformFiles::writeNewFile(const QString &path, const QByteArray &data, int *error)
{
    if (error)
        *error = 0;
    const int fd = openNewFile(path);
    if (fd < 0) {
        const DWORD last = GetLastError();
        if (error)
            *error = last == ERROR_DISK_FULL || last == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
        return false;
    }
    qint64 done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        // _write returns its count as an int, so each piece is limited to 1 GiB; a short write
        // goes on from where it stopped.
        const int n = _write(fd, data.constData() + done, unsigned(qMin<qint64>(data.size() - done, 1 << 30)));
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    ok = ok && _commit(fd) == 0;
    // Kept before _close, which may set errno itself.
    const int saved = errno;
    // _close stands left of && so that the descriptor is released after a failed write too.
    ok = _close(fd) == 0 && ok;
    if (!ok && error)
        *error = saved != 0 ? saved : EIO;
    return ok;
}

void PlatformFiles::flushFolder(const QString &folder)
{
    // Nothing is done for folders on Windows; the moves above ask for write-through themselves.
    Q_UNUSED(folder)
}

QString PlatformFiles::fileIdentity(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    // No access rights are requested, which is enough to query the file, and full sharing keeps
    // this from disturbing other users of it. Backup semantics lets folders open as well. A link
    // is followed, so the identity is that of its target.
    const HANDLE handle = CreateFileW(nativePath(native), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return QString();
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known)
        return QString();
    // The index is unique only within its volume, so both go into the text. Equal texts mean the
    // same file while it exists; after a deletion the system may give the index to another file.
    const quint64 index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return QStringLiteral("%1:%2").arg(info.dwVolumeSerialNumber).arg(index);
}

// Uses the same text form as the overload for paths, so the two can be compared to see whether a
// path still leads to the open file.
QString PlatformFiles::fileIdentity(int fd)
{
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == intptr_t(-1))
        return QString();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info) == 0)
        return QString();
    const quint64 index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return QStringLiteral("%1:%2").arg(info.dwVolumeSerialNumber).arg(index);
}

qint64 PlatformFiles::fileChangeTime(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE handle =
        CreateFileW(nativePath(native), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    FILE_BASIC_INFO info;
    const bool known = GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) != 0;
    CloseHandle(handle);
    // Counted in steps of 100 nanoseconds, unlike the other systems' nanoseconds, so values
    // compare only with others from the same system. The change time also moves when only
    // attributes change.
    return known ? qint64(info.ChangeTime.QuadPart) : -1;
}

// Checks the path and then each folder above it: C:/a/b, C:/a, C:/. Parts that do not exist pass,
// so a path can be checked before it is created; a part that cannot be looked at counts as a
// failure. The answer holds only for the moment of the look.
bool PlatformFiles::isLinkFree(const QString &path)
{
    QString part = QDir::cleanPath(QDir(path).absolutePath());
    for (;;) {
        const DWORD attributes = GetFileAttributesW(nativePath(QDir::toNativeSeparators(part)));
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                return false;
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return false;
        }
        // The root is its own parent, which ends the walk.
        const QString up = QFileInfo(part).path();
        if (up == part)
            return true;
        part = up;
    }
}

PlatformFiles::StateFile PlatformFiles::openStateFile(const QString &path, int *fd, int *error)
{
    *fd = -1;
    if (error)
        *error = 0;
    const QString native = QDir::toNativeSeparators(path);
    // The reparse point itself, never what it leads to; a folder opens too
    // (backup semantics), so that it is told apart from a file we may not read.
    const HANDLE handle = CreateFileW(nativePath(native), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD last = GetLastError();
        if (last == ERROR_FILE_NOT_FOUND || last == ERROR_PATH_NOT_FOUND)
            return StateFile::Absent;
        // qt_error_string() knows EACCES, and reads other numbers as the
        // system's own error codes.
        if (error)
            *error = last == ERROR_ACCESS_DENIED || last == ERROR_SHARING_VIOLATION ? EACCES : int(last);
        return StateFile::Unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // Asked of the open handle and not of the path, so the answer is about the very object that
    // will be read, even if the name changes hands meanwhile.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & kNotPlain) != 0) {
        CloseHandle(handle);
        return StateFile::Refused;
    }
    // From here the descriptor owns the handle, and the caller closes it through the descriptor.
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (opened < 0) {
        CloseHandle(handle);
        if (error)
            *error = EMFILE;
        return StateFile::Unreadable;
    }
    *fd = opened;
    return StateFile::Opened;
}

#else

bool PlatformFiles::setHidden(const QString &path, bool hidden)
{
    // There is no hidden attribute to set here, so the call only reports whether the file exists.
    Q_UNUSED(hidden)
    return QFile::exists(path);
}

bool PlatformFiles::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step, so no other program can slip a file in between.
    if (::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, nativeTo.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These three mean that the kernel or the file system does not know the flag, and the link
    // below takes over. Other errors, such as EEXIST for a taken name, are final. In the fallback
    // the file has both names for a moment.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A hard link never replaces an existing name either.
    if (::link(nativeFrom.constData(), nativeTo.constData()) != 0)
        return false;
    ::unlink(nativeFrom.constData());
    return true;
}

bool PlatformFiles::linkNew(const QString &from, const QString &to)
{
    // link() makes a name for a link itself, never for what it points at.
    if (!isPlainFile(from))
        return false;
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool PlatformFiles::renameReplacing(const QString &from, const QString &to)
{
    // Swaps the name in one step: a reader opening it finds the old file or the new one, not a
    // gap. Both paths must be on one file system.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool PlatformFiles::flushToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
    const int fd = file.handle();
    if (fd < 0)
        return false;
    int rc;
    do {
        // fsync covers only what the system already has, hence the flush() before it. A signal may
        // interrupt it, which is no failure of the disk, so it is repeated.
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int PlatformFiles::openNewFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a link itself, so a link at this name is refused instead of its target being
    // judged.
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return -1;
        // ENOENT means that somebody else removed the file first, which is the wanted state.
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            return -1;
    } else if (errno != ENOENT) {
        return -1;
    }
    return createNewFile(path);
}

int PlatformFiles::createNewFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // O_EXCL makes the check and the creation one step and also refuses a link at the name.
        // O_CLOEXEC keeps the descriptor out of programs started later. The umask narrows the
        // 0666.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool PlatformFiles::isPlainFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PlatformFiles::isGone(const QString &path)
{
    struct stat st {};
    // ENOTDIR means that a part above the name is no folder, so nothing can exist there. Other
    // errors leave the question open and give false.
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool PlatformFiles::writeNewFile(const QString &path, const QByteArray &data, int *error)
{
    if (error)
        *error = 0;
    const int fd = openNewFile(path);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    int failure = 0;
    qint64 done = 0;
    while (failure == 0 && done < data.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers 6
        // from offset 4. An interrupted one is simply repeated.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            failure = EIO;
        else if (errno != EINTR)
            failure = errno;
    }
    // Some write errors show only when the data goes to the disk, so success is not reported
    // before fsync has returned.
    if (failure == 0) {
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            failure = errno;
    }
    // Closed once in either case. An earlier failure is kept as the cause, and EINTR is neither
    // counted nor retried: Linux has released the number by then, and another thread may already
    // hold it.
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (error)
        *error = failure;
    return failure == 0;
}

// A new or changed name is stored in the folder, which syncing the file itself need not cover.
// This is a best effort: failures are not reported.
void PlatformFiles::flushFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QString PlatformFiles::fileIdentity(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // Inode numbers repeat between file systems, so the device number is part of the text. stat
    // follows links, so a link yields its target's identity.
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

QString PlatformFiles::fileIdentity(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

qint64 PlatformFiles::fileChangeTime(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Seconds are widened to 64 bits before the multiplication: 1700000000 s and 5 ns give
    // 1700000000000000005.
    return qint64(st.st_ctim.tv_sec) * 1000000000 + qint64(st.st_ctim.tv_nsec);
}

bool PlatformFiles::isLinkFree(const QString &path)
{
    QString part = QDir::cleanPath(QDir(path).absolutePath());
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(part).constData(), &st) != 0) {
            // A part that does not exist cannot be a link, so the walk goes on to the folders
            // above it.
            if (errno != ENOENT && errno != ENOTDIR)
                return false;
        } else if (S_ISLNK(st.st_mode)) {
            return false;
        }
        const QString up = QFileInfo(part).path();
        if (up == part)
            return true;
        part = up;
    }
}

PlatformFiles::StateFile PlatformFiles::openStateFile(const QString &path, int *fd, int *error)
{
    *fd = -1;
    if (error)
        *error = 0;
    const QByteArray native = QFile::encodeName(path);
    // What stands at the name itself: anything but a plain file is left
    // unopened (opening a pipe or a device may wait, or act).
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0) {
        if (errno == ENOENT)
            return StateFile::Absent;
        if (error)
            *error = errno;
        return StateFile::Unreadable;
    }
    if (!S_ISREG(named.st_mode))
        return StateFile::Refused;
    int opened;
    do {
        // The name may have changed hands since lstat. O_NOFOLLOW then fails with ELOOP on a link,
        // O_NONBLOCK keeps a pipe from making the open wait, and O_NOCTTY keeps a terminal from
        // becoming the process's controlling one.
        opened = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        // Replaced between the look and the open.
        if (errno == ENOENT)
            return StateFile::Absent;
        if (errno == ELOOP)
            return StateFile::Refused;
        if (error)
            *error = errno;
        return StateFile::Unreadable;
    }
    // The look by name was only a first filter; this one judges what was really opened.
    struct stat st {};
    if (::fstat(opened, &st) != 0) {
        // Kept before close, which may change errno.
        const int saved = errno;
        ::close(opened);
        if (error)
            *error = saved;
        return StateFile::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(opened);
        return StateFile::Refused;
    }
    *fd = opened;
    return StateFile::Opened;
}

#endif

bool PlatformFiles::isDiskFull(int error)
{
#ifdef EDQUOT
    // A used-up quota stops writing just as a full disk does, so both count.
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

// Fills data only after the whole file has been read; after a failure midway it stays empty. An
// empty file gives Opened with empty data, so the status is what tells it from an absent one. The
// descriptor is closed here, also when the result is Opened.
PlatformFiles::StateFile PlatformFiles::readStateFile(const QString &path, QByteArray *data, int *error)
{
    data->clear();
    int fd = -1;
    int failure = 0;
    const StateFile status = openStateFile(path, &fd, &failure);
    if (error)
        *error = failure;
    if (status != StateFile::Opened)
        return status;
    QByteArray content;
    char buffer[65536];
    for (;;) {
#ifdef Q_OS_WIN
        const int n = _read(fd, buffer, sizeof buffer);
#else
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
#endif
        if (n > 0) {
            content.append(buffer, int(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failure = errno != 0 ? errno : EIO;
            break;
        }
    }
#ifdef Q_OS_WIN
    _close(fd);
#else
    ::close(fd);
#endif
    if (failure != 0) {
        if (error)
            *error = failure;
        return StateFile::Unreadable;
    }
    *data = content;
    return StateFile::Opened;
}

// The error number matters only for Unreadable, and Opened gives an empty text.
QString PlatformFiles::stateFileProblem(StateFile status, int error)
{
    switch (status) {
    case StateFile::Refused:
        return QStringLiteral("a link, a folder, a pipe or a device, not a plain file");
    case StateFile::Unreadable:
        return qt_error_string(error);
    case StateFile::Absent:
        return QStringLiteral("not there");
    case StateFile::Opened:
        break;
    }
    return QString();
}

bool PlatformFiles::openNewFile(QFile &file, const QString &path)
{
    const int fd = openNewFile(path);
    if (fd < 0)
        return false;
    file.setFileName(path);
    // With AutoCloseHandle the file object takes over the descriptor once open succeeds. If it
    // fails, the descriptor is still ours and is closed below, while the new empty file stays at
    // the path.
    if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
#ifdef Q_OS_WIN
    _close(fd);
#else
    ::close(fd);
#endif
    return false;
}
