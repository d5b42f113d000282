/*
 * Keeps the task table in an SQLite file and turns its rows into TaskRecord values and back. The
 * connection is set up once per object but opened and closed around each operation: a method takes
 * m_mutex, passes openForStatement(), runs its statements and closes again. What the constructor's
 * opening found stays in m_state and decides whether statements are let through; only openAgain()
 * leads from Waiting to Usable. Reads give out rows only once finishedRead() has confirmed that
 * they ended without an error.
 */
#include "SqlOperate.h"

#include "Logger.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

namespace {

// A relative name: the file is looked for in the working directory of the process at each opening,
// so that directory must stay the same during the run.
const char *const kDatabaseName = "mydatabase.db";

// The first twelve columns only. A table made here still lacks the nine of laterDatabaseColumns(),
// and insertTask() names all 21, so addFields() has to run before the first insert. IF NOT EXISTS
// leaves a table that is already there as it is.
const char *const kCreateTable =
    "CREATE TABLE IF NOT EXISTS CurTaskTable ("
    "selfTaskId TEXT PRIMARY KEY, "
    "intPath TEXT, "
    "time INTERGER, "
    "outPath TEXT, "
    "iFrameInterval INTERGER, "
    "outFrameRate INTERGER, "
    "bitRateControlType TEXT, "
    "qpMin INTERGER, "
    "qpMax INTERGER, "
    "outBitRate INTERGER, "
    "fileName TEXT, "
    "status INTERGER)";

// The 21 columns insertTask() fills. Its placeholders and its bound values follow this order, so a
// column added here needs one of each at the same position.
const char *const kColumns =
    "selfTaskId, intPath, time, outPath, iFrameInterval, outFrameRate, bitRateControlType, qpMin, qpMax, "
    "outBitRate, fileName, status, video_type, audio_type, disableBFrame, compressMode, isAuto, end_time, "
    "compress_ratio, auto_replace, output_format";

// An empty text is stored as the empty text, never as NULL.
QVariant textValue(const QString &text)
{
    // A null QString would be bound as NULL, and in SQL a comparison with NULL is not true: a
    // WHERE clause with such a value would match no row.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QString readText(const QSqlQuery &query, const char *column)
{
    const QVariant v = query.value(QLatin1String(column));
    return v.isNull() ? QStringLiteral("") : v.toString();
}

// Goes through the text, so a number stored as text is read as well. NULL, an empty text or one
// that is no whole number, such as "12.5", gives 0.
int readInt(const QSqlQuery &query, const char *column)
{
    bool ok = false;
    const int value = query.value(QLatin1String(column)).toString().toInt(&ok, 10);
    return ok ? value : 0;
}

// Takes the same way as readInt(): what does not read as a number gives 0.
float readFloat(const QSqlQuery &query, const char *column)
{
    bool ok = false;
    const float value = query.value(QLatin1String(column)).toString().toFloat(&ok);
    return ok ? value : 0.0f;
}

// Schema words are written into the statement text (a schema statement takes
// no bound values): names and type words must be plain identifiers, and the
// default becomes a quoted text literal.
bool isPlainIdentifier(const QString &word)
{
    // video_type passes; an empty word, 1st or a word with a space or quote in it does not.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(word).hasMatch();
}

// Doubles each quote, so that it's becomes 'it''s'. Numeric defaults are quoted too: '3' is turned
// into the number 3 by the affinity of an integer column.
QString textLiteral(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

// The object is made at the first call, which opens and checks the database, and is never deleted,
// so it can still be used while other static objects are destroyed.
SqlOperate *SqlOperate::getInstance()
{
    static SqlOperate *const instance = new SqlOperate();
    return instance;
}

SqlOperate::SqlOperate()
    : QObject(nullptr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_db.setDatabaseName(QLatin1String(kDatabaseName));
    openAndCreateTable();
}

// The same opening for another file. Qt keeps connections by name for the whole process, and
// adding one under a name in use replaces the old one, so each object needs a connection name of
// its own.
SqlOperate::SqlOperate(const QString &databaseName, const QString &connectionName)
    : QObject(nullptr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    m_db.setDatabaseName(databaseName);
    openAndCreateTable();
}

SqlOperate::~SqlOperate()
{
    const QString name = m_db.connectionName();
    m_db.close();
    // removeDatabase() wants no QSqlDatabase left that refers to the connection. The member is
    // therefore emptied first, and the name has to be read before that.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

QString SqlOperate::databasePath() const
{
    return QFileInfo(m_db.databaseName()).absoluteFilePath();
}

// Works from the name alone, without getInstance(), so asking for the path opens no database.
QString SqlOperate::workingDatabasePath()
{
    return QFileInfo(QLatin1String(kDatabaseName)).absoluteFilePath();
}

// Opens the file, reads its schema and makes the table when it is missing.
// A lock of another program met on the way leaves the database waiting (no
// verdict on the file); any other failure marks it unusable for the run:
// nothing is written to a file that did not open as a database.
void SqlOperate::openAndCreateTable()
{
    const QByteArray path = databasePath().toUtf8();
    // Stays empty as long as every step succeeds, and is what the verdict at the end goes by; held
    // only tells which kind of failure it was.
    QString error;
    bool held = false;
    if (!m_db.open()) {
        error = m_db.lastError().text();
        held = isHeldElsewhere(m_db.lastError());
    } else {
        QSqlQuery check(m_db);
        // SQLite opens lazily: reading every page finds a file that is not a
        // database, cut short, damaged or unreadable. The task table is small.
        if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()) {
            error = check.lastError().text();
            held = isHeldElsewhere(check.lastError());
        } else if (check.value(0).toString() != QLatin1String("ok")) {
            error = QStringLiteral("database disk image is malformed: ") + check.value(0).toString();
        } else {
            // Ends the reading statement before the table is made, so that it holds no lock on the
            // file against the write.
            check.finish();
            QSqlQuery create(m_db);
            if (!create.exec(QLatin1String(kCreateTable))) {
                error = create.lastError().text();
                held = isHeldElsewhere(create.lastError());
            }
        }
    }
    // Closed after success as well: from here on each operation opens the file for itself, and
    // between operations this object holds no lock on it.
    m_db.close();
    if (error.isEmpty()) {
        m_state = Usable;
        m_openError.clear();
    } else if (held) {
        markWaiting(error);
    } else {
        m_state = Unusable;
        m_openError = error;
        Logger::write(Logger::Error, "[RNSqlOperate] open database fail, %s, %s", path.constData(),
                      error.toUtf8().constData());
    }
}

// Called with m_mutex held. The error kept is the latest one, but the log gets one line per time
// of waiting, however often openAgain() tries; it clears m_waitLogged on success.
void SqlOperate::markWaiting(const QString &error)
{
    m_openError = error;
    m_state = Waiting;
    if (!m_waitLogged)
        Logger::write(Logger::Error, "[RNSqlOperate] database held by another program, waiting for it, %s, %s",
                      databasePath().toUtf8().constData(), error.toUtf8().constData());
    m_waitLogged = true;
}

bool SqlOperate::isHeldElsewhere(const QSqlError &error)
{
    // SQLITE_BUSY and SQLITE_LOCKED, extended codes included.
    bool ok = false;
    // The low byte holds the primary code. The extended code 517, for example, is 0x205 and gives
    // 5, so it counts as held. An error without a number gives ok false and does not.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

// Tries once more to open a database that was held, and brings its columns up to date in the same
// go. Any other state is returned untouched, so Unusable stays for the rest of the run.
SqlOperate::State SqlOperate::openAgain(const QList<Field> &columns)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != Waiting)
        return m_state;
    // A lock still held answers at once: the caller asks again later, and
    // nothing waits on the lock meanwhile.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    // The connection is closed here, as connect options take effect only at an opening. The zero
    // timeout also covers the opening inside addFields().
    openAndCreateTable();
    if (m_state == Usable)
        addFields(columns, false);
    // Later statements get the driver's normal waiting time back. The state is tested again below
    // because addFields() may itself have met a lock and set it to Waiting.
    m_db.setConnectOptions(QString());
    if (m_state == Usable) {
        m_waitLogged = false;
        Logger::write(Logger::Debug, "[RNSqlOperate] open database success after waiting, %s",
                      databasePath().toUtf8().constData());
    }
    return m_state;
}

// The gate before each statement, to be called with m_mutex held. After true the connection is
// open and the caller must close it; after false there is nothing to close.
bool SqlOperate::openForStatement(const char *operation)
{
    switch (m_state.load()) {
    case Usable:
        break;
    case Waiting:
        Logger::write(Logger::Error, "[RNSqlOperate] %s refused, the database is held by another program and not "
                      "opened yet", operation);
        return false;
    case Unusable:
        Logger::write(Logger::Error, "[RNSqlOperate] %s refused, the database could not be opened at start",
                      operation);
        return false;
    }
    if (!m_db.open()) {
        Logger::write(Logger::Error, "[RNSqlOperate] %s open fail, %s", operation,
                      m_db.lastError().text().toUtf8().constData());
        return false;
    }
    return true;
}

// Has to be asked while the failed query still exists, since the code is read from its last error.
// Every code but 13 gives NotWritten.
SqlOperate::Write SqlOperate::writeFailure(const QSqlQuery &query)
{
    // SQLITE_FULL: a write found no room on the disk.
    return query.lastError().nativeErrorCode() == QLatin1String("13") ? DiskFull : NotWritten;
}

void SqlOperate::logFailure(const char *operation, const QSqlQuery &query)
{
    Logger::write(Logger::Error, "[RNSqlOperate] %s fail, %s", operation,
                  query.lastError().text().toUtf8().constData());
}

// next() returns false at the end of the rows and on an error alike, so this is called after the
// loop to tell them apart. Callers that only want to know about the error pass true for found and
// compare with ReadFailed.
SqlOperate::Read SqlOperate::finishedRead(const char *operation, const QSqlQuery &query, bool found)
{
    // The rows end either with the last one or with an error (the file
    // locked or damaged half-way): a read cut off is no answer.
    if (query.lastError().isValid()) {
        logFailure(operation, query);
        return ReadFailed;
    }
    return found ? Found : NotFound;
}

// The text keeps its hyphens: 36 characters in lower case.
QString SqlOperate::createUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Reads by column name, not position. With SELECT * the order is that of the table, where columns
// added later stand at the end. A query used here must deliver all of these columns, since one it
// lacks is read as 0 or empty text.
void SqlOperate::readRow(const QSqlQuery &query, TaskRecord &out)
{
    out.selfTaskId = readText(query, "selfTaskId");
    out.intPath = readText(query, "intPath");
    out.time = readText(query, "time");
    out.outPath = readText(query, "outPath");
    out.params.iFrameInterval = readInt(query, "iFrameInterval");
    out.params.outFrameRate = readInt(query, "outFrameRate");
    out.params.bitRateControlType = readText(query, "bitRateControlType");
    out.params.qpMin = readInt(query, "qpMin");
    out.params.qpMax = readInt(query, "qpMax");
    out.params.outBitRate = readInt(query, "outBitRate");
    out.fileName = readText(query, "fileName");
    out.status = readInt(query, "status");
    out.params.video_type = readInt(query, "video_type");
    out.params.audio_type = readInt(query, "audio_type");
    out.params.disableBFrame = readInt(query, "disableBFrame");
    out.compressMode = readInt(query, "compressMode");
    out.isAuto = readInt(query, "isAuto") != 0;
    out.end_time = readText(query, "end_time");
    out.compress_ratio = readFloat(query, "compress_ratio");
    out.auto_replace = readInt(query, "auto_replace") != 0;
    out.output_format = readText(query, "output_format");
}

// Writes a new row that always starts as unfinished. A selfTaskId already in the table breaks the
// primary key, and the result is NotWritten.
SqlOperate::Write SqlOperate::insertTask(const TaskRecord &record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("insertTask"))
        return NotWritten;
    Write result = NotWritten;
    {
        // The query lives in a block of its own, here and in the methods below, so that its
        // statement is gone before the connection is closed.
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("INSERT INTO CurTaskTable (%1) VALUES "
                                     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          .arg(QLatin1String(kColumns)));
        query.addBindValue(textValue(record.selfTaskId));
        query.addBindValue(textValue(record.intPath));
        query.addBindValue(textValue(record.time));
        query.addBindValue(textValue(record.outPath));
        query.addBindValue(record.params.iFrameInterval);
        query.addBindValue(record.params.outFrameRate);
        query.addBindValue(textValue(record.params.bitRateControlType));
        query.addBindValue(record.params.qpMin);
        query.addBindValue(record.params.qpMax);
        query.addBindValue(record.params.outBitRate);
        // fileName and status are not taken from the record: a new row gets an empty name and
        // status 0, whatever the caller has set.
        query.addBindValue(QStringLiteral(""));
        query.addBindValue(0);
        query.addBindValue(record.params.video_type);
        query.addBindValue(record.params.audio_type);
        query.addBindValue(record.params.disableBFrame);
        query.addBindValue(record.compressMode);
        query.addBindValue(record.isAuto ? 1 : 0);
        query.addBindValue(textValue(record.end_time));
        query.addBindValue(static_cast<double>(record.compress_ratio));
        query.addBindValue(record.auto_replace ? 1 : 0);
        query.addBindValue(textValue(record.output_format));
        if (query.exec()) {
            result = Written;
        } else {
            logFailure("insertTask", query);
            result = writeFailure(query);
        }
    }
    m_db.close();
    return result;
}

// True means that the statement ran, not that there was a row: deleting an id that is not in the
// table succeeds too, so a caller can repeat a deletion.
bool SqlOperate::deleteTask(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("deleteTask"))
        return false;
    bool done = false;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("DELETE FROM CurTaskTable WHERE selfTaskId = ?"));
        query.addBindValue(textValue(selfTaskId));
        done = query.exec();
        if (!done)
            logFailure("deleteTask", query);
    }
    m_db.close();
    return done;
}

