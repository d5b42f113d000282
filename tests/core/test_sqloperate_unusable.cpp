// A task database that cannot be used: a folder in its place, garbage, a
// file cut short, no rights. The start finds it, logs the driver's own
// error, and nothing of the run ever writes to the file. One that another
// connection holds is no such file: it waits, and opens once it is free.
#include "DatabaseColumns.h"
#include "DatabaseHold.h"
#include "SqlOperate.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

TaskRecord record(const QString &id)
{
    TaskRecord r;
    r.selfTaskId = id;
    r.intPath = QStringLiteral("/in/%1.mp4").arg(id);
    r.outPath = QStringLiteral("/out/%1.mp4").arg(id);
    r.params.bitRateControlType = QStringLiteral("CQP");
    r.output_format = QStringLiteral("mp4");
    return r;
}

// The columns the start-up migration adds.
void addLaterColumns(SqlOperate &sql)
{
    const char *const columns[][3] = {
        {"video_type", "INTERGER", "1"}, {"audio_type", "INTERGER", "3"},     {"disableBFrame", "INTERGER", "0"},
        {"compressMode", "INTERGER", "0"}, {"isAuto", "INTERGER", "0"},      {"end_time", "INTERGER", "0"},
        {"compress_ratio", "REAL", "0"},   {"auto_replace", "INTERGER", "0"}, {"output_format", "TEXT", "mp4"},
    };
    for (const auto &c : columns)
        sql.insertFieldToTable(QLatin1String(c[0]), QLatin1String(c[1]), QLatin1String(c[2]));
}

// The bytes of a folder's files, or a marker for the folder itself.
QByteArray contentOf(const QString &path)
{
    if (QFileInfo(path).isDir())
        return QByteArray("<folder:") + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',').toUtf8() + '>';
    return TestSupport::readFile(path);
}

} // namespace

