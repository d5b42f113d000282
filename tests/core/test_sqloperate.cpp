/*
 * Runs the task table's SQL layer against a real SQLite file in a test workspace. The tests write
 * and read through the SqlOperate singleton, while a second reader on the same file looks at
 * stored types, counts and malformed values that the record interface does not show. The order of
 * the slots matters: Qt Test runs them as declared, and the first test creates the table, adds the
 * later columns and opens the reader that others use. The table is emptied between tests, but the
 * file, its columns and the singleton carry over.
 */
#include "DatabaseColumns.h"
#include "DatabaseHold.h"
#include "SqlTableReader.h"
#include "SqlOperate.h"
#include "TestSupport.h"
#include "ThreadPool.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Guards g_messages, because a Qt message handler runs on whichever thread logs the message, pool
// threads included.
QMutex g_messagesMutex;
QStringList g_messages;

// Keeps warnings and worse, so the list stays empty in a run without complaints. Qt takes a plain
// function pointer here, which cannot carry state, so the list is global.
void collectMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker lock(&g_messagesMutex);
    g_messages << message;
}

// Builds a record whose values follow from the seed, so tests can predict them: seed 7 gives
// /in/video7.mp4, a time ending in 09:05:07 and compressMode 7 % 3 = 1. Records with equal seeds
// differ in the id only.
TaskRecord makeRecord(const QString &id, int seed = 0)
{
    TaskRecord r;
    r.selfTaskId = id;
    r.intPath = QStringLiteral("/in/video%1.mp4").arg(seed);
    r.time = QStringLiteral("2024-11-14 09:05:%1").arg(seed % 60, 2, 10, QLatin1Char('0'));
    r.outPath = QStringLiteral("/out/video%1_compress.mp4").arg(seed);
    // Neither this name nor the status below survives an insert; insertStoresEveryColumn() checks
    // what is stored instead.
    r.fileName = QStringLiteral("ignored");
    r.status = 1;
    r.compressMode = seed % 3;
    r.params.iFrameInterval = 50 + seed;
    r.params.outFrameRate = 1000;
    r.params.bitRateControlType = QStringLiteral("VBR");
    r.params.qpMin = 20;
    r.params.qpMax = 40;
    r.params.outBitRate = 2048 + seed;
    r.params.video_type = 2;
    r.params.audio_type = 4;
    r.params.disableBFrame = 1;
    r.isAuto = false;
    r.compress_ratio = 0.0f;
    r.output_format = QStringLiteral("mkv");
    return r;
}

// Reduces records to their ids in list order, so membership and order can be compared in one step.
QStringList idsOf(const QList<TaskRecord> &records)
{
    QStringList ids;
    for (const TaskRecord &r : records)
        ids << r.selfTaskId;
    return ids;
}

} // namespace

class TestSqlOperate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void freshTableThenMigration();
    void insertStoresEveryColumn();
    void unknownIdLeavesRecord();
    void selectByStatusOrder();
    void updatesAndRatio_data();
    void updatesAndRatio();
    void autoRowsByPathAndCleanup();
    void failedNeverOverFinished();
    void finishedByOutPath();
    void failedReadIsNoAnswer_data();
    void failedReadIsNoAnswer();
    void malformedNumbersReadAsZero();
    void textsAreBoundNotSpliced();
    void createUuid();
    void statementsFromPoolThreads();

private:
    std::unique_ptr<TestWorkspace> m_ws;
    // Null until the first test has made SqlOperate create the file; init() uses this to know
    // whether there is a table to clear.
    std::unique_ptr<SqlTableReader> m_db;
};

void TestSqlOperate::initTestCase()
{
    // The workspace must exist before the first getInstance() call, whose database file is
    // expected inside it.
    m_ws.reset(new TestWorkspace);
    QVERIFY(m_ws->isValid());
    // With a file already there, freshTableThenMigration() would not be testing the creation of a
    // new table.
    QVERIFY(!QFile::exists(m_ws->filePath("mydatabase.db")));
}

// Qt Test calls this before each test function and each data row, so the rows of updatesAndRatio()
// can all insert the id u1. DELETE leaves the table and its added columns in place.
void TestSqlOperate::init()
{
    if (m_db)
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM CurTaskTable")));
}

