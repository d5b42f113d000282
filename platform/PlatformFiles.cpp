#include "PlatformFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {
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
    return MoveFileExW(nativePath(nativeFrom), nativePath(nativeTo), MOVEFILE_WRITE_THROUGH) != 0;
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
    if (!file.flush())
        return false;
    const intptr_t handle = _get_osfhandle(file.handle());
    if (handle == intptr_t(-1))
        return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

#else

bool PlatformFiles::setHidden(const QString &path, bool hidden)
{
    Q_UNUSED(hidden)
    return QFile::exists(path);
}

bool PlatformFiles::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, nativeTo.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A hard link never replaces an existing name either.
    if (::link(nativeFrom.constData(), nativeTo.constData()) != 0)
        return false;
    ::unlink(nativeFrom.constData());
    return true;
}

bool PlatformFiles::renameReplacing(const QString &from, const QString &to)
{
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
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

#endif
