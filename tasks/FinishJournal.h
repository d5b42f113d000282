#pragma once

#include "KeptResult.h"
#include "SourceStamp.h"

#include <QList>
#include <QString>
#include <QStringList>

// The record of results being put in place: <appDir>/finishing.txt.
//
// A checked result becomes a task's result in several steps (the rename from
// its staging name, the finished row, and for an automatic task that
// replaces its source, the rename into the source's place, the removal of
// the source and the row's new path). Before the first of them the task's
// intent is listed here; it is dropped once every step is done. What a kill
// or a crash leaves listed, the next start completes (or undoes, when the
// task's row has gone) before anything reads the task table.
//
// A result kept for its next check (its check could not run) is listed here
// too, before its task waits: it is no intent yet (awaitingCheck), but its
// file is the task's result, which the next start takes up again
// (TaskFinishing::recoverUnfinished) instead of taking it for a leftover.
// The intent of its finishing takes its place in one write.
//
// Each intent names the task database it belongs to: the database is the
// working folder's, so a client started elsewhere leaves another folder's
// intents alone.
//
// The file is a JSON array of objects, one per task being finished, written
// whole to a new file that is flushed and renamed over the list, so that a
// cut-off write never leaves half a list; a write that fails or falls short
// is reported and never counts as recorded. No file when nothing is listed.
class FinishJournal
{
public:
    struct Entry
    {
        QString selfTaskId;
        QString database;        // absolute path of the task database of the row; empty in older records
        QString staged;          // the checked result under its staging name
        QString result;          // its final name
        bool reuse = false;      // records of earlier versions only: the final name held a sound file
                                 // to keep (never taken now: nothing says what it was made from)
        qint64 size = 0;         // bytes of the result
        float ratio = 0.0f;      // source size over result size, as the row records it
        QString source;          // set when the result replaces the source
        QString target;          // the name the result takes there
        SourceStamp sourceStamp; // the source as the task's attempt took it, while it still matched at
                                 // the finishing (older records: only with a target)
        bool earlierRun = false; // read from the file at start (never written): nothing of it was
                                 // checked in this run
        // A result kept for its next check, not an intent (staged: the kept
        // file, result: the task's output name, sourceStamp: the source as
        // the attempt took it); what the task needs to go on.
        bool awaitingCheck = false;
        KeptResult kept;
    };

    // "<appDir>/finishing.txt".
    static QString filePath();

    // Lists the intent (replacing an earlier one of the same task) and
    // writes the file before returning. False, with the list as it was,
    // when the file could not be written whole; *error then holds the
    // system's error number.
    static bool record(const Entry &entry, int *error = nullptr);
    // Drops the tasks' intents and rewrites the file once (removes it when
    // nothing is left).
    static void forget(const QStringList &selfTaskIds);
    static void forget(const QString &selfTaskId) { forget(QStringList{selfTaskId}); }
    // Drops the task's entry only while it is a result kept for its next
    // check (never the intent that took its place).
    static void forgetKept(const QString &selfTaskId);

    // The intents an earlier run left in the file; the file itself stays until
    // forget() has dropped the last of them. A file there that cannot be
    // read is never written over in this run: every record() then fails.
    static QList<Entry> readLeftover();

    // Whether the path is the source, result or replacement name of a task
    // being finished now, or of an intent kept for a later start.
    static bool names(const QString &path);
    // The tasks with an intent or a result kept for its check listed: their
    // rows must stay.
    static QStringList listedIds();
    // Of those, the tasks with an intent: they have finished.
    static QStringList finishingIds();
    // The box's tasks of the results kept for their checks: the box's copies
    // stay until those results are safe.
    static QStringList keptBoxTaskIds();

private:
    FinishJournal() = delete;
};
