#pragma once

#include <QString>

class QFile;
class QFileDevice;

// File operations whose safe form differs between Windows and Linux.
class PlatformFiles
{
public:
    // Hides or shows a file in directory listings. Windows: the "hidden"
    // attribute. Linux: a name that starts with "." is what hides a file, so
    // there is nothing to change and the call succeeds.
    static bool setHidden(const QString &path, bool hidden);

    // Renames a file without ever replacing an existing entry at the new
    // name: fails when anything (file, folder, link) is there already, also
    // when it appears at the last moment. Both paths must be on one volume.
    // Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING. Linux:
    // renameat2 with RENAME_NOREPLACE, or link and unlink where the file
    // system lacks it.
    static bool renameNoReplace(const QString &from, const QString &to);

    // Renames a file over an existing file in one step: whoever opens the
    // name sees the old file or the new one, never none and never a part.
    // Both paths must be on one volume. Windows: MoveFileExW with
    // MOVEFILE_REPLACE_EXISTING. Linux: rename.
    static bool renameReplacing(const QString &from, const QString &to);

    // Writes what the system still holds of an open file's data and metadata
    // to the disk, so that a later rename never shows a name over missing
    // data after a power cut. Windows: FlushFileBuffers. Linux: fsync.
    static bool flushToDisk(QFileDevice &file);

    // Opens a file of the client's own for writing, made new at path and
    // following no link: a plain file already at the name is removed first
    // (removing a name never follows a link); a link, folder, device or
    // anything else there, or a file that appears at the name at the last
    // moment, makes it fail with nothing touched. The descriptor (-1 on
    // failure) belongs to the caller. Windows: CreateFileW with CREATE_NEW
    // and FILE_FLAG_OPEN_REPARSE_POINT. Linux: open with O_CREAT, O_EXCL and
    // O_NOFOLLOW.
    static int openNewFile(const QString &path);
    // The same, opened write-only in file (which closes the descriptor).
    static bool openNewFile(QFile &file, const QString &path);

    // Whether a plain file is at path itself: false for a link (also one to
    // a file), a folder, a device or nothing. Windows: no reparse point.
    static bool isPlainFile(const QString &path);

    // How two paths of this system compare: Windows ignores letter case.
#ifdef Q_OS_WIN
    static constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
    static constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

private:
    PlatformFiles() = delete;
};
