/*
 * Picks a starting folder by testing the candidate on disk at call time; desktop() passes its
 * location through folder(), so a plain file in that place also gives home.
 */
#include "ChooserStart.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ChooserStart::folder(const QString &preferred)
{
    if (preferred.isEmpty() || QFileInfo(preferred).isDir())
        return preferred;
    return QDir::homePath();
}

QString ChooserStart::desktop()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? QDir::homePath() : folder(desktop);
}

QString ChooserStart::folderOrDesktop(const QString &preferred)
{
    return preferred.isEmpty() ? desktop() : folder(preferred);
}
