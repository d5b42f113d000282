/*
 * Ties a hidden, uniquely named folder to an object's lifetime; static helpers match such names
 * and move finished files to their target.
 */
#include "RunFolder.h"

#include "PlatformFiles.h"
#include "TreeRemover.h"

#include <QFileInfo>

RunFolder::RunFolder(const QString &targetFolder, const QString &key)
    : m_dir(targetFolder + QStringLiteral("/.kvtmp-") + key + QStringLiteral("-XXXXXX"))
{
    // The destructor deletes the tree through TreeRemover, so QTemporaryDir's own removal stays
    // off.
    m_dir.setAutoRemove(false);
    if (m_dir.isValid())
        PlatformFiles::setHidden(m_dir.path(), true);
}

RunFolder::~RunFolder()
{
    if (m_dir.isValid())
        TreeRemover::removeTree(m_dir.path());
}

QString RunFolder::namePattern(const QString &key)
{
    return QStringLiteral(".kvtmp-") + key + QStringLiteral("-*");
}

bool RunFolder::isNameOf(const QString &name, const QString &key)
{
    const QString head = QStringLiteral(".kvtmp-") + key + QLatin1Char('-');
    // For key "a" the head has 9 characters, so a name needs 15; ".kvtmp-a-b-XXXXXX", which
    // namePattern("a") also matches, has 17.
    if (name.size() != head.size() + 6 || !name.startsWith(head))
        return false;
    for (int i = head.size(); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

bool RunFolder::placeAt(const QString &from, const QString &target)
{
    const QFileInfo there(target);
    // exists() follows links and is false for a dangling one, hence isSymLink().
    if ((there.exists() || there.isSymLink()) && !PlatformFiles::isPlainFile(target))
        return false;
    return PlatformFiles::renameReplacing(from, target);
}
