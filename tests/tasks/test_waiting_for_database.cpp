// The client (road_kill_helper, a child process) while another process holds
// its task database, so that the finishing of a task cannot write its row:
// - without the record of finished files either (the disk is full for it),
//   the notice names where the result is kept and says that the task shows
//   as unfinished unless it is recorded before the program ends; the exit
//   tries the row once more, and the next start shows what is on disk;
// - the user deletes the task meanwhile: the deletion is told to wait, the
//   row leaves the page, the deletion stays on record until the row has
//   gone, and the waiting finishing is undone (the source kept, the result
//   removed), whether the database frees in this run or the client is
//   killed or ends while it is held and is started again, and also when
//   the database is held so that the row cannot even be read;
// - a failed row deleted while the database is held that way is gone at
//   the next start, after an exit or a kill;
// - a deletion whose record cannot be written (full disk, a folder at the
//   record's temporary name) does not happen, and the user is told so;
// - the database is held while the client starts: the client says it waits
//   for it, and once it is free shows the earlier task and runs it.
#include "EngineRoadTestAccess.h"

#include "DatabaseColumns.h"
#include "DatabaseHold.h"

#include "FinishJournal.h"
#include "TaskFinishing.h"
#include "TaskRemovals.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString Client = QStringLiteral("road_kill_helper");

// A line of the child, once it has written one.
QString nextLine(QProcess &process, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < timeoutMs && process.state() == QProcess::Running)
        process.waitForReadyRead(500);
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Lines of the child until one starts with the text and holds `part`.
QString awaitLine(QProcess &process, const QString &start, const QString &part = QString(),
                  int timeoutMs = 120000)
{
    // Only a child that never says it ends the wait: four times the limit.
    const int limit = TestPatience::limitMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limit) {
        const QString line = nextLine(process, limit - static_cast<int>(timer.elapsed()));
        if (line.startsWith(start) && line.contains(part))
            return line;
        if (line.isEmpty() && process.state() != QProcess::Running)
            break;
    }
    return QString();
}

// The ids listed in a JSON record of the client (finishing.txt, removing.txt).
QStringList idsIn(const QString &path)
{
    QStringList ids;
    for (const QJsonValue &value : QJsonDocument::fromJson(TestSupport::readFile(path)).array())
        ids << value.toObject().value(QLatin1String("id")).toString();
    return ids;
}

// The files beside the result named after it.
QStringList resultsOf(const QString &outPath)
{
    return QDir(QFileInfo(outPath).absolutePath())
        .entryList({QFileInfo(outPath).completeBaseName() + QStringLiteral("*")},
                   QDir::Files | QDir::Hidden | QDir::System);
}

bool isSound(const QString &path)
{
    return TaskFinishing::checkResult(path, -1) == TaskFinishing::Sound;
}

} // namespace