// Closes the reader before letting go of the workspace that holds its file.
void TestSqlOperate::cleanupTestCase()
{
    m_db.reset();
    m_ws.reset();
}

// Has to stay the first test, since later ones depend on the added columns and the reader it
// leaves behind.
void TestSqlOperate::freshTableThenMigration()
{
    // Called for its side effect: the first use creates the database file and the table with its
    // first twelve columns.
    SqlOperate::getInstance();
    QVERIFY(QFile::exists(m_ws->filePath("mydatabase.db")));
    m_db.reset(new SqlTableReader(m_ws->filePath("mydatabase.db")));
    QVERIFY(m_db->isOpen());

    // The comparison is by text, so order and spelling count. INTERGER still gives integer
    // affinity in SQLite, because the type name contains INT; a time such as 2024-11-14 09:05:07
    // is no number and stays text in such a column.
    const QStringList first = {
        "selfTaskId TEXT",      "intPath TEXT",       "time INTERGER",   "outPath TEXT",
        "iFrameInterval INTERGER", "outFrameRate INTERGER", "bitRateControlType TEXT", "qpMin INTERGER",
        "qpMax INTERGER",       "outBitRate INTERGER", "fileName TEXT",  "status INTERGER"};
    QCOMPARE(m_db->columns(), first);
    // pk is 1 for the first column of the primary key and 0 for a column outside it.
    QCOMPARE(m_db->scalar("SELECT pk FROM pragma_table_info('CurTaskTable') WHERE name = 'selfTaskId'").toInt(), 1);

    // These entries also carry the column's default, which rows older than the column take on.
    // Added columns go to the end of the table, hence first + added, 12 + 9 = 21.
    const QStringList added = {"video_type INTERGER '1'",   "audio_type INTERGER '3'",   "disableBFrame INTERGER '0'",
                               "compressMode INTERGER '0'", "isAuto INTERGER '0'",       "end_time INTERGER '0'",
                               "compress_ratio REAL '0'",   "auto_replace INTERGER '0'", "output_format TEXT 'mp4'"};
    initDatabaseColumns();
    QCOMPARE(m_db->columns(), first + added);
    initDatabaseColumns(); // a second start changes nothing
    QCOMPARE(m_db->columns(), first + added);

    // The logger still has its initial level: the migration's DEBUG lines are dropped.
    QFile log(m_ws->filePath("log.log"));
    // A log file that does not exist passes too, since it cannot hold the lines.
    if (log.open(QIODevice::ReadOnly))
        QVERIFY(!log.readAll().contains("insertFieldToTable"));
}

