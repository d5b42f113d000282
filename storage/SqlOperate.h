#pragma once

#include "TaskRecord.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <mutex>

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

    // Inserts all 21 columns from the record; fileName is stored empty and
    // status 0 whatever the record holds.
    void insertTask(const TaskRecord &record);
    void deleteTask(const QString &selfTaskId);
    // Deletes the automatic rows that are not finished (isAuto 1, status 0).
    void deleteAutoUnfinishedTasks();
    // Appends the rows with this status, newest end_time first, then newest
    // time first. `out` is not cleared.
    void selectTasksByStatus(QList<TaskRecord> &out, int status);
    void updateTaskStatus(const QString &selfTaskId, int status, const QString &endTime, float ratio);
    void updateTaskTime(const QString &selfTaskId, const QString &time);
    void updateTaskOutPath(const QString &selfTaskId, const QString &outPath);
    // Fills `out` from the row with this id; without a row `out` is unchanged.
    void selectTaskById(const QString &selfTaskId, TaskRecord &out);
    // Fills `out` from the finished rows with this output path (the last one
    // read stays).
    void selectFinishedTaskByOutPath(const QString &outPath, TaskRecord &out);
    // Appends the automatic rows whose intPath or outPath is the path; true
    // when at least one row was appended.
    bool selectAutoTasksByPath(const QString &path, QList<TaskRecord> &out);
    // Adds a column to CurTaskTable unless the table has it already.
    void insertFieldToTable(const QString &name, const QString &type, const QString &defaultValue);

private:
    SqlOperate();

    static void readRow(const QSqlQuery &query, TaskRecord &out);

    QSqlDatabase m_db;
    std::mutex m_mutex;
};
