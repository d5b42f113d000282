#pragma once

#include <QString>

class QByteArray;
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

    // Gives the file at from a second name to (a hard link: the same data,
    // nothing copied), never replacing an existing entry at to. Fails where
    // the volume has no such links, or when from is no plain file. Both
    // paths must be on one volume. Windows: CreateHardLinkW. Linux: link.
    static bool linkNew(const QString &from, const QString &to);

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
    // Opens a file for writing, made new at path and following no link,
    // where nothing holds the name: anything there, a plain file included,
    // makes it fail with nothing touched (errno EEXIST on Linux). For a name
    // that a file the caller did not make may hold. The descriptor (-1 on
    // failure) belongs to the caller. Windows: CreateFileW with CREATE_NEW
    // and FILE_FLAG_OPEN_REPARSE_POINT. Linux: open with O_CREAT, O_EXCL and
    // O_NOFOLLOW.
    static int createNewFile(const QString &path);

    // Writes data as the whole content of a file made new at path (as
    // openNewFile), flushed to the disk and closed. False when any step
    // failed or took less than all of it; *error then holds the system's
    // error number (see isDiskFull). Windows: _write and _commit. Linux:
    // write and fsync.
    static bool writeNewFile(const QString &path, const QByteArray &data, int *error = nullptr);
    // Puts the names of a folder's entries on the disk, so that a rename
    // in it outlasts a power cut. Linux: fsync of the folder. Windows:
    // nothing to do (MoveFileExW writes through).
    static void flushFolder(const QString &folder);
    // Whether an error number says that the disk (or the user's quota on
    // it) has no room left.
    static bool isDiskFull(int error);

    // What names one file on its volume, whatever its name: a file saved
    // again under the same name by a program that writes a new file and
    // renames it has another. Empty when the system cannot tell. Windows:
    // the volume serial number and file index. Linux: device and inode.
    static QString fileIdentity(const QString &path);
    // The same of the file open at the descriptor (one the caller made new:
    // whatever its name holds by now). Windows: _get_osfhandle. Linux: fstat.
    static QString fileIdentity(int fd);
    // When the file's data or metadata last changed, as the system keeps it
    // itself: any write, rename, link, mode or time change sets it to now,
    // and setting the modification time back (utime, SetFileTime) does not
    // set it back. In the system's own units, for comparing only; -1 when
    // the system cannot tell. Windows: the ChangeTime of
    // GetFileInformationByHandleEx (FileBasicInfo). Linux: the inode change
    // time (st_ctim) in nanoseconds.
    static qint64 fileChangeTime(const QString &path);

    // Whether no part of the path, neither the entry itself nor a folder
    // above it, is a link. A part that does not exist is no link; one that
    // cannot be looked at counts as one. Windows: a reparse point (symbolic
    // link or junction). Linux: a symbolic link.
    static bool isLinkFree(const QString &path);

    // Whether a plain file is at path itself: false for a link (also one to
    // a file), a folder, a device or nothing. Windows: no reparse point.
    static bool isPlainFile(const QString &path);
    // Whether the system says nothing is at path (the name, or a folder
    // above it, does not exist): not when it could not look (no rights, an
    // I/O error, a share that does not answer). Windows: GetFileAttributesW
    // with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND. Linux: lstat with
    // ENOENT or ENOTDIR.
    static bool isGone(const QString &path);

    // What opening one of the client's state files found: nothing at the
    // name; the file, opened; something there that is no plain file of its
    // own (a link, a folder, a pipe, a device), left unopened; or a file
    // that cannot be opened or read (rights, I/O).
    enum class StateFile { Absent, Opened, Refused, Unreadable };

    // Opens a file the client keeps its state in (a list of its own, a
    // lock, the settings) for reading, such that nothing at the name can
    // hold the caller or lead it elsewhere: no link at the name is followed,
    // nothing waits (a pipe or a device is never opened), and only a plain
    // file counts. Opened: *fd (the caller's) reads it. Unreadable: *error
    // holds the system's error number. Linux: lstat, then open with
    // O_NOFOLLOW and O_NONBLOCK, and fstat. Windows: CreateFileW with
    // FILE_FLAG_OPEN_REPARSE_POINT, refusing reparse points, folders and
    // whatever GetFileType does not call a disk file.
    static StateFile openStateFile(const QString &path, int *fd, int *error = nullptr);
    // The whole content of a state file opened as openStateFile does; Opened
    // only when all of it was read (a read that fails: Unreadable).
    static StateFile readStateFile(const QString &path, QByteArray *data, int *error = nullptr);
    // Why a state file was not used, for the log: "a link, a folder, a pipe
    // or a device, not a plain file" or the system's text of the error.
    static QString stateFileProblem(StateFile status, int error);

    // How two paths of this system compare: Windows ignores letter case.
#ifdef Q_OS_WIN
    static constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
    static constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

private:
    PlatformFiles() = delete;
};
