#pragma once

#include "NetworkTaskStruct.h"
#include "TaskRecord.h"
#include "WorkFolders.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// What a task that no longer runs may have left on disk when the client was
// killed: the staging files beside its result, its segment folders, the
// temporary file of its conversion to MP4 (and, for a task of the automatic
// mode, the MP4 copy that its exit would have removed) and its join lists.
// Every path is worked out from the task's row (id, source, result), never
// from a name pattern alone: the folders a row names may be the user's own.
// Nothing is removed through a link: a leftover, or a folder of the client's
// own on the way to it (SliceFileIn, convertMp4, tmp), that is a link is
// left alone.
class TaskLeftovers
{
public:
    // One leftover: its path, whether it is a folder (removed with what it
    // holds), and how many of its last path parts the client made (1: the
    // entry itself, in a folder the row names; 2: also the folder above it,
    // and so on). None of those parts may be a link.
    struct Item
    {
        QString path;
        bool folder = false;
        int ownParts = 1;
        bool linkFree = false; // no part of the whole path may be a link
    };

    // The tasks that run now: no leftover of theirs, and no path they use,
    // is removed.
    struct Live
    {
        QSet<QString> ids;
        QSet<QString> paths; // pathKey() of each
        void add(const NetworkTaskStruct &task);
    };

    // The leftovers a task of this row may have made.
    static QList<Item> of(const QString &selfTaskId, const QString &intPath, const QString &outPath, bool isAuto);
    // Of those, its segment folders only: what a split task's end removes.
    static QList<Item> segmentFoldersOf(const QString &selfTaskId, const QString &intPath, const QString &outPath);
    // Of those, what an entry of the removal record (TaskRemovals) may
    // remove: nothing for an id not of the client's form or a path with a
    // part ".."; the names that hold the id wherever the entry's source and
    // result lie; the others (the MP4 copy and its conversion temporary, the
    // staging names of the result) only inside the work folders, and the
    // result's only when it has a result's name. No part of any of their
    // paths may be a link. What is left out is logged.
    static QList<Item> ofRecorded(const QString &selfTaskId, const QString &intPath, const QString &outPath,
                                  bool isAuto, const WorkFolders &folders);

    // What a sweep removes of each target row.
    enum Scope {
        Everything,     // of()
        SegmentFolders, // segmentFoldersOf(): a finished row keeps the rest
        Recorded,       // ofRecorded(): the target is an entry of the removal record, not a row
    };
    // How paths are compared: absolute, cleaned, and in the system's letter case.
    static QString pathKey(const QString &path);

    // Removes the leftovers of each target row whose task does not run. Never
    // removes a path that a row of `rows` names as its source or result, nor
    // the MP4 copy of a finished or manual row (kept for comparison and
    // retries). liveNow fills in the running tasks; it is asked again before
    // each target, and false from it (the window has gone) ends the sweep.
    // The number of files and folders removed.
    // folders: the work folders, for Recorded.
    static int sweep(const QList<TaskRecord> &targets, const QList<TaskRecord> &rows,
                     const std::function<bool(Live &)> &liveNow, Scope scope = Everything,
                     const WorkFolders &folders = WorkFolders());

    // Removes one leftover unless it or a part the client made (any part,
    // for linkFree) is a link, or it is not of the kind expected; true when
    // something was removed.
    static bool remove(const Item &item);

private:
    TaskLeftovers() = delete;
};
