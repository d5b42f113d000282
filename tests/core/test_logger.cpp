/*
 * Checks the log file that Logger writes: the header of each line, the level filter, when the file
 * is opened or changed, and writing from several threads. Logger's settings and its open file are
 * shared by the whole process, so each test sets a path in its own workspace and then reads the
 * file back with linesOf. The one exception looks at the state before any setConfig and therefore
 * has to run first.
 */
#include "Logger.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// The groups are 1 the level, 2 the time, 3 the process id, 4 the thread id and 5 the message. The
// tests refer to them by number, so a new group must not shift them.
const QRegularExpression kLine(QStringLiteral(
    "^\\[ZNVintrel\\]\\[(ALL|DEBUG|INFO|WARN|ERROR)\\]\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\]\\[(\\d+)\\]\\[(\\d+)\\](.*)$"));

QList<QByteArray> linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The text "a\nb\n" splits into a, b and an empty piece, which is dropped. An empty file gives
    // no lines, just as a missing one does.
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

LogConfig configFor(const QString &path, int level, bool toFile = true)
{
    LogConfig c;
    c.level = level;
    c.path = path.toLocal8Bit().toStdString();
    c.toFile = toFile;
    return c;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay the first slot: QtTest runs them in the order of declaration, and any earlier
    // setConfig would end the default state for good.
    void defaultsBeforeConfiguration();
    void headerAndLevelFilter_data();
    void headerAndLevelFilter();
    void longAndMultiLineMessages();
    void fileOutputOffKeepsFileOpen();
    void pathChangeReopens();
    void missingFolderRetriesLater();
    void concurrentLinesStayWhole();
};

void TestLogger::defaultsBeforeConfiguration()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    // Below the default level. The message is dropped before a file is opened, so not even an
    // empty log.log appears.
    Logger::write(Logger::Debug, "[Test] debug before config %d", 1);
    QVERIFY(!QFile::exists(ws.filePath("log.log")));
    // With nothing configured, the log goes to log.log in the app folder.
    Logger::write(Logger::Error, "[Test] error before config %d", 2);
    const QList<QByteArray> lines = linesOf(ws.filePath("log.log"));
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(lines.first()));
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(1), QStringLiteral("ERROR"));
    QCOMPARE(m.captured(5), QStringLiteral("[Test] error before config 2"));
    // Leave the default file behind: later cases set their own paths.
    Logger::setConfig(configFor(ws.filePath("other.log"), 4));
}

void TestLogger::headerAndLevelFilter_data()
{
    QTest::addColumn<int>("configured");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name"); // empty: nothing written

    QTest::newRow("all passes level 0") << 0 << 0 << "ALL";
    QTest::newRow("all passes debug") << 0 << 1 << "DEBUG";
    QTest::newRow("all passes info") << 0 << 2 << "INFO";
    QTest::newRow("all passes warn") << 0 << 3 << "WARN";
    QTest::newRow("all passes error") << 0 << 4 << "ERROR";
    // Levels outside 0 to 4 have no name and are dropped even when the filter lets everything
    // through.
    QTest::newRow("level 5 never") << 0 << 5 << "";
    QTest::newRow("level -1 never") << 0 << -1 << "";
    QTest::newRow("warn filters info") << 3 << 2 << "";
    QTest::newRow("warn keeps warn") << 3 << 3 << "WARN";
    QTest::newRow("error filters warn") << 4 << 3 << "";
    // A threshold of 5 is above Error, the highest level, so it turns logging off.
    QTest::newRow("level above range writes nothing") << 5 << 4 << "";
}

void TestLogger::headerAndLevelFilter()
{
    QFETCH(int, configured);
    QFETCH(int, level);
    QFETCH(QString, name);

    TestWorkspace ws;
    const QString path = ws.filePath("filter.log");
    Logger::setConfig(configFor(path, configured));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The percent sign in the argument must come out as it is: the finished text may not be used
    // as a format again.
    Logger::write(level, "[Test] value %d text %s", 42, "x%sy");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QList<QByteArray> lines = linesOf(path);
    if (name.isEmpty()) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(lines.first()));
    QVERIFY2(m.hasMatch(), lines.first().constData());
    QCOMPARE(m.captured(1), name);
    const QDateTime stamp = QDateTime::fromString(m.captured(2), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The stamp has whole seconds and can read up to 999 ms before the write, so the lower bound
    // is rounded down as well. A write at 12:00:04.700 is stamped 12:00:04 and compared with
    // 12:00:03.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
    QCOMPARE(m.captured(3).toLongLong(), QCoreApplication::applicationPid());
    QVERIFY(m.captured(4).toLongLong() > 0);
    QCOMPARE(m.captured(5), QStringLiteral("[Test] value 42 text x%sy"));
}

