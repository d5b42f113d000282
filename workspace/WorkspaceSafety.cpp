/*
 * Decides from the file system, not from the spelling of a path, whether it belongs to the
 * workspace, and lets a removal go ahead only after that check. Entry and folder checks go through
 * isConfined, while the plain-file check is left to UncopyFileList.
 */
#include "WorkspaceSafety.h"

#include "AppPaths.h"
#include "PlatformFiles.h"
#include "TreeRemover.h"
#include "UncopyFileList.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString canonicalRoot()
{
    // Empty while the folder does not exist, which makes isConfined refuse every path.
    return QFileInfo(AppPaths::appDir() + QStringLiteral("/input")).canonicalFilePath();
}

// Not a link itself, and its canonical path strictly below the root (or the
// root itself when allowed).
bool isConfined(const QString &path, bool rootAllowed)
{
    const QString root = canonicalRoot();
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists())
        return false;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    if (canonical.compare(root, PlatformFiles::pathCase) == 0)
        return rootAllowed;
    // The added slash keeps siblings out: with root /a/input, /a/input/x passes and /a/input2/x
    // does not.
    return canonical.startsWith(root + QLatin1Char('/'), PlatformFiles::pathCase);
}

} // namespace

namespace WorkspaceSafety {

bool isWorkspaceEntry(const QString &path)
{
    return isConfined(path, false);
}

bool isWorkspaceFile(const QString &path)
{
    return UncopyFileList::isDeletableWorkspaceFile(path);
}

bool isWorkspaceFolder(const QString &path)
{
    return isConfined(path, true) && QFileInfo(path).isDir();
}

bool removeFile(const QString &path)
{
    return isWorkspaceFile(path) && QFile::remove(path);
}

bool removeFolder(const QString &path)
{
    if (!isConfined(path, false) || !QFileInfo(path).isDir())
        return false;
    return TreeRemover::removeTree(path);
}

} // namespace WorkspaceSafety