void TestSqlOperate::insertStoresEveryColumn()
{
    SqlOperate *sql = SqlOperate::getInstance();
    TaskRecord in = makeRecord("k1", 7);
    in.isAuto = true;
    in.auto_replace = true;
    in.end_time = QStringLiteral("2024-11-14 10:00:00");
    in.compress_ratio = 2.5f;
    QCOMPARE(sql->insertTask(in), SqlOperate::Written);

    TaskRecord out;
    sql->selectTaskById("k1", out);
    QCOMPARE(out.selfTaskId, in.selfTaskId);
    QCOMPARE(out.intPath, in.intPath);
    QCOMPARE(out.time, in.time);
    QCOMPARE(out.outPath, in.outPath);
    // The name is stored empty and the status as 0, although the record had "ignored" and 1: a new
    // row starts as unfinished whatever the caller set.
    QCOMPARE(out.fileName, QString());
    QCOMPARE(out.status, 0);
    QCOMPARE(out.compressMode, in.compressMode);
    // Seed 7 gives 50 + 7 = 57 here and 2048 + 7 = 2055 for outBitRate below.
    QCOMPARE(out.params.iFrameInterval, 57);
    QCOMPARE(out.params.outFrameRate, 1000);
    QCOMPARE(out.params.bitRateControlType, QStringLiteral("VBR"));
    QCOMPARE(out.params.qpMin, 20);
    QCOMPARE(out.params.qpMax, 40);
    QCOMPARE(out.params.outBitRate, 2055);
    QCOMPARE(out.params.video_type, 2);
    QCOMPARE(out.params.audio_type, 4);
    QCOMPARE(out.params.disableBFrame, 1);
    QCOMPARE(out.isAuto, true);
    QCOMPARE(out.end_time, in.end_time);
    QCOMPARE(out.compress_ratio, 2.5f);
    QCOMPARE(out.auto_replace, true);
    QCOMPARE(out.output_format, QStringLiteral("mkv"));

    // Stored types: integers as integers, flags as 1, empty texts as '' (never NULL).
    QCOMPARE(m_db->scalar("SELECT typeof(fileName) || typeof(status) || typeof(isAuto) || typeof(compress_ratio) "
                          "FROM CurTaskTable")
                 .toString(),
             QStringLiteral("textintegerintegerreal"));
    sql->insertTask(makeRecord("k2", 1)); // a record with empty texts
    QCOMPARE(m_db->scalar("SELECT typeof(end_time) || quote(end_time) FROM CurTaskTable WHERE selfTaskId = 'k2'")
                 .toString(),
             QStringLiteral("text''"));

    // An id already present leaves its row unchanged: not written.
    TaskRecord again = makeRecord("k1", 9);
    // Seed 9 would have changed intPath to /in/video9.mp4. The row must still hold the path of
    // seed 7, and the count stays at two, k1 and k2.
    QCOMPARE(sql->insertTask(again), SqlOperate::NotWritten);
    TaskRecord check;
    sql->selectTaskById("k1", check);
    QCOMPARE(check.intPath, in.intPath);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM CurTaskTable").toInt(), 2);
}

// A lookup that finds nothing must leave the caller's record as it was, whether fresh or already
// filled.
void TestSqlOperate::unknownIdLeavesRecord()
{
    SqlOperate *sql = SqlOperate::getInstance();
    sql->insertTask(makeRecord("present"));
    TaskRecord fresh;
    QCOMPARE(sql->selectTaskById("absent", fresh), SqlOperate::NotFound);
    QVERIFY(fresh.intPath.isEmpty());
    TaskRecord found;
    QCOMPARE(sql->selectTaskById("present", found), SqlOperate::Found);
    // The stored row has mkv, so mp4 shows that nothing from it got into the fresh record.
    QCOMPARE(fresh.output_format, QStringLiteral("mp4"));
    TaskRecord kept = makeRecord("caller", 3);
    sql->selectTaskById("absent", kept);
    QCOMPARE(kept.intPath, QStringLiteral("/in/video3.mp4"));
}

// Rows come newest first: finished ones by end time, with equal end times ordered by time, and
// unfinished ones, which have no end time, by time alone.
void TestSqlOperate::selectByStatusOrder()
{
    SqlOperate *sql = SqlOperate::getInstance();
    struct Row { const char *id; const char *time; int status; const char *end; };
    const Row rows[] = {
        {"f-old", "2024-11-14 08:00:00", 1, "2024-11-14 09:00:00"},
        {"f-new", "2024-11-14 08:00:00", 1, "2024-11-15 09:00:00"},
        {"f-tie-early", "2024-11-14 07:00:00", 1, "2024-11-14 12:00:00"},
        {"f-tie-late", "2024-11-14 11:00:00", 1, "2024-11-14 12:00:00"},
        {"u-old", "2024-11-13 08:00:00", 0, ""},
        {"u-new", "2024-11-16 08:00:00", 0, ""},
        {"u-mid", "2024-11-14 08:00:00", 0, ""},
    };
    for (const Row &row : rows) {
        TaskRecord r = makeRecord(row.id);
        r.time = row.time;
        sql->insertTask(r);
        // Inserted rows start at status 0, so a finished row needs this second step, which also
        // sets its end time.
        if (row.status == 1)
            sql->updateTaskStatus(row.id, 1, row.end, 1.5f);
    }

    QList<TaskRecord> finished;
    sql->selectTasksByStatus(finished, 1);
    // f-new ended on the 15th. The two ties ended at 12:00 on the 14th, where time 11:00 goes
    // before 07:00, and f-old ended at 09:00 that day.
    QCOMPARE(idsOf(finished), QStringList({"f-new", "f-tie-late", "f-tie-early", "f-old"}));

    QList<TaskRecord> unfinished;
    // The method appends, so a record already in the list must stay in front.
    unfinished.append(makeRecord("kept-in-list"));
    sql->selectTasksByStatus(unfinished, 0);
    QCOMPARE(idsOf(unfinished), QStringList({"kept-in-list", "u-new", "u-mid", "u-old"}));
    QCOMPARE(unfinished.at(1).output_format, QStringLiteral("mkv"));

    QList<TaskRecord> none;
    sql->selectTasksByStatus(none, 5);
    QVERIFY(none.isEmpty());
}

