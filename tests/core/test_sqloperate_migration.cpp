/*
 * Builds an old fourteen-column task table with plain SQL, lets the SqlOperate singleton and
 * initDatabaseColumns() bring it up to date, and checks the outcome through a separate reader and
 * the log. Qt Test runs the slots in declaration order and they share one database file: the
 * column count goes from 14 to 21 in the first test and to 22 in the last, and the middle one
 * reads a row the first has migrated. Reordering the slots breaks those counts.
 */
#include "DatabaseColumns.h"
#include "Logger.h"
#include "SqlTableReader.h"
#include "SqlOperate.h"
#include "TestSupport.h"

#include <QFile>
#include <QtTest>

#include <memory>

// A database left by an older client: the first twelve columns and two of
// the later ones, with a row written before the others existed.
class TestSqlOperateMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void oldTableIsMigrated();
    void oldRowReadsDefaults();
    void schemaWordsAreChecked();

private:
    QString logText() const;

    std::unique_ptr<TestWorkspace> m_ws;
    // Declared after the workspace and so destroyed before it, as in cleanupTestCase(): the file
    // it reads lies in the workspace folder.
    std::unique_ptr<SqlTableReader> m_db;
};

void TestSqlOperateMigration::initTestCase()
{
    m_ws.reset(new TestWorkspace);
    QVERIFY(m_ws->isValid());
    m_db.reset(new SqlTableReader(m_ws->filePath("mydatabase.db")));
    QVERIFY(m_db->isOpen());
    QVERIFY(m_db->exec("CREATE TABLE CurTaskTable (selfTaskId TEXT PRIMARY KEY, intPath TEXT, time INTERGER, "
                       "outPath TEXT, iFrameInterval INTERGER, outFrameRate INTERGER, bitRateControlType TEXT, "
                       "qpMin INTERGER, qpMax INTERGER, outBitRate INTERGER, fileName TEXT, status INTERGER, "
                       "video_type INTERGER DEFAULT '1', audio_type INTERGER DEFAULT '3')"));
    // Values go in by position, so there must be fourteen, in the table's column order. The last
    // two, 5 and 6, differ from the defaults 1 and 3 so that oldRowReadsDefaults() can tell kept
    // values from filled-in ones.
    QVERIFY(m_db->exec("INSERT INTO CurTaskTable VALUES ('old', '/in/a.mp4', '2023-01-02 03:04:05', "
                       "'/out/a.mp4', 25, 1000, 'CBR', 10, 30, 1024, '', 1, 5, 6)"));

    LogConfig config;
    config.level = Logger::Debug;
    config.path = m_ws->filePath("migration.log").toLocal8Bit().toStdString();
    // Set before the first SqlOperate call, so that the messages of the migration land in the file
    // logText() reads.
    Logger::setConfig(config);
}

void TestSqlOperateMigration::cleanupTestCase()
{
    m_db.reset();
    m_ws.reset();
}

QString TestSqlOperateMigration::logText() const
{
    QFile f(m_ws->filePath("migration.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TestSqlOperateMigration::oldTableIsMigrated()
{
    SqlOperate::getInstance(); // the creation leaves the existing table as it is
    QCOMPARE(m_db->columns().size(), 14);
    initDatabaseColumns();
    const QStringList columns = m_db->columns();
    QCOMPARE(columns.size(), 21);
    // Skips the twelve original columns and compares the other 21 - 12 = 9 by name, type and
    // default, in table order.
    QCOMPARE(columns.mid(12), QStringList({"video_type INTERGER '1'", "audio_type INTERGER '3'",
                                           "disableBFrame INTERGER '0'", "compressMode INTERGER '0'",
                                           "isAuto INTERGER '0'", "end_time INTERGER '0'", "compress_ratio REAL '0'",
                                           "auto_replace INTERGER '0'", "output_format TEXT 'mp4'"}));

    const QString log = logText();
    QVERIFY(log.contains("[RNSqlOperate] insertFieldToTable check success, exist video_type\n"));
    QVERIFY(log.contains("[RNSqlOperate] insertFieldToTable check success, exist audio_type\n"));
    QVERIFY(log.contains("[RNSqlOperate] insertFieldToTable alter field success, disableBFrame\n"));
    QVERIFY(log.contains("[RNSqlOperate] insertFieldToTable alter field success, output_format\n"));
    // Holds only while schemaWordsAreChecked() has not run, since that test logs two refusals to
    // the same file.
    QVERIFY(!log.contains("fail"));
}

void TestSqlOperateMigration::oldRowReadsDefaults()
{
    TaskRecord out;
    SqlOperate::getInstance()->selectTaskById("old", out);
    QCOMPARE(out.intPath, QStringLiteral("/in/a.mp4"));
    QCOMPARE(out.params.video_type, 5);
    QCOMPARE(out.params.audio_type, 6);
    QCOMPARE(out.params.disableBFrame, 0);
    QCOMPARE(out.compressMode, 0);
    QCOMPARE(out.isAuto, false);
    QCOMPARE(out.end_time, QStringLiteral("0"));
    QCOMPARE(out.compress_ratio, 0.0f);
    QCOMPARE(out.auto_replace, false);
    QCOMPARE(out.output_format, QStringLiteral("mp4"));

    QList<TaskRecord> finished;
    SqlOperate::getInstance()->selectTasksByStatus(finished, 1);
    QCOMPARE(finished.size(), 1);
}

void TestSqlOperateMigration::schemaWordsAreChecked()
{
    SqlOperate *sql = SqlOperate::getInstance();
    sql->insertFieldToTable("x TEXT; DROP TABLE CurTaskTable; --", "TEXT", "a");
    // The type may not carry a clause of its own. Because this is refused, the name note is still
    // free for the last call, which takes the count from 21 to 22.
    sql->insertFieldToTable("note", "TEXT DEFAULT 'x'", "a");
    QCOMPARE(m_db->columns().size(), 21);
    QVERIFY(logText().contains("[RNSqlOperate] insertFieldToTable alter field fail, x TEXT; DROP TABLE CurTaskTable; --\n"));
    QVERIFY(logText().contains("[RNSqlOperate] insertFieldToTable alter field fail, note\n"));

    // A default with a quote stays one text literal.
    sql->insertFieldToTable("note", "TEXT", "it's");
    QCOMPARE(m_db->columns().size(), 22);
    QCOMPARE(m_db->scalar("SELECT note FROM CurTaskTable WHERE selfTaskId = 'old'").toString(), QStringLiteral("it's"));
}

QTEST_GUILESS_MAIN(TestSqlOperateMigration)
#include "test_sqloperate_migration.moc"