// Removes the automatic rows with status 0 except those in kept. With an empty list all of them
// go.
void SqlOperate::deleteAutoUnfinishedTasks(const QStringList &kept)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("deleteAutoUnfinishedTasks"))
        return;
    {
        QSqlQuery query(m_db);
        QString statement = QStringLiteral("DELETE FROM CurTaskTable WHERE isAuto = ? AND status = ?");
        if (!kept.isEmpty()) {
            // One placeholder per id: two ids add AND selfTaskId NOT IN (?, ?). The ids are bound
            // after the values for isAuto and status, in the order of the placeholders.
            QStringList marks;
            for (int i = 0; i < kept.size(); ++i)
                marks << QStringLiteral("?");
            statement += QStringLiteral(" AND selfTaskId NOT IN (%1)").arg(marks.join(QStringLiteral(", ")));
        }
        query.prepare(statement);
        query.addBindValue(1);
        query.addBindValue(0);
        for (const QString &id : kept)
            query.addBindValue(textValue(id));
        if (!query.exec())
            logFailure("deleteAutoUnfinishedTasks", query);
    }
    m_db.close();
}

// Deletes all the rows or none. Rows whose status is no longer 0 stay, and neither they nor
// unknown ids make the call fail, so true does not mean that every id is gone. An empty list
// succeeds without opening the database.
bool SqlOperate::deleteUnfinishedTasks(const QStringList &selfTaskIds)
{
    if (selfTaskIds.isEmpty())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("deleteUnfinishedTasks"))
        return false;
    bool done = m_db.transaction();
    if (!done)
        Logger::write(Logger::Error, "[RNSqlOperate] deleteUnfinishedTasks fail, %s",
                      m_db.lastError().text().toUtf8().constData());
    // Runs only if the transaction began; otherwise each DELETE would be committed on its own and
    // a failure half-way could not be undone.
    for (int i = 0; done && i < selfTaskIds.size(); ++i) {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("DELETE FROM CurTaskTable WHERE selfTaskId = ? AND status = ?"));
        query.addBindValue(textValue(selfTaskIds.at(i)));
        query.addBindValue(0);
        if (!query.exec()) {
            logFailure("deleteUnfinishedTasks", query);
            done = false;
        }
    }
    // The deletions count only once the commit has succeeded. When it fails, for instance on a
    // lock, the rollback below drops them and the caller gets false.
    if (done && !m_db.commit()) {
        Logger::write(Logger::Error, "[RNSqlOperate] deleteUnfinishedTasks commit fail, %s",
                      m_db.lastError().text().toUtf8().constData());
        done = false;
    }
    if (!done)
        m_db.rollback();
    m_db.close();
    return done;
}