// The ratios test how a float travels to the REAL column and back. A third has no finite binary
// form, and 123456.78f is really 123456.78125, which six significant digits would turn into
// 123457.
void TestSqlOperate::updatesAndRatio_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("endTime");
    QTest::addColumn<float>("ratio");

    QTest::newRow("finished, a third") << 1 << "2024-11-14 10:00:00" << float(1.0 / 3.0);
    QTest::newRow("finished, e") << 1 << "2024-11-14 10:00:01" << 2.7182817f;
    QTest::newRow("finished, large") << 1 << "2024-11-14 10:00:02" << 123456.78f;
    QTest::newRow("failed") << 0 << "" << 0.0f;
}

// Applies the three updates to one row. The row beside it must keep its own values, which would
// catch an update that lacks its id condition.
void TestSqlOperate::updatesAndRatio()
{
    QFETCH(int, status);
    QFETCH(QString, endTime);
    QFETCH(float, ratio);

    SqlOperate *sql = SqlOperate::getInstance();
    sql->insertTask(makeRecord("u1"));
    sql->insertTask(makeRecord("other"));
    QCOMPARE(sql->updateTaskStatus("u1", status, endTime, ratio), SqlOperate::Written);
    sql->updateTaskTime("u1", "2024-12-01 01:02:03");
    QCOMPARE(sql->updateTaskOutPath("u1", "/out/renamed.mp4"), SqlOperate::Written);
    // A write that no row takes finds the row gone (never "not written":
    // nothing waits to be written there).
    QCOMPARE(sql->updateTaskStatus("gone", status, endTime, ratio), SqlOperate::RowGone);
    QCOMPARE(sql->updateTaskOutPath("gone", "/out/x.mp4"), SqlOperate::RowGone);

    TaskRecord out;
    sql->selectTaskById("u1", out);
    QCOMPARE(out.status, status);
    QCOMPARE(out.end_time, endTime);
    QCOMPARE(out.compress_ratio, ratio); // the same single-precision value
    QCOMPARE(out.time, QStringLiteral("2024-12-01 01:02:03"));
    QCOMPARE(out.outPath, QStringLiteral("/out/renamed.mp4"));

    TaskRecord other;
    sql->selectTaskById("other", other);
    QCOMPARE(other.outPath, makeRecord("other").outPath);
    QCOMPARE(other.status, 0);
}

