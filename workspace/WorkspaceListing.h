#pragma once

#include "CopyFileTaskItemDetail.h"
#include "WorkspaceEntry.h"

#include <QFileInfo>
#include <QList>
#include <QString>

// The listing behind the "My files" page, without any widget: reads one
// workspace folder, merges in the copy-in jobs still writing into it,
// filters by a search text, sorts, and does the paging arithmetic.
//
// Links (to files or folders) are never listed, searched or descended into,
// nor are hidden entries or the reserved folder names of the workspace.
class WorkspaceListing
{
public:
    enum SortKey { ByName = 0, BySize = 1, ByTime = 2 };

    // The three lists of one listing, shown in this order.
    struct Result
    {
        QList<CopyFileTaskItemDetail> pending;
        QList<WorkspaceEntry> folders;
        QList<WorkspaceEntry> files;
        int total() const { return pending.size() + folders.size() + files.size(); }
    };

    // Plain listing of the folder. copyIn is a snapshot of the copy-in queue.
    // readAhead, when given, holds the folder's entries as readEntries(folder)
    // gave them a moment ago: they are used instead of reading the folder.
    static Result scanFolder(const QString &folder, const QList<CopyFileTaskItemDetail> &copyIn, int sortKey,
                             bool ascending, const QList<WorkspaceEntry> *readAhead = nullptr);
    // The folder's files whose names contain the text (case-insensitive), its
    // pending jobs whose names do, and its direct subfolders that hold such a
    // file at any depth.
    static Result searchFolder(const QString &folder, const QString &text,
                               const QList<CopyFileTaskItemDetail> &copyIn, int sortKey, bool ascending);
    // Sets found when a file below the folder (at any depth) matches the text.
    static void folderContainsMatch(const QString &folder, const QString &text, bool &found);
    static bool nameMatches(const QString &name, const QString &text);

    // Sorts the three lists by the key: folders by name under the size key
    // (ascending whatever the direction); equal keys fall back to the name.
    static void sortLists(Result &result, int sortKey, bool ascending);

    // The listable entries of a folder: no links, no hidden entries, no
    // reserved names, no entry named in skipPaths. Unsorted. Creation times
    // cost a time-zone conversion each: they are read only with withTimes.
    static QList<WorkspaceEntry> readEntries(const QString &folder, const QStringList &skipPaths = QStringList(),
                                             bool withTimes = true);
    // The plain files directly in a folder (no links, hidden or system files),
    // unsorted: for every picker that gathers files from a workspace folder.
    static QFileInfoList plainFilesIn(const QString &folder);

    // First position of a page (pages count from 1; 0 or less means the first).
    static int pageStart(int page, int pageSize);
    // Number of pages for a total (at least 1).
    static int lastPage(int total, int pageSize);

    // Creation time in ms since the epoch, or the modification time where the
    // file system keeps none; with `size`, also the size in bytes.
    static qint64 creationTimeOf(const QFileInfo &info, qint64 *size = nullptr);
};