// Appends to out and leaves what is already in it. The rows come with the greatest end_time first,
// those with the same one ordered by time. Both columns have integer affinity, so texts that are
// numbers are sorted as numbers.
SqlOperate::Read SqlOperate::selectTasksByStatus(QList<TaskRecord> &out, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("selectTasksByStatus"))
        return ReadFailed;
    QList<TaskRecord> rows;
    Read result = ReadFailed;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT * FROM CurTaskTable WHERE status = ? "
                                     "ORDER BY end_time DESC, time DESC"));
        query.addBindValue(status);
        if (!query.exec()) {
            logFailure("selectTasksByStatus", query);
        } else {
            while (query.next()) {
                TaskRecord record;
                readRow(query, record);
                rows.append(record);
            }
            result = finishedRead("selectTasksByStatus", query, !rows.isEmpty());
        }
    }
    m_db.close();
    // A read cut off half-way gives nothing: part of the rows is no answer.
    if (result != ReadFailed)
        out.append(rows);
    return result;
}

// Appends one page of rows to out and returns how many rows match in all, or -1 on a failure, with
// out left alone. With 25 matching rows, offset 20 and limit 10, it adds 5 rows and returns 25.
// The filter gets intPath and outPath and runs with m_mutex held, so it must not call back into
// this object.
int SqlOperate::selectTasksPageByStatus(QList<TaskRecord> &out, int status, int offset, int limit,
                                        const std::function<bool(const QString &, const QString &)> &filter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("selectTasksPageByStatus"))
        return -1;
    int total = 0;
    QList<TaskRecord> rows;
    {
        QSqlQuery query(m_db);
        // Without a filter SQL does both the counting and the cutting of the page. With one, every
        // row of the status has to pass through the filter here, since SQL cannot apply it.
        if (!filter) {
            query.prepare(QStringLiteral("SELECT COUNT(*) FROM CurTaskTable WHERE status = ?"));
            query.addBindValue(status);
            if (!query.exec() || !query.next()) {
                logFailure("selectTasksPageByStatus", query);
                total = -1;
            } else {
                total = query.value(0).toInt();
                QSqlQuery page(m_db);
                page.prepare(QStringLiteral("SELECT * FROM CurTaskTable WHERE status = ? "
                                            "ORDER BY end_time DESC, time DESC LIMIT ? OFFSET ?"));
                page.addBindValue(status);
                page.addBindValue(limit);
                page.addBindValue(offset);
                if (!page.exec()) {
                    logFailure("selectTasksPageByStatus", page);
                    total = -1;
                } else {
                    while (page.next()) {
                        TaskRecord record;
                        readRow(page, record);
                        rows.append(record);
                    }
                    if (finishedRead("selectTasksPageByStatus", page, true) == ReadFailed)
                        total = -1;
                }
            }
        } else {
            // Only the paths of every row; whole rows for the page alone.
            query.setForwardOnly(true);
            query.prepare(QStringLiteral("SELECT selfTaskId, intPath, outPath FROM CurTaskTable WHERE status = ? "
                                         "ORDER BY end_time DESC, time DESC"));
            query.addBindValue(status);
            QStringList pageIds;
            if (!query.exec()) {
                logFailure("selectTasksPageByStatus", query);
                total = -1;
            } else {
                while (query.next()) {
                    if (!filter(query.value(1).toString(), query.value(2).toString()))
                        continue;
                    // total is here the number of matches before this row. With offset 2 and limit
                    // 2, the third and the fourth match are taken.
                    if (total >= offset && total < offset + limit)
                        pageIds << query.value(0).toString();
                    // The count goes on past the end of the page, because the caller is given the
                    // number of all matches.
                    ++total;
                }
                if (finishedRead("selectTasksPageByStatus", query, true) == ReadFailed)
                    total = -1;
            }
            // Fetches the rows one by one in the order of pageIds, which keeps the sorting of the
            // first query. A row that is gone by now is left out without an error, and a failed
            // read ends the loop through total.
            for (int i = 0; total >= 0 && i < pageIds.size(); ++i) {
                QSqlQuery row(m_db);
                row.prepare(QStringLiteral("SELECT * FROM CurTaskTable WHERE selfTaskId = ?"));
                row.addBindValue(textValue(pageIds.at(i)));
                if (!row.exec()) {
                    logFailure("selectTasksPageByStatus", row);
                    total = -1;
                } else if (row.next()) {
                    TaskRecord record;
                    readRow(row, record);
                    rows.append(record);
                } else if (finishedRead("selectTasksPageByStatus", row, false) == ReadFailed) {
                    total = -1;
                }
            }
        }
    }
    m_db.close();
    if (total >= 0)
        out.append(rows);
    return total;
}