// Covers queries and deletions that depend on the auto flag, the paths and the finished state.
// Each deletion works on what the one before has left, so the steps cannot be reordered freely.
void TestSqlOperate::autoRowsByPathAndCleanup()
{
    SqlOperate *sql = SqlOperate::getInstance();
    // insertTask() alone cannot make a finished row, so the last argument adds a status update.
    auto add = [&](const char *id, bool isAuto, const char *in, const char *out, bool finished) {
        TaskRecord r = makeRecord(id);
        r.isAuto = isAuto;
        r.intPath = in;
        r.outPath = out;
        sql->insertTask(r);
        if (finished)
            sql->updateTaskStatus(id, 1, "2024-11-14 10:00:00", 2.0f);
    };
    add("auto-src", true, "/w/a.mp4", "/w/out/a.mp4", false);
    add("auto-res", true, "/w/b.mp4", "/w/a.mp4", true);
    add("manual", false, "/w/a.mp4", "/w/out/m.mp4", false);
    add("manual-done", false, "/w/c.mp4", "/w/out/c.mp4", true);
    // Differs from /w/a.mp4 in letter case only, and the path query below must tell the two apart.
    add("auto-other", true, "/w/A.mp4", "/w/out/x.mp4", false);
    add("auto-listed", true, "/w/d.mp4", "/w/out/d.mp4", false);

    QList<TaskRecord> found;
    // A row matches by intPath or outPath, but only if it is auto: auto-src by its source,
    // auto-res by its result. The row "manual" has the same source and is left out.
    QCOMPARE(sql->selectAutoTasksByPath("/w/a.mp4", found), SqlOperate::Found);
    QStringList ids = idsOf(found);
    // The test does not depend on the order of this query, so the ids are sorted before comparing.
    ids.sort();
    QCOMPARE(ids, QStringList({"auto-res", "auto-src"}));
    QList<TaskRecord> nothing;
    QCOMPARE(sql->selectAutoTasksByPath("/w/zzz.mp4", nothing), SqlOperate::NotFound);
    QVERIFY(nothing.isEmpty());

    // The rows of results still being put in place stay.
    sql->deleteAutoUnfinishedTasks({"auto-listed", "no-such-id"});
    // auto-src and auto-other are gone, being auto, unfinished and not listed; the unknown id in
    // the list has no effect. The inner SELECT sorts the ids so that the joined text can be
    // compared.
    QCOMPARE(m_db->scalar("SELECT group_concat(selfTaskId, ',') FROM "
                          "(SELECT selfTaskId FROM CurTaskTable ORDER BY selfTaskId)")
                 .toString(),
             QStringLiteral("auto-listed,auto-res,manual,manual-done"));
    // Without a list nothing is spared, so auto-listed goes as well. The row "manual" is
    // unfinished but not auto, and stays.
    sql->deleteAutoUnfinishedTasks();
    QCOMPARE(m_db->scalar("SELECT group_concat(selfTaskId, ',') FROM "
                          "(SELECT selfTaskId FROM CurTaskTable ORDER BY selfTaskId)")
                 .toString(),
             QStringLiteral("auto-res,manual,manual-done"));

    sql->deleteTask("manual");
    sql->deleteTask("no-such-id");
    // Three rows less "manual" leave two; deleting an unknown id changed nothing.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM CurTaskTable").toInt(), 2);

    // Unfinished rows only, by id, in one go: a finished row stays.
    add("open-1", false, "/w/e.mp4", "/w/out/e.mp4", false);
    add("open-2", true, "/w/f.mp4", "/w/out/f.mp4", false);
    // The auto flag plays no part here: open-1 and open-2 both go. Finished rows and the unknown
    // id are passed over without making the call fail.
    QVERIFY(sql->deleteUnfinishedTasks({"open-1", "manual-done", "auto-res", "open-2", "no-such-id"}));
    QCOMPARE(m_db->scalar("SELECT group_concat(selfTaskId, ',') FROM "
                          "(SELECT selfTaskId FROM CurTaskTable ORDER BY selfTaskId)")
                 .toString(),
             QStringLiteral("auto-res,manual-done"));
    // An empty list counts as success.
    QVERIFY(sql->deleteUnfinishedTasks({}));
}

// A row is written as failed only while it is unfinished: a finished row
// keeps its status, end time and ratio.
void TestSqlOperate::failedNeverOverFinished()
{
    SqlOperate *sql = SqlOperate::getInstance();
    sql->insertTask(makeRecord("done"));
    QCOMPARE(sql->updateTaskStatus("done", 1, "2024-11-14 10:00:00", 2.0f), SqlOperate::Written);
    sql->insertTask(makeRecord("open"));
    // The row already had status 0 and no end time, so Written tells that a row took the update,
    // not that its values now look different.
    QCOMPARE(sql->markTaskFailed("open"), SqlOperate::Written);
    // A finished row gets the same answer as a missing one, because the update does not take it.
    QCOMPARE(sql->markTaskFailed("done"), SqlOperate::RowGone);
    TaskRecord done;
    sql->selectTaskById("done", done);
    QCOMPARE(done.status, 1);
    QCOMPARE(done.end_time, QStringLiteral("2024-11-14 10:00:00"));
    QCOMPARE(done.compress_ratio, 2.0f);
    TaskRecord open;
    sql->selectTaskById("open", open);
    QCOMPARE(open.status, 0);
    QVERIFY(open.end_time.isEmpty());
}