class TestSqlOperateUnusable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_ws.isValid()); }

    void unusableDatabaseIsNeverWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("folder in its place") << QStringLiteral("folder") << false;
        QTest::newRow("garbage") << QStringLiteral("garbage") << false;
        QTest::newRow("cut short") << QStringLiteral("truncated") << false;
        QTest::newRow("no rights") << QStringLiteral("no rights") << false;
        // A place nobody may create files in, the superuser included.
        QTest::newRow("cannot be created") << QStringLiteral("proc") << false;
        // Controls: an empty file is an empty database, a whole one is fine.
        QTest::newRow("empty file") << QStringLiteral("empty") << true;
        QTest::newRow("whole database") << QStringLiteral("whole") << true;
    }

    void unusableDatabaseIsNeverWritten()
    {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        QString path = m_ws.filePath(QStringLiteral("db-%1.db").arg(++m_round));
        const QString connection = QStringLiteral("unusable-%1").arg(m_round);

        if (kind == QLatin1String("proc")) {
            path = QStringLiteral("/proc/vintrel-test-%1.db").arg(QCoreApplication::applicationPid());
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("garbage")) {
            QByteArray junk;
            for (int i = 0; i < 3000; ++i)
                junk += char((i * 37 + 11) % 251);
            QVERIFY(TestSupport::writeFile(path, junk));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(TestSupport::writeFile(path, QByteArray()));
        } else {
            // A real database of several pages.
            const QString whole = path + QStringLiteral(".whole");
            {
                SqlOperate sql(whole, connection + QStringLiteral("-make"));
                QVERIFY(sql.isUsable());
                addLaterColumns(sql);
                for (int i = 0; i < 200; ++i)
                    sql.insertTask(record(QStringLiteral("row-%1-%2").arg(i).arg(QString(40, QLatin1Char('x')))));
            }
            QByteArray bytes = TestSupport::readFile(whole);
            QVERIFY(bytes.size() > 4 * 4096);
            if (kind == QLatin1String("truncated"))
                bytes.truncate(bytes.size() / 2);
            QVERIFY(TestSupport::writeFile(path, bytes));
            if (kind == QLatin1String("no rights")) {
                if (::geteuid() == 0)
                    QSKIP("rights do not bind the superuser");
                QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
            }
        }
        const QByteArray before = contentOf(path);
        // The log stays open for the process: read what this row adds.
        const qint64 logStart = QFileInfo(m_ws.filePath(QStringLiteral("log.log"))).size();

        {
            SqlOperate sql(path, connection);
            QCOMPARE(sql.isUsable(), usable);
            QCOMPARE(sql.databasePath(), QFileInfo(path).absoluteFilePath());
            // A check that ran and failed is a verdict: nothing is tried again.
            QVERIFY(!sql.isWaiting());
            QCOMPARE(sql.openAgain(laterDatabaseColumns()), usable ? SqlOperate::Usable : SqlOperate::Unusable);
            addLaterColumns(sql);
            sql.insertTask(record(QStringLiteral("new")));
            const SqlOperate::Write written =
                sql.updateTaskStatus(QStringLiteral("new"), 0, QString(), 0.0f);
            TaskRecord read;
            const SqlOperate::Read found = sql.selectTaskById(QStringLiteral("new"), read);
            // A database that cannot be read has no answer: never "no such row".
            QCOMPARE(found, usable ? SqlOperate::Found : SqlOperate::ReadFailed);
            QCOMPARE(written, usable ? SqlOperate::Written : SqlOperate::NotWritten);
            sql.deleteAutoUnfinishedTasks();
            sql.insertFieldToTable(QStringLiteral("video_type"), QStringLiteral("INTERGER"), QStringLiteral("1"));
            QList<TaskRecord> rows;
            sql.selectTasksByStatus(rows, 0);
            if (usable) {
                QCOMPARE(sql.openError(), QString());
                QVERIFY(rows.size() >= 1);
                return;
            }
            QVERIFY(rows.isEmpty());
            // The driver's own words, in the log too.
            QVERIFY(!sql.openError().isEmpty());
            const QByteArray log = TestSupport::readFile(m_ws.filePath(QStringLiteral("log.log"))).mid(int(logStart));
            QVERIFY2(log.contains("open database fail, " + QFileInfo(path).absoluteFilePath().toUtf8() + ", " +
                                  sql.openError().toUtf8()),
                     (log + "\nerror: " + sql.openError().toUtf8()).constData());
            QVERIFY2(!log.contains("Parameter count mismatch"), log.constData());
            QVERIFY(log.contains("insertTask refused"));
        }
        // Neither overwritten nor "repaired", and no journal left beside it.
        QCOMPARE(contentOf(path), before);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
        if (kind == QLatin1String("proc"))
            QVERIFY(!QFileInfo::exists(path));
    }

    // Another connection holds the database while it is opened, or while
    // the start adds its columns: no verdict on the file. It waits (every
    // statement refused, nothing written, the old path not taken), and a
    // try once the lock has gone opens it, the columns added.
    void heldDatabaseWaitsAndOpens_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("oldColumns");
        QTest::addColumn<bool>("heldAtOpening");
        QTest::newRow("held whole through the check") << int(DatabaseHold::Everything) << false << true;
        QTest::newRow("held whole, columns still to add") << int(DatabaseHold::Everything) << true << true;
        QTest::newRow("writes held through the column step") << int(DatabaseHold::Writes) << true << false;
    }

    void heldDatabaseWaitsAndOpens()
    {
        QFETCH(int, mode);
        QFETCH(bool, oldColumns);
        QFETCH(bool, heldAtOpening);
        const QString path = m_ws.filePath(QStringLiteral("held-%1.db").arg(++m_round));
        const QString connection = QStringLiteral("held-%1").arg(m_round);
        {
            SqlOperate make(path, connection + QStringLiteral("-make"));
            make.insertFieldsToTable(laterDatabaseColumns());
            QCOMPARE(make.insertTask(record(QStringLiteral("kept"))), SqlOperate::Written);
        }
        // As an older client left it: the last columns not there yet.
        if (oldColumns)
            QVERIFY(TestSupport::dropTaskColumns(
                path, {QStringLiteral("output_format"), QStringLiteral("compress_ratio")}));
        const qint64 logStart = QFileInfo(m_ws.filePath(QStringLiteral("log.log"))).size();

        auto hold = std::make_unique<DatabaseHold>(path, DatabaseHold::Mode(mode));
        QVERIFY(hold->isHeld());
        SqlOperate sql(path, connection);
        QCOMPARE(sql.isWaiting(), heldAtOpening);
        // The start's column step.
        sql.insertFieldsToTable(laterDatabaseColumns());
        QCOMPARE(sql.state(), SqlOperate::Waiting);
        QVERIFY(!sql.openError().isEmpty());
        TaskRecord read;
        QCOMPARE(sql.selectTaskById(QStringLiteral("kept"), read), SqlOperate::ReadFailed);
        QCOMPARE(sql.insertTask(record(QStringLiteral("new"))), SqlOperate::NotWritten);
        QCOMPARE(sql.openAgain(laterDatabaseColumns()), SqlOperate::Waiting);

        QVERIFY(hold->release());
        QCOMPARE(sql.openAgain(laterDatabaseColumns()), SqlOperate::Usable);
        QVERIFY(sql.isUsable());
        QCOMPARE(sql.openError(), QString());
        QCOMPARE(sql.selectTaskById(QStringLiteral("kept"), read), SqlOperate::Found);
        QCOMPARE(read.output_format, QStringLiteral("mp4"));
        QCOMPARE(sql.insertTask(record(QStringLiteral("new"))), SqlOperate::Written);
        QCOMPARE(sql.updateTaskStatus(QStringLiteral("new"), 1, QStringLiteral("2024-01-01 00:00:00"), 0.5f),
                 SqlOperate::Written);
        QList<TaskRecord> finished;
        QCOMPARE(sql.selectTasksByStatus(finished, 1), SqlOperate::Found);
        QCOMPARE(finished.size(), 1);

        const QByteArray log = TestSupport::readFile(m_ws.filePath(QStringLiteral("log.log"))).mid(int(logStart));
        QVERIFY2(log.contains("database held by another program, waiting for it, " + path.toUtf8()), log.constData());
        QVERIFY2(!log.contains("open database fail"), log.constData());
        // Said once, however often it is asked again meanwhile.
        QCOMPARE(log.count("database held by another program"), 1);
        QVERIFY2(!log.contains("alter field fail"), log.constData());
    }

private:
    TestWorkspace m_ws;
    int m_round = 0;
};

QTEST_GUILESS_MAIN(TestSqlOperateUnusable)
#include "test_sqloperate_unusable.moc"