// Shared by the updates that address a row by its id. The values are bound in the order of the
// question marks in the statement. SQLite counts the rows matched, even if their values stay the
// same, so RowGone means that the WHERE clause found none.
SqlOperate::Write SqlOperate::updateOneRow(const char *operation, const QString &statement,
                                           const QVariantList &values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement(operation))
        return NotWritten;
    Write result = NotWritten;
    {
        QSqlQuery query(m_db);
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            logFailure(operation, query);
            result = writeFailure(query);
        } else if (query.numRowsAffected() == 1) {
            result = Written;
        } else if (query.numRowsAffected() == 0) {
            Logger::write(Logger::Debug, "[RNSqlOperate] %s: no row of that id", operation);
            result = RowGone;
        } else {
            Logger::write(Logger::Error, "[RNSqlOperate] %s: %d rows of one id", operation,
                          query.numRowsAffected());
        }
    }
    m_db.close();
    return result;
}

// Sets status, end time and ratio in one statement, so a row never has the new status with the old
// end time. The present status of the row does not matter here, unlike in markTaskFailed().
SqlOperate::Write SqlOperate::updateTaskStatus(const QString &selfTaskId, int status, const QString &endTime,
                                               float ratio)
{
    return updateOneRow("updateTaskStatus",
                        QStringLiteral("UPDATE CurTaskTable SET status = ?, end_time = ?, compress_ratio = ? "
                                       "WHERE selfTaskId = ?"),
                        {status, textValue(endTime), static_cast<double>(ratio), textValue(selfTaskId)});
}

