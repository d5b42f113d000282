#pragma once

#include "TaskRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// The record of task rows being deleted: <appDir>/removing.txt.
//
// A deleted row no longer leads to what its task left on disk (segment
// folders, a partial result, conversion temporaries): the task table is all
// the start-up sweep reads. So before rows go, their names are listed here,
// and they are dropped once the clean-up after the deletion has run, and a
// download of the task under way has removed its partial file (a row
// that could not be deleted, the database being held, stays listed until it
// has gone: its task may not finish meanwhile). What a kill or a crash
// leaves listed, the next start completes: a row still in
// the table goes, and the task's leftovers (TaskLeftovers::ofRecorded, never
// a pattern over the user's folders) are removed. The file may have been
// written by someone else: an entry whose id is not of the client's form is
// dropped when the file is read.
//
// The file is a JSON array of objects {"id", "source", "result", "auto"},
// with "unfinishedOnly": true for the rows an automatic drop deleted (an
// exit, a Stop of file organization, a new box address): such a row goes at
// the next start only while it is still unfinished. A record without it
// (the user's deletion, or an earlier version's) deletes the row whatever
// its status.
// Every change writes a new file beside it, flushed to the disk, and renames
// it over the list: a kill at any moment leaves the old list or the new one.
// No file when nothing is listed. Safe from any thread; the list follows
// <appDir>: when it changes, the list there is read anew.
class TaskRemovals
{
public:
    struct Entry
    {
        QString selfTaskId;
        QString intPath;
        QString outPath;
        bool isAuto = false;
        // Only an unfinished row goes: a task that finished after the drop
        // was recorded (its deletion failed, the user retried it) keeps its row.
        bool unfinishedOnly = false;
    };

    // "<appDir>/removing.txt".
    static QString filePath();

    // The names of a row that the clean-up needs.
    static Entry of(const TaskRecord &row);
    // The entry as a row of the task table, as the sweep takes it.
    static TaskRecord rowOf(const Entry &entry);

    // Lists the rows before they are deleted (an entry of the same id is
    // replaced: a deletion by the user then counts whatever the row's
    // status) and writes the file before returning. False, with the list
    // as it was, when the file could not be written in full.
    static bool record(const QList<Entry> &entries);
    // Drops the entries once their clean-up has run; removes the file when
    // nothing is left.
    static void forget(const QStringList &selfTaskIds);

    // The entries an earlier run left listed and that were not taken since;
    // they stay listed (also through this run's rewrites) until forgotten.
    static QList<Entry> takeEarlier();
    // Everything listed now, in the order it was recorded.
    static QList<Entry> entries();
    // Whether the user's deletion of the task's row is listed (not an
    // automatic drop): the task may no longer finish, whatever its row says.
    static bool deletes(const QString &selfTaskId);
    // Reads the list from the disk as a new start does: everything in it
    // counts as left by an earlier run.
    static void reload();

    // Forgets a deletion's entries when the last clean-up job that holds it
    // (through a shared pointer) has ended.
    class Batch
    {
    public:
        explicit Batch(const QStringList &selfTaskIds) : m_ids(selfTaskIds) {}
        ~Batch() { forget(m_ids); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        QStringList m_ids;
    };

private:
    TaskRemovals() = delete;
};