class TestWaitingForDatabase : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;

    QString tagFolder(const QString &what)
    {
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        return m_ws.filePath(QStringLiteral("waiting/%1-%2").arg(what, tag));
    }

    // The client with one task of the source, standing right after the
    // rename that gives the result its own name until `release` is written;
    // `full`: the files whose path holds it are on a full disk.
    void runToResultName(QProcess &client, const QString &source, const QString &kind, const QString &full,
                         const QString &mark, const QString &release, QString *id, QString *outPath)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STEP_STOP_SHIM));
        env.insert(QStringLiteral("STEPSTOP_EXE"), Client);
        env.insert(QStringLiteral("STEPSTOP_OP"), QStringLiteral("rename"));
        env.insert(QStringLiteral("STEPSTOP_MATCH"), QStringLiteral("_Vintrel.mp4"));
        env.insert(QStringLiteral("STEPSTOP_NTH"), QStringLiteral("1"));
        env.insert(QStringLiteral("STEPSTOP_WHEN"), QStringLiteral("after"));
        env.insert(QStringLiteral("STEPSTOP_MARK"), mark);
        env.insert(QStringLiteral("STEPSTOP_RELEASE"), release);
        env.insert(QStringLiteral("STEPSTOP_FULL"), full);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER),
                     {QStringLiteral("run"), m_ws.path(), source, kind, QStringLiteral("mp4"), QStringLiteral("stay")});
        QVERIFY(client.waitForStarted());
        const QStringList line = nextLine(client, TestPatience::limitMs(60000)).split(QLatin1Char('\t'));
        QCOMPARE(line.size(), 2);
        *id = line.at(0);
        *outPath = line.at(1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || client.state() != QProcess::Running, 120000);
        QCOMPARE(client.state(), QProcess::Running);
    }

    // The client started again in the workspace, its first rows read.
    void restart(QProcess &client)
    {
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {QStringLiteral("serve"), m_ws.path()});
        QVERIFY(client.waitForStarted());
        QVERIFY(!awaitLine(client, QStringLiteral("rows ")).isEmpty());
    }

    static QString shownRow(QProcess &client, const QString &id)
    {
        client.write(QStringLiteral("row %1\n").arg(id).toUtf8());
        return awaitLine(client, QStringLiteral("row "));
    }

    // The row's status the client shows once it is `expected`, or the last
    // one it showed.
    static QString awaitShownRow(QProcess &client, const QString &id, const QString &expected)
    {
        const int limit = TestPatience::limitMs(120000);
        QElapsedTimer timer;
        timer.start();
        QString shown;
        while (timer.elapsed() < limit && client.state() == QProcess::Running) {
            shown = shownRow(client, id);
            if (shown == expected)
                break;
            QTest::qWait(100);
        }
        return shown;
    }

    // The client started again in the workspace with a full disk for the
    // files whose path holds `full`.
    void restartWithFullDisk(QProcess &client, const QString &full)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STEP_STOP_SHIM));
        env.insert(QStringLiteral("STEPSTOP_EXE"), Client);
        env.insert(QStringLiteral("STEPSTOP_FULL"), full);
        client.setProcessEnvironment(env);
        restart(client);
    }

    // A failed row: a task of an earlier run that never finished, of a
    // clip in a folder of its own for the data row, under `what`. No id when
    // it could not be made.
    TaskRecord failedRow(const QString &what)
    {
        initDatabaseColumns();
        TaskRecord r;
        r.selfTaskId = SqlOperate::createUuid();
        r.intPath = tagFolder(what) + QStringLiteral("/clip.mp4");
        r.outPath = tagFolder(what) + QStringLiteral("/clip_KV654321_Vintrel.mp4");
        r.time = QStringLiteral("2024-01-01 00:00:00");
        if (!TestClips::make(r.intPath, road::busyClip(1.0))
            || SqlOperate::getInstance()->insertTask(r) != SqlOperate::Written)
            return TaskRecord();
        return r;
    }

    static bool ended(QProcess &client)
    {
        client.closeWriteChannel();
        return client.waitForFinished(TestPatience::limitMs(60000)) && client.exitStatus() == QProcess::NormalExit
               && client.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(QFileInfo::exists(QStringLiteral(STEP_STOP_SHIM)));
    }

    // Another process holds the task database while the client starts:
    // through the opening's check, or (holding writes only) through the
    // step that adds the columns. A lock is no verdict on the file: the
    // notice says the client waits for the database, nothing shows while
    // it is held, and once it is free the earlier task shows and runs when
    // retried. A damaged file is still told as one that cannot be opened.
    void heldWhileStarting_data()
    {
        QTest::addColumn<int>("hold"); // a DatabaseHold::Mode; -1: nothing held, the file damaged
        QTest::addColumn<bool>("oldColumns");
        QTest::newRow("held whole through the check") << int(DatabaseHold::Everything) << false;
        QTest::newRow("held whole, columns still to add") << int(DatabaseHold::Everything) << true;
        QTest::newRow("writes held through the column step") << int(DatabaseHold::Writes) << true;
        QTest::newRow("damaged, nothing held") << -1 << false;
    }

    void heldWhileStarting()
    {
        QFETCH(int, hold);
        QFETCH(bool, oldColumns);
        const QString folder = tagFolder(QStringLiteral("start"));
        QVERIFY(QDir().mkpath(folder));
        const QString database = folder + QStringLiteral("/mydatabase.db");
        const QString source = folder + QStringLiteral("/clip.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        // An unfinished task of an earlier run.
        TaskRecord row;
        row.selfTaskId = SqlOperate::createUuid();
        row.intPath = source;
        row.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        row.params = road::smallParams();
        row.output_format = QStringLiteral("mp4");
        row.outPath = EngineRoadTestAccess::manualOutputPath(source, row.output_format);
        const QString connection = QStringLiteral("held-start-") + QFileInfo(folder).fileName();
        {
            SqlOperate make(database, connection + QStringLiteral("-make"));
            make.insertFieldsToTable(laterDatabaseColumns());
            QCOMPARE(make.insertTask(row), SqlOperate::Written);
        }
        // As an older client left it: the last columns not there yet.
        if (oldColumns)
            QVERIFY(TestSupport::dropTaskColumns(
                database, {QStringLiteral("output_format"), QStringLiteral("compress_ratio")}));
        if (hold < 0) {
            QByteArray junk;
            for (int i = 0; i < 3000; ++i)
                junk += char((i * 37 + 11) % 251);
            QVERIFY(TestSupport::writeFile(database, junk));
        }
        const QByteArray before = TestSupport::readFile(database);
        std::unique_ptr<DatabaseHold> held;
        if (hold >= 0) {
            held = std::make_unique<DatabaseHold>(database, DatabaseHold::Mode(hold));
            QVERIFY(held->isHeld());
        }

        // Started from the case's folder, whose settings name the box.
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ROAD_BOX"), QStringLiteral("%1:%2").arg(m_box->host()).arg(m_box->port()));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {QStringLiteral("serve"), m_ws.path(), folder});
        QVERIFY(client.waitForStarted());
        const QString notice = awaitLine(client, QStringLiteral("notice "));
        QVERIFY2(notice.contains(QDir::toNativeSeparators(QFileInfo(database).canonicalFilePath())),
                 qPrintable(notice));
        if (hold < 0) {
            QVERIFY2(notice.contains(QLatin1String("could not be opened")), qPrintable(notice));
            QVERIFY2(notice.contains(QLatin1String("Nothing is written to it in this run.")), qPrintable(notice));
            QCOMPARE(shownRow(client, row.selfTaskId), QStringLiteral("row none"));
            QVERIFY(ended(client));
            QCOMPARE(TestSupport::readFile(database), before);
            return;
        }
        QVERIFY2(notice.contains(QLatin1String("is in use by another program")), qPrintable(notice));
        QVERIFY2(!notice.contains(QLatin1String("could not be opened")), qPrintable(notice));
        QCOMPARE(shownRow(client, row.selfTaskId), QStringLiteral("row none"));

        QVERIFY(held->release());
        const QString failed = QStringLiteral("row %1").arg(NetworkTaskStruct::StatusFailed);
        QCOMPARE(awaitShownRow(client, row.selfTaskId, failed), failed);
        client.write(QStringLiteral("retry %1\n").arg(row.selfTaskId).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("retried")), QStringLiteral("retried"));
        // Run to its end: the row is finished and leaves the page.
        QCOMPARE(awaitShownRow(client, row.selfTaskId, QStringLiteral("row none")), QStringLiteral("row none"));
        QVERIFY(ended(client));
        TaskRecord done;
        QCOMPARE(SqlOperate(database, connection + QStringLiteral("-read")).selectTaskById(row.selfTaskId, done),
                 SqlOperate::Found);
        QCOMPARE(done.status, 1);
        QVERIFY(isSound(done.outPath));
        QCOMPARE(done.output_format, QStringLiteral("mp4"));
    }

    // A manual task whose record of finished files cannot be written (full
    // disk) and whose row meets the held database: the notice promises only
    // what is on disk. The exit writes the row once more; when the database
    // is still held then, the next start shows the task unfinished, its
    // result where the notice said.
    void unrecordedFinishingWithDatabaseHeld_data()
    {
        QTest::addColumn<bool>("heldAtExit");
        QTest::newRow("database free again before the exit") << false;
        QTest::newRow("database held through the exit") << true;
    }

    void unrecordedFinishingWithDatabaseHeld()
    {
        QFETCH(bool, heldAtExit);
        const QString folder = tagFolder(QStringLiteral("unrecorded"));
        const QString source = folder + QStringLiteral("/clip.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        const QByteArray sum = road::md5Of(source);
        const QString mark = folder + QStringLiteral(".mark");
        const QString release = mark + QStringLiteral(".go");
        QVERIFY(m_box->clearFaults());

        QProcess client;
        QString id;
        QString outPath;
        runToResultName(client, source, QStringLiteral("manual"), QStringLiteral("finishing.txt"), mark, release, &id,
                        &outPath);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(isSound(outPath));
        QVERIFY(!idsIn(FinishJournal::filePath()).contains(id));

        auto hold = std::make_unique<DatabaseHold>(m_ws.filePath(QStringLiteral("mydatabase.db")));
        QVERIFY(hold->isHeld());
        QVERIFY(TestSupport::writeFile(release, "go"));
        const QString notice = awaitLine(client, QStringLiteral("notice "), QStringLiteral("The compressed file is kept"));
        QVERIFY2(notice.contains(QDir::toNativeSeparators(outPath)), qPrintable(notice));
        QVERIFY2(notice.contains(QLatin1String("shows as unfinished at the next start")), qPrintable(notice));
        QVERIFY2(!notice.contains(QLatin1String("It is recorded at the next start")), qPrintable(notice));
        QCOMPARE(road::record(id).status, 0);

        if (!heldAtExit)
            QVERIFY(hold->release());
        client.write("exit\n");
        QCOMPARE(awaitLine(client, QStringLiteral("exiting")), QStringLiteral("exiting"));
        QVERIFY(ended(client));
        hold.reset();

        // What the next start shows is what the exit left on disk.
        const TaskRecord row = road::record(id);
        QCOMPARE(row.status, heldAtExit ? 0 : 1);
        QCOMPARE(row.outPath, outPath);
        QVERIFY(isSound(outPath));
        QCOMPARE(road::md5Of(source), sum);
        QProcess restarted;
        restart(restarted);
        QCOMPARE(shownRow(restarted, id),
                 heldAtExit ? QStringLiteral("row %1").arg(NetworkTaskStruct::StatusFailed) : QStringLiteral("row none"));
        QCOMPARE(road::record(id).status, heldAtExit ? 0 : 1);
        QVERIFY(isSound(outPath));
        QVERIFY(ended(restarted));
    }

    // An automatic task that replaces its source waits for its row (the
    // database is held) when the user deletes it: the deletion waits too,
    // and says so. Once the database frees in this run, or at the next start
    // after a kill, the row goes, the source is the one compressed, the
    // result is removed and neither record lists the task any more.
    void deletedWhileFinishingWaits_data()
    {
        QTest::addColumn<bool>("everything"); // reads are held too
        QTest::addColumn<QString>("end");     // "free": in this run; "kill", "exit": while held
        QTest::newRow("database free again in this run") << false << "free";
        QTest::newRow("killed while held, started again") << false << "kill";
        QTest::newRow("held for reads too, free again in this run") << true << "free";
        QTest::newRow("held for reads too, killed while held") << true << "kill";
        QTest::newRow("held for reads too, exit while held") << true << "exit";
    }

    void deletedWhileFinishingWaits()
    {
        QFETCH(bool, everything);
        QFETCH(QString, end);
        const bool startsAgain = end != QLatin1String("free");
        const QString folder = tagFolder(QStringLiteral("deleted"));
        const QString source = folder + QStringLiteral("/same.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        const QByteArray sum = road::md5Of(source);
        const QString mark = folder + QStringLiteral(".mark");
        const QString release = mark + QStringLiteral(".go");
        QVERIFY(m_box->clearFaults());

        QProcess client;
        QString id;
        QString outPath;
        runToResultName(client, source, QStringLiteral("replace"), QString(), mark, release, &id, &outPath);
        if (QTest::currentTestFailed())
            return;

        auto hold = std::make_unique<DatabaseHold>(m_ws.filePath(QStringLiteral("mydatabase.db")),
                                                   everything ? DatabaseHold::Everything : DatabaseHold::Writes);
        QVERIFY(hold->isHeld());
        QVERIFY(TestSupport::writeFile(release, "go"));
        QVERIFY(!awaitLine(client, QStringLiteral("notice "), QStringLiteral("could not be recorded as finished"))
                     .isEmpty());

        client.write(QStringLiteral("delete %1\n").arg(id).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("deleted")), QStringLiteral("deleted"));
        const QString notice = awaitLine(client, QStringLiteral("notice "), QStringLiteral("task database"), 30000);
        QVERIFY2(notice.contains(QLatin1String("The deleted tasks are removed from it as soon as it can be written")),
                 qPrintable(notice));
        QCOMPARE(shownRow(client, id), QStringLiteral("row none"));
        // On record as long as the row is there (which only a hold of the
        // writes lets this test read).
        if (!everything)
            QVERIFY(!road::record(id).selfTaskId.isEmpty());
        QVERIFY(idsIn(TaskRemovals::filePath()).contains(id));
        QCOMPARE(road::md5Of(source), sum);

        if (startsAgain) {
            if (end == QLatin1String("exit")) {
                client.write("exit\n");
                QCOMPARE(awaitLine(client, QStringLiteral("exiting")), QStringLiteral("exiting"));
                QVERIFY(ended(client));
            } else {
                client.kill();
                QVERIFY(client.waitForFinished());
            }
            QCOMPARE(road::md5Of(source), sum);
            hold.reset();
            QProcess restarted;
            restart(restarted);
            QTRY_VERIFY_WITH_TIMEOUT(road::record(id).selfTaskId.isEmpty(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!idsIn(TaskRemovals::filePath()).contains(id), 60000);
            QCOMPARE(shownRow(restarted, id), QStringLiteral("row none"));
            QVERIFY(ended(restarted));
        } else {
            QVERIFY(hold->release());
            QTRY_VERIFY_WITH_TIMEOUT(road::record(id).selfTaskId.isEmpty(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!idsIn(TaskRemovals::filePath()).contains(id), 60000);
            QCOMPARE(shownRow(client, id), QStringLiteral("row none"));
            QVERIFY(ended(client));
            hold.reset();
        }
        QCOMPARE(road::md5Of(source), sum);
        QCOMPARE(resultsOf(outPath), QStringList());
        QVERIFY(!idsIn(FinishJournal::filePath()).contains(id));
    }

    // A failed row deleted while another process holds the database so
    // that the row cannot even be read: the deletion is on record, and the
    // row is gone at the next start, whether the client ended or was
    // killed while the database was held.
    void failedRowDeletedWhileHeld_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("exit while held") << false;
        QTest::newRow("killed while held") << true;
    }

    void failedRowDeletedWhileHeld()
    {
        QFETCH(bool, killed);
        const TaskRecord row = failedRow(QStringLiteral("failed"));
        QVERIFY(!row.selfTaskId.isEmpty());
        const QString source = row.intPath;

        QProcess client;
        restart(client);
        QCOMPARE(shownRow(client, row.selfTaskId), QStringLiteral("row %1").arg(NetworkTaskStruct::StatusFailed));
        auto hold = std::make_unique<DatabaseHold>(m_ws.filePath(QStringLiteral("mydatabase.db")),
                                                   DatabaseHold::Everything);
        QVERIFY(hold->isHeld());
        client.write(QStringLiteral("delete %1\n").arg(row.selfTaskId).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("deleted")), QStringLiteral("deleted"));
        QVERIFY(!awaitLine(client, QStringLiteral("notice "), QStringLiteral("task database"), 30000).isEmpty());
        QVERIFY(idsIn(TaskRemovals::filePath()).contains(row.selfTaskId));
        if (killed) {
            client.kill();
            QVERIFY(client.waitForFinished());
        } else {
            client.write("exit\n");
            QCOMPARE(awaitLine(client, QStringLiteral("exiting")), QStringLiteral("exiting"));
            QVERIFY(ended(client));
        }
        hold.reset();
        QVERIFY(!road::record(row.selfTaskId).selfTaskId.isEmpty());

        QProcess again;
        restart(again);
        QTRY_VERIFY_WITH_TIMEOUT(road::record(row.selfTaskId).selfTaskId.isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!idsIn(TaskRemovals::filePath()).contains(row.selfTaskId), 60000);
        QCOMPARE(shownRow(again, row.selfTaskId), QStringLiteral("row none"));
        QVERIFY(ended(again));
        QVERIFY(QFileInfo::exists(source));
    }

    // The record of the deletion cannot be written: the row stays where it
    // was, and the user is told that the deletion did not happen.
    void deletionNotRecorded_data()
    {
        QTest::addColumn<bool>("fullDisk"); // else a folder at the record's temporary name
        QTest::newRow("full disk") << true;
        QTest::newRow("a folder at the temporary name") << false;
    }

    void deletionNotRecorded()
    {
        QFETCH(bool, fullDisk);
        const TaskRecord row = failedRow(QStringLiteral("unrecorded-deletion"));
        QVERIFY(!row.selfTaskId.isEmpty());
        const QString fresh = TaskRemovals::filePath() + QStringLiteral(".new");
        if (!fullDisk)
            QVERIFY(QDir().mkpath(fresh));

        QProcess client;
        if (fullDisk)
            restartWithFullDisk(client, QStringLiteral("removing.txt"));
        else
            restart(client);
        client.write(QStringLiteral("delete %1\n").arg(row.selfTaskId).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("deleted")), QStringLiteral("deleted"));
        const QString notice = awaitLine(client, QStringLiteral("notice "), QString(), 30000);
        QVERIFY2(notice.contains(QLatin1String("so the tasks were not deleted")), qPrintable(notice));
        QCOMPARE(shownRow(client, row.selfTaskId), QStringLiteral("row %1").arg(NetworkTaskStruct::StatusFailed));
        QCOMPARE(road::record(row.selfTaskId).selfTaskId, row.selfTaskId);
        QVERIFY(!idsIn(TaskRemovals::filePath()).contains(row.selfTaskId));
        QVERIFY(ended(client));
        QCOMPARE(road::record(row.selfTaskId).selfTaskId, row.selfTaskId);
        if (!fullDisk)
            QVERIFY(QDir(fresh).removeRecursively());
        SqlOperate::getInstance()->deleteTask(row.selfTaskId);
    }
};

QTEST_MAIN(TestWaitingForDatabase)
#include "test_waiting_for_database.moc"