// Puts a row back to status 0 with no end time and ratio 0, unless its status is 1. A finished row
// is not matched and stays as it is, so RowGone can mean here that the task is finished as well as
// that it has no row.
SqlOperate::Write SqlOperate::markTaskFailed(const QString &selfTaskId)
{
    return updateOneRow("markTaskFailed",
                        QStringLiteral("UPDATE CurTaskTable SET status = ?, end_time = ?, compress_ratio = ? "
                                       "WHERE selfTaskId = ? AND status <> ?"),
                        {0, QStringLiteral(""), 0.0, textValue(selfTaskId), 1});
}

// The outcome is not passed on; a failure shows only in the log.
void SqlOperate::updateTaskTime(const QString &selfTaskId, const QString &time)
{
    updateOneRow("updateTaskTime", QStringLiteral("UPDATE CurTaskTable SET time = ? WHERE selfTaskId = ?"),
                 {textValue(time), textValue(selfTaskId)});
}

// Changes the recorded path and touches no file, so whoever moves the result has to keep the two
// in step.
SqlOperate::Write SqlOperate::updateTaskOutPath(const QString &selfTaskId, const QString &outPath)
{
    return updateOneRow("updateTaskOutPath", QStringLiteral("UPDATE CurTaskTable SET outPath = ? WHERE selfTaskId = ?"),
                        {textValue(outPath), textValue(selfTaskId)});
}

