#pragma once

#include <QList>
#include <QString>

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
// The file is a JSON array of objects, one per task being finished, written
// to a temporary file that is flushed and renamed over the list, so that a
// cut-off write never leaves half a list. No file when nothing is listed.
class FinishJournal
{
public:
    struct Entry
    {
        QString selfTaskId;
        QString staged;          // the checked result under its staging name
        QString result;          // its final name
        bool reuse = false;      // the final name already holds a sound result of the task: it is kept
        qint64 size = 0;         // bytes of the result
        float ratio = 0.0f;      // source size over result size, as the row records it
        QString source;          // set when the result replaces the source
        QString target;          // the name the result takes there
        qint64 sourceSize = -1;  // the source as it was when the intent was recorded
        qint64 sourceModified = -1;
    };

    // "<appDir>/finishing.txt".
    static QString filePath();

    // Lists the intent (replacing an earlier one of the same task) and
    // rewrites the file before returning. False when it could not be written.
    static bool record(const Entry &entry);
    // Drops the task's intent; removes the file when nothing is left.
    static void forget(const QString &selfTaskId);

    // The intents an earlier run left in the file; the file itself stays until
    // forget() has dropped the last of them.
    static QList<Entry> readLeftover();

    // Whether the path is the source, result or replacement name of a task
    // being finished now.
    static bool names(const QString &path);

private:
    FinishJournal() = delete;
};