void TestLogger::longAndMultiLineMessages()
{
    TestWorkspace ws;
    const QString path = ws.filePath("long.log");
    Logger::setConfig(configFor(path, 0));
    const QByteArray longText(50000, 'a');
    Logger::write(Logger::Info, "%s", longText.constData());
    Logger::write(Logger::Info, "first\nsecond");

    const QList<QByteArray> lines = linesOf(path);
    // One line for the long message and two for the other. The cut message still gets its line
    // end, or the next header would be stuck to it.
    QCOMPARE(lines.size(), 3);
    const QRegularExpressionMatch m = kLine.match(QString::fromLatin1(lines.at(0)));
    QVERIFY(m.hasMatch());
    // The limit applies to the message alone; the header is not counted.
    QCOMPARE(m.captured(5).size(), 40959);
    QVERIFY(lines.at(1).endsWith("]first"));
    // The header is written once per message, so a continuation line carries none. Code that reads
    // the log has to expect that.
    QCOMPARE(lines.at(2), QByteArray("second"));
}

void TestLogger::fileOutputOffKeepsFileOpen()
{
    TestWorkspace ws;
    const QString path = ws.filePath("keep.log");
    Logger::setConfig(configFor(path, 0));
    Logger::write(Logger::Error, "one");
    // With file output off, the new path is remembered but the file already open is not closed.
    Logger::setConfig(configFor(ws.filePath("ignored.log"), 0, false));
    Logger::write(Logger::Error, "two");
    QCOMPARE(linesOf(path).size(), 1);
    // Back on with the same path as the "off" settings: the open file is kept.
    Logger::setConfig(configFor(ws.filePath("ignored.log"), 0, true));
    Logger::write(Logger::Error, "three");
    // A change of path is judged against the previous settings, not against the file that is open.
    // The last two settings name the same path, so "three" still goes to keep.log.
    QVERIFY(!QFile::exists(ws.filePath("ignored.log")));
    const QList<QByteArray> lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(1).endsWith("]three"));
}

void TestLogger::pathChangeReopens()
{
    TestWorkspace ws;
    const QString first = ws.filePath("first.log");
    const QString second = ws.filePath("second.log");
    Logger::setConfig(configFor(first, 0));
    Logger::write(Logger::Error, "a");
    Logger::setConfig(configFor(first, 2)); // same path: file stays open
    Logger::write(Logger::Error, "b");
    Logger::setConfig(configFor(second, 0));
    // Setting a path does not create the file; the first message written does.
    QVERIFY(!QFile::exists(second));
    Logger::write(Logger::Error, "c");
    QCOMPARE(linesOf(first).size(), 2);
    QCOMPARE(linesOf(second).size(), 1);
    QVERIFY(linesOf(second).first().endsWith("]c"));
}

void TestLogger::missingFolderRetriesLater()
{
    TestWorkspace ws;
    const QString path = ws.filePath("later/x.log");
    Logger::setConfig(configFor(path, 0));
    // The folder is not created and the message is not held back for later: it is lost.
    Logger::write(Logger::Error, "lost");
    QVERIFY(!QFile::exists(path));
    QVERIFY(QDir(ws.path()).mkdir("later"));
    // A failed opening is not final. The next write tries again, so logging starts once the folder
    // is there.
    Logger::write(Logger::Error, "kept");
    const QList<QByteArray> lines = linesOf(path);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith("]kept"));
}

void TestLogger::concurrentLinesStayWhole()
{
    TestWorkspace ws;
    const QString path = ws.filePath("threads.log");
    Logger::setConfig(configFor(path, 1));
    const int threads = 8;
    const int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        // perThread is a constant and needs no capture.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                Logger::write(Logger::Debug, "[Worker] thread %d line %d %s", t, i, "payload-payload-payload");
        });
    }
    // All threads have to be finished before the file is read, or lines could still be missing.
    for (std::thread &w : workers)
        w.join();

    const QList<QByteArray> lines = linesOf(path);
    // 8 threads with 300 lines each make 2400. A torn or merged line would change this count or
    // fail the patterns below.
    QCOMPARE(lines.size(), threads * perThread);
    QSet<QString> seen;
    QSet<QString> threadIds;
    const QRegularExpression body(QStringLiteral("^\\[Worker\\] thread (\\d+) line (\\d+) payload-payload-payload$"));
    for (const QByteArray &line : lines) {
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
        const QRegularExpressionMatch b = body.match(m.captured(5));
        QVERIFY2(b.hasMatch(), line.constData());
        seen.insert(b.captured(1) + QLatin1Char(':') + b.captured(2));
        threadIds.insert(m.captured(4));
    }
    // Each thread and line pair, such as 3:17, must appear once. Together with the line count this
    // rules out both lost and repeated messages.
    QCOMPARE(seen.size(), threads * perThread);
    QCOMPARE(threadIds.size(), threads);
}

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