// A matching output path is not enough: while the row is unfinished the record stays untouched,
// and the same row is found once its status is 1.
void TestSqlOperate::finishedByOutPath()
{
    SqlOperate *sql = SqlOperate::getInstance();
    TaskRecord unfinished = makeRecord("open", 1);
    unfinished.outPath = "/o/x.mp4";
    sql->insertTask(unfinished);
    TaskRecord out;
    sql->selectFinishedTaskByOutPath("/o/x.mp4", out);
    QVERIFY(out.selfTaskId.isEmpty());
    sql->updateTaskStatus("open", 1, "2024-11-14 10:00:00", 3.0f);
    sql->selectFinishedTaskByOutPath("/o/x.mp4", out);
    QCOMPARE(out.selfTaskId, QStringLiteral("open"));
    QCOMPARE(out.compress_ratio, 3.0f);
}

void TestSqlOperate::failedReadIsNoAnswer_data()
{
    QTest::addColumn<QString>("read");
    // The row name also selects the branch in failedReadIsNoAnswer(), so a new entry here needs a
    // branch there.
    for (const char *read : {"selectTasksByStatus", "selectTasksPageByStatus", "selectTasksPageByStatus filtered",
                             "selectTaskById", "selectFinishedTaskByOutPath", "selectAutoTasksByPath",
                             "selectAutoTaskFolders"})
        QTest::newRow(read) << QString::fromLatin1(read);
}

// Each read tells a database it cannot read (another process holds it)
// from one without the rows asked for, and a failed read gives nothing.
void TestSqlOperate::failedReadIsNoAnswer()
{
    QFETCH(QString, read);
    SqlOperate *sql = SqlOperate::getInstance();
    // What each read finds when it can, and how many records (or folders) it
    // then gives; `key` picks the rows, or none with "absent".
    const auto ask = [&](const QString &key, int &given) {
        QList<TaskRecord> rows;
        TaskRecord row;
        // A marker that is replaced only when a read fills the record.
        row.selfTaskId = QStringLiteral("untouched");
        QStringList folders{QStringLiteral("/kept")};
        // A name without a branch below keeps this value and so fails the later check for Found.
        SqlOperate::Read result = SqlOperate::ReadFailed;
        const bool absent = key == QLatin1String("absent");
        if (read == QLatin1String("selectTasksByStatus")) {
            result = sql->selectTasksByStatus(rows, absent ? 7 : 1);
        } else if (read.startsWith(QLatin1String("selectTasksPageByStatus"))) {
            // Stays empty for the plain variant. The filtered one accepts any row, so both
            // variants expect the same answers.
            std::function<bool(const QString &, const QString &)> filter;
            if (read.endsWith(QLatin1String("filtered")))
                filter = [](const QString &, const QString &) { return true; };
            const int total = sql->selectTasksPageByStatus(rows, absent ? 7 : 1, 0, 10, filter);
            // This read returns a total instead of a Read value: negative for a failed read, 0 for
            // no rows.
            result = total < 0 ? SqlOperate::ReadFailed : total == 0 ? SqlOperate::NotFound : SqlOperate::Found;
        } else if (read == QLatin1String("selectTaskById")) {
            result = sql->selectTaskById(absent ? key : QStringLiteral("done"), row);
        } else if (read == QLatin1String("selectFinishedTaskByOutPath")) {
            result = sql->selectFinishedTaskByOutPath(absent ? key : QStringLiteral("/w/out/a.mp4"), row);
        } else if (read == QLatin1String("selectAutoTasksByPath")) {
            result = sql->selectAutoTasksByPath(absent ? key : QStringLiteral("/w/a.mp4"), rows);
        } else if (read == QLatin1String("selectAutoTaskFolders")) {
            // This read takes no key, so the one auto row is deleted to leave nothing to find.
            // Asking for "absent" must therefore come last.
            if (absent)
                sql->deleteTask(QStringLiteral("done"));
            result = sql->selectAutoTaskFolders(folders);
        }
        // Adds the records listed, one if the marker was replaced, and the folders beyond the one
        // put in beforehand. A record found by id gives 0 + 1 + 1 - 1 = 1, a failed read 0 + 0 + 1
        // - 1 = 0.
        given = rows.size() + (row.selfTaskId == QLatin1String("untouched") ? 0 : 1) + folders.size() - 1;
        return result;
    };

    // One row that satisfies all the reads: auto, finished, and with known paths.
    TaskRecord done = makeRecord(QStringLiteral("done"), 1);
    done.intPath = QStringLiteral("/w/a.mp4");
    done.outPath = QStringLiteral("/w/out/a.mp4");
    done.isAuto = true;
    QCOMPARE(sql->insertTask(done), SqlOperate::Written);
    QCOMPARE(sql->updateTaskStatus(QStringLiteral("done"), 1, QStringLiteral("2024-11-14 10:00:00"), 2.0f),
             SqlOperate::Written);

    int given = -1;
    {
        // The hold lasts until the end of this block; the reads after it need the database free
        // again.
        DatabaseHold hold(sql->databasePath(), DatabaseHold::Everything);
        QVERIFY(hold.isHeld());
        QCOMPARE(ask(QString(), given), SqlOperate::ReadFailed);
        QCOMPARE(given, 0);
    }
    QCOMPARE(ask(QString(), given), SqlOperate::Found);
    QVERIFY(given > 0);
    QCOMPARE(ask(QStringLiteral("absent"), given), SqlOperate::NotFound);
    QCOMPARE(given, 0);
}

