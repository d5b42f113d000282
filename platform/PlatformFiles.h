#pragma once

#include <QString>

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

    // How two paths of this system compare: Windows ignores letter case.
#ifdef Q_OS_WIN
    static constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
    static constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

private:
    PlatformFiles() = delete;
};
