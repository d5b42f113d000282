#pragma once

#include <QString>
#include <QStringList>

// The folders the client makes task files in: the program folder (with the
// workspace and the output folder of manual tasks), the watched folder of
// file organization with the folders below it (results that replace their
// sources go beside them) and its save folder. A record read back from the
// disk leads to a removal of a name that is not the task's own (it holds no
// task id) only inside them.
class WorkFolders
{
public:
    WorkFolders() = default;
    // Empty and relative folders are left out.
    WorkFolders(const QString &programFolder, const QString &watchedFolder, const QString &saveFolder);

    // The folders of the settings (file organization's "Auto/dirPath" and
    // "Auto/save_path", read from SettingsFile::path(), which never opens a
    // config.ini that is no plain file) and the program folder: what the
    // start works with before the window has read its settings.
    static WorkFolders configured();

    // Whether the path lies in one of the folders (at any depth) or is one.
    bool holds(const QString &path) const;

private:
    QStringList m_folders; // cleaned, absolute, in the system's letter case
};