// SQLite lets a column store values of another type, so the raw reader can plant what a typed
// record cannot carry. Unreadable numbers come back as 0, and so does 2.5 in an integer field, not
// as 2.
void TestSqlOperate::malformedNumbersReadAsZero()
{
    SqlOperate *sql = SqlOperate::getInstance();
    sql->insertTask(makeRecord("m1", 5));
    QVERIFY(m_db->exec("UPDATE CurTaskTable SET qpMin = 'abc', iFrameInterval = '2.5', outBitRate = NULL, "
                       "isAuto = 'yes', compress_ratio = 'x', intPath = NULL, qpMax = ' 7' WHERE selfTaskId = 'm1'"));
    // qpMin starts at 20 and isAuto at true, so the 0 and false expected below must come from the
    // read, not from defaults.
    TaskRecord out = makeRecord("m1", 5);
    out.isAuto = true;
    sql->selectTaskById("m1", out);
    QCOMPARE(out.params.qpMin, 0);
    QCOMPARE(out.params.iFrameInterval, 0);
    QCOMPARE(out.params.outBitRate, 0);
    QCOMPARE(out.isAuto, false);
    QCOMPARE(out.compress_ratio, 0.0f);
    QCOMPARE(out.intPath, QString());
    // QCOMPARE treats null and empty strings as equal, so this line is what shows that a NULL
    // column gives an empty but non-null text.
    QVERIFY(!out.intPath.isNull());
}

// Uses a text that would break a statement put together from strings: both kinds of quote, a
// second statement, a comment marker, non-ASCII characters and a %1 that QString::arg() would
// replace.
void TestSqlOperate::textsAreBoundNotSpliced()
{
    SqlOperate *sql = SqlOperate::getInstance();
    const QString hostile = QStringLiteral("/w/it's\"; DROP TABLE CurTaskTable; --/视频 %1.mp4");
    TaskRecord r = makeRecord(hostile);
    r.intPath = hostile;
    r.isAuto = true;
    sql->insertTask(r);
    sql->updateTaskOutPath(hostile, hostile);
    QList<TaskRecord> found;
    QCOMPARE(sql->selectAutoTasksByPath(hostile, found), SqlOperate::Found);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().selfTaskId, hostile);
    QCOMPARE(found.first().outPath, hostile);
    sql->deleteTask(hostile);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM CurTaskTable").toInt(), 0);
    // The table still has its 12 first and 9 added columns, so the DROP inside the text was never
    // run.
    QCOMPARE(m_db->columns().size(), 21);
}

