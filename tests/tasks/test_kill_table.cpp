// kill -9 of the client at each step of a task's road, then a new start:
// the source is intact or replaced by a checked result with the row saying
// so; nothing partial stands under a final name; a result put in place is
// finished, never made twice; the leftovers of the killed run (staging
// files, segment folders, conversion temporaries, its ffmpeg runs, its
// tasks on the box) are gone after the next start; every file of a watched
// folder ends compressed exactly once. The client is a child process
// (road_kill_helper); a shim loaded into it (step_stop_shim) holds one
// thread at the named open, rename or unlink and says so in a mark file
// before the kill. The shim also gives the client a full disk for named
// files, so that the finishing meets a write that fails.
//
// The record of results being put in place (finishing.txt) is acted on only
// against its own database, only for the names its row leads to, and in one
// rewrite however long it is; a source saved again after its task took it is
// never replaced.
#include "EngineRoadTestAccess.h"

#include "DatabaseHold.h"

#include "FinishJournal.h"
#include "RunFolder.h"
#include "TaskFinishing.h"
#include "TaskRemovals.h"
#include "ZNUtil.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// One row: what the killed client does, where it is stopped, and what the
// next start must show.
struct KillRow
{
    QString mode = QStringLiteral("manual"); // manual | replace | import | auto
    QString clip = QStringLiteral("clip.mp4"); // file name of the source (its suffix picks the clip)
    QString format = QStringLiteral("mp4");  // container of the result
    // The stop: the shim's program, call, path text, which call, before or
    // after it; no program: the box stalls the compression.
    QString exe;
    QString op;
    QString match;
    int nth = 1;
    QString when = QStringLiteral("before");
    // What the next start shows: "failed" (source intact, no result),
    // "out" (finished at the output name), "source" (finished in the
    // source's own place), "target" (finished under the source's name with
    // the result's suffix, the source gone), "imported" (no partial copy).
    QString outcome = QStringLiteral("failed");
    bool journalLost = false; // the run left no record of its finishing: the row is retried
    bool loseBox = false;     // no kill: the box is lost while the result is finished locally
    bool resave = false;      // the source is saved again before the next start
    bool rewrite = false;     // ... or written in place, its size and modification time set back
    int audioTracks = -1;     // the audio tracks of the source the box keeps (-1: all)
    // No kill: the disk is full for the files whose path holds `full`
    // (opened after one holding `fullAfter`); the client tells so and its
    // task ends.
    QString full;
    QString fullAfter;
};

} // namespace

Q_DECLARE_METATYPE(KillRow)

namespace {

KillRow stopAt(KillRow row, const QString &exe, const QString &op, const QString &match,
               const QString &when = QStringLiteral("before"), int nth = 1)
{
    row.exe = exe;
    row.op = op;
    row.match = match;
    row.when = when;
    row.nth = nth;
    return row;
}

KillRow kind(const QString &mode, const QString &clip, const QString &outcome,
             const QString &format = QStringLiteral("mp4"))
{
    KillRow row;
    row.mode = mode;
    row.clip = clip;
    row.outcome = outcome;
    row.format = format;
    return row;
}

const QString Client = QStringLiteral("road_kill_helper");
const QString Ffmpeg = QStringLiteral("ffmpeg");

KillRow fullDisk(KillRow row, const QString &full, const QString &after = QString())
{
    row.exe = Client;
    row.full = full;
    row.fullAfter = after;
    return row;
}

KillRow resaved(KillRow row)
{
    row.resave = true;
    row.outcome = QStringLiteral("out");
    return row;
}

KillRow rewritten(KillRow row)
{
    row.rewrite = true;
    row.outcome = QStringLiteral("out");
    return row;
}

// The running processes whose parent is pid and whose name is one of names.
QList<qint64> childrenOf(qint64 pid, const QStringList &names)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(child));
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QString name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid && names.contains(name))
            found << child;
    }
    return found;
}

bool alive(qint64 pid)
{
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// A line of the child, once it has written one.
QString nextLine(QProcess &process, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < timeoutMs && process.state() == QProcess::Running)
        process.waitForReadyRead(500);
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Lines of the child until one starts with the text.
QString awaitLine(QProcess &process, const QString &start, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QString line = nextLine(process, timeoutMs - static_cast<int>(timer.elapsed()));
        if (line.startsWith(start))
            return line;
        if (line.isEmpty() && process.state() != QProcess::Running)
            break;
    }
    return QString();
}

// Asks the child for its task count until it says "tasks 0": a task whose
// row says it finished leaves the list once the window has heard so. The
// last answer.
QString awaitNoTasks(QProcess &process)
{
    QString said;
    for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < TestPatience::limitMs(60000);) {
        if (!waited.isValid())
            waited.start();
        process.write("tasks\n");
        said = awaitLine(process, QStringLiteral("tasks "));
        if (said == QLatin1String("tasks 0") || said.isEmpty())
            break;
        QTest::qWait(100);
    }
    return said;
}

// Every line of the child until one starts with the text (that one last).
QStringList linesUntil(QProcess &process, const QString &start, int timeoutMs = 60000)
{
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QString line = nextLine(process, timeoutMs - static_cast<int>(timer.elapsed()));
        if (!line.isEmpty())
            lines << line;
        if (line.startsWith(start))
            break;
        if (line.isEmpty() && process.state() != QProcess::Running)
            break;
    }
    return lines;
}

// The lines that are notices.
QStringList noticesIn(const QStringList &lines)
{
    QStringList notices;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("notice ")))
            notices << line;
    }
    return notices;
}

// The next start of the client, reading commands: started with the words
// after "serve", and its first "rows" line read.
bool serve(QProcess &client, const QStringList &args)
{
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(ROAD_KILL_HELPER), QStringList{QStringLiteral("serve")} + args);
    return client.waitForStarted() && !awaitLine(client, QStringLiteral("rows ")).isEmpty();
}

// The client's input closed: it ends normally.
bool ended(QProcess &client)
{
    client.closeWriteChannel();
    return client.waitForFinished(30000) && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

QList<TaskRecord> rowsOf(const QString &folder)
{
    QList<TaskRecord> all;
    SqlOperate::getInstance()->selectTasksByStatus(all, 0);
    SqlOperate::getInstance()->selectTasksByStatus(all, 1);
    QList<TaskRecord> found;
    for (const TaskRecord &r : qAsConst(all)) {
        if (r.intPath.startsWith(folder + QLatin1Char('/')))
            found << r;
    }
    return found;
}

bool isSound(const QString &path)
{
    return TaskFinishing::checkResult(path, -1) == TaskFinishing::Sound;
}

// The staging files, segment folders and conversion temporaries a task may
// leave (named here: the helpers that name the segment folders make them).
QStringList leftoverNames(const TaskRecord &row)
{
    const QFileInfo out(row.outPath);
    const QString stem = out.absolutePath() + QLatin1Char('/') + out.completeBaseName();
    const QFileInfo converted(ZNUtil::getConvertMp4Path(row.intPath));
    QStringList names{TaskFinishing::stagingPath(row.outPath),
                      stem + QStringLiteral("_kvtmp_kvtmp.") + out.suffix(),
                      QFileInfo(row.intPath).path() + QStringLiteral("/SliceFileIn/SliceIn_") + row.selfTaskId,
                      out.path() + QStringLiteral("/SliceFileOut/SliceOut_") + row.selfTaskId,
                      converted.absolutePath() + QStringLiteral("/tmp/") + converted.fileName()};
    if (!names.contains(TaskFinishing::remuxStagingPath(row.outPath)))
        names << TaskFinishing::remuxStagingPath(row.outPath);
    // The folders its conversion, remux or join wrote in.
    for (const QString &folder : {out.absolutePath(), converted.absolutePath()}) {
        for (const QFileInfo &run :
             QDir(folder).entryInfoList({RunFolder::namePattern(row.selfTaskId)},
                                        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            names << run.absoluteFilePath();
    }
    return names;
}

// What is left of a killed task: its leftovers on disk and its ffmpeg runs.
QStringList leftOf(const TaskRecord &row, const QList<qint64> &runs)
{
    QStringList found;
    if (!row.selfTaskId.isEmpty()) {
        for (const QString &name : leftoverNames(row)) {
            if (QFileInfo::exists(name))
                found << name;
        }
    }
    for (qint64 pid : runs) {
        if (alive(pid))
            found << QStringLiteral("ffmpeg %1").arg(pid);
    }
    return found;
}

// Every file under the folder with its checksum.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, road::md5Of(path));
    }
    return files;
}

// A record of results being put in place, as a run killed while finishing
// leaves it.
bool writeJournal(const QList<QJsonObject> &entries)
{
    QJsonArray array;
    for (const QJsonObject &entry : entries)
        array.append(entry);
    return TestSupport::writeFile(FinishJournal::filePath(), QJsonDocument(array).toJson());
}

QJsonObject journalEntry(const QString &id, const QString &staged, const QString &result, qint64 size,
                         const QString &database = SqlOperate::getInstance()->databasePath())
{
    return QJsonObject{{"id", id},         {"database", database},         {"staged", staged},
                       {"result", result}, {"size", QString::number(size)}, {"ratio", 2.0}};
}

QStringList journalIds()
{
    QStringList ids;
    const QJsonArray array = QJsonDocument::fromJson(TestSupport::readFile(FinishJournal::filePath())).array();
    for (const QJsonValue &value : array)
        ids << value.toObject().value(QLatin1String("id")).toString();
    return ids;
}

} // namespace