SqlOperate::Read SqlOperate::selectTaskById(const QString &selfTaskId, TaskRecord &out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("selectTaskById"))
        return ReadFailed;
    Read result = NotFound;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT * FROM CurTaskTable WHERE selfTaskId = ?"));
        query.addBindValue(textValue(selfTaskId));
        if (!query.exec()) {
            logFailure("selectTaskById", query);
            result = ReadFailed;
        } else {
            // Reads into a copy that starts as the caller's record. What readRow() does not set
            // keeps the caller's value, and out stays untouched unless the result is Found.
            TaskRecord row = out;
            bool found = false;
            while (query.next()) {
                readRow(query, row);
                found = true;
            }
            result = finishedRead("selectTaskById", query, found);
            if (result == Found)
                out = row;
        }
    }
    m_db.close();
    return result;
}

// Looks only at rows with status 1. Nothing makes outPath unique in the table: if several rows
// match, the last one read is given out, and the statement sets no order among them.
SqlOperate::Read SqlOperate::selectFinishedTaskByOutPath(const QString &outPath, TaskRecord &out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("selectFinishedTaskByOutPath"))
        return ReadFailed;
    Read result = ReadFailed;
    TaskRecord last = out;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT * FROM CurTaskTable WHERE outPath = ? AND status = ?"));
        query.addBindValue(textValue(outPath));
        query.addBindValue(1);
        if (!query.exec()) {
            logFailure("selectFinishedTaskByOutPath", query);
        } else {
            bool found = false;
            while (query.next()) {
                readRow(query, last);
                found = true;
            }
            result = finishedRead("selectFinishedTaskByOutPath", query, found);
        }
    }
    m_db.close();
    if (result == Found)
        out = last;
    return result;
}