// 36 characters are 32 lowercase hex digits and 4 hyphens, with no braces around them. The pattern
// checks the form only, not the version digit.
void TestSqlOperate::createUuid()
{
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString a = SqlOperate::createUuid();
    const QString b = SqlOperate::createUuid();
    QCOMPARE(a.size(), 36);
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY(form.match(b).hasMatch());
    QVERIFY(a != b);
}

// Ten jobs and the calling thread use the one SqlOperate at the same time. Afterwards the rows
// must be complete and no warning may have been logged.
void TestSqlOperate::statementsFromPoolThreads()
{
    SqlOperate *sql = SqlOperate::getInstance();
    {
        // The lock ends with this block. QMutex is not recursive by default, so a message logged
        // by this thread while holding it would block in the handler.
        QMutexLocker lock(&g_messagesMutex);
        g_messages.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);

    const int jobs = 10;
    const int perJob = 20;
    // Shared with the jobs, which may still be leaving a semaphore call when
    // this function returns.
    struct State
    {
        QSemaphore go;
        QSemaphore done;
        std::atomic<int> badReads{0};
    };
    // The jobs copy this pointer through [=], so the semaphores live until the last user lets go.
    auto state = std::make_shared<State>();
    ThreadPool *pool = ThreadPool::getInstance();
    for (int j = 0; j < jobs; ++j) {
        pool->enqueue([=] {
            // Waits for the release below, so the jobs are queued before work begins and overlap
            // as far as the pool has threads.
            state->go.acquire();
            for (int i = 0; i < perJob; ++i) {
                // Job and step numbers make the id unique, so no two jobs insert the same row.
                const QString id = QStringLiteral("p%1-%2").arg(j).arg(i);
                sql->insertTask(makeRecord(id, i));
                sql->updateTaskStatus(id, 1, QStringLiteral("2024-11-14 10:%1:00").arg(i, 2, 10, QLatin1Char('0')),
                                      1.25f);
                sql->updateTaskOutPath(id, QStringLiteral("/out/%1.mp4").arg(id));
                TaskRecord back;
                sql->selectTaskById(id, back);
                // Failures are counted because a failing QCOMPARE would return from the lambda and
                // skip done.release(). 1.25 is exact in binary, so != is a fair test.
                if (back.selfTaskId != id || back.status != 1 || back.compress_ratio != 1.25f)
                    ++state->badReads;
                QList<TaskRecord> list;
                sql->selectTasksByStatus(list, 1);
            }
            state->done.release();
        });
    }
    state->go.release(jobs);
    // The GUI thread runs statements at the same time.
    for (int i = 0; i < perJob; ++i) {
        // These rows stay unfinished, which keeps them apart from the jobs' finished ones in the
        // counts below.
        sql->insertTask(makeRecord(QStringLiteral("gui-%1").arg(i), i));
        QList<TaskRecord> list;
        sql->selectTasksByStatus(list, 0);
    }
    // Succeeds once ten permits are there, one from each finished job. The limit is 300000 ms,
    // five minutes.
    const bool allDone = state->done.tryAcquire(jobs, 300000); // a hang guard only
    // Restored before the first check, because a failing QVERIFY returns and would leave the
    // collecting handler installed.
    qInstallMessageHandler(previous);
    QVERIFY(allDone);

    QCOMPARE(state->badReads.load(), 0);
    QList<TaskRecord> finished;
    sql->selectTasksByStatus(finished, 1);
    // 10 * 20 = 200 finished rows; with the 20 from this thread the table holds 220.
    QCOMPARE(finished.size(), jobs * perJob);
    // Each path was built from its row's id, so a value written to the wrong row would show here.
    for (const TaskRecord &r : finished)
        QCOMPARE(r.outPath, QStringLiteral("/out/%1.mp4").arg(r.selfTaskId));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM CurTaskTable").toInt(), jobs * perJob + perJob);
    QMutexLocker lock(&g_messagesMutex);
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
}

QTEST_GUILESS_MAIN(TestSqlOperate)
#include "test_sqloperate.moc"
