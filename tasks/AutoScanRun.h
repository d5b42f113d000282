#pragma once

#include "CompressParams.h"
#include "NetworkTaskStruct.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

// One scan of the watched folder, done on a worker: the settings it works
// with (taken on the window's thread when it starts) and what it found,
// which the window's thread applies once it has ended. A scan that is
// cancelled (Stop, exit) writes no task row from then on, and what it found
// starts nothing.
struct AutoScanRun
{
    // Taken at the start.
    QString folder;
    CompressParams params;
    int strategy = 1;
    bool coverSave = true;
    QString savePath;
    bool outputMp4 = true;
    QStringList skipped; // files left alone until the next Start

    // Found: the tasks whose rows were written, in the order taken.
    QList<NetworkTaskStruct> tasks;
    // Files newly left alone until the next Start.
    QStringList newlySkipped;
    // A read or a write failed: the scan ended there.
    bool halted = false;
    // Whether a task row was written, and the file whose row could not be
    // (empty when none failed), with whether the disk was full.
    bool rowWritten = false;
    QString unrecordedPath;
    bool unrecordedDiskFull = false;
    // The folder was not there (or not a folder) when the scan began.
    bool folderMissing = false;

    // Stops the scan's writes: a row write under way ends first.
    void cancel()
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        cancelled = true;
    }
    bool isCancelled()
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        return cancelled;
    }

    // Whether the scan wrote the row of this task: until the window has
    // taken its tasks, such a row is no failed task of the list.
    bool wrote(const QString &selfTaskId)
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        return writtenIds.contains(selfTaskId);
    }

    // Held by the scan around each row write with its check of `cancelled`.
    std::mutex writeMutex;
    bool cancelled = false;
    QStringList writtenIds;
};