// Finds the automatic tasks, whatever their status, that have the path as source or as result. The
// texts are compared exactly, so another case or another kind of separator is another path.
SqlOperate::Read SqlOperate::selectAutoTasksByPath(const QString &path, QList<TaskRecord> &out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("selectAutoTasksByPath"))
        return ReadFailed;
    QList<TaskRecord> rows;
    Read result = ReadFailed;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT * FROM CurTaskTable WHERE isAuto = ? AND (intPath = ? OR outPath = ?)"));
        query.addBindValue(1);
        query.addBindValue(textValue(path));
        query.addBindValue(textValue(path));
        if (!query.exec()) {
            logFailure("selectAutoTasksByPath", query);
        } else {
            while (query.next()) {
                TaskRecord record;
                readRow(query, record);
                rows.append(record);
            }
            result = finishedRead("selectAutoTasksByPath", query, !rows.isEmpty());
        }
    }
    m_db.close();
    if (result != ReadFailed)
        out.append(rows);
    return result;
}

// Collects the folders of the sources and results of all automatic tasks, each once.
SqlOperate::Read SqlOperate::selectAutoTaskFolders(QStringList &out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!openForStatement("selectAutoTaskFolders"))
        return ReadFailed;
    QStringList folders;
    Read result = ReadFailed;
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT DISTINCT intPath, outPath FROM CurTaskTable WHERE isAuto = ?"));
        query.addBindValue(1);
        if (!query.exec()) {
            logFailure("selectAutoTaskFolders", query);
        } else {
            while (query.next()) {
                for (int column = 0; column < 2; ++column) {
                    const QString file = query.value(column).toString();
                    if (file.isEmpty())
                        continue;
                    // The two columns are treated alike, so a task may give two folders. Many
                    // files of one folder pass DISTINCT as different rows and are reduced to one
                    // entry only here.
                    const QString folder = QFileInfo(file).absolutePath();
                    if (!folders.contains(folder))
                        folders << folder;
                }
            }
            result = finishedRead("selectAutoTaskFolders", query, !folders.isEmpty());
        }
    }
    m_db.close();
    // Folders that out already holds are not added twice. The result still says Found then, as it
    // tells about the table and not about what was added.
    if (result != ReadFailed) {
        for (const QString &folder : qAsConst(folders)) {
            if (!out.contains(folder))
                out << folder;
        }
    }
    return result;
}

