#pragma once

#include "TaskRecord.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <mutex>

class QSqlError;
class QSqlQuery;

// The only code that touches the task database: the table CurTaskTable in
// the SQLite file "mydatabase.db" of the working directory. One connection,
// opened around each statement and closed after it; one mutex serialises
// every statement, from the GUI thread and from pool workers alike. Values
// are always bound, never written into the statement text.
class SqlOperate : public QObject
{
    Q_OBJECT

public:
    // The one object; the first call creates it and the table.
    static SqlOperate *getInstance();
    // A new random id: 36 lower-case hexadecimal characters in 8-4-4-4-12
    // groups, without braces.
    static QString createUuid();

    // How a write of one row ended: Written only when the row took it.
    enum Write {
        Written,
        NotWritten, // refused or failed
        DiskFull,   // the disk of the database has no room left
        RowGone,    // no row of that id: nothing to write to
    };
    // Inserts all 21 columns from the record; fileName is stored empty and
    // status 0 whatever the record holds. Written only once the row is in
    // the table (an id taken already is NotWritten).
    Write insertTask(const TaskRecord &record);
    // False when the statement failed; an id with no row counts as deleted.
    bool deleteTask(const QString &selfTaskId);
    // Deletes the automatic rows that are not finished (isAuto 1, status 0),
    // except those whose id is listed in `kept`.
    void deleteAutoUnfinishedTasks(const QStringList &kept = QStringList());
    // Deletes the rows of these ids that are not finished (status 0), in one
    // transaction; a finished row stays. False when the statements failed.
    bool deleteUnfinishedTasks(const QStringList &selfTaskIds);
    // How a read ended: a failed read is never "no such row". A failed read
    // appends nothing and leaves a passed record as it was.
    enum Read {
        Found,
        NotFound,
        ReadFailed,
    };
    // Appends the rows with this status, newest end_time first, then newest
    // time first. `out` is not cleared. Found when a row was appended.
    Read selectTasksByStatus(QList<TaskRecord> &out, int status);
    // One page of those rows, in the same order: appends the rows from
    // position `offset` on, at most `limit` of them, and returns how many
    // rows there are in all (-1, and nothing appended, when the read
    // failed). With a filter, only
    // the rows it accepts (given intPath and outPath) are counted and paged;
    // without one, only the page's rows are read.
    int selectTasksPageByStatus(QList<TaskRecord> &out, int status, int offset, int limit,
                                const std::function<bool(const QString &, const QString &)> &filter = nullptr);
    Write updateTaskStatus(const QString &selfTaskId, int status, const QString &endTime, float ratio);
    // Writes the row as failed (status 0, the empty end time, ratio 0)
    // unless it is finished: a finished row is never written as failed
    // (RowGone then, as without a row).
    Write markTaskFailed(const QString &selfTaskId);
    void updateTaskTime(const QString &selfTaskId, const QString &time);
    Write updateTaskOutPath(const QString &selfTaskId, const QString &outPath);
    // Fills `out` from the row with this id; without a row, or when the
    // read failed, `out` is unchanged.
    Read selectTaskById(const QString &selfTaskId, TaskRecord &out);
    // Fills `out` from the finished rows with this output path (the last one
    // read stays); without a row, or when the read failed, `out` is unchanged.
    Read selectFinishedTaskByOutPath(const QString &outPath, TaskRecord &out);
    // Appends the automatic rows whose intPath or outPath is the path; Found
    // when at least one row was appended.
    Read selectAutoTasksByPath(const QString &path, QList<TaskRecord> &out);
    // Appends the folders that hold the intPath and outPath files of the
    // automatic rows, each once, in no particular order (a folder `out`
    // holds already is not added again).
    Read selectAutoTaskFolders(QStringList &out);
    // Adds a column to CurTaskTable unless the table has it already.
    void insertFieldToTable(const QString &name, const QString &type, const QString &defaultValue);
    struct Field
    {
        QString name;
        QString type;
        QString defaultValue;
    };
    // insertFieldToTable for each field in turn, with one opening of the
    // file and one reading of the table's columns for all of them. A column
    // another program's lock keeps out leaves the database waiting (as a
    // lock met by the opening does), the columns after it untried.
    void insertFieldsToTable(const QList<Field> &fields);

    // How the start found the file.
    enum State {
        Usable,
        // Held by another program (locked, busy) when opened or when its
        // columns were added: no verdict on the file. Every statement is
        // refused until openAgain() gets through.
        Waiting,
        // Could not be opened or read (a folder in its place, no rights, not
        // a database, damaged). Such a file is never written: every
        // statement of the run is refused, so that nothing overwrites or
        // "repairs" what the user may still rescue.
        Unusable,
    };
    State state() const { return m_state.load(); }
    bool isUsable() const { return state() == Usable; }
    bool isWaiting() const { return state() == Waiting; }
    // The driver's error of that failed or held start, and the file's full
    // path.
    QString openError() const { return m_openError; }
    // A waiting database is opened once more, without waiting on a lock
    // (a held file answers at once), its table made and these columns
    // added: the new state. Only a waiting database is tried again.
    State openAgain(const QList<Field> &columns);
    QString databasePath() const;
    // The task database the process's instance opens: "mydatabase.db" of
    // the working folder, as an absolute path.
    static QString workingDatabasePath();

    // Tests open a database file of their own under a connection of its own.
    SqlOperate(const QString &databaseName, const QString &connectionName);
    ~SqlOperate() override;

private:
    SqlOperate();
    // Sets the state from what the opening met. Called with the mutex held.
    void openAndCreateTable();
    // The body of insertFieldsToTable; `logPresent`: each column found
    // there is logged. Called with the mutex held.
    void addFields(const QList<Field> &fields, bool logPresent);
    // Marks the database waiting for another program's lock (logged once).
    void markWaiting(const QString &error);
    // Whether a statement's error is another connection's lock: no answer
    // about the file.
    static bool isHeldElsewhere(const QSqlError &error);
    // Opens the connection for one statement; false (and logged) when it
    // cannot be used. Called with the mutex held.
    bool openForStatement(const char *operation);
    // Logs a failed statement with the driver's error.
    static void logFailure(const char *operation, const QSqlQuery &query);
    // How a read whose rows have all been stepped through ended: ReadFailed
    // (logged) when the stepping stopped on an error.
    static Read finishedRead(const char *operation, const QSqlQuery &query, bool found);
    // What a failed write statement counts as: DiskFull or NotWritten.
    static Write writeFailure(const QSqlQuery &query);
    // Runs an update of one row in the statement envelope: Written only
    // when exactly one row took it, RowGone when none did.
    Write updateOneRow(const char *operation, const QString &statement, const QVariantList &values);

    static void readRow(const QSqlQuery &query, TaskRecord &out);

    QSqlDatabase m_db;
    std::mutex m_mutex;
    std::atomic<State> m_state{Usable};
    // The wait has been logged, and is not again until the file opens.
    bool m_waitLogged = false;
    QString m_openError;
};
