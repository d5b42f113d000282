#pragma once

#include "WorkspaceEntry.h"

#include <QList>
#include <QString>

#include <future>

// One folder's entries read on a thread of their own while the window does
// other work: the first listing of "My files" is read while the form is
// built. The entries are those WorkspaceListing::readEntries(folder) gives,
// unsorted, with creation times and sizes.
class FolderReadAhead
{
public:
    FolderReadAhead() = default;
    FolderReadAhead(const FolderReadAhead &) = delete;
    FolderReadAhead &operator=(const FolderReadAhead &) = delete;
    ~FolderReadAhead();

    // Starts reading the folder (a read still running is dropped first).
    void start(const QString &folder);
    // The entries read for this very folder, waiting for them if needed:
    // true once; false for another folder or when nothing was started.
    bool take(const QString &folder, QList<WorkspaceEntry> &entries);
    // Forgets the entries, read or not, so that no later listing uses them.
    void drop();

private:
    QString m_folder;
    std::future<QList<WorkspaceEntry>> m_entries;
};