void SqlOperate::insertFieldToTable(const QString &name, const QString &type, const QString &defaultValue)
{
    insertFieldsToTable({Field{name, type, defaultValue}});
}

// Takes the lock that addFields() leaves to its caller. openAgain() already holds m_mutex when it
// adds columns, and locking it a second time on the same thread would not work.
void SqlOperate::insertFieldsToTable(const QList<Field> &fields)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    addFields(fields, true);
}

// Adds the fields the table lacks, in the order given, and may be repeated. Needs m_mutex held.
// logPresent decides whether columns found present are logged. A lock met on the way sets the
// state to Waiting, and the columns still missing are added when openAgain() is called with them.
void SqlOperate::addFields(const QList<Field> &fields, bool logPresent)
{
    if (!openForStatement("insertFieldToTable"))
        return;
    {
        // Names are compared exactly, case included.
        QSqlQuery check(m_db);
        QSet<QString> existing;
        const bool checked = check.exec(QStringLiteral("SELECT name FROM pragma_table_info('CurTaskTable')"));
        while (checked && check.next())
            existing.insert(check.value(0).toString());
        // The error text is taken before finish() below, and serves the log line of each field.
        const QByteArray checkError = checked ? QByteArray() : check.lastError().text().toUtf8();
        if (!checked && isHeldElsewhere(check.lastError()))
            markWaiting(check.lastError().text());
        check.finish();
        for (const Field &field : fields) {
            const QByteArray nameText = field.name.toUtf8();
            // Tested for every field, since the check above or the ALTER of the field before may
            // have met a lock. The rest would meet it too and is left for the next opening.
            if (m_state != Usable)
                break;
            // Without the list of present columns nothing is altered: each field is logged and
            // passed over.
            if (!checked) {
                Logger::write(Logger::Error, "[RNSqlOperate] insertFieldToTable check fail, %s, %s",
                              nameText.constData(), checkError.constData());
                continue;
            }
            if (existing.contains(field.name)) {
                if (logPresent)
                    Logger::write(Logger::Debug, "[RNSqlOperate] insertFieldToTable check success, exist %s",
                                  nameText.constData());
                continue;
            }
            bool altered = false;
            // A name or type that is no plain identifier never reaches the statement; altered
            // stays false and the field is logged as failed.
            if (isPlainIdentifier(field.name) && isPlainIdentifier(field.type)) {
                QSqlQuery alter(m_db);
                altered = alter.exec(QStringLiteral("ALTER TABLE CurTaskTable ADD COLUMN %1 %2 DEFAULT %3")
                                         .arg(field.name, field.type, textLiteral(field.defaultValue)));
                if (!altered && isHeldElsewhere(alter.lastError()))
                    markWaiting(alter.lastError().text());
            }
            if (altered) {
                // A name that stands twice in the list then counts as present the second time.
                existing.insert(field.name);
                Logger::write(Logger::Debug, "[RNSqlOperate] insertFieldToTable alter field success, %s",
                              nameText.constData());
            } else if (m_state == Usable) {
                Logger::write(Logger::Error, "[RNSqlOperate] insertFieldToTable alter field fail, %s",
                              nameText.constData());
            }
        }
    }
    m_db.close();
}
