#pragma once

#include <QString>
#include <QStringList>

// The record of copies into the workspace that an exit cut off:
// <appDir>/undel.txt, a JSON array of the paths of their unfinished files,
// written at exit and consumed at the next start. The main window's
// saveUncopyFile and cleanUncopyFile call these.
namespace UncopyFileList {

// "<appDir>/undel.txt".
QString filePath();

// Writes the paths, in list order, as indented JSON followed by one more
// line break, in the local 8-bit encoding. Written to a temporary file and
// renamed over undel.txt when complete, so a cut-off write never leaves half
// a list. An empty list writes an empty array.
void saveUncopyFile(const QStringList &paths);

// Reads undel.txt, deletes it, and deletes the files it lists. Only regular
// files (not links) that lie inside <appDir>/input after every link and ".."
// is resolved are deleted; anything else that exists is skipped with a log
// line. Then removes any partial copy file left in <appDir>/input and its
// folders by a run that ended without the exit sequence.
void cleanUncopyFile();

// True when the path names a regular file, not a link, whose canonical path
// lies inside the canonical <appDir>/input.
bool isDeletableWorkspaceFile(const QString &path);

} // namespace UncopyFileList
