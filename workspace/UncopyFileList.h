#pragma once

#include <QString>
#include <QStringList>

// The records of unfinished copies that the next start deletes.
//
// <appDir>/undel.txt: the copies into the workspace that an exit cut off, a
// JSON array of the paths of their unfinished files, written at exit and
// consumed at the next start. The main window's saveUncopyFile and
// cleanUncopyFile call these.
//
// <appDir>/undel-copyout.txt: the partial files of copies out of the
// workspace (exports, downloads of results) into the user's folders, in the
// same layout. Kept up to date while such copies run (a file is listed before
// it is made and dropped once it is gone), so that also a crash or a kill
// leaves a record of it; consumed at the next start.
namespace UncopyFileList {

// "<appDir>/undel.txt".
QString filePath();
// "<appDir>/undel-copyout.txt".
QString copyOutFilePath();

// Writes the paths, in list order, as indented JSON followed by one more
// line break, in the local 8-bit encoding. Written to a temporary file and
// renamed over undel.txt when complete, so a cut-off write never leaves half
// a list. An empty list writes an empty array.
void saveUncopyFile(const QStringList &paths);

// Reads undel.txt, deletes it, and deletes the files it lists. Only regular
// files (not links) that lie inside <appDir>/input after every link and ".."
// is resolved are deleted; anything else that exists is skipped with a log
// line. Then reads and deletes undel-copyout.txt and deletes the partial
// copy files it lists (isDeletablePartialCopy), wherever they lie. Last,
// removes any partial copy file left in <appDir>/input and its folders by a
// run that ended without the exit sequence.
void cleanUncopyFile();

// Lists a copy-out partial file in undel-copyout.txt, before it is made.
// The file is rewritten at once, to a temporary file renamed into place.
void recordCopyOutPartial(const QString &partialPath);
// Drops it from the list once it is gone; removes the list when empty.
void forgetCopyOutPartial(const QString &partialPath);

// True when the path names a partial copy file: an absolute path without
// "." or ".." parts whose name is a partial copy's name
// (ZNCopyFileOperate::isPartialFileName), and a regular file there, not a
// link. Only such files are deleted from the user's folders.
bool isDeletablePartialCopy(const QString &path);

// True when the path names a regular file, not a link, whose canonical path
// lies inside the canonical <appDir>/input.
bool isDeletableWorkspaceFile(const QString &path);

} // namespace UncopyFileList
