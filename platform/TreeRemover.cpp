#include "TreeRemover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

// Opens an entry itself, a reparse point included (never what it leads
// to), shared for reading and writing but not for deleting: while the
// handle is open, no one renames or removes the entry.
HANDLE openEntry(const std::wstring &path)
{
    return CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool isGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool deleteThrough(HANDLE handle)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// A read-only file cannot be deleted: the attribute goes first, as
// QDir::removeRecursively does.
bool clearReadOnly(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
        || !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return false;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool isFolder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool removeHeld(HANDLE handle, const std::wstring &path, bool folder);

// Removes what the folder at path holds; the caller holds the folder open,
// so the path leads to it until it is done.
bool emptyFolder(const std::wstring &path)
{
    WIN32_FIND_DATAW data;
    const std::wstring pattern = path + L"\\*";
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::vector<std::wstring> names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    for (const std::wstring &name : names) {
        const std::wstring child = path + L"\\" + name;
        HANDLE handle = openEntry(child);
        if (handle == INVALID_HANDLE_VALUE) {
            if (!isGone(GetLastError()))
                ok = false;
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info)) {
            CloseHandle(handle);
            ok = false;
            continue;
        }
        if (!removeHeld(handle, child, isFolder(info.dwFileAttributes)))
            ok = false;
    }
    return ok;
}

// Removes the entry open at handle (and closes it): a folder after what it
// holds, anything else (a reparse point too) itself.
bool removeHeld(HANDLE handle, const std::wstring &path, bool folder)
{
    bool ok = !folder || emptyFolder(path);
    if (ok)
        ok = deleteThrough(handle) || (clearReadOnly(handle) && deleteThrough(handle));
    CloseHandle(handle);
    return ok;
}

#else

// How often an entry that changed between the look at it and its removal
// (a folder put where a file was, or the other way round) is looked at
// again before it counts as not removed.
constexpr int kAttempts = 4;

bool removeEntry(int parent, const char *name);

// Removes what the folder open at fd holds, and closes fd.
bool emptyFolder(int fd)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                ok = false;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const std::string &name : names) {
        if (!removeEntry(::dirfd(dir), name.c_str()))
            ok = false;
    }
    ::closedir(dir);
    return ok;
}

// Removes the entry name of the folder open at parent: a folder opened
// from parent without following a link, emptied and removed; anything
// else (a link too) unlinked itself. An entry that went meanwhile counts as
// removed.
bool removeEntry(int parent, const char *name)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat st;
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
                return true;
            if (errno == EISDIR || errno == EPERM)
                continue;
            return false;
        }
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
                continue;
            return false;
        }
        const bool emptied = emptyFolder(fd);
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0)
            return emptied;
        if (errno == ENOENT)
            return emptied;
        if (!emptied)
            return false;
        // Something else stands at the name by now: look again.
        if (errno == ENOTDIR || errno == ENOTEMPTY || errno == EEXIST)
            continue;
        return false;
    }
    return false;
}

#endif

} // namespace

bool TreeRemover::removeTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(clean).toStdWString();
    HANDLE handle = openEntry(native);
    if (handle == INVALID_HANDLE_VALUE)
        return isGone(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !isFolder(info.dwFileAttributes)) {
        CloseHandle(handle);
        return false;
    }
    return removeHeld(handle, native, true);
#else
    const QString parentPath = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    const int parent = ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT || errno == ENOTDIR;
    const QByteArray native = QFile::encodeName(name);
    bool removed = false;
    struct stat st;
    if (::fstatat(parent, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        removed = errno == ENOENT;
    } else if (S_ISDIR(st.st_mode)) {
        // Opened by its name in the folder above, never through a link:
        // what is walked is the folder that stands there now.
        const int fd = ::openat(parent, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            removed = errno == ENOENT;
        else
            removed = emptyFolder(fd) && (::unlinkat(parent, native.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
    ::close(parent);
    return removed;
#endif
}
