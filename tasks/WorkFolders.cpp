/*
 * Keeps up to three folders as comparison keys and tells whether a path is one of them or lies
 * below one. Empty or relative folders are dropped, so with none left holds() is false for every
 * path.
 */
#include "WorkFolders.h"

#include "AppPaths.h"
#include "SettingsFile.h"
#include "TaskLeftovers.h"

#include <QDir>
#include <QSettings>

WorkFolders::WorkFolders(const QString &programFolder, const QString &watchedFolder, const QString &saveFolder)
{
    for (const QString &folder : {programFolder, watchedFolder, saveFolder}) {
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            m_folders << TaskLeftovers::pathKey(folder);
    }
}

WorkFolders WorkFolders::configured()
{
    const QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    return WorkFolders(AppPaths::appDir(), settings.value(QStringLiteral("Auto/dirPath")).toString(),
                       settings.value(QStringLiteral("Auto/save_path")).toString());
}

bool WorkFolders::holds(const QString &path) const
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString key = TaskLeftovers::pathKey(path);
    for (const QString &folder : m_folders) {
        // The closing slash keeps siblings out: "/data/work" holds "/data/work/a.mp4" but not
        // "/data/work2/a.mp4". A root such as "/" already ends in one.
        if (key == folder || key.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')))
            return true;
    }
    return false;
}