class TestKillTable : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    QList<qint64> m_runs; // ffmpeg runs of the killed clients: none may be left when the test ends

    QProcessEnvironment shimEnvironment(const KillRow &row, const QString &mark, const QString &release)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STEP_STOP_SHIM));
        env.insert(QStringLiteral("STEPSTOP_EXE"), row.exe);
        env.insert(QStringLiteral("STEPSTOP_OP"), row.op);
        env.insert(QStringLiteral("STEPSTOP_MATCH"), row.match);
        env.insert(QStringLiteral("STEPSTOP_NTH"), QString::number(row.nth));
        env.insert(QStringLiteral("STEPSTOP_WHEN"), row.when);
        env.insert(QStringLiteral("STEPSTOP_MARK"), mark);
        env.insert(QStringLiteral("STEPSTOP_FULL"), row.full);
        env.insert(QStringLiteral("STEPSTOP_FULL_AFTER"), row.fullAfter);
        if (!release.isEmpty())
            env.insert(QStringLiteral("STEPSTOP_RELEASE"), release);
        return env;
    }

    QSet<QString> boxTaskIds() const
    {
        QSet<QString> ids;
        for (const QJsonValue &v : m_box->state().value("tasks").toArray())
            ids.insert(v.toObject().value("taskId").toString());
        return ids;
    }

    bool makeSource(const QString &path)
    {
        // Two languages and a subtitle, which the box drops.
        if (QFileInfo(path).completeBaseName() == QLatin1String("film"))
            return road::makeFilm(path, 10.0);
        ClipOptions clip = road::busyClip();
        const QString suffix = QFileInfo(path).suffix();
        if (suffix == QLatin1String("avi"))
            clip.videoCodec = QStringLiteral("mpeg4"); // the box cannot take it: converted first
        if (QFileInfo(path).completeBaseName() == QLatin1String("long")) {
            // Long enough to be split into segments for the box.
            clip.seconds = 32;
            clip.width = 160;
            clip.height = 120;
            clip.frameRate = QStringLiteral("5");
            clip.extraArgs.clear();
        }
        return TestClips::make(path, clip);
    }

    // The restarted client deletes the killed run's tasks on the box once it
    // has reached the box, and ends normally when its input closes.
    void endRestart(QProcess &restarted, const QSet<QString> &boxTasks)
    {
        if (!boxTasks.isEmpty()) {
            restarted.write("connected\n");
            QCOMPARE(awaitLine(restarted, QStringLiteral("connected")), QStringLiteral("connected"));
            QTRY_VERIFY_WITH_TIMEOUT(!boxTaskIds().intersects(boxTasks), 30000);
        }
        QVERIFY(ended(restarted));
    }

    // The client "run" with the arguments and the shim's environment, until
    // it stands at its step (the mark is there): *id and *outPath of its
    // task.
    void runToStep(QProcess &client, const QProcessEnvironment &env, const QStringList &args, const QString &mark,
                   QString *id, QString *outPath)
    {
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), QStringList{QStringLiteral("run")} + args);
        QVERIFY(client.waitForStarted());
        const QStringList line = nextLine(client).split(QLatin1Char('\t'));
        QCOMPARE(line.size(), 2);
        *id = line.at(0);
        *outPath = line.at(1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || client.state() != QProcess::Running, 120000);
        QCOMPARE(client.state(), QProcess::Running);
    }

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(QFileInfo::exists(QStringLiteral(STEP_STOP_SHIM)));
    }

    void cleanupTestCase()
    {
        for (qint64 pid : qAsConst(m_runs)) {
            if (alive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    void killAtEachStep_data()
    {
        QTest::addColumn<KillRow>("row");
        const KillRow manual = kind(QStringLiteral("manual"), QStringLiteral("clip.mp4"), QStringLiteral("failed"));
        QTest::newRow("import copy") << stopAt(kind(QStringLiteral("import"), QStringLiteral("import.mp4"),
                                                    QStringLiteral("imported")),
                                               Client, "open", ".vintrel-copy-", "after");
        QTest::newRow("mp4 conversion")
            << stopAt(kind(QStringLiteral("manual"), QStringLiteral("convert.avi"), QStringLiteral("failed")), Ffmpeg,
                      "open", "/out.mp4", "after");
        QTest::newRow("split") << stopAt(kind(QStringLiteral("manual"), QStringLiteral("long.mp4"),
                                              QStringLiteral("failed")),
                                         Ffmpeg, "open", "/SliceIn_", "after");
        // The first open of the source in the client is the upload's checksum.
        KillRow upload = stopAt(manual, Client, "open", "/upload.mp4");
        upload.clip = QStringLiteral("upload.mp4");
        QTest::newRow("upload") << upload;
        // No stop in the client: the box stalls the compression.
        QTest::newRow("compression on the box") << manual;
        QTest::newRow("download") << stopAt(manual, Client, "open", "_kvtmp.mp4", "after");
        QTest::newRow("remux") << stopAt(kind(QStringLiteral("manual"), QStringLiteral("clip.mp4"),
                                              QStringLiteral("failed"), QStringLiteral("mkv")),
                                         Ffmpeg, "open", "/out.mkv", "after");
        const KillRow finished = kind(QStringLiteral("manual"), QStringLiteral("clip.mp4"), QStringLiteral("out"));
        QTest::newRow("finishing rename") << stopAt(finished, Client, "rename", "_Vintrel.mp4");
        QTest::newRow("after the finishing rename") << stopAt(finished, Client, "rename", "_Vintrel.mp4", "after");
        KillRow retried = stopAt(finished, Client, "rename", "_Vintrel.mp4", "after");
        retried.journalLost = true;
        QTest::newRow("retry after the finishing rename") << retried;

        const KillRow same = kind(QStringLiteral("replace"), QStringLiteral("same.mp4"), QStringLiteral("source"));
        QTest::newRow("same suffix: before the replacing rename") << stopAt(same, Client, "rename", "/same.mp4");
        QTest::newRow("same suffix: after the replacing rename")
            << stopAt(same, Client, "rename", "/same.mp4", "after");
        const KillRow other = kind(QStringLiteral("replace"), QStringLiteral("other.mov"), QStringLiteral("target"));
        QTest::newRow("other suffix: before the replacing rename") << stopAt(other, Client, "rename", "/other.mp4");
        QTest::newRow("other suffix: before the source's removal")
            << stopAt(other, Client, "unlink", "/other.mov");
        QTest::newRow("other suffix: after the source's removal")
            << stopAt(other, Client, "unlink", "/other.mov", "after");

        QTest::newRow("file organization: compression on the box")
            << kind(QStringLiteral("auto"), QStringLiteral("a.mp4"), QStringLiteral("source"));
        QTest::newRow("file organization: before the source's removal")
            << stopAt(kind(QStringLiteral("auto"), QStringLiteral("c.mov"), QStringLiteral("target")), Client,
                      "unlink", "/c.mov");

        KillRow boxLost = stopAt(kind(QStringLiteral("manual"), QStringLiteral("clip.mp4"), QStringLiteral("out"),
                                      QStringLiteral("mkv")),
                                 Ffmpeg, "open", "/out.mkv", "after");
        boxLost.loseBox = true;
        QTest::newRow("box lost between download and claim") << boxLost;

        // A source saved again while the client was closed stays, and the
        // result keeps (or goes back to) its own name.
        QTest::newRow("source saved again: before the replacing rename")
            << resaved(stopAt(same, Client, "rename", "/same.mp4"));
        QTest::newRow("source saved again: after the result took its name")
            << resaved(stopAt(other, Client, "unlink", "/other.mov"));
        // Written in place (the same file) with its size and time set back:
        // only its change time tells.
        QTest::newRow("source written in place: before the replacing rename")
            << rewritten(stopAt(same, Client, "rename", "/same.mp4"));

        // A full disk: nothing is put in place without its record on the
        // disk, the source is never touched before the row says finished,
        // and what the row could not say is finished at the next start.
        // Without its record the checked result is kept under its own name
        // and the task finishes; only the replacement of the source, which
        // needs the record, is left out.
        QTest::newRow("full disk at the journal") << fullDisk(kind(QStringLiteral("replace"), QStringLiteral("other.mov"),
                                                                   QStringLiteral("out")),
                                                              "finishing.txt");
        QTest::newRow("full disk at the journal: manual task") << fullDisk(finished, "finishing.txt");
        QTest::newRow("full disk at the status write")
            << fullDisk(kind(QStringLiteral("replace"), QStringLiteral("other.mov"), QStringLiteral("target")),
                        "mydatabase.db-journal", "finishing.txt");
        QTest::newRow("full disk at the download") << fullDisk(manual, "_kvtmp.mp4");

        // The subtitle of a film put back into an MP4 result: the remux
        // writes in a run folder of the task, and its file takes the
        // staged name in one step (the second rename onto that name: the
        // first puts ffmpeg's file there).
        const KillRow film = kind(QStringLiteral("manual"), QStringLiteral("film.mkv"), QStringLiteral("failed"));
        QTest::newRow("subtitle remux") << stopAt(film, Ffmpeg, "open", "/out.mp4", "after");
        QTest::newRow("subtitle remux: before it takes the staged name")
            << stopAt(film, Client, "rename", "/subtitled.mp4", "before", 2);
        QTest::newRow("subtitle remux: after it took the staged name")
            << stopAt(film, Client, "rename", "/subtitled.mp4", "after", 2);
        // A result that lacks an audio track of its source: its intent
        // replaces nothing, also when the next start completes it.
        KillRow lacking = stopAt(kind(QStringLiteral("replace"), QStringLiteral("film.mkv"), QStringLiteral("out")),
                                 Client, "rename", "_Vintrel.mp4");
        lacking.audioTracks = 1;
        QTest::newRow("result lacking an audio track: finishing rename") << lacking;

        // The end of a split task: its row is finished, its segment folders
        // are being removed.
        QTest::newRow("split task killed after its end")
            << stopAt(kind(QStringLiteral("manual"), QStringLiteral("long.mp4"), QStringLiteral("out")), Client,
                      "unlink", "/SliceOut_");
    }

    void killAtEachStep()
    {
        QFETCH(KillRow, row);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("kill/") + tag);
        const QString source = folder + QLatin1Char('/') + row.clip;
        QVERIFY(makeSource(source));
        QByteArray sum = road::md5Of(source);
        const QString mark = m_ws.filePath(QStringLiteral("kill/%1.mark").arg(tag));
        const QString release = row.loseBox ? mark + QStringLiteral(".go") : QString();
        QVERIFY(m_box->clearFaults());
        const bool full = !row.full.isEmpty();
        const bool stallOnBox = row.exe.isEmpty();
        if (stallOnBox)
            QVERIFY(m_box->setFaults(QJsonObject{{"stallTaskAtPercent", 30}}));
        QVERIFY(m_box->setFaults(QJsonObject{{"audioTracks", row.audioTracks}}));
        const QSet<QString> boxTasksBefore = boxTaskIds();
        const auto newBoxTasks = [&]() { return boxTaskIds() - boxTasksBefore; };

        // The client, stopped at its step.
        QProcess client;
        client.setProcessEnvironment(shimEnvironment(row, mark, release));
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const bool oneTask = row.mode == QLatin1String("manual") || row.mode == QLatin1String("replace");
        QStringList args{oneTask ? QStringLiteral("run") : row.mode, m_ws.path()};
        if (row.mode == QLatin1String("auto"))
            args << folder;
        else
            args << source;
        if (oneTask)
            args << row.mode << row.format;
        client.start(QStringLiteral(ROAD_KILL_HELPER), args);
        QVERIFY(client.waitForStarted());
        QString id;
        QString outPath;
        if (oneTask) {
            const QString first = nextLine(client);
            const QStringList line = first.split(QLatin1Char('\t'));
            QVERIFY2(line.size() == 2, qPrintable(QStringLiteral("%1 (exit %2)").arg(first).arg(client.exitCode())));
            id = line.at(0);
            outPath = line.at(1);
        } else if (row.mode == QLatin1String("auto")) {
            QCOMPARE(awaitLine(client, QStringLiteral("started")), QStringLiteral("started"));
        }

        const auto running = [&]() { return client.state() == QProcess::Running; };
        if (full) {
            // The client names the full disk once, and its task ends.
            const QString folder = row.full.startsWith(QLatin1String("_kvtmp")) ? QFileInfo(outPath).absolutePath()
                                                                                  : m_ws.path();
            const QString notice = awaitLine(client, QStringLiteral("notice "));
            QVERIFY2(notice.contains(ZNMainWindow::diskFullText(folder)), qPrintable(notice));
            QVERIFY(client.waitForFinished(60000));
            QCOMPARE(client.exitCode(), 0);
            QVERIFY(!client.readAll().contains("notice "));
            // The source is as it was: nothing replaced it without a finished row.
            QCOMPARE(road::md5Of(source), sum);
        } else if (stallOnBox) {
            // Standing in the compression: the box has the task, unfinished.
            QTRY_VERIFY_WITH_TIMEOUT(!newBoxTasks().isEmpty() || !running(), 90000);
            QVERIFY(running());
            // ... and the client has its id on record (the box makes the task
            // before the client reads its answer).
            const QString listed = m_ws.filePath(QStringLiteral("undel-box.txt"));
            const auto recorded = [&]() {
                const QByteArray list = TestSupport::readFile(listed);
                for (const QString &task : newBoxTasks()) {
                    if (!list.contains(task.toUtf8()))
                        return false;
                }
                return true;
            };
            QTRY_VERIFY_WITH_TIMEOUT(recorded() || !running(), 30000);
            QVERIFY(running());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || !running(), 120000);
            QVERIFY(running());
            const QStringList stood = QString::fromUtf8(TestSupport::readFile(mark)).trimmed().split(QLatin1Char(' '));
            QCOMPARE(stood.size(), 3);
            QCOMPARE(stood.at(1), row.op);
            QVERIFY2(stood.at(2).contains(row.match), qPrintable(stood.at(2)));
            if (row.exe == Ffmpeg)
                QVERIFY(childrenOf(client.processId(), {Ffmpeg}).contains(stood.at(0).toLongLong()));
            else
                QCOMPARE(stood.at(0).toLongLong(), client.processId());
        }
        if (row.mode == QLatin1String("auto")) {
            const QList<TaskRecord> rows = rowsOf(folder);
            QCOMPARE(rows.size(), 1);
            id = rows.first().selfTaskId;
            outPath = rows.first().outPath;
        }
        const QList<qint64> runs = childrenOf(client.processId(), {Ffmpeg, QStringLiteral("ffprobe")});
        m_runs << runs;
        const QSet<QString> boxTasks = newBoxTasks();

        if (full) {
            // Ended on its own.
        } else if (row.loseBox) {
            // The device monitor's third failed check lands while the result
            // is remuxed: the task finishes all the same.
            client.write("lose-box\n");
            QCOMPARE(awaitLine(client, QStringLiteral("box lost")), QStringLiteral("box lost"));
            QVERIFY(TestSupport::writeFile(release, "go"));
            QVERIFY(client.waitForFinished(60000));
            QCOMPARE(client.exitCode(), 0);
        } else {
            client.kill();
            QVERIFY(client.waitForFinished());
        }
        QVERIFY(m_box->clearFaults());

        // Nothing partial under a final name, at any time.
        const QString target = TaskFinishing::replacementName(source, outPath.isEmpty() ? source : outPath);
        for (const QString &name : {outPath, TaskFinishing::mp4Path(outPath), target}) {
            if (!outPath.isEmpty() && QFileInfo::exists(name) && name != source)
                QVERIFY2(isSound(name), qPrintable(name));
        }
        QVERIFY(road::md5Of(source) == sum || isSound(source) || (!QFileInfo::exists(source) && isSound(target)));
        const TaskRecord killedRow = road::record(id);
        if (row.journalLost)
            QVERIFY(QFile::remove(FinishJournal::filePath()));
        if (row.resave) {
            // Saved again as editors do: a new file renamed over the name.
            const QString fresh = folder + QStringLiteral("/saved-again.") + QFileInfo(source).suffix();
            QVERIFY(TestClips::make(fresh, road::busyClip(3.0)));
            QVERIFY(QFile::remove(source) && QFile::rename(fresh, source));
            sum = road::md5Of(source);
        }
        if (row.rewrite) {
            QVERIFY(TestSupport::rewriteInPlace(source));
            QVERIFY(road::md5Of(source) != sum);
            sum = road::md5Of(source);
        }

        // The next start.
        QProcess restarted;
        QVERIFY(serve(restarted, {m_ws.path()}));
        if (row.mode == QLatin1String("auto")) {
            restarted.write(QStringLiteral("start %1\n").arg(folder).toUtf8());
            QCOMPARE(awaitLine(restarted, QStringLiteral("started")), QStringLiteral("started"));
        }
        // Without the record the row stays failed, the result whole under
        // its final name; the retry's own result takes a free name beside
        // it, and the file it found there stays as it was.
        const QByteArray foundAtOutPath = row.journalLost ? road::md5Of(outPath) : QByteArray();
        const QString beside = QFileInfo(outPath).absolutePath() + QLatin1Char('/')
                               + QFileInfo(outPath).completeBaseName() + QStringLiteral("_1.")
                               + QFileInfo(outPath).suffix();
        if (row.journalLost) {
            QVERIFY(!foundAtOutPath.isEmpty());
            QCOMPARE(road::record(id).status, 0);
            restarted.write(QStringLiteral("retry %1\n").arg(id).toUtf8());
            QCOMPARE(awaitLine(restarted, QStringLiteral("retried")), QStringLiteral("retried"));
        }

        if (row.outcome == QLatin1String("imported")) {
            const QString imported = m_ws.filePath(QStringLiteral("input/") + row.clip);
            QVERIFY(!QFileInfo::exists(imported) || road::md5Of(imported) == sum);
            QDirIterator it(m_ws.filePath(QStringLiteral("input")), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                QVERIFY2(!it.next().contains(QLatin1String(".vintrel-copy-")), qPrintable(it.filePath()));
            QCOMPARE(road::md5Of(source), sum);
        } else if (row.outcome == QLatin1String("failed")) {
            const TaskRecord now = road::record(id);
            QCOMPARE(now.status, 0);
            QVERIFY(now.end_time.isEmpty());
            QCOMPARE(road::md5Of(source), sum);
            QVERIFY(!QFileInfo::exists(outPath));
            QVERIFY(!QFileInfo::exists(TaskFinishing::mp4Path(outPath)));
        } else {
            const QString expected = row.journalLost                        ? beside
                                     : row.outcome == QLatin1String("out")      ? outPath
                                     : row.outcome == QLatin1String("source") ? source
                                                                              : target;
            QList<TaskRecord> finishedRows;
            // In file organization every file ends with exactly one row,
            // finished; a scan more takes nothing.
            if (row.mode == QLatin1String("auto")) {
                QTRY_VERIFY_WITH_TIMEOUT(rowsOf(folder).size() == 1 && rowsOf(folder).first().status == 1, 120000);
                restarted.write("scan\n");
                QCOMPARE(awaitLine(restarted, QStringLiteral("scanned")), QStringLiteral("scanned"));
                finishedRows = rowsOf(folder);
                QCOMPARE(finishedRows.size(), 1);
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(road::record(id).status, 1, 120000);
                finishedRows << road::record(id);
            }
            const TaskRecord now = finishedRows.first();
            QCOMPARE(now.status, 1);
            QCOMPARE(now.outPath, expected);
            QVERIFY(!now.end_time.isEmpty());
            QVERIFY(now.compress_ratio > 0.0f);
            QVERIFY(isSound(expected));
            QVERIFY(road::md5Of(expected) != sum);
            QCOMPARE(QFileInfo::exists(source), expected == source || row.outcome == QLatin1String("out"));
            if (row.outcome == QLatin1String("out"))
                QCOMPARE(road::md5Of(source), sum);
            if (row.journalLost)
                QCOMPARE(road::md5Of(outPath), foundAtOutPath);
            else if (expected != outPath)
                QVERIFY(!QFileInfo::exists(outPath) || row.mode == QLatin1String("auto"));
            if (row.resave || row.rewrite)
                QVERIFY(target == source || !QFileInfo::exists(target));
            // One result: nothing beside it under another result name (but
            // the earlier run's, left alone by the retry).
            const QString stem = QFileInfo(outPath).completeBaseName();
            QCOMPARE(QDir(QFileInfo(outPath).absolutePath())
                         .entryList({stem + QStringLiteral("*")}, QDir::Files | QDir::Hidden)
                         .size(),
                     row.journalLost ? 2 : expected == outPath ? 1 : 0);
            QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
        }

        // The leftovers of the killed run go after the next start: its files
        // and folders, its ffmpeg runs, and its tasks on the box once the
        // client has reached the box again.
        const auto left = [&]() { return leftOf(killedRow, runs); };
        QTRY_COMPARE_WITH_TIMEOUT(left(), QStringList(), 20000);
        endRestart(restarted, row.loseBox ? QSet<QString>() : boxTasks);
    }

    // A retried automatic task that replaces its source, the source saved
    // again while the retry was on the box, after what it sent was read:
    // the retry's own stamp of the source (a scan in between changes
    // nothing) keeps the new source, and the result, held against what was
    // sent, keeps its own name.
    void retryWithRewrittenSource()
    {
        const QString folder = m_ws.filePath(QStringLiteral("kill/retry-rewritten"));
        const QString source = folder + QStringLiteral("/r.mp4");
        QVERIFY(makeSource(source));
        QVERIFY(m_box->clearFaults());
        // The first attempt fails at its download.
        QVERIFY(m_box->setFaults(QJsonObject{{"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"error", true}}}}}}));

        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {"auto", m_ws.path(), folder});
        QVERIFY(client.waitForStarted());
        QCOMPARE(awaitLine(client, QStringLiteral("started")), QStringLiteral("started"));
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(folder).size(), 1, 30000);
        const TaskRecord first = rowsOf(folder).first();
        const auto tasksLeft = [&]() {
            client.write("tasks\n");
            return awaitLine(client, QStringLiteral("tasks "));
        };
        QTRY_COMPARE_WITH_TIMEOUT(tasksLeft(), QStringLiteral("tasks 0"), 120000);
        QCOMPARE(road::record(first.selfTaskId).status, 0);

        // The retry, held on the box; a scan meanwhile.
        QVERIFY(m_box->setFaults(QJsonObject{{"stallTaskAtPercent", 30}}));
        const QSet<QString> boxTasksBefore = boxTaskIds();
        client.write("scan\n");
        QCOMPARE(awaitLine(client, QStringLiteral("scanned")), QStringLiteral("scanned"));
        client.write(QStringLiteral("retry %1\n").arg(first.selfTaskId).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("retried")), QStringLiteral("retried"));
        QTRY_VERIFY_WITH_TIMEOUT(!(boxTaskIds() - boxTasksBefore).isEmpty(), 90000);
        client.write(QStringLiteral("read-as-sent %1\n").arg(first.selfTaskId).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("read as sent")), QStringLiteral("read as sent"));

        // Saved again as editors do, with other content, while on the box:
        // the box's result stands for the file as it was, and is held
        // against what was read of it. The retry finishes, its result keeps
        // its own name, and the saved file stays as saved.
        const QString fresh = folder + QStringLiteral("/saved-again.mp4");
        QVERIFY(TestClips::make(fresh, road::busyClip(3.0)));
        QVERIFY(QFile::remove(source) && QFile::rename(fresh, source));
        const QByteArray saved = road::md5Of(source);
        client.write("scan\n");
        QCOMPARE(awaitLine(client, QStringLiteral("scanned")), QStringLiteral("scanned"));
        QVERIFY(m_box->clearFaults());

        QTRY_COMPARE_WITH_TIMEOUT(tasksLeft(), QStringLiteral("tasks 0"), 120000);
        const TaskRecord finished = road::record(first.selfTaskId);
        QCOMPARE(finished.status, 1);
        QVERIFY(finished.outPath != source);
        QCOMPARE(TaskFinishing::checkResult(finished.outPath, -1), TaskFinishing::Sound);
        QCOMPARE(road::md5Of(source), saved);
        QCOMPARE(rowsOf(folder).size(), 1);
        QVERIFY(ended(client));
    }

    // A record left by a kill is acted on only against the database it
    // belongs to, and only while that database can be read: a start from
    // another working folder, or with the database locked by another
    // process, leaves the record, the result and the row as they are; the
    // next start from the record's own folder finishes the task.
    void recoveryWaitsForItsDatabase_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("start from another working folder") << false;
        QTest::newRow("database locked at start") << true;
    }

    void recoveryWaitsForItsDatabase()
    {
        QFETCH(bool, locked);
        const QString tag = locked ? QStringLiteral("locked") : QStringLiteral("elsewhere");
        const QString folder = m_ws.filePath(QStringLiteral("kill/database-") + tag);
        const QString source = folder + QStringLiteral("/clip.mp4");
        QVERIFY(makeSource(source));
        const QString mark = m_ws.filePath(QStringLiteral("kill/database-%1.mark").arg(tag));
        QVERIFY(m_box->clearFaults());

        // Killed once the result holds its name, before its row says so.
        const KillRow row = stopAt(kind(QStringLiteral("manual"), QStringLiteral("clip.mp4"), QStringLiteral("out")),
                                   Client, "rename", "_Vintrel.mp4", "after");
        QProcess client;
        client.setProcessEnvironment(shimEnvironment(row, mark, QString()));
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {"run", m_ws.path(), source, "manual", "mp4"});
        QVERIFY(client.waitForStarted());
        const QStringList line = nextLine(client).split(QLatin1Char('\t'));
        QCOMPARE(line.size(), 2);
        const QString id = line.at(0);
        const QString outPath = line.at(1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || client.state() != QProcess::Running, 120000);
        QVERIFY(QFileInfo::exists(mark));
        client.kill();
        QVERIFY(client.waitForFinished());
        QVERIFY(isSound(outPath));
        QCOMPARE(road::record(id).status, 0);
        QCOMPARE(journalIds(), QStringList{id});
        const QByteArray journal = TestSupport::readFile(FinishJournal::filePath());

        // A start that cannot use the record's database.
        const QString lockName = QStringLiteral("kill-table-locker");
        QStringList args{m_ws.path()};
        {
            QSqlDatabase locker;
            if (locked) {
                locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
                locker.setDatabaseName(m_ws.filePath(QStringLiteral("mydatabase.db")));
                QVERIFY(locker.open());
                QVERIFY(QSqlQuery(locker).exec(QStringLiteral("BEGIN EXCLUSIVE")));
            } else {
                const QString elsewhere = m_ws.filePath(QStringLiteral("kill/working-folder"));
                QVERIFY(QDir().mkpath(elsewhere));
                args << elsewhere;
            }
            QProcess other;
            QVERIFY(serve(other, args));
            QVERIFY(ended(other));
            if (locked) {
                QVERIFY(QSqlQuery(locker).exec(QStringLiteral("ROLLBACK")));
                locker.close();
            }
        }
        if (locked)
            QSqlDatabase::removeDatabase(lockName);
        QCOMPARE(TestSupport::readFile(FinishJournal::filePath()), journal);
        QVERIFY(isSound(outPath));
        QCOMPARE(road::record(id).status, 0);
        QCOMPARE(road::record(id).outPath, outPath);

        // Its own start finishes it.
        QProcess restarted;
        QVERIFY(serve(restarted, {m_ws.path()}));
        QCOMPARE(road::record(id).status, 1);
        QCOMPARE(road::record(id).outPath, outPath);
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
        QVERIFY(ended(restarted));
    }

    // A record that names files its row does not lead to is dropped at the
    // next start with nothing touched: no file removed, moved or written,
    // and the row as it was.
    void journalNamingOtherFiles_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("every name elsewhere") << false;
        QTest::newRow("the replacement elsewhere") << true;
    }

    void journalNamingOtherFiles()
    {
        QFETCH(bool, replacing);
        const QString folder = m_ws.filePath(replacing ? QStringLiteral("kill/foreign-replacement")
                                                       : QStringLiteral("kill/foreign-names"));
        const QString own = folder + QStringLiteral("/own");
        const QString home = folder + QStringLiteral("/home");
        TaskRecord r;
        r.selfTaskId = SqlOperate::createUuid();
        r.intPath = own + QStringLiteral("/src.mp4");
        r.outPath = own + QStringLiteral("/src_KV111111_Vintrel.mp4");
        r.isAuto = replacing;
        r.auto_replace = replacing;
        QVERIFY(TestSupport::writeFile(r.intPath, QByteArray(4000, 's')));
        SqlOperate::getInstance()->insertTask(r);
        QVERIFY(TestSupport::writeFile(home + QStringLiteral("/a_kvtmp.mp4"), QByteArray(1000, 'a')));
        QVERIFY(TestSupport::writeFile(home + QStringLiteral("/b.mp4"), QByteArray(1000, 'b')));
        QVERIFY(TestSupport::writeFile(home + QStringLiteral("/c.mov"), QByteArray(4000, 'c')));
        QJsonObject entry;
        if (replacing) {
            // Its own names, but another folder's files to replace.
            const QString other = home + QStringLiteral("/c.mov");
            entry = journalEntry(r.selfTaskId, TaskFinishing::stagingPath(r.outPath), r.outPath, 1000);
            entry.insert(QStringLiteral("source"), other);
            entry.insert(QStringLiteral("target"), home + QStringLiteral("/b.mp4"));
            entry.insert(QStringLiteral("sourceSize"), QStringLiteral("4000"));
            entry.insert(QStringLiteral("sourceModified"),
                         QString::number(QFileInfo(other).lastModified().toMSecsSinceEpoch()));
        } else {
            entry = journalEntry(r.selfTaskId, home + QStringLiteral("/a_kvtmp.mp4"), home + QStringLiteral("/a.mp4"),
                                 1000);
        }
        QVERIFY(writeJournal({entry}));
        const QMap<QString, QByteArray> before = snapshot(folder);

        QProcess restarted;
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"restart", m_ws.path()});
        QVERIFY(restarted.waitForFinished(60000));
        QCOMPARE(restarted.exitCode(), 0);

        QCOMPARE(snapshot(folder), before);
        const TaskRecord now = road::record(r.selfTaskId);
        QCOMPARE(now.status, 0);
        QCOMPARE(now.outPath, r.outPath);
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
        SqlOperate::getInstance()->deleteTask(r.selfTaskId);
    }

    // A record whose task has no row (deleted meanwhile) takes its staged
    // file along only when that is one the client makes: the staging name of
    // the client's exact form beside its result's name, in the program
    // folder or a folder of file organization's settings, with no link on
    // the way, of an id of the client's form. A user's file whose name
    // merely holds "_kvtmp", or that lies elsewhere or behind a link, stays;
    // the record goes either way.
    void journalWithoutRow_data()
    {
        // {app}: <appDir>; {user}: a folder of the user's outside it, whose
        // "watched" and "saved" folders file organization's settings name;
        // {app}/linked is a link to {user}/docs. "{new}": a new id of the
        // client's form.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("staged");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a user's file holding _kvtmp: holiday_kvtmp_cut.mp4")
            << "{new}" << "{user}/docs/holiday_kvtmp_cut.mp4" << "{user}/docs/holiday_cut.mp4" << false;
        QTest::newRow("a user's file holding _kvtmp: trip_kvtmp.mp4")
            << "{new}" << "{user}/docs/trip_kvtmp.mp4" << "{user}/docs/trip.mp4" << false;
        QTest::newRow("a user's file holding _kvtmp: w3_kvtmp.mov")
            << "{new}" << "{user}/docs/w3_kvtmp.mov" << "{user}/docs/w3.mov" << false;
        QTest::newRow("the client's form outside its folders")
            << "{new}" << "{user}/docs/clip_KV123456_Vintrel_kvtmp.mp4" << "{user}/docs/clip_KV123456_Vintrel.mp4"
            << false;
        QTest::newRow("the client's form through a link")
            << "{new}" << "{app}/linked/clip_KV123456_Vintrel_kvtmp.mp4" << "{app}/linked/clip_KV123456_Vintrel.mp4"
            << false;
        QTest::newRow("its result named elsewhere")
            << "{new}" << "{app}/output/elsewhere_KV123456_Vintrel_kvtmp.mp4"
            << "{user}/docs/elsewhere_KV123456_Vintrel.mp4" << false;
        QTest::newRow("an id not of the client's form")
            << "notes" << "{app}/output/notes_KV123456_Vintrel_kvtmp.mp4" << "{app}/output/notes_KV123456_Vintrel.mp4"
            << false;
        QTest::newRow("the client's own: a manual task's")
            << "{new}" << "{app}/output/own_KV123456_Vintrel_kvtmp.mp4" << "{app}/output/own_KV123456_Vintrel.mp4"
            << true;
        QTest::newRow("the client's own: in file organization's save folder")
            << "{new}" << "{user}/saved/own_KV654321_Vintrel_kvtmp.mkv" << "{user}/saved/own_KV654321_Vintrel.mkv"
            << true;
        QTest::newRow("the client's own: beside a source in the watched folder")
            << "{new}" << "{user}/watched/day/own_KV222222_Vintrel_kvtmp.mp4"
            << "{user}/watched/day/own_KV222222_Vintrel_1.mp4" << true;
    }

    void journalWithoutRow()
    {
        QFETCH(QString, id);
        QFETCH(QString, staged);
        QFETCH(QString, result);
        QFETCH(bool, removed);
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const auto expand = [&](QString path) {
            return path.replace(QStringLiteral("{app}"), m_ws.path()).replace(QStringLiteral("{user}"), user.path());
        };
        if (id == QLatin1String("{new}"))
            id = SqlOperate::createUuid();
        staged = expand(staged);
        result = expand(result);
        const QString link = m_ws.filePath(QStringLiteral("linked"));
        QFile::remove(link); // left by an earlier row that failed
        QVERIFY(QDir().mkpath(user.path() + QStringLiteral("/docs")));
        QVERIFY(QFile::link(user.path() + QStringLiteral("/docs"), link));
        const QByteArray bytes(1000, 'u');
        QVERIFY(TestSupport::writeFile(staged, bytes));
        QVERIFY(writeJournal({journalEntry(id, staged, result, bytes.size())}));
        const QString config = m_ws.filePath(QStringLiteral("config.ini"));
        {
            QSettings settings(config, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Auto/dirPath"), user.path() + QStringLiteral("/watched"));
            settings.setValue(QStringLiteral("Auto/save_path"), user.path() + QStringLiteral("/saved"));
        }
        const QMap<QString, QByteArray> before = snapshot(user.path());

        QProcess restarted;
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"restart", m_ws.path()});
        QVERIFY(restarted.waitForFinished(60000));
        QCOMPARE(restarted.exitCode(), 0);

        QCOMPARE(!QFileInfo::exists(staged), removed);
        if (!removed)
            QCOMPARE(TestSupport::readFile(staged), bytes);
        if (!removed && !staged.startsWith(m_ws.path()))
            QCOMPARE(snapshot(user.path()), before);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));

        QVERIFY(QFile::remove(link));
        QFile::remove(staged);
        QSettings settings(config, QSettings::IniFormat);
        settings.remove(QStringLiteral("Auto/dirPath"));
        settings.remove(QStringLiteral("Auto/save_path"));
    }

    // 1,000 records of an earlier run: each is handled, and the record is
    // rewritten once for all of them (not once per entry).
    void thousandJournalEntries()
    {
        const QString folder = m_ws.filePath(QStringLiteral("kill/thousand"));
        QVERIFY(QDir().mkpath(folder));
        const QString otherDatabase = m_ws.filePath(QStringLiteral("kill/other-folder/mydatabase.db"));
        QList<QJsonObject> entries;
        QStringList kept;
        QStringList undone;
        for (int i = 0; i < 1000; ++i) {
            const QString id = SqlOperate::createUuid();
            const QString stem = folder + QStringLiteral("/t%1_KV100000_Vintrel").arg(i);
            const QString staged = stem + QStringLiteral("_kvtmp.mp4");
            QVERIFY(TestSupport::writeFile(staged, QByteArray(10, 'x')));
            // A few belong to another working folder's database: they stay.
            const bool other = i % 200 == 0;
            entries << journalEntry(id, staged, stem + QStringLiteral(".mp4"), 10,
                                    other ? otherDatabase : SqlOperate::getInstance()->databasePath());
            if (other)
                kept << id;
            else
                undone << staged;
        }
        QVERIFY(writeJournal(entries));
        const QString counted = m_ws.filePath(QStringLiteral("kill/thousand.count"));

        QProcess restarted;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STEP_STOP_SHIM));
        env.insert(QStringLiteral("STEPSTOP_EXE"), Client);
        env.insert(QStringLiteral("STEPSTOP_COUNT"), QStringLiteral("finishing.txt"));
        env.insert(QStringLiteral("STEPSTOP_COUNT_FILE"), counted);
        restarted.setProcessEnvironment(env);
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"restart", m_ws.path()});
        QVERIFY(restarted.waitForFinished(120000));
        QCOMPARE(restarted.exitCode(), 0);

        // The rows have gone: each staged result goes with its record.
        for (const QString &staged : qAsConst(undone))
            QVERIFY2(!QFileInfo::exists(staged), qPrintable(staged));
        QCOMPARE(journalIds(), kept);
        QCOMPARE(TestSupport::readFile(counted).trimmed(), QByteArray("1"));
        QVERIFY(QFile::remove(FinishJournal::filePath()));
    }

    // The user deletes a task and the client is killed before the deletion's
    // clean-up has run: the next start removes what the row named (its
    // segment folders, its partial result), and the row stays deleted. The
    // stop is armed only once the deletion is asked for.
    void killDuringDeletion_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("match");   // the unlink the client stands at
        QTest::addColumn<QString>("when");    // before or after it
        QTest::addColumn<QJsonObject>("faults"); // where the deletion finds the task
        QTest::addColumn<bool>("settled");    // killed once the rest of the clean-up has ended
        QTest::newRow("deletion killed at its removals: segment folders")
            << QStringLiteral("long.mp4") << QStringLiteral("/SliceIn_") << QStringLiteral("before")
            << QJsonObject{{"stallTaskAtPercent", 30}} << false;
        // The row has gone (the database's journal goes with the commit) and
        // nothing else yet: the download goes on writing its partial file.
        QTest::newRow("deletion killed at its removals: partial result")
            << QStringLiteral("clip.mp4") << QStringLiteral("mydatabase.db-journal") << QStringLiteral("after")
            << QJsonObject{{"downloadBytesPerSecond", 2048}} << false;
        // The cancelled download removes its partial file itself, on its own
        // thread: killed just before, once every other job of the deletion
        // has ended. The deletion is still on record.
        QTest::newRow("deletion killed at the download's own removal: partial result")
            << QStringLiteral("clip.mp4") << QStringLiteral("_kvtmp.mp4") << QStringLiteral("before")
            << QJsonObject{{"downloadBytesPerSecond", 2048}} << true;
    }

    void killDuringDeletion()
    {
        QFETCH(QString, clip);
        QFETCH(QString, match);
        QFETCH(QString, when);
        QFETCH(QJsonObject, faults);
        QFETCH(bool, settled);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("kill/") + tag);
        const QString source = folder + QLatin1Char('/') + clip;
        QVERIFY(makeSource(source));
        const QByteArray sum = road::md5Of(source);
        const QString mark = m_ws.filePath(QStringLiteral("kill/%1.mark").arg(tag));
        const QString arm = mark + QStringLiteral(".arm");
        QVERIFY(m_box->clearFaults());
        QVERIFY(m_box->setFaults(faults));
        const QSet<QString> boxTasksBefore = boxTaskIds();

        QProcess client;
        QProcessEnvironment env = shimEnvironment(stopAt(KillRow(), Client, "unlink", match, when), mark, QString());
        env.insert(QStringLiteral("STEPSTOP_ARM"), arm);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Kept running once its task has left the list, while its window
        // is free to go on.
        QStringList args{"run", m_ws.path(), source, "manual", "mp4"};
        if (settled)
            args << "stay";
        client.start(QStringLiteral(ROAD_KILL_HELPER), args);
        QVERIFY(client.waitForStarted());
        const QStringList line = nextLine(client).split(QLatin1Char('\t'));
        QCOMPARE(line.size(), 2);
        TaskRecord named;
        named.selfTaskId = line.at(0);
        named.intPath = source;
        named.outPath = line.at(1);
        const QString id = named.selfTaskId;
        const QString segments = ZNUtil::sliceInDirPath(source, id);
        const QString partial = TaskFinishing::stagingPath(named.outPath);

        // The task stands where the deletion finds it: segments on the box,
        // or a download half done.
        const auto running = [&]() { return client.state() == QProcess::Running; };
        const bool split = match.contains(QLatin1String("SliceIn"));
        const auto ready = [&]() {
            // The box's tasks are on the client's record, so that a later
            // start can delete them there.
            const QSet<QString> onBox = boxTaskIds() - boxTasksBefore;
            const QByteArray listed = TestSupport::readFile(m_ws.filePath(QStringLiteral("undel-box.txt")));
            for (const QString &task : onBox) {
                if (!listed.contains(task.toUtf8()))
                    return false;
            }
            if (split)
                return !onBox.isEmpty() && !QDir(segments).isEmpty(QDir::Files);
            return QFileInfo(partial).size() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready() || !running(), 120000);
        QVERIFY(running());
        QVERIFY(!QFileInfo::exists(mark));
        QVERIFY(TestSupport::writeFile(arm, "armed"));
        client.write(QStringLiteral("delete %1\n").arg(id).toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || !running(), 60000);
        QVERIFY(running());
        const QStringList stood = QString::fromUtf8(TestSupport::readFile(mark)).trimmed().split(QLatin1Char(' '));
        QCOMPARE(stood.size(), 3);
        QVERIFY2(stood.at(2).contains(match), qPrintable(stood.at(2)));
        if (settled) {
            client.write("settle\n");
            QCOMPARE(awaitLine(client, QStringLiteral("settled")), QStringLiteral("settled"));
        }
        const QList<qint64> runs = childrenOf(client.processId(), {Ffmpeg, QStringLiteral("ffprobe")});
        m_runs << runs;
        const QSet<QString> boxTasks = boxTaskIds() - boxTasksBefore;
        client.kill();
        QVERIFY(client.waitForFinished());
        QVERIFY(m_box->clearFaults());

        // Killed in the middle: the row has gone, the deletion is on record,
        // and what it was removing is still there.
        QVERIFY(road::record(id).selfTaskId.isEmpty());
        QVERIFY(TestSupport::readFile(TaskRemovals::filePath()).contains(id.toUtf8()));
        QVERIFY(split ? !QDir(segments).isEmpty(QDir::Files) : QFileInfo(partial).size() > 0);

        QProcess restarted;
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"serve", m_ws.path()});
        QVERIFY(restarted.waitForStarted());
        QVERIFY(!awaitLine(restarted, QStringLiteral("rows ")).isEmpty());
        const auto left = [&]() {
            QStringList found = leftOf(named, runs);
            if (QFileInfo::exists(TaskRemovals::filePath()))
                found << TaskRemovals::filePath();
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(left(), QStringList(), 20000);
        QVERIFY(road::record(id).selfTaskId.isEmpty());
        QCOMPARE(road::md5Of(source), sum);
        QVERIFY(!QFileInfo::exists(named.outPath));
        endRestart(restarted, boxTasks);
    }

    // The exit drops the unfinished automatic tasks while the download of
    // one of them ends: the GUI thread stands right after it has put the
    // drop on record, and the download ends meanwhile. The dropped task
    // finishes nothing (its source stays as it was, its row goes); the next
    // start's file organization compresses the source once, from the
    // original: two uploads in all, one replacement.
    void exitWhileADownloadEnds()
    {
        const QString folder = m_ws.filePath(QStringLiteral("kill/exit-download"));
        const QString source = folder + QStringLiteral("/e.mp4");
        QVERIFY(makeSource(source));
        const QByteArray sum = road::md5Of(source);
        const QString mark = m_ws.filePath(QStringLiteral("kill/exit-download.mark"));
        const QString arm = mark + QStringLiteral(".arm");
        const QString release = mark + QStringLiteral(".go");
        QVERIFY(m_box->clearFaults());
        QVERIFY(m_box->setFaults(QJsonObject{{"downloadBytesPerSecond", 4000}}));
        m_box->clearLog();

        QProcess client;
        QProcessEnvironment env =
            shimEnvironment(stopAt(KillRow(), Client, "rename", "removing.txt", "after"), mark, release);
        env.insert(QStringLiteral("STEPSTOP_ARM"), arm);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {"auto", m_ws.path(), folder});
        QVERIFY(client.waitForStarted());
        QCOMPARE(awaitLine(client, QStringLiteral("started")), QStringLiteral("started"));
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(folder).size(), 1, 30000);
        const TaskRecord row = rowsOf(folder).first();
        const QString staged = TaskFinishing::stagingPath(row.outPath);
        const auto running = [&]() { return client.state() == QProcess::Running; };
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(staged).size() > 0 || !running(), 120000);
        QVERIFY(running());
        int resultBytes = 0;
        for (const QJsonValue &v : m_box->state().value("tasks").toArray()) {
            if (v.toObject().value("state").toString() == QLatin1String("done"))
                resultBytes = v.toObject().value("resultBytes").toInt();
        }
        QVERIFY(resultBytes > 0);

        // The exit, held once the drop is on record; the download ends
        // meanwhile, whole, and its finishing runs.
        QVERIFY(TestSupport::writeFile(arm, "armed"));
        client.write("exit\n");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || !running(), 60000);
        QVERIFY(running());
        QVERIFY(TestSupport::readFile(mark).contains("removing.txt"));
        const auto downloaded = [&]() {
            for (const QJsonObject &request : m_box->requests(QStringLiteral("/FileDownload"))) {
                if (request.value("responseBytes").toInt() == resultBytes)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(downloaded(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(staged) && !QFileInfo::exists(row.outPath), 60000);
        QVERIFY(TestSupport::writeFile(release, "go"));
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(m_box->clearFaults());

        // Nothing of the dropped task finished.
        QCOMPARE(road::md5Of(source), sum);
        QVERIFY(road::record(row.selfTaskId).selfTaskId.isEmpty());
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));

        // The next start: the source is compressed once.
        QProcess restarted;
        QVERIFY(serve(restarted, {m_ws.path()}));
        restarted.write(QStringLiteral("start %1\n").arg(folder).toUtf8());
        QCOMPARE(awaitLine(restarted, QStringLiteral("started")), QStringLiteral("started"));
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(folder).size() == 1 && rowsOf(folder).first().status == 1, 120000);
        QCOMPARE(awaitNoTasks(restarted), QStringLiteral("tasks 0"));
        restarted.write("scan\n");
        QCOMPARE(awaitLine(restarted, QStringLiteral("scanned")), QStringLiteral("scanned"));
        restarted.write("tasks\n");
        QCOMPARE(awaitLine(restarted, QStringLiteral("tasks ")), QStringLiteral("tasks 0"));
        const TaskRecord now = rowsOf(folder).first();
        QCOMPARE(now.outPath, source);
        QVERIFY(isSound(source));
        QVERIFY(road::md5Of(source) != sum);
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 2);
        QVERIFY(ended(restarted));
    }

    // A finishing without its record (the disk is full for the record) is
    // killed once its result holds its own name, before its row says so:
    // nothing the client wrote says that the file at the result name is the
    // task's, made from the source as it is. The next start leaves that file
    // as it is (it is no partial file either), and file organization
    // compresses the source again, from the original.
    void unrecordedResultKilledBeforeItsRow()
    {
        const QString folder = m_ws.filePath(QStringLiteral("kill/unrecorded-killed"));
        const QString source = folder + QStringLiteral("/u.mp4");
        QVERIFY(makeSource(source));
        const QByteArray sum = road::md5Of(source);
        const QString mark = m_ws.filePath(QStringLiteral("kill/unrecorded-killed.mark"));
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();
        const QSet<QString> boxTasksBefore = boxTaskIds();

        QProcess client;
        const KillRow row = fullDisk(stopAt(KillRow(), Client, "rename", "_Vintrel.mp4", "after"), "finishing.txt");
        client.setProcessEnvironment(shimEnvironment(row, mark, QString()));
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {"auto", m_ws.path(), folder});
        QVERIFY(client.waitForStarted());
        QCOMPARE(awaitLine(client, QStringLiteral("started")), QStringLiteral("started"));
        const auto running = [&]() { return client.state() == QProcess::Running; };
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark) || !running(), 120000);
        QVERIFY(running());
        QCOMPARE(rowsOf(folder).size(), 1);
        const TaskRecord killedRow = rowsOf(folder).first();
        QVERIFY(isSound(killedRow.outPath));
        QCOMPARE(killedRow.status, 0);
        QVERIFY(!journalIds().contains(killedRow.selfTaskId));
        const QSet<QString> boxTasks = boxTaskIds() - boxTasksBefore;
        client.kill();
        QVERIFY(client.waitForFinished());

        const QByteArray earlierSum = road::md5Of(killedRow.outPath);

        QProcess restarted;
        QVERIFY(serve(restarted, {m_ws.path()}));
        restarted.write(QStringLiteral("start %1\n").arg(folder).toUtf8());
        QCOMPARE(awaitLine(restarted, QStringLiteral("started")), QStringLiteral("started"));
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(folder).size() == 1 && rowsOf(folder).first().status == 1, 120000);
        QCOMPARE(awaitNoTasks(restarted), QStringLiteral("tasks 0"));
        restarted.write("scan\n");
        QCOMPARE(awaitLine(restarted, QStringLiteral("scanned")), QStringLiteral("scanned"));
        restarted.write("tasks\n");
        QCOMPARE(awaitLine(restarted, QStringLiteral("tasks ")), QStringLiteral("tasks 0"));
        QVERIFY(road::record(killedRow.selfTaskId).selfTaskId.isEmpty());
        const TaskRecord now = rowsOf(folder).first();
        QCOMPARE(now.outPath, source);
        QVERIFY(isSound(source));
        QVERIFY(road::md5Of(source) != sum);
        QCOMPARE(road::md5Of(killedRow.outPath), earlierSum);
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 2);
        endRestart(restarted, boxTasks);
    }

    // Another process holds the task database while a task's result is put
    // in place of its source, so that a write of its row fails: the task
    // counts as finished all the same. Its row is never written as failed,
    // the "Progress" page shows no failed task, a retry is refused while the
    // finishing waits, and the row is finished as soon as the database
    // frees, in the same run: no second upload.
    void finishingWithDatabaseBusy_data()
    {
        QTest::addColumn<QString>("match"); // the rename the worker stands at
        QTest::addColumn<QString>("when");
        QTest::newRow("status write, before the source is touched") << "_Vintrel.mp4" << "after";
        QTest::newRow("last write, after the source was replaced") << "/same.mp4" << "before";
    }

    void finishingWithDatabaseBusy()
    {
        QFETCH(QString, match);
        QFETCH(QString, when);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("kill/busy-") + tag);
        const QString source = folder + QStringLiteral("/same.mp4");
        QVERIFY(makeSource(source));
        const QByteArray sum = road::md5Of(source);
        const QString mark = m_ws.filePath(QStringLiteral("kill/busy-%1.mark").arg(tag));
        const QString release = mark + QStringLiteral(".go");
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();

        QProcess client;
        QString id;
        QString outPath;
        runToStep(client, shimEnvironment(stopAt(KillRow(), Client, "rename", match, when), mark, release),
                  {m_ws.path(), source, "replace", "mp4", "stay"}, mark, &id, &outPath);
        if (QTest::currentTestFailed())
            return;

        // Held by another process: reads go on, writes wait and fail.
        {
            DatabaseHold hold(m_ws.filePath(QStringLiteral("mydatabase.db")));
            QVERIFY(hold.isHeld());
            QVERIFY(TestSupport::writeFile(release, "go"));
            const QString notice = awaitLine(client, QStringLiteral("notice "), 120000);
            QVERIFY2(notice.contains(QLatin1String("could not be recorded as finished")), qPrintable(notice));

            // The task has ended, finished: not failed, not to be retried.
            const auto tasksLeft = [&]() {
                client.write("tasks\n");
                return awaitLine(client, QStringLiteral("tasks "));
            };
            QTRY_COMPARE_WITH_TIMEOUT(tasksLeft(), QStringLiteral("tasks 0"), 60000);
            client.write(QStringLiteral("row %1\n").arg(id).toUtf8());
            const QString shown = awaitLine(client, QStringLiteral("row "));
            QVERIFY2(shown == QLatin1String("row none") || shown == QStringLiteral("row %1").arg(NetworkTaskStruct::StatusDone),
                     qPrintable(shown));
            QVERIFY(journalIds().contains(id));
            client.write(QStringLiteral("retry %1\n").arg(id).toUtf8());
            QCOMPARE(awaitLine(client, QStringLiteral("retried")), QStringLiteral("retried"));
            QCOMPARE(tasksLeft(), QStringLiteral("tasks 0"));
            QVERIFY(hold.release());
        }

        // Recorded once the database frees, in this run.
        QTRY_VERIFY_WITH_TIMEOUT(road::record(id).status == 1 && road::record(id).outPath == source, 60000);
        QVERIFY(!road::record(id).end_time.isEmpty());
        QVERIFY(isSound(source));
        QVERIFY(road::md5Of(source) != sum);
        QTRY_VERIFY_WITH_TIMEOUT(!journalIds().contains(id), 30000);
        client.write(QStringLiteral("row %1\n").arg(id).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("row ")), QStringLiteral("row none"));
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 1);
        QVERIFY(ended(client));
    }

    // The user deletes a task while its result is put in place (the worker
    // stands right after the rename to the result's name): the result goes
    // like a partial one, the record of the finishing is forgotten, and no
    // notice promises a record. The same when the client is killed there and
    // the row is gone at the next start.
    void deletedWhileResultPutInPlace_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("deleted while the worker stands") << false;
        QTest::newRow("killed, the row gone at the next start") << true;
    }

    void deletedWhileResultPutInPlace()
    {
        QFETCH(bool, killed);
        const QString tag = killed ? QStringLiteral("killed") : QStringLiteral("held");
        const QString folder = m_ws.filePath(QStringLiteral("kill/deleted-in-place-") + tag);
        const QString source = folder + QStringLiteral("/clip.mp4");
        QVERIFY(makeSource(source));
        const QByteArray sum = road::md5Of(source);
        const QString mark = m_ws.filePath(QStringLiteral("kill/deleted-in-place-%1.mark").arg(tag));
        const QString release = killed ? QString() : mark + QStringLiteral(".go");
        QVERIFY(m_box->clearFaults());
        const QSet<QString> boxTasksBefore = boxTaskIds();

        QProcess client;
        QString id;
        QString outPath;
        runToStep(client, shimEnvironment(stopAt(KillRow(), Client, "rename", "_Vintrel.mp4", "after"), mark, release),
                  {m_ws.path(), source, "manual", "mp4", "stay"}, mark, &id, &outPath);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(isSound(outPath));
        QVERIFY(journalIds().contains(id));
        const QString results = QFileInfo(outPath).completeBaseName() + QStringLiteral("*");
        const QDir output(QFileInfo(outPath).absolutePath());

        if (killed) {
            const QSet<QString> boxTasks = boxTaskIds() - boxTasksBefore;
            client.kill();
            QVERIFY(client.waitForFinished());
            SqlOperate::getInstance()->deleteTask(id);
            QProcess restarted;
            QVERIFY(serve(restarted, {m_ws.path()}));
            QVERIFY(!journalIds().contains(id));
            QCOMPARE(output.entryList({results}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
            QCOMPARE(road::md5Of(source), sum);
            endRestart(restarted, boxTasks);
            return;
        }

        client.write(QStringLiteral("delete %1\n").arg(id).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("deleted")), QStringLiteral("deleted"));
        QVERIFY(TestSupport::writeFile(release, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(!journalIds().contains(id), 60000);
        QCOMPARE(output.entryList({results}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
        QVERIFY(road::record(id).selfTaskId.isEmpty());
        QCOMPARE(road::md5Of(source), sum);
        // No notice about a record, before or after.
        client.write("tasks\n");
        const QStringList said = linesUntil(client, QStringLiteral("tasks "));
        QCOMPARE(said.value(said.size() - 1), QStringLiteral("tasks 0"));
        QCOMPARE(noticesIn(said), QStringList());
        QVERIFY(ended(client));
        QVERIFY(!client.readAll().contains("notice "));
    }
};

QTEST_MAIN(TestKillTable)
#include "test_kill_table.moc"
