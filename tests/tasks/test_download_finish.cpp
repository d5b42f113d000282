// Download and finishing: a result is finished only once it is checked
// (complete transfer, the announced size, a video ffprobe reads); every
// fault of the box, and a failed join, fails the task and leaves nothing
// under the result's names and the source as it was (the reason goes to
// the log, no message box: the failed row tells the user); a task deleted or
// failed during its download is not finished; the source is replaced only
// by a complete result and never lost; the remux into the chosen
// container falls back to the MP4; a client killed during a download
// leaves no result and no finished record behind.
#include "EngineRoadTestAccess.h"
#include "FinishingTestSupport.h"

#include "DatabaseColumns.h"
#include "DatabaseHold.h"
#include "FinishJournal.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "ShownMedia.h"
#include "StagedFiles.h"
#include "TaskFinishing.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include "AppPaths.h"
#include "Logger.h"
#include "MediaRunLimits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using Access = EngineRoadTestAccess;

Q_DECLARE_METATYPE(ClipOptions)

namespace {

QJsonObject downloadFault(const QJsonObject &fault)
{
    return QJsonObject{{"endpoints", QJsonObject{{"/FileDownload", fault}}}};
}

ClipTrack track(const QString &language, const QString &title)
{
    ClipTrack named;
    named.language = language;
    named.title = title;
    return named;
}

// The timecode of a file as ffprobe reads it: "track 10:00:00:00" for a
// timecode track (MOV, MP4), "tag 10:00:00:00" for a tag of the file or of
// a stream alone (Matroska), "" for none.
QString timecodeOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-show_entries",
                               "stream=codec_type,codec_tag_string:stream_tags=timecode:format_tags=timecode", "-of",
                               "json", path},
                              &out))
        return QStringLiteral("(no run)");
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    QString tagged;
    const auto tagIn = [](const QJsonObject &tags) {
        for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
            if (it.key().compare(QLatin1String("timecode"), Qt::CaseInsensitive) == 0)
                return it.value().toString();
        }
        return QString();
    };
    for (const QJsonValue &value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString timecode = tagIn(stream.value(QStringLiteral("tags")).toObject());
        if (stream.value(QStringLiteral("codec_tag_string")).toString() == QLatin1String("tmcd") && !timecode.isEmpty())
            return QStringLiteral("track ") + timecode;
        if (tagged.isEmpty() && !timecode.isEmpty())
            tagged = QStringLiteral("tag ") + timecode;
    }
    const QString file = tagIn(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject());
    if (tagged.isEmpty() && !file.isEmpty())
        tagged = QStringLiteral("tag ") + file;
    return tagged;
}

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// The finishing record an earlier run leaves for an automatic task of the
// row that replaces its source, its result of `size` bytes staged at
// `staged` and meant for the row's output name.
QJsonObject earlierFinishing(const TaskRecord &r, const QString &staged, qint64 size)
{
    const SourceStamp stamp = SourceStamp::of(r.intPath);
    return QJsonObject{{"id", r.selfTaskId},
                       {"database", SqlOperate::getInstance()->databasePath()},
                       {"staged", staged},
                       {"result", r.outPath},
                       {"size", QString::number(size)},
                       {"ratio", 2.0},
                       {"source", r.intPath},
                       {"target", r.intPath},
                       {"sourceSize", QString::number(stamp.size)},
                       {"sourceModified", QString::number(stamp.modified)},
                       {"sourceId", stamp.identity},
                       {"sourceChanged", QString::number(stamp.changed)}};
}

// The client started again in the workspace and ended (env: added to its
// environment).
bool restartedOnce(const TestWorkspace &ws, const QStringList &env = QStringList())
{
    QProcess restarted;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    restarted.setProcessEnvironment(environment);
    restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"restart", ws.path()});
    return restarted.waitForStarted() && restarted.waitForFinished(TestPatience::limitMs(120000))
           && restarted.exitStatus() == QProcess::NormalExit && restarted.exitCode() == 0;
}

} // namespace

class TestDownloadFinish : public QObject
{
    Q_OBJECT

    // Two results of an earlier run, of other lengths, made once.
    static bool makeResultClips(const QString &earlier, const QString &fresh)
    {
        if (QFileInfo::exists(fresh))
            return true;
        ClipOptions clip;
        clip.audio = false;
        clip.seconds = 1.0;
        if (!TestClips::make(earlier, clip))
            return false;
        clip.seconds = 1.5;
        return TestClips::make(fresh, clip);
    }

    // A film and the same film trimmed as "ffmpeg -ss X -i film -c copy"
    // and phone editors trim it: the GOP before the trim point stays in the
    // file, hidden by its edit list. Made once.
    bool makeTrimmedClips()
    {
        m_whole = m_ws.filePath(QStringLiteral("clips/whole.mp4"));
        m_trimmed = m_ws.filePath(QStringLiteral("clips/trimmed.mp4"));
        if (QFileInfo::exists(m_trimmed))
            return true;
        ClipOptions film = road::busyClip(5.0);
        film.gop = 50;
        return TestClips::make(m_whole, film)
               && TestSupport::runTool(TestSupport::ffmpegPath(), {"-y", "-loglevel", "error", "-ss", "3.6", "-i",
                                                                   m_whole, "-c", "copy", m_trimmed});
    }

    // The row of an automatic task that replaces its source (a copy of the
    // clip) in a folder of its own for the data row, under `what`; no id
    // when it could not be made.
    TaskRecord replacingRow(const QString &what)
    {
        // The task table as the client makes it, also when a test runs alone.
        initDatabaseColumns();
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(what + QLatin1Char('/') + tag);
        TaskRecord r;
        r.selfTaskId = SqlOperate::createUuid();
        r.intPath = folder + QStringLiteral("/clip.mp4");
        r.outPath = folder + QStringLiteral("/clip_KV123456_Vintrel.mp4");
        r.isAuto = true;
        r.auto_replace = true;
        if (!QDir().mkpath(folder) || !QFile::copy(m_clip, r.intPath)
            || SqlOperate::getInstance()->insertTask(r) != SqlOperate::Written)
            return TaskRecord();
        return r;
    }

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_clip = m_ws.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(TestClips::make(m_clip, road::busyClip()));
    }

    void init()
    {
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();
    }

    void faultsOfTheBox_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // the reason in the log; empty: none
        QTest::addColumn<bool>("rowKept");
        QTest::newRow("error page") << "error page" << "Download failed" << true;
        QTest::newRow("cut download") << "cut download" << "Download failed" << true;
        QTest::newRow("short download") << "short download" << "The compressed file was not received completely"
                                        << true;
        QTest::newRow("unreadable result") << "unreadable result" << "The compressed file is not a readable video"
                                           << true;
        QTest::newRow("box task deleted") << "box task deleted" << "Download failed" << true;
        QTest::newRow("deleted in the client") << "deleted in the client" << "" << false;
        QTest::newRow("box lost") << "box lost" << "" << true;
    }

    void faultsOfTheBox()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(bool, rowKept);
        ZNMainWindow w;
        const QString log = logTo(kind);
        BoxAnswerer answerer;
        const QString source = m_ws.filePath(QStringLiteral("input/%1.mp4").arg(QString(kind).replace(' ', '_')));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);

        if (kind == QLatin1String("error page"))
            QVERIFY(m_box->setFaults(downloadFault({{"error", true}})));
        else if (kind == QLatin1String("cut download"))
            QVERIFY(m_box->setFaults(QJsonObject{{"cutDownloadAfterBytes", 2000}}));
        else if (kind == QLatin1String("short download"))
            QVERIFY(m_box->setFaults(downloadFault({{"body", "short"}, {"contentType", "video/mp4"}})));
        else if (kind == QLatin1String("unreadable result"))
            QVERIFY(m_box->setFaults(QJsonObject{{"stallTaskAtPercent", 99}}));
        else if (kind == QLatin1String("box task deleted"))
            QVERIFY(m_box->setFaults(downloadFault({{"delayMs", 1500}})));
        else
            QVERIFY(m_box->setFaults(QJsonObject{{"downloadBytesPerSecond", 4000}}));

        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams());
        const QString staged = TaskFinishing::stagingPath(t.outPath);

        if (kind == QLatin1String("unreadable result")) {
            // Garbage of exactly the announced size.
            QJsonObject task;
            QTRY_VERIFY_WITH_TIMEOUT(
                !(task = doneTask()).isEmpty(), 30000);
            const int bytes = task.value("resultBytes").toInt();
            QVERIFY(bytes > 0);
            QVERIFY(m_box->setFaults(QJsonObject{
                {"stallTaskAtPercent", -1},
                {"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"body", QString(bytes, QLatin1Char('x'))},
                                                                        {"contentType", "video/mp4"}}}}}}));
        } else if (kind == QLatin1String("box task deleted")) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(staged), 90000);
            const QString deviceId = Access::task(w, t.selfTaskId).taskId;
            QVERIFY(NetworkManager::getInstance()->deleteFile(deviceId, true, true, false));
        } else if (kind == QLatin1String("deleted in the client") || kind == QLatin1String("box lost")) {
            QTRY_VERIFY_WITH_TIMEOUT(sizeOf(staged) > 0, 90000);
            if (kind == QLatin1String("box lost"))
                emit w.sigDeviceConnectFail();
            else
                Access::deleteTask(w, t.selfTaskId);
        }

        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 40000);
        const QByteArray failedLine = QStringLiteral("%1, task failed: ").arg(t.selfTaskId).toUtf8();
        if (reason.isEmpty())
            QVERIFY(!TestSupport::readFile(log).contains(failedLine));
        else
            QVERIFY(TestSupport::readFile(log).contains(failedLine + reason.toUtf8() + ", " + source.toUtf8()));
        // No message box, however many tasks fail at once.
        QTest::qWait(100);
        QCOMPARE(answerer.texts, QStringList());
        // Nothing under the result's names, no record of a finish, the
        // source as it was.
        QTRY_VERIFY(!QFileInfo::exists(staged));
        QVERIFY(!QFileInfo::exists(t.outPath));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(!row.selfTaskId.isEmpty(), rowKept);
        QCOMPARE(row.status, 0);
        QVERIFY(row.end_time.isEmpty());
        QCOMPARE(road::md5Of(source), sum);
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
        // The box's task went with the client's.
        QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
    }

    // The segments of a split task cannot be joined: the task fails with
    // its row, the reason goes to the log, no message box opens.
    void failedJoin()
    {
        ZNMainWindow w;
        Access::stopScheduler(w);
        const QString log = logTo(QStringLiteral("join"));
        BoxAnswerer answerer;
        const QString source = m_ws.filePath(QStringLiteral("join/src.mp4"));
        QVERIFY(QDir().mkpath(m_ws.filePath(QStringLiteral("join"))));
        QVERIFY(QFile::copy(m_clip, source));
        NetworkTaskStruct t = recordedTask(source, m_ws.filePath(QStringLiteral("join/out.mp4")), "mp4");
        t.splitState = 1;
        SegmentTask segment;
        segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
        segment.subTaskId = QStringLiteral("box-1");
        segment.outPath = m_ws.filePath(QStringLiteral("join/slices/000_compress.mp4"));
        QVERIFY(TestSupport::writeFile(segment.outPath, "not a video"));
        segment.status = NetworkTaskStruct::StatusDownloading;
        t.segments = {segment};
        Access::addTask(w, t);
        QSignalSpy statuses(&w, &ZNMainWindow::sig_taskStatusChanged);
        Access::finishJob(w, true, t, segment.subSelfTaskId);
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().at(1).toInt(), int(NetworkTaskStruct::StatusFailed));
        QVERIFY(!QFileInfo::exists(t.outPath));
        QCOMPARE(road::record(t.selfTaskId).status, 0);
        QVERIFY(TestSupport::readFile(log).contains(
            QStringLiteral("%1, task failed: %2").arg(t.selfTaskId, QStringLiteral("Failed to join the compressed segments")).toUtf8()));
        QTest::qWait(100);
        QCOMPARE(answerer.texts, QStringList());
    }

    // A job whose attempt made nothing under the staging name leaves what is
    // there as it is: the download job of a task gone before it began, and
    // a join that failed.
    void jobsRemoveOnlyWhatTheyMade_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("download of a task gone") << "download";
        QTest::newRow("failed join") << "join";
    }

    void jobsRemoveOnlyWhatTheyMade()
    {
        QFETCH(QString, job);
        ZNMainWindow w;
        Access::stopScheduler(w);
        BoxAnswerer answerer;
        const QString folder = m_ws.filePath(QStringLiteral("made-") + job);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_clip, source));
        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/out.mp4"), "mp4");
        t.taskId = QStringLiteral("box-1");
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        const QByteArray foreign("someone else's file");
        QVERIFY(TestSupport::writeFile(staged, foreign));
        if (job == QLatin1String("download")) {
            // Never in the list: not wanted any more.
            Access::downloadJob(w, t);
        } else {
            t.splitState = 1;
            SegmentTask segment;
            segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
            segment.subTaskId = QStringLiteral("box-1");
            segment.outPath = folder + QStringLiteral("/slices/000_compress.mp4");
            QVERIFY(TestSupport::writeFile(segment.outPath, "not a video"));
            segment.status = NetworkTaskStruct::StatusDownloading;
            t.segments = {segment};
            Access::addTask(w, t);
            Access::finishJob(w, true, t, segment.subSelfTaskId);
        }
        QCOMPARE(TestSupport::readFile(staged), foreign);
        QVERIFY(!QFileInfo::exists(t.outPath));
        QCOMPARE(road::record(t.selfTaskId).status, 0);
        QFile::remove(staged);
    }

    // A file at a name the result is first written under (the download's
    // or the join's staging name, the remux's) that no attempt of the task
    // made stays as it is: the task fails, telling why, before the download
    // or the join makes anything. A file an earlier attempt of the task made
    // there in this run is the task's own, and the attempt writes over it.
    void fileAtAStagingName_data()
    {
        QTest::addColumn<QString>("job");    // "download" (the whole road) or "join"
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("atRemux");   // at the remux's name rather than the staging name
        QTest::addColumn<bool>("own");       // made there by an earlier attempt of the task
        for (const char *job : {"download", "join"}) {
            QTest::addRow("%s, foreign file at the staging name", job) << job << "mp4" << false << false;
            QTest::addRow("%s, foreign file at the remux name", job) << job << "mkv" << true << false;
            QTest::addRow("%s, earlier attempt's file at the staging name", job) << job << "mp4" << false << true;
        }
    }

    void fileAtAStagingName()
    {
        QFETCH(QString, job);
        QFETCH(QString, format);
        QFETCH(bool, atRemux);
        QFETCH(bool, own);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z]+"), "_");
        ZNMainWindow w;
        if (job == QLatin1String("join"))
            Access::stopScheduler(w);
        // The start's sweep of earlier rows' leftovers is over before the
        // file is put there: posted once the start-up work has run, then done.
        QTRY_VERIFY_WITH_TIMEOUT(TasksTestAccess::startupDone(w), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
        const QString log = logTo(name);
        BoxAnswerer answerer;
        const QString folder = m_ws.filePath(QStringLiteral("taken/") + name);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);
        const QString outPath = folder + QStringLiteral("/src_KV123456_Vintrel.") + format;
        const QString taken =
            atRemux ? TaskFinishing::remuxStagingPath(outPath) : TaskFinishing::stagingPath(outPath);
        const QByteArray foreign("someone else's file");
        QVERIFY(TestSupport::writeFile(taken, foreign));
        if (own)
            QVERIFY(StagedFiles::made(taken));

        NetworkTaskStruct t;
        if (job == QLatin1String("download")) {
            t = Access::createTask(w, source, format, road::smallParams(), -1, false, false, outPath);
            QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 120000);
        } else {
            t = recordedTask(source, outPath, format);
            t.splitState = 1;
            SegmentTask segment;
            segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
            segment.subTaskId = QStringLiteral("box-1");
            segment.outPath = folder + QStringLiteral("/slices/000_compress.mp4");
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/slices")));
            QVERIFY(QFile::copy(m_clip, segment.outPath));
            segment.status = NetworkTaskStruct::StatusDownloading;
            t.segments = {segment};
            Access::addTask(w, t);
            Access::finishJob(w, true, t, segment.subSelfTaskId);
        }
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(road::md5Of(source), sum);
        if (own) {
            // Written over by this attempt, and finished.
            QCOMPARE(row.status, 1);
            QVERIFY(TestClips::durationOf(outPath) > 0.5);
            QVERIFY(!QFileInfo::exists(taken));
        } else if (atRemux) {
            // The remux gives way: the checked MP4 is the result, the user
            // is told so, and the file at the remux's name stays.
            QCOMPARE(TestSupport::readFile(taken), foreign);
            QCOMPARE(row.status, 1);
            QCOMPARE(row.outPath, TaskFinishing::mp4Path(outPath));
            QVERIFY(TestClips::durationOf(row.outPath) > 0.5);
            QVERIFY(!QFileInfo::exists(outPath));
            QTRY_COMPARE(answerer.texts,
                         QStringList{failureNotice(source, QStringLiteral("The compressed file could not be saved as "
                                                                          "MKV and is saved as MP4 at %1")
                                                               .arg(QDir::toNativeSeparators(row.outPath)))});
            QVERIFY(QFile::remove(taken));
            QVERIFY(QFile::remove(row.outPath));
        } else {
            QCOMPARE(TestSupport::readFile(taken), foreign);
            QCOMPARE(row.status, 0);
            QVERIFY(!QFileInfo::exists(outPath));
            QVERIFY(!QFileInfo::exists(TaskFinishing::mp4Path(outPath)));
            const QByteArray failedLine = QStringLiteral("%1, task failed: %2, %3")
                                              .arg(t.selfTaskId, TaskFinishing::stagingNameTakenText(taken), source)
                                              .toUtf8();
            QVERIFY2(TestSupport::readFile(log).contains(failedLine), failedLine.constData());
            QTest::qWait(100);
            QCOMPARE(answerer.texts, QStringList());
            QVERIFY(QFile::remove(taken));
        }
        if (job == QLatin1String("download"))
            QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
        QTRY_COMPARE(road::leftovers(folder), QStringList());
    }

    // A file that appears at the remux's name after the attempt began stays
    // as it is: the remux gives way, and the MP4 is the result.
    void remuxNameTakenMeanwhile()
    {
        const QString folder = m_ws.filePath(QStringLiteral("remux-taken"));
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestSupport::writeFile(source, QByteArray(4000, 's')));
        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/out.mkv"), "mkv");
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QVERIFY(QFile::copy(m_clip, staged));
        const QString remuxed = TaskFinishing::remuxStagingPath(t.outPath);
        const QByteArray foreign("someone else's file");
        QVERIFY(TestSupport::writeFile(remuxed, foreign));
        QString result;
        QVERIFY(TaskFinishing::finish(t, staged, []() { return true; }, &result));
        QCOMPARE(result, TaskFinishing::mp4Path(t.outPath));
        QVERIFY(TestClips::durationOf(result) > 0.5);
        QCOMPARE(TestSupport::readFile(remuxed), foreign);
        QVERIFY(!QFileInfo::exists(t.outPath));
        QVERIFY(!QFileInfo::exists(staged));
        QCOMPARE(road::record(t.selfTaskId).status, 1);
        // Nothing of this test is left for the later ones to find.
        QVERIFY(QFile::remove(remuxed));
        QVERIFY(QFile::remove(result));
    }

    // Putting a result in place of an automatic task's source: in one step
    // when the names are equal; under the source's name with the result's
    // suffix otherwise, the source going only afterwards; not at all when
    // another file holds that name.
    void replaceSource_data()
    {
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QString>("placedName"); // "" : the result stays where it is
        QTest::addColumn<bool>("sourceKept");
        QTest::newRow("same suffix") << "same.mp4" << false << "same.mp4" << false;
        QTest::newRow("other suffix") << "other.avi" << false << "other.mp4" << false;
        QTest::newRow("name taken") << "taken.avi" << true << "" << true;
    }

    void replaceSource()
    {
        QFETCH(QString, sourceName);
        QFETCH(bool, nameTaken);
        QFETCH(QString, placedName);
        QFETCH(bool, sourceKept);
        const QString folder = m_ws.filePath(QStringLiteral("auto/") + QFileInfo(sourceName).completeBaseName());
        const QString source = folder + QLatin1Char('/') + sourceName;
        QVERIFY(TestSupport::writeFile(source, QByteArray(4000, 's')));
        const QString other = folder + QLatin1Char('/') + QFileInfo(sourceName).completeBaseName() + ".mp4";
        if (nameTaken)
            QVERIFY(TestSupport::writeFile(other, "another file"));
        const NetworkTaskStruct t = replacingTask(source, folder + QStringLiteral("/r_KV123456_Vintrel.mp4"));
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QVERIFY(TestSupport::writeFile(staged, QByteArray(1000, 'r')));

        QString result;
        QVERIFY(TaskFinishing::finish(t, staged, []() { return true; }, &result));
        const QString placed = placedName.isEmpty() ? t.outPath : folder + QLatin1Char('/') + placedName;
        QCOMPARE(result, placed);
        QCOMPARE(TestSupport::readFile(placed), QByteArray(1000, 'r'));
        QVERIFY(!QFileInfo::exists(staged));
        QCOMPARE(QFileInfo::exists(source), sourceKept || placed == source);
        if (sourceKept)
            QCOMPARE(TestSupport::readFile(source), QByteArray(4000, 's'));
        if (nameTaken)
            QCOMPARE(TestSupport::readFile(other), QByteArray("another file"));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, placed);
        QVERIFY(qAbs(row.compress_ratio - 4.0f) < 0.001f);
    }

    // A retry whose final name is already taken: by the result of an
    // earlier run (cut off before its row said so, and made from whatever
    // the source held then), or by another file. The file there is left
    // alone and this attempt's own result takes a free name beside it; an
    // automatic task puts that fresh result, never the file it found, in
    // place of its source. A staging name is never recorded.
    void finalNameTaken_data()
    {
        QTest::addColumn<bool>("soundThere");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("an earlier result") << true << false;
        QTest::newRow("an earlier result, the source replaced") << true << true;
        QTest::newRow("another file") << false << false;
    }

    void finalNameTaken()
    {
        QFETCH(bool, soundThere);
        QFETCH(bool, replacing);
        const QString folder = m_ws.filePath(QStringLiteral("taken/%1-%2").arg(soundThere ? "sound" : "other",
                                                                               replacing ? "replacing" : "kept"));
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(TestSupport::writeFile(source, QByteArray(400000, 's')));
        const QString outPath = folder + QStringLiteral("/src_KV123456_Vintrel.mp4");
        NetworkTaskStruct t = replacing ? replacingTask(source, outPath) : recordedTask(source, outPath, "mp4");
        if (soundThere)
            QVERIFY(QFile::copy(m_clip, t.outPath));
        else
            QVERIFY(TestSupport::writeFile(t.outPath, "not a video"));
        const QByteArray there = road::md5Of(t.outPath);
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        ClipOptions clip;
        clip.seconds = 1.0;
        clip.audio = false;
        QVERIFY(TestClips::make(staged, clip));
        const QByteArray fresh = road::md5Of(staged);

        QString result;
        QVERIFY(TaskFinishing::finish(t, staged, []() { return true; }, &result));
        const QString beside = folder + QStringLiteral("/src_KV123456_Vintrel_1.mp4");
        const QString expected = replacing ? source : beside;
        QCOMPARE(result, expected);
        QCOMPARE(road::md5Of(t.outPath), there);
        QCOMPARE(road::md5Of(expected), fresh);
        QCOMPARE(QFileInfo::exists(beside), !replacing);
        QVERIFY(!QFileInfo::exists(staged));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, expected);
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
    }

    // A start completes what an earlier run left on its finishing record
    // (an automatic task replacing its source) only with a result checked
    // as a live finishing checks it, and made from what the source holds
    // now: a damaged or cut-short result is neither recorded nor put in
    // place of the source, and goes, so that the source may be compressed
    // again; a result whose source was saved again since stays beside it,
    // unrecorded. A record of an earlier version that meant to keep a file
    // found at the final name takes the attempt's own staged result in its
    // stead, or nothing.
    void earlierFinishingChecked_data()
    {
        // Files: "" none, "zeros" zero bytes, "earlier" a sound result,
        // "cut" its first half, "fresh" another sound result, "source"
        // the source as it was.
        QTest::addColumn<QString>("staged");
        QTest::addColumn<QString>("atResult");
        QTest::addColumn<bool>("reuse");
        QTest::addColumn<bool>("savedAgain");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("sourceAfter"); // "saved": the content saved again
        QTest::addColumn<QString>("resultAfter"); // at the final name
        QTest::newRow("a sound result") << "" << "earlier" << false << false << true << "earlier" << "";
        QTest::newRow("a result of zeros of the recorded size")
            << "" << "zeros" << false << false << false << "source" << "";
        QTest::newRow("a result cut short") << "" << "cut" << false << false << false << "source" << "";
        QTest::newRow("a staged result of zeros") << "zeros" << "" << false << false << false << "source" << "";
        QTest::newRow("a sound result, the source saved again since")
            << "" << "earlier" << false << true << false << "saved" << "earlier";
        QTest::newRow("a staged sound result, the source saved again since")
            << "earlier" << "" << false << true << false << "saved" << "";
        QTest::newRow("an earlier version keeping the file at the final name, staged result there")
            << "fresh" << "earlier" << true << false << true << "fresh" << "earlier";
        QTest::newRow("an earlier version keeping the file at the final name, nothing staged")
            << "" << "earlier" << true << false << false << "source" << "earlier";
    }

    void earlierFinishingChecked()
    {
        QFETCH(QString, staged);
        QFETCH(QString, atResult);
        QFETCH(bool, reuse);
        QFETCH(bool, savedAgain);
        QFETCH(bool, finished);
        QFETCH(QString, sourceAfter);
        QFETCH(QString, resultAfter);
        const QString earlier = m_ws.filePath(QStringLiteral("clips/earlier.mp4"));
        const QString fresh = m_ws.filePath(QStringLiteral("clips/fresh.mp4"));
        QVERIFY(makeResultClips(earlier, fresh));
        const TaskRecord r = replacingRow(QStringLiteral("earlier"));
        QVERIFY(!r.selfTaskId.isEmpty());
        const QString source = r.intPath;
        const QString folder = QFileInfo(source).absolutePath();
        const QString stagedPath = TaskFinishing::stagingPath(r.outPath);
        const QByteArray zeros(int(QFileInfo(earlier).size()), '\0');
        const auto put = [&](const QString &what, const QString &path) {
            if (what == QLatin1String("zeros"))
                return TestSupport::writeFile(path, zeros);
            if (what == QLatin1String("cut"))
                return TestSupport::writeFile(path, TestSupport::readFile(earlier).left(zeros.size() / 2));
            return QFile::copy(what == QLatin1String("fresh") ? fresh : earlier, path);
        };
        if (!staged.isEmpty())
            QVERIFY(put(staged, stagedPath));
        if (!atResult.isEmpty())
            QVERIFY(put(atResult, r.outPath));
        const QByteArray zerosSum = QCryptographicHash::hash(zeros, QCryptographicHash::Md5).toHex();
        const QMap<QString, QByteArray> content{{"source", road::md5Of(source)},
                                                {"earlier", road::md5Of(earlier)},
                                                {"fresh", road::md5Of(fresh)},
                                                {"zeros", zerosSum}};
        QJsonObject entry = earlierFinishing(r, stagedPath, zeros.size());
        if (reuse)
            entry.insert(QStringLiteral("reuse"), true);
        QVERIFY(TestSupport::writeFile(FinishJournal::filePath(), QJsonDocument(QJsonArray{entry}).toJson()));
        QByteArray saved;
        if (savedAgain) {
            // Saved again as editors do: a new file under the old name.
            QVERIFY(QFile::remove(source));
            QVERIFY(TestSupport::writeFile(source, QByteArray(5000, 'n')));
            saved = road::md5Of(source);
        }

        QProcess restarted;
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"restart", m_ws.path()});
        QVERIFY(restarted.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(restarted.state() == QProcess::NotRunning, 60000);
        QCOMPARE(restarted.exitCode(), 0);

        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
        const TaskRecord row = road::record(r.selfTaskId);
        QCOMPARE(row.status, finished ? 1 : 0);
        QCOMPARE(road::md5Of(source), sourceAfter == QLatin1String("saved") ? saved : content.value(sourceAfter));
        if (finished)
            QCOMPARE(row.outPath, source);
        else
            QCOMPARE(row.outPath, r.outPath);
        if (resultAfter.isEmpty())
            QVERIFY(!QFileInfo::exists(r.outPath));
        else
            QCOMPARE(road::md5Of(r.outPath), content.value(resultAfter));
        QVERIFY(!QFileInfo::exists(stagedPath));
        // Nothing else of the task's under a result name.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/clip_KV123456_Vintrel_1.mp4")));
        SqlOperate::getInstance()->deleteTask(r.selfTaskId);
    }

    // The check of an earlier run's result cannot run at the next start
    // (no probe tool, one that overstays its limit, is killed or runs out of
    // memory): that is no verdict. The result (at its final name or still
    // staged), its record and the source stay as they are, the row
    // unfinished; a start whose probe answers completes the finishing.
    void uncheckedEarlierFinishingKept_data()
    {
        QTest::addColumn<QByteArray>("probe"); // the stand-in's script; empty: no tool
        QTest::addColumn<bool>("staged");
        const QList<QPair<const char *, QByteArray>> probes{
            {"no probe tool", QByteArray()},
            {"a probe past its limit", "exec sleep 600\n"},
            {"a probe killed", "kill -9 $$\n"},
            {"a probe out of memory", "echo \"$0: Cannot allocate memory\" >&2\nexit 1\n"}};
        for (const auto &probe : probes) {
            QTest::newRow(qPrintable(QStringLiteral("%1, result at its name").arg(QLatin1String(probe.first))))
                << probe.second << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, result staged").arg(QLatin1String(probe.first))))
                << probe.second << true;
        }
    }

    void uncheckedEarlierFinishingKept()
    {
        QFETCH(QByteArray, probe);
        QFETCH(bool, staged);
        const QString earlier = m_ws.filePath(QStringLiteral("clips/earlier.mp4"));
        QVERIFY(makeResultClips(earlier, m_ws.filePath(QStringLiteral("clips/fresh.mp4"))));
        const TaskRecord r = replacingRow(QStringLiteral("unchecked"));
        QVERIFY(!r.selfTaskId.isEmpty());
        const QString source = r.intPath;
        const QString stagedPath = TaskFinishing::stagingPath(r.outPath);
        const QString at = staged ? stagedPath : r.outPath;
        QVERIFY(QFile::copy(earlier, at));
        const QByteArray sourceSum = road::md5Of(source);
        const QByteArray resultSum = road::md5Of(earlier);
        QVERIFY(TestSupport::writeFile(FinishJournal::filePath(),
                                       QJsonDocument(QJsonArray{earlierFinishing(r, stagedPath, sizeOf(earlier))})
                                           .toJson()));

        {
            ProbeStandIn standIn(m_ws, probe);
            QVERIFY(standIn.isReady());
            // Only a probe that never answers meets the limit.
            QVERIFY(restartedOnce(m_ws, {QStringLiteral("ROAD_PROBE_LIMIT_MS=1500")}));
        }
        QCOMPARE(road::md5Of(at), resultSum);
        QCOMPARE(road::md5Of(source), sourceSum);
        QVERIFY(TestSupport::readFile(FinishJournal::filePath()).contains(r.selfTaskId.toUtf8()));
        QCOMPARE(road::record(r.selfTaskId).status, 0);
        QVERIFY(!QFileInfo::exists(staged ? r.outPath : stagedPath));

        // Tried again once the probe answers.
        QVERIFY(restartedOnce(m_ws));
        const TaskRecord row = road::record(r.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, source);
        QCOMPARE(road::md5Of(source), resultSum);
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
        QVERIFY(!QFileInfo::exists(stagedPath));
        QVERIFY(!QFileInfo::exists(r.outPath));
        SqlOperate::getInstance()->deleteTask(r.selfTaskId);
    }

    // A check of a downloaded result that could not run (ffprobe killed,
    // past its limit, out of resources) is no verdict: the task does not
    // fail, the downloaded file is kept, and a later pass checks it again
    // where it is; the task finishes with it, compressed on the box and
    // downloaded once. A check that ran and read no video still fails the
    // task.
    void uncheckedDownloadTriedAgain_data()
    {
        QTest::addColumn<QByteArray>("failure"); // what the stand-in does for a check of a result
        QTest::addColumn<bool>("answers");       // it does so every time (a verdict), not only the first
        QTest::newRow("a probe killed") << QByteArray("kill -9 $$") << false;
        QTest::newRow("a probe past its limit") << QByteArray("exec sleep 600") << false;
        QTest::newRow("a probe out of memory")
            << QByteArray("echo \"$0: Cannot allocate memory\" >&2; exit 1") << false;
        QTest::newRow("a probe that reads no video") << QByteArray("exit 0") << true;
    }

    void uncheckedDownloadTriedAgain()
    {
        QFETCH(QByteArray, failure);
        QFETCH(bool, answers);
        ProbeStandIn standIn(m_ws, checkOfResultFails(failure, answers));
        QVERIFY(standIn.isReady());
        // Only a probe that never answers meets the limit.
        MediaRunLimits::setCap(10000);
        const auto uncap = qScopeGuard([]() { MediaRunLimits::setCap(0); });
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        const QString source = m_ws.filePath(QStringLiteral("unchecked-download/%1.mp4").arg(tag));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);

        ZNMainWindow w;
        const QString log = logTo(QStringLiteral("unchecked-download-") + tag);
        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 90000);

        const TaskRecord row = road::record(t.selfTaskId);
        const QByteArray written = TestSupport::readFile(log);
        const QByteArray failedLine = QStringLiteral("%1, task failed: ").arg(t.selfTaskId).toUtf8();
        const QStringList lines = road::requestLines(*m_box);
        QCOMPARE(lines.count(QStringLiteral("POST /upload/compress")), 1);
        if (answers) {
            QCOMPARE(row.status, 0);
            QVERIFY(written.contains(failedLine + "The compressed file is not a readable video"));
            QVERIFY(!QFileInfo::exists(t.outPath));
        } else {
            QCOMPARE(row.status, 1);
            QVERIFY(!written.contains(failedLine));
            QVERIFY(written.contains(t.selfTaskId.toUtf8() + ", the downloaded result could not be checked"));
            // The kept file is checked again: nothing is fetched twice.
            QCOMPARE(lines.count(QStringLiteral("GET /FileDownload")), 1);
            QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
            QVERIFY(qAbs(TestClips::durationOf(row.outPath) - TestClips::durationOf(source)) < 0.5);
        }
        QCOMPARE(road::md5Of(source), sum);
        QVERIFY(!QFileInfo::exists(TaskFinishing::stagingPath(t.outPath)));
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
        QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
        if (!row.outPath.isEmpty() && row.outPath != source)
            QFile::remove(row.outPath);
    }

    // A segment whose downloaded result could not be checked: the task does
    // not fail, the downloaded segment is kept and a later pass checks it
    // again where it is (nothing is downloaded again), and the task
    // finishes with the join. A check that never answers fails the task
    // once its tries are over, saying why, the segment downloaded once.
    void uncheckedSegmentTriedAgain_data()
    {
        QTest::addColumn<bool>("never"); // the check of the segment never answers
        QTest::newRow("answers later") << false;
        QTest::newRow("never answers") << true;
    }

    void uncheckedSegmentTriedAgain()
    {
        QFETCH(bool, never);
        ProbeStandIn standIn(m_ws, checkOfResultFails("kill -9 $$", never));
        QVERIFY(standIn.isReady());
        TaskFinishing::setFirstRecheckDelayForTests(200);
        const auto restore = qScopeGuard([]() { TaskFinishing::setFirstRecheckDelayForTests(0); });
        ZNMainWindow w;
        BoxAnswerer answerer;
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString log = logTo(QStringLiteral("unchecked-segment-") + tag);
        const QString folder = m_ws.filePath(QStringLiteral("segmentagain-") + tag);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/slices")));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);
        QString deviceId;
        QVERIFY(NetworkManager::getInstance()->uploadCompress(QStringLiteral("segmentagain"), source,
                                                              road::smallParams(), deviceId));
        QJsonObject boxTask;
        QTRY_VERIFY_WITH_TIMEOUT(!(boxTask = doneTask(deviceId)).isEmpty(), 60000);

        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/out.mp4"), "mp4");
        t.splitState = 1;
        SegmentTask segment;
        segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
        segment.subTaskId = deviceId;
        segment.path = source;
        segment.outPath = folder + QStringLiteral("/slices/000_compress.mp4");
        segment.outputSize = qint64(boxTask.value("resultBytes").toDouble());
        segment.status = NetworkTaskStruct::StatusDownloading;
        segment.compressed = true;
        segment.downloadStarted = true;
        t.segments = {segment};
        Access::addTask(w, t);
        Access::segmentDownloadJob(w, segment, t);

        QVERIFY(Access::hasTask(w, t.selfTaskId));
        QVERIFY(Access::task(w, t.selfTaskId).status != NetworkTaskStruct::StatusFailed);
        QVERIFY(!QFileInfo::exists(segment.outPath));
        QCOMPARE(sizeOf(TaskFinishing::stagingPath(segment.outPath)), segment.outputSize);
        QVERIFY(TestSupport::readFile(log).contains(segment.subSelfTaskId.toUtf8()
                                                    + ", the downloaded segment could not be checked"));

        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 60000);
        const TaskRecord row = road::record(t.selfTaskId);
        const QByteArray failedLine = QStringLiteral("%1, task failed: ").arg(t.selfTaskId).toUtf8();
        if (never) {
            QCOMPARE(row.status, 0);
            QVERIFY(TestSupport::readFile(log).contains(failedLine + utf8(TaskFinishing::uncheckedText())));
            QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, TaskFinishing::uncheckedText())});
            QVERIFY(!QFileInfo::exists(TaskFinishing::stagingPath(segment.outPath)));
            QVERIFY(!QFileInfo::exists(t.outPath));
        } else {
            QCOMPARE(row.status, 1);
            QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
            QVERIFY(!TestSupport::readFile(log).contains(failedLine));
        }
        QCOMPARE(road::md5Of(source), sum);
        const QStringList lines = road::requestLines(*m_box);
        QCOMPARE(lines.count(QStringLiteral("POST /upload/compress")), 1);
        QCOMPARE(lines.count(QStringLiteral("GET /FileDownload")), 1);
    }

    // The join of a split task's segments, all downloaded, whose check
    // could not run: the task does not fail, the joined file is kept (and
    // the segments), and a later pass checks it again where it is. A check
    // that never answers fails the task once its tries are over, saying why,
    // and the joined file goes.
    void uncheckedJoinTriedAgain_data()
    {
        QTest::addColumn<bool>("never"); // the check of the join never answers
        QTest::newRow("answers later") << false;
        QTest::newRow("never answers") << true;
    }

    void uncheckedJoinTriedAgain()
    {
        QFETCH(bool, never);
        ProbeStandIn standIn(m_ws, checkOfResultFails("kill -9 $$", never));
        QVERIFY(standIn.isReady());
        TaskFinishing::setFirstRecheckDelayForTests(200);
        const auto restore = qScopeGuard([]() { TaskFinishing::setFirstRecheckDelayForTests(0); });
        ZNMainWindow w;
        BoxAnswerer answerer;
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString log = logTo(QStringLiteral("unchecked-join-") + tag);
        const QString folder = m_ws.filePath(QStringLiteral("joinagain-") + tag);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/slices")));
        QVERIFY(QFile::copy(m_clip, source));
        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/out.mp4"), "mp4");
        QVERIFY(downloadedSegment(t, m_clip, folder));
        const SegmentTask segment = t.segments.first();
        Access::addTask(w, t);
        QSignalSpy statuses(&w, &ZNMainWindow::sig_taskStatusChanged);
        Access::finishJob(w, true, t, segment.subSelfTaskId);

        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QCOMPARE(statuses.size(), 0);
        QVERIFY(Access::hasTask(w, t.selfTaskId));
        QVERIFY(QFileInfo::exists(segment.outPath));
        QVERIFY(sizeOf(staged) > 0);
        const QString joinedIdentity = PlatformFiles::fileIdentity(staged);
        QVERIFY(!QFileInfo::exists(t.outPath));
        QVERIFY(TestSupport::readFile(log).contains(t.selfTaskId.toUtf8()
                                                    + ", the joined result could not be checked"));

        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 60000);
        const TaskRecord row = road::record(t.selfTaskId);
        const QByteArray failedLine = QStringLiteral("%1, task failed: ").arg(t.selfTaskId).toUtf8();
        QVERIFY(QFileInfo::exists(segment.outPath));
        if (never) {
            QCOMPARE(statuses.last().at(1).toInt(), int(NetworkTaskStruct::StatusFailed));
            QCOMPARE(row.status, 0);
            QVERIFY(TestSupport::readFile(log).contains(failedLine + utf8(TaskFinishing::uncheckedText())));
            QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, TaskFinishing::uncheckedText())});
            QVERIFY(!QFileInfo::exists(staged));
            QVERIFY(!QFileInfo::exists(t.outPath));
        } else {
            QCOMPARE(statuses.last().at(1).toInt(), int(NetworkTaskStruct::StatusDone));
            QCOMPARE(row.status, 1);
            QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
            // The very file joined first: not joined again.
            QCOMPARE(PlatformFiles::fileIdentity(row.outPath), joinedIdentity);
            QVERIFY(!TestSupport::readFile(log).contains(failedLine));
        }
    }

    // The user saves the source again under its name (same length) while a
    // run reads it for the result: the join, which takes its sound, or the
    // remux, which takes its subtitles and tags. What was made may mix two
    // versions: the task fails saying why, nothing is kept under a result's
    // name and the source stays, by hand or automatic.
    void sourceSavedAgainWhileRead_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("run"); // a word of the ffmpeg run after which the source is saved again
        QTest::addColumn<bool>("automatic");
        QTest::newRow("join, by hand") << "mp4" << QByteArray("-f concat") << false;
        QTest::newRow("join, automatic") << "mp4" << QByteArray("-f concat") << true;
        QTest::newRow("remux, by hand") << "mkv" << QByteArray("-f matroska") << false;
        QTest::newRow("remux, automatic") << "mkv" << QByteArray("-f matroska") << true;
    }

    void sourceSavedAgainWhileRead()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, run);
        QFETCH(bool, automatic);
        const QString titled = m_ws.filePath(QStringLiteral("titled.mp4"));
        if (!QFileInfo::exists(titled)) {
            ClipOptions clip = road::busyClip();
            clip.metadata = QStringList{QStringLiteral("title=Harbour")};
            QVERIFY(TestClips::make(titled, clip));
        }
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("savedagain/") + tag);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/slices")));
        QVERIFY(QFile::copy(titled, source));
        const QByteArray sum = road::md5Of(source);
        ZNMainWindow w;
        Access::stopScheduler(w);
        BoxAnswerer answerer;
        const QString log = logTo(QStringLiteral("saved-again-") + tag);
        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/src_KV123456_Vintrel.") + format, format);
        t.isAuto = automatic;
        t.auto_replace = automatic;
        t.sourceStamp = SourceStamp::of(source);
        t.splitState = 1;
        SegmentTask segment;
        segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
        segment.subTaskId = QStringLiteral("box-1");
        segment.outPath = folder + QStringLiteral("/slices/000_compress.mp4");
        QVERIFY(QFile::copy(titled, segment.outPath));
        segment.status = NetworkTaskStruct::StatusDownloading;
        t.segments = {segment};
        Access::addTask(w, t);
        QSignalSpy statuses(&w, &ZNMainWindow::sig_taskStatusChanged);
        {
            // Saved as editors save: a new file put in the old one's place.
            const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffmpeg"));
            const QByteArray at = QFile::encodeName(source);
            ProbeStandIn saver(m_ws,
                               "'" + real + "' \"$@\"; rc=$?\ncase \"$*\" in *'" + run + "'*) cp '" + at + "' '"
                                   + at + ".new' && mv '" + at + ".new' '" + at + "';; esac\nexit $rc\n",
                               QStringLiteral("ffmpeg"));
            QVERIFY(saver.isReady());
            Access::finishJob(w, true, t, segment.subSelfTaskId);
        }
        QVERIFY(!statuses.isEmpty());
        QCOMPARE(statuses.last().at(1).toInt(), int(NetworkTaskStruct::StatusFailed));
        QCOMPARE(road::record(t.selfTaskId).status, 0);
        QVERIFY(TestSupport::readFile(log).contains(
            QStringLiteral("%1, task failed: %2").arg(t.selfTaskId, TaskFinishing::sourceChangedText()).toUtf8()));
        // Told, as every reason the client finds itself is.
        QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, TaskFinishing::sourceChangedText())});
        QCOMPARE(road::md5Of(source), sum);
        // Nothing but what the test made and the client's work folders.
        QCOMPARE(madeIn(folder), QStringList({QStringLiteral("slices"), QStringLiteral("src.mp4")}));
        QTRY_COMPARE(road::leftovers(folder), QStringList());
    }

    // The remux that puts back into an MP4 what the box dropped reads the
    // source too: saved again meanwhile, nothing is kept.
    void sourceSavedAgainWhilePutBack()
    {
        initDatabaseColumns();
        const QString folder = m_ws.filePath(QStringLiteral("savedagain-putback"));
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder));
        ClipOptions clip = road::busyClip();
        clip.metadata = QStringList{QStringLiteral("title=Harbour")};
        QVERIFY(TestClips::make(source, clip));
        const NetworkTaskStruct t = replacingTask(source, folder + QStringLiteral("/src_KV123456_Vintrel.mp4"));
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QVERIFY(QFile::copy(m_clip, staged));
        TaskFinishing::Failure failure;
        bool claimed = false;
        {
            const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffmpeg"));
            const QByteArray at = QFile::encodeName(source);
            ProbeStandIn saver(m_ws, "'" + real + "' \"$@\"; rc=$?\ncp '" + at + "' '" + at + ".new' && mv '" + at
                                         + ".new' '" + at + "'\nexit $rc\n",
                               QStringLiteral("ffmpeg"));
            QVERIFY(saver.isReady());
            QVERIFY(!TaskFinishing::finish(t, staged, [&]() { return claimed = true; }, nullptr, &failure));
        }
        QCOMPARE(int(failure.kind), int(TaskFinishing::Failure::SourceChanged));
        QVERIFY(!claimed);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("src.mp4")});
        QCOMPARE(road::record(t.selfTaskId).status, 0);
    }

    // A join whose check could not run at first is checked again, and its
    // remux into the container asked for still decodes the picture where
    // the parts met.
    void keptJoinCheckedWhereItsPartsMeet()
    {
        const QString folder = m_ws.filePath(QStringLiteral("keptjoin"));
        const NetworkTaskStruct t = twoPartTask(folder, folder + QStringLiteral("/out.mkv"), "mkv");
        QVERIFY(!t.selfTaskId.isEmpty());
        const QString decodes = folder + QStringLiteral("/decodes.txt");
        const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffmpeg"));
        ProbeStandIn standIn(m_ws, {{QStringLiteral("ffprobe"), checkOfResultFails("kill -9 $$", false)},
                                    {QStringLiteral("ffmpeg"), "case \"$*\" in *'-f null'*) echo \"$*\" >> '"
                                                                   + QFile::encodeName(decodes) + "';; esac\nexec '"
                                                                   + real + "' \"$@\"\n"}});
        QVERIFY(standIn.isReady());
        TaskFinishing::setFirstRecheckDelayForTests(200);
        const auto restore = qScopeGuard([]() { TaskFinishing::setFirstRecheckDelayForTests(0); });
        ZNMainWindow w;
        BoxAnswerer answerer;
        Access::addTask(w, t);
        QSignalSpy statuses(&w, &ZNMainWindow::sig_taskStatusChanged);
        Access::finishJob(w, true, t, t.segments.first().subSelfTaskId);
        QCOMPARE(statuses.size(), 0);
        QVERIFY(Access::hasTask(w, t.selfTaskId));

        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 60000);
        QCOMPARE(statuses.last().at(1).toInt(), int(NetworkTaskStruct::StatusDone));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, t.outPath);
        // The remuxed file too is decoded around the join (a decoding of a
        // few seconds, from the key frame before it).
        bool decoded = false;
        for (const QByteArray &line : TestSupport::readFile(decodes).split('\n'))
            decoded = decoded || (line.contains(" -t ") && line.contains(".mkv"));
        QVERIFY(decoded);
    }

    // A join kept for a later check is used again only while the file it
    // took its sound from is the one the attempt took: a source saved again
    // before the check fails the task, saying so, and the kept join goes;
    // the source stays as it was saved.
    void keptJoinOfASourceSavedAgain()
    {
        const QString folder = m_ws.filePath(QStringLiteral("keptjoin-saved"));
        const NetworkTaskStruct t =
            twoPartTask(folder, folder + QStringLiteral("/src_KV123456_Vintrel.mp4"), "mp4");
        QVERIFY(!t.selfTaskId.isEmpty());
        const QString source = t.intPath;
        ProbeStandIn standIn(m_ws, checkOfResultFails("kill -9 $$", false));
        QVERIFY(standIn.isReady());
        // Checked again only when the test runs the job again.
        TaskFinishing::setFirstRecheckDelayForTests(600000);
        const auto restore = qScopeGuard([]() { TaskFinishing::setFirstRecheckDelayForTests(0); });
        ZNMainWindow w;
        Access::stopScheduler(w);
        BoxAnswerer answerer;
        const QString log = logTo(QStringLiteral("keptjoin-saved"));
        Access::addTask(w, t);
        QSignalSpy statuses(&w, &ZNMainWindow::sig_taskStatusChanged);
        Access::finishJob(w, true, t, t.segments.first().subSelfTaskId);
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QCOMPARE(statuses.size(), 0);
        QCOMPARE(Access::task(w, t.selfTaskId).rechecks, 1);
        QVERIFY(sizeOf(staged) > 0);

        // Saved again as editors save: the same content, a new file.
        const QByteArray sum = road::md5Of(source);
        QVERIFY(savedAgain(source));
        const QString saved = PlatformFiles::fileIdentity(source);

        // The pass that checks the kept join again.
        Access::finishJob(w, true, t, t.segments.first().subSelfTaskId);
        QVERIFY(!statuses.isEmpty());
        QCOMPARE(statuses.last().at(1).toInt(), int(NetworkTaskStruct::StatusFailed));
        QCOMPARE(road::record(t.selfTaskId).status, 0);
        QVERIFY(TestSupport::readFile(log).contains(
            QStringLiteral("%1, task failed: %2").arg(t.selfTaskId, TaskFinishing::sourceChangedText()).toUtf8()));
        QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, TaskFinishing::sourceChangedText())});
        QVERIFY(!QFileInfo::exists(staged));
        QVERIFY(!QFileInfo::exists(t.outPath));
        QCOMPARE(road::md5Of(source), sum);
        QCOMPARE(PlatformFiles::fileIdentity(source), saved);
        QCOMPARE(madeIn(folder),
                 QStringList({QStringLiteral("parts"), QStringLiteral("slices"), QStringLiteral("src.mp4")}));
        QTRY_COMPARE(road::leftovers(folder), QStringList());
    }

    // A result held against its source as a player shows each: the very
    // film passes; the film a trimmed source was cut from (what a box that
    // ignores the edit list makes) does not. What was read of the source
    // while it was the file the attempt stamped stands for it, whatever
    // became of the file since; without such a read, a source whose rights
    // alone changed is read as it is, one saved again is no source to hold
    // against, and one gone leaves the result kept as it is. A check that
    // could not run (a tool killed, or one that ended with an error, after
    // half its output or none) is no verdict: checked again, and kept as it
    // is after the last try.
    void heldAgainstSource_data()
    {
        QTest::addColumn<QString>("result");    // "copy": of the source; "whole": the film it was trimmed from
        QTest::addColumn<bool>("readAsSent");   // the source read as stamped before anything happens to it
        QTest::addColumn<QString>("meanwhile"); // what happens to the source before the check
        QTest::addColumn<QString>("tool");      // what a stand-in ffprobe does on one file's packet read
        QTest::addColumn<bool>("lastTry");
        QTest::addColumn<int>("held");
        using F = TaskFinishing::Failure;
        QTest::newRow("an identical copy") << "copy" << false << "" << "" << false << int(F::None);
        QTest::newRow("the untrimmed original of a trimmed source")
            << "whole" << false << "" << "" << false << int(F::ShowsOtherwise);
        QTest::newRow("the source saved again alike") << "copy" << false << "saved again" << "" << false
                                                      << int(F::SourceChanged);
        QTest::newRow("the source removed") << "copy" << false << "removed" << "" << false << int(F::SourceGone);
        QTest::newRow("the source's rights changed") << "copy" << false << "rights" << "" << false << int(F::None);
        for (const char *meanwhile : {"renamed", "rights", "saved again", "removed"})
            QTest::addRow("read as sent, then %s", meanwhile) << "copy" << true << meanwhile << "" << false
                                                               << int(F::None);
        QTest::newRow("read as sent, the original of a trimmed source, then removed")
            << "whole" << true << "removed" << "" << false << int(F::ShowsOtherwise);
        QTest::newRow("ffprobe killed") << "copy" << false << "" << "killed" << false << int(F::Unchecked);
        QTest::newRow("ffprobe killed, the last try") << "copy" << false << "" << "killed" << true
                                                      << int(F::Uncompared);
        for (const char *file : {"source", "result"}) {
            QTest::addRow("an I/O error on the %s", file) << "copy" << false << "" << QString("eio " + QString(file))
                                                          << false << int(F::Unchecked);
            QTest::addRow("half an answer, then an I/O error on the %s", file)
                << "copy" << false << "" << QString("half " + QString(file)) << false << int(F::Unchecked);
        }
        QTest::newRow("half an answer on the original of a trimmed source")
            << "whole" << false << "" << "half result" << false << int(F::Unchecked);
    }

    void heldAgainstSource()
    {
        QFETCH(QString, result);
        QFETCH(bool, readAsSent);
        QFETCH(QString, meanwhile);
        QFETCH(QString, tool);
        QFETCH(bool, lastTry);
        QFETCH(int, held);
        QVERIFY(makeTrimmedClips());
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("held/") + tag);
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + QStringLiteral("/trimmed.mp4");
        QVERIFY(QFile::copy(m_trimmed, source));
        const QString made = folder + QStringLiteral("/result.mp4");
        QVERIFY(QFile::copy(result == QLatin1String("whole") ? m_whole : m_trimmed, made));
        const QByteArray madeSum = road::md5Of(made);
        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/trimmed_KV123456_Vintrel.mp4"), "mp4");
        t.sourceStamp = SourceStamp::of(source);
        if (readAsSent) {
            ShownMedia::Facts facts;
            QCOMPARE(int(ShownMedia::readAsStamped(source, t.sourceStamp, 60000, &facts)), int(ShownMedia::Readable));
        }
        if (meanwhile == QLatin1String("removed")) {
            QVERIFY(QFile::remove(source));
        } else if (meanwhile == QLatin1String("saved again")) {
            QVERIFY(savedAgain(source));
        } else if (meanwhile == QLatin1String("renamed")) {
            QVERIFY(QFile::rename(source, folder + QStringLiteral("/renamed.mp4")));
        } else if (meanwhile == QLatin1String("rights")) {
            QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadUser));
            QVERIFY(!t.sourceStamp.matches(source));
        }
        const QByteArray sourceSum = QFileInfo::exists(source) ? road::md5Of(source) : QByteArray();
        std::unique_ptr<ProbeStandIn> standIn;
        if (!tool.isEmpty()) {
            standIn.reset(new ProbeStandIn(
                m_ws, packetReadFails(tool.section(QLatin1Char(' '), 0, 0),
                                      filePattern(tool.endsWith(QLatin1String("source")) ? source : made))));
            QVERIFY(standIn->isReady());
        }
        QCOMPARE(int(TaskFinishing::heldAgainstSource(t, made, lastTry)), held);
        // The check only reads.
        QCOMPARE(road::md5Of(made), madeSum);
        if (!sourceSum.isEmpty())
            QCOMPARE(road::md5Of(source), sourceSum);
    }

    // A result the check refuses is no result of its task, by whatever road
    // it came: the box's result of the film a trimmed source was cut from
    // (as a box that plays what an edit list hides makes it), or a join of
    // a compressed part of another film with the source's sound. The task
    // fails, the user is told once why, nothing is left under the result's
    // names, and the source stays as it was, also where it was to be
    // replaced.
    void refusedResultFailsTheTask_data()
    {
        QTest::addColumn<QString>("way"); // "download" or "join"
        QTest::addColumn<bool>("automatic");
        for (const char *way : {"download", "join"}) {
            QTest::addRow("%s, by hand", way) << way << false;
            QTest::addRow("%s, automatic, replacing its source", way) << way << true;
        }
    }

    void refusedResultFailsTheTask()
    {
        QFETCH(QString, way);
        QFETCH(bool, automatic);
        QVERIFY(makeTrimmedClips());
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("shows-otherwise/") + tag);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/slices")));
        QVERIFY(QFile::copy(way == QLatin1String("download") ? m_trimmed : m_clip, source));
        const QByteArray sum = road::md5Of(source);
        ZNMainWindow w;
        Access::stopScheduler(w);
        BoxAnswerer answerer;
        const QString log = logTo(QStringLiteral("shows-otherwise-") + tag);
        const QString outPath = folder + QStringLiteral("/src_KV123456_Vintrel.mp4");
        NetworkTaskStruct t = automatic ? replacingTask(source, outPath) : recordedTask(source, outPath, "mp4");
        t.sourceStamp = SourceStamp::of(source);
        if (way == QLatin1String("download")) {
            QString deviceId;
            QVERIFY(NetworkManager::getInstance()->uploadCompress(tag, m_whole, road::smallParams(), deviceId));
            QJsonObject boxTask;
            QTRY_VERIFY_WITH_TIMEOUT(!(boxTask = doneTask(deviceId)).isEmpty(), 60000);
            t.taskId = deviceId;
            t.outputSize = qint64(boxTask.value("resultBytes").toDouble());
            t.compressed = true;
            t.downloadStarted = true;
            Access::addTask(w, t);
            Access::downloadJob(w, t);
        } else {
            QVERIFY(downloadedSegment(t, m_whole, folder));
            Access::addTask(w, t);
            Access::finishJob(w, true, t, t.segments.first().subSelfTaskId);
        }
        const QString reason = TaskFinishing::showsOtherwiseText();
        QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, reason)});
        QVERIFY(TestSupport::readFile(log).contains(
            QStringLiteral("%1, task failed: %2, %3").arg(t.selfTaskId, reason, source).toUtf8()));
        QCOMPARE(road::record(t.selfTaskId).status, 0);
        QCOMPARE(road::md5Of(source), sum);
        for (const QString &name : {outPath, TaskFinishing::stagingPath(outPath),
                                    TaskFinishing::remuxStagingPath(outPath), TaskFinishing::mp4Path(outPath)})
            QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
        QTRY_COMPARE(road::leftovers(folder), QStringList());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("src.mp4")});
        // Told once.
        QTest::qWait(100);
        QCOMPARE(answerer.texts.size(), 1);
        if (way == QLatin1String("download")) {
            if (m_box->state().value("tasks").toArray().size() > 0)
                NetworkManager::getInstance()->deleteFile(t.taskId, true, true, false);
            QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
        }
    }

    // A check of a downloaded result that never answers: the download is
    // kept and checked again a bounded number of times over a few minutes,
    // the row meanwhile saying that it waits for the check, not that it
    // downloads; then the box's work is kept as it is, under the result's
    // own name, and the task finishes with a notice that names the probe
    // tool and where the file is: downloaded once from the box, the source
    // untouched and nothing left at a staging name.
    void uncheckedResultGivesUp_data()
    {
        QTest::addColumn<QByteArray>("failure"); // what the stand-in does for every check of a result
        QTest::newRow("a probe killed") << QByteArray("kill -9 $$");
        QTest::newRow("a probe out of memory") << QByteArray("echo \"$0: Cannot allocate memory\" >&2; exit 1");
    }

    void uncheckedResultGivesUp()
    {
        QFETCH(QByteArray, failure);
        TaskFinishing::setFirstRecheckDelayForTests(200);
        const auto restore = qScopeGuard([]() { TaskFinishing::setFirstRecheckDelayForTests(0); });
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString source = m_ws.filePath(QStringLiteral("gives-up/%1.mp4").arg(tag));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);

        ZNMainWindow w;
        BoxAnswerer answerer;
        const QString log = logTo(QStringLiteral("gives-up-") + tag);
        const QString waiting = TaskItemWidget::tr("Waiting to check the compressed file");
        const QString downloading = TaskItemWidget::tr("Downloading");
        NetworkTaskStruct t;
        QStringList shown;
        {
            ProbeStandIn standIn(m_ws, checkOfResultFails(failure, true));
            QVERIFY(standIn.isReady());
            t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams());
            // Once the check could not run the row says that it waits, also
            // when the page is built again, and never again that it
            // downloads until the task ends.
            QTRY_COMPARE_WITH_TIMEOUT(rowText(w, t.selfTaskId), waiting, 90000);
            Access::refresh(w);
            QVERIFY(rowText(w, t.selfTaskId) == waiting || !Access::hasTask(w, t.selfTaskId));
            QTRY_VERIFY_WITH_TIMEOUT((shown << rowText(w, t.selfTaskId), !Access::hasTask(w, t.selfTaskId)), 90000);
        }
        QVERIFY2(!shown.contains(downloading), qPrintable(shown.join(QLatin1Char('|'))));
        const QString probe = QDir::toNativeSeparators(AppPaths::toolPath(QStringLiteral("ffprobe")));
        const QString kept = TaskFinishing::uncomparedText(TaskFinishing::Failure::Uncompared, t.outPath);
        QVERIFY(kept.contains(probe));
        QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, kept)});
        const QByteArray written = TestSupport::readFile(log);
        QVERIFY(written.count(t.selfTaskId.toUtf8() + ", the downloaded result could not be checked") >= 2);
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, t.outPath);
        const QStringList lines = road::requestLines(*m_box);
        QCOMPARE(lines.count(QStringLiteral("POST /upload/compress")), 1);
        QCOMPARE(lines.count(QStringLiteral("GET /FileDownload")), 1);
        QCOMPARE(road::md5Of(source), sum);
        QVERIFY(!QFileInfo::exists(TaskFinishing::stagingPath(t.outPath)));
        QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
        QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
        QFile::remove(row.outPath);
    }

    // A result kept for its check goes with its task as a partial result
    // does, whichever way the task leaves while it waits, and so does its
    // record; the box's copy, which the wait kept, goes then too, and the
    // source stays as it was.
    void keptResultGoesWithItsTask_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("deleted") << "delete";
        QTest::newRow("file organization stopped") << "stop";
        QTest::newRow("another box's address saved") << "address";
    }

    void keptResultGoesWithItsTask()
    {
        QFETCH(QString, how);
        ProbeStandIn standIn(m_ws, checkOfResultFails("kill -9 $$", true));
        QVERIFY(standIn.isReady());
        // The check is not tried again while the test looks.
        TaskFinishing::setFirstRecheckDelayForTests(600000);
        const auto restore = qScopeGuard([]() { TaskFinishing::setFirstRecheckDelayForTests(0); });
        const QString source = m_ws.filePath(QStringLiteral("kept-goes/%1.mp4").arg(how));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);

        ZNMainWindow w;
        BoxAnswerer answerer;
        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams(), -1,
                                                       how == QLatin1String("stop"));
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QTRY_VERIFY_WITH_TIMEOUT(Access::task(w, t.selfTaskId).rechecks == 1, 90000);
        // It waits: the downloaded file is kept, the box's copy too.
        const QJsonArray boxTasks = m_box->state().value("tasks").toArray();
        QCOMPARE(boxTasks.size(), 1);
        QCOMPARE(sizeOf(staged), qint64(boxTasks.first().toObject().value("resultBytes").toDouble()));
        QCOMPARE(road::record(t.selfTaskId).status, 0);
        // On record for a start after a crash.
        QVERIFY(FinishJournal::listedIds().contains(t.selfTaskId));

        if (how == QLatin1String("delete"))
            Access::deleteTask(w, t.selfTaskId);
        else if (how == QLatin1String("stop"))
            TaskUiTestAccess::stopAutoMode(w);
        else
            TaskUiTestAccess::abandonBoxTasks(w);
        QVERIFY(!Access::hasTask(w, t.selfTaskId));
        QTRY_VERIFY(!QFileInfo::exists(staged));
        QTRY_VERIFY(!FinishJournal::listedIds().contains(t.selfTaskId));
        QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
        QVERIFY(!QFileInfo::exists(t.outPath));
        QCOMPARE(road::md5Of(source), sum);
        QCOMPARE(answerer.texts, QStringList());
    }

    // The task went before its result was put in place: nothing is kept,
    // nothing recorded, the source untouched.
    void claimRefusedKeepsNothing()
    {
        const QString source = m_ws.filePath(QStringLiteral("refused/src.mp4"));
        QVERIFY(TestSupport::writeFile(source, QByteArray(4000, 's')));
        NetworkTaskStruct t = recordedTask(source, m_ws.filePath(QStringLiteral("refused/out.mkv")), "mkv");
        t.isAuto = true;
        t.auto_replace = true;
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QVERIFY(QFile::copy(m_clip, staged));
        // Until the claim, the remuxed result is under a name of its own
        // (a kill there leaves nothing that looks finished).
        bool finalNameFree = false;
        QVERIFY(!TaskFinishing::finish(t, staged, [&]() {
            finalNameFree = !QFileInfo::exists(t.outPath) && QFileInfo::exists(TaskFinishing::remuxStagingPath(t.outPath));
            return false;
        }));
        QVERIFY(finalNameFree);
        QVERIFY(!QFileInfo::exists(staged));
        QVERIFY(!QFileInfo::exists(TaskFinishing::remuxStagingPath(t.outPath)));
        QVERIFY(!QFileInfo::exists(t.outPath));
        QCOMPARE(TestSupport::readFile(source), QByteArray(4000, 's'));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 0);
        QVERIFY(row.end_time.isEmpty());
        QCOMPARE(row.outPath, t.outPath);
    }

    // The remux into the chosen container; when the core refuses it (H.265
    // into FLV) the MP4 stays the result under the ".mp4" name and the row
    // names it.
    void remuxIntoContainer_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("remuxed");
        QTest::newRow("h264 into mkv") << "libx264" << "mkv" << true;
        QTest::newRow("hevc into flv") << "libx265" << "flv" << false;
    }

    void remuxIntoContainer()
    {
        QFETCH(QString, codec);
        QFETCH(QString, format);
        QFETCH(bool, remuxed);
        const QString source = m_ws.filePath(QStringLiteral("remux/%1.mp4").arg(format));
        QVERIFY(TestSupport::writeFile(source, QByteArray(4000, 's')));
        NetworkTaskStruct t = recordedTask(source, m_ws.filePath(QStringLiteral("remux/out_%1.%1").arg(format)), format);
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        ClipOptions clip;
        clip.videoCodec = codec;
        clip.seconds = 1.0;
        clip.audio = false;
        QVERIFY(TestClips::make(staged, clip));
        QString result;
        QVERIFY(TaskFinishing::finish(t, staged, []() { return true; }, &result));
        const QString expected = remuxed ? t.outPath : TaskFinishing::mp4Path(t.outPath);
        QCOMPARE(result, expected);
        QVERIFY(TestClips::durationOf(expected) > 0.5);
        QCOMPARE(QFileInfo::exists(t.outPath), remuxed);
        QVERIFY(!QFileInfo::exists(staged));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, expected);
    }

    // What the box drops beside the picture and the sound comes back from
    // the source: the names of the audio tracks and of the video track, the
    // camera's make and model, a camera's timecode (also into a result
    // joined from parts); an M2TS stays an M2TS. A result that cannot carry
    // them, or that could not be put into the container asked for, never
    // replaces its source, and says why.
    void remuxKeepsWhatUsersKnow_data()
    {
        QTest::addColumn<QString>("name");       // the source's file name
        QTest::addColumn<ClipOptions>("source");
        QTest::addColumn<ClipOptions>("staged"); // what the box gave
        QTest::addColumn<bool>("joined");        // given for parts of it, joined
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("titles"); // the result's audio track names
        QTest::addColumn<QString>("camera");     // the result's make and model
        QTest::addColumn<QString>("timecode");   // the result's (timecodeOf)
        QTest::addColumn<QString>("videoName");  // the result's video track name
        QTest::addColumn<QString>("replacedBy"); // "": the source is kept
        QTest::addColumn<QStringList>("lacked");
        QTest::addColumn<QString>("refused");    // the container the result could not be put into

        ClipOptions named;
        named.seconds = 1.0;
        named.audioTracks = {track("eng", "Original"), track("ger", "Deutsch")};
        ClipOptions unnamed = named;
        unnamed.audioTracks = {track("eng", ""), track("ger", "")};
        QTest::newRow("MKV with named tracks, kept as MKV")
            << "film.mkv" << named << unnamed << false << "mkv" << QStringList{"Original", "Deutsch"} << "/" << ""
            << "" << "film.mkv" << QStringList() << "";

        ClipOptions phone;
        phone.seconds = 1.0;
        phone.metadata = QStringList{"com.apple.quicktime.make=Apple", "com.apple.quicktime.model=iPhone 12"};
        ClipOptions plain;
        plain.seconds = 1.0;
        QTest::newRow("MOV from a phone, kept as MOV")
            << "walk.mov" << phone << plain << false << "mov" << QStringList{""} << "Apple/iPhone 12" << "" << ""
            << "walk.mov" << QStringList() << "";
        QTest::newRow("MOV from a phone, into MP4")
            << "walk.mov" << phone << plain << false << "mp4" << QStringList{""} << "Apple/iPhone 12" << "" << ""
            << "walk.mp4" << QStringList() << "";
        QTest::newRow("MOV from a phone, into TS")
            << "walk.mov" << phone << plain << false << "ts" << QStringList{""} << "/" << "" << "" << ""
            << QStringList{"the camera's make and model"} << "";

        QTest::newRow("M2TS kept as M2TS")
            << "trip.m2ts" << plain << plain << false << "m2ts" << QStringList{""} << "/" << "" << ""
            << "trip.m2ts" << QStringList() << "";
        ClipOptions hevc = plain;
        hevc.videoCodec = QStringLiteral("libx265");
        QTest::newRow("H.265 into FLV, which cannot hold it")
            << "clip.flv" << plain << hevc << false << "flv" << QStringList{""} << "/" << "" << "" << ""
            << QStringList() << "flv";

        // A camera's MOV or MP4 with a timecode track: the conversion before
        // the upload drops it for the box. MOV and MP4 hold it as a track,
        // Matroska as a tag, a transport stream not at all.
        ClipOptions camera;
        camera.seconds = 3.0;
        camera.extraArgs = QStringList{"-timecode", "10:00:00:00"};
        ClipOptions boxed;
        boxed.seconds = 3.0;
        const QString track = QStringLiteral("track 10:00:00:00");
        for (const bool joined : {false, true}) {
            const char *how = joined ? ", joined" : "";
            QTest::newRow(qPrintable(QStringLiteral("MOV with a timecode%1, kept as MOV").arg(how)))
                << "take.mov" << camera << boxed << joined << "mov" << QStringList{""} << "/" << track << ""
                << "take.mov" << QStringList() << "";
            QTest::newRow(qPrintable(QStringLiteral("MP4 with a timecode%1, kept as MP4").arg(how)))
                << "take.mp4" << camera << boxed << joined << "mp4" << QStringList{""} << "/" << track << ""
                << "take.mp4" << QStringList() << "";
        }
        QTest::newRow("MOV with a timecode, into MP4")
            << "take.mov" << camera << boxed << false << "mp4" << QStringList{""} << "/" << track << ""
            << "take.mp4" << QStringList() << "";
        QTest::newRow("MOV with a timecode, into MKV")
            << "take.mov" << camera << boxed << false << "mkv" << QStringList{""} << "/" << "tag 10:00:00:00" << ""
            << "take.mkv" << QStringList() << "";
        QTest::newRow("MOV with a timecode, into TS")
            << "take.mov" << camera << boxed << false << "ts" << QStringList{""} << "/" << "" << "" << ""
            << QStringList{"the timecode"} << "";

        // An action camera's MP4 with its telemetry, a data track: MP4 and
        // MOV hold it, and the remux takes it from the source; Matroska
        // does not, and the source stays beside a result without it.
        ClipOptions actionCamera;
        actionCamera.seconds = 3.0;
        actionCamera.telemetry = true;
        QTest::newRow("MP4 from an action camera, kept as MP4")
            << "ride.mp4" << actionCamera << boxed << false << "mp4" << QStringList{""} << "/" << "" << ""
            << "ride.mp4" << QStringList() << "";
        QTest::newRow("MP4 from an action camera, into MOV")
            << "ride.mp4" << actionCamera << boxed << false << "mov" << QStringList{""} << "/" << "" << ""
            << "ride.mov" << QStringList() << "";
        QTest::newRow("MP4 from an action camera, into MKV")
            << "ride.mp4" << actionCamera << boxed << false << "mkv" << QStringList{""} << "/" << "" << "" << ""
            << QStringList{"the CameraMeta data track"} << "";

        // An MKV whose video track has a name, which Matroska keeps as its
        // title and MP4 as its handler's name.
        ClipOptions titled = plain;
        titled.extraArgs = QStringList{"-metadata:s:v:0", "title=A Film 360p"};
        QTest::newRow("MKV with a named video track, kept as MKV")
            << "film.mkv" << titled << plain << false << "mkv" << QStringList{""} << "/" << "" << "A Film 360p"
            << "film.mkv" << QStringList() << "";
        QTest::newRow("MKV with a named video track, into MP4")
            << "film.mkv" << titled << plain << false << "mp4" << QStringList{""} << "/" << "" << "A Film 360p"
            << "film.mp4" << QStringList() << "";
    }

    void remuxKeepsWhatUsersKnow()
    {
        QFETCH(QString, name);
        QFETCH(ClipOptions, source);
        QFETCH(ClipOptions, staged);
        QFETCH(bool, joined);
        QFETCH(QString, format);
        QFETCH(QStringList, titles);
        QFETCH(QString, camera);
        QFETCH(QString, timecode);
        QFETCH(QString, videoName);
        QFETCH(QString, replacedBy);
        QFETCH(QStringList, lacked);
        QFETCH(QString, refused);
        initDatabaseColumns();
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("keeps/") + tag);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(TestClips::make(path, source));
        const QByteArray sum = road::md5Of(path);
        NetworkTaskStruct t = replacingTask(
            path, folder + QLatin1Char('/') + QFileInfo(name).completeBaseName() + "_KV123456_Vintrel." + format);
        t.output_format = format;
        const QString stagedPath = TaskFinishing::stagingPath(t.outPath);
        if (joined) {
            // The box gave the parts of the file sent back one by one (here
            // as they were sent); they are joined as a split task's are,
            // the sound from the file that was split.
            const QString sent = folder + QStringLiteral("/sent.mp4");
            const QString parts = folder + QStringLiteral("/parts");
            QVERIFY(TestClips::make(sent, staged));
            ZNProcessManager *pm = ZNProcessManager::getInstance();
            QVERIFY(pm->splitFile(sent, parts, 1, tag));
            const QStringList files = ZNUtil::getSortedFileList(parts);
            QVERIFY2(files.size() >= 2, qPrintable(files.join(QLatin1Char(','))));
            bool unanswered = true;
            QVERIFY(pm->concatenateFile(stagedPath, files, tag, &unanswered, sent, &t.joinSeconds, files));
            QCOMPARE(t.joinSeconds.size(), files.size() - 1);
            QCOMPARE(timecodeOf(stagedPath), QString());
        } else {
            QVERIFY(TestClips::make(stagedPath, staged));
        }

        QString result;
        TaskFinishing::Failure failure;
        QVERIFY(TaskFinishing::finish(t, stagedPath, []() { return true; }, &result, &failure));
        QCOMPARE(failure.lackedStreams, lacked);
        QCOMPARE(failure.containerRefused, refused);
        QCOMPARE(failure.sourceKept, replacedBy.isEmpty());
        if (replacedBy.isEmpty()) {
            QCOMPARE(road::md5Of(path), sum);
            QCOMPARE(result, refused.isEmpty() ? t.outPath : TaskFinishing::mp4Path(t.outPath));
        } else {
            QCOMPARE(result, folder + QLatin1Char('/') + replacedBy);
            QCOMPARE(QFileInfo::exists(path), result == path);
        }
        MediaStreams::Content content;
        QCOMPARE(int(MediaStreams::probe(result, &content)), int(MediaStreams::Read));
        QStringList names;
        for (const MediaStreams::Stream &audio : MediaStreams::ofType(content.streams, QStringLiteral("audio")))
            names << audio.title;
        QCOMPARE(names, titles);
        QCOMPARE(content.make + QLatin1Char('/') + content.model, camera);
        QCOMPARE(timecodeOf(result), timecode);
        const QList<MediaStreams::Stream> picture = MediaStreams::ofType(content.streams, QStringLiteral("video"));
        QVERIFY(!picture.isEmpty());
        // Its name: a title, or a handler's name other than the one a muxer
        // gives every track.
        const QString handler = picture.first().handlerName;
        QCOMPARE(picture.first().title.isEmpty() && !handler.endsWith(QLatin1String("Handler")) ? handler
                                                                                             : picture.first().title,
                 videoName);
        // The camera's telemetry, where the result holds it.
        QCOMPARE(TestClips::contentOf(result).contains(QStringLiteral("data bin_data")),
                 source.telemetry && lacked.isEmpty());
        QCOMPARE(TestClips::decodeErrors(result), QString());
        if (format == QLatin1String("m2ts")) {
            const QByteArray bytes = TestSupport::readFile(result);
            QCOMPARE(bytes.size() % 192, 0);
            QCOMPARE(bytes.at(4), char(0x47));
        }
    }

    // A task started by hand never replaces its source, and its result is
    // judged as any other: the box drops the film's subtitle, which the last
    // remux puts back from the source; a result that lacks an audio track
    // (the box kept only the first) is kept, and the user is told which
    // track it lacks.
    void manualResultLackingStreams_data()
    {
        QTest::addColumn<int>("audioTracks"); // the audio tracks the box keeps (-1: all)
        QTest::newRow("every audio track") << -1;
        QTest::newRow("one audio track") << 1;
    }

    void manualResultLackingStreams()
    {
        QFETCH(int, audioTracks);
        const QString source = m_ws.filePath(QStringLiteral("input/film-%1.mkv").arg(audioTracks < 0 ? "all" : "one"));
        QVERIFY(road::makeFilm(source, 10.0));
        const QByteArray sum = road::md5Of(source);
        QVERIFY(m_box->setFaults(QJsonObject{{"audioTracks", audioTracks}}));
        ZNMainWindow w;
        BoxAnswerer answerer;

        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 60000);
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, t.outPath);
        QCOMPARE(road::md5Of(source), sum);
        QStringList streams{"video h264", "audio aac eng", "audio aac chi", "subtitle mov_text chi"};
        if (audioTracks == 1)
            streams.removeAt(2);
        QCOMPARE(road::streamsOf(row.outPath), streams);
        QCOMPARE(road::decodeErrors(row.outPath), QString());
        if (audioTracks < 0) {
            QTest::qWait(100);
            QCOMPARE(answerer.texts, QStringList());
        } else {
            QTRY_COMPARE(answerer.texts.size(), 1);
            QCOMPARE(answerer.texts.first(), QStringLiteral("Task file:film-one.mkv\n\nThe compressed file lacks "
                                                            "part of its source: the Chinese audio track (Director)"));
        }
        QCOMPARE(road::leftovers(QFileInfo(source).absolutePath()), QStringList());
        QCOMPARE(road::leftovers(QFileInfo(t.outPath).absolutePath()), QStringList());
    }

    // The notice of a result that lacks part of its source, in either
    // interface language: what it lacks is listed and a track's own name
    // bracketed as that language writes them.
    void lackingNoticeInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("notice"); // %1: the result's path
        QTest::newRow("English") << "en"
                                 << "Task file:film.mkv\n\nThe compressed file lacks part of its source: the Chinese "
                                    "audio track (Director); the German subtitle; the CameraMeta data track; the "
                                    "recording date. The source is kept, and the compressed file is saved beside it "
                                    "as %1";
        QTest::newRow("Chinese") << "zh"
                                 << QStringLiteral("任务文件:film.mkv\n\n压缩后的文件缺少源文件中的部分内容：中文音轨"
                                                   "（Director）；德语字幕；CameraMeta数据轨；拍摄日期。源文件已保留，"
                                                   "压缩后的文件另存为 %1");
    }

    void lackingNoticeInTheInterfaceLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, notice);
        TestLanguage language(lang);
        const auto stream = [](const char *type, const char *languageCode, const char *title) {
            MediaStreams::Stream s;
            s.type = QLatin1String(type);
            s.codec = s.type == QLatin1String("subtitle") ? QStringLiteral("subrip") : QStringLiteral("aac");
            s.language = QLatin1String(languageCode);
            s.title = QLatin1String(title);
            return s;
        };
        MediaStreams::Stream telemetry = stream("data", "", "");
        telemetry.codec = QStringLiteral("bin_data");
        telemetry.codecTag = QStringLiteral("gpmd");
        telemetry.handlerName = QStringLiteral("CameraMeta");
        MediaStreams::Content source;
        source.streams = {stream("video", "", ""), stream("audio", "chi", "Director"), stream("subtitle", "ger", ""),
                          telemetry};
        source.creationTime = QStringLiteral("2023-05-01T10:20:30.000000Z");
        MediaStreams::Content result;
        result.streams = {stream("video", "", "")};
        TaskFinishing::Failure failure;
        failure.lackedStreams = MediaStreams::lackedBy(source, result);
        failure.sourceKept = true;
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("lacking-%1").arg(lang);
        task.intPath = m_ws.filePath(QStringLiteral("lacking/film.mkv"));
        const QString kept = m_ws.filePath(QStringLiteral("lacking/film_KV123456_Vintrel.mkv"));

        ZNMainWindow w;
        BoxAnswerer answerer;
        Access::noticeFinishing(w, task, failure, kept);
        QTRY_COMPARE(answerer.texts, QStringList{notice.arg(QDir::toNativeSeparators(kept))});
    }

    // The notice says truly where the result is (beside its source only
    // in the source's own folder), and tells a source cut short, how much
    // of it plays, in either interface language.
    void noticeSaysWhereTheResultIs_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("folder");   // of the result
        QTest::addColumn<bool>("lacks");       // the CameraMeta data track
        QTest::addColumn<bool>("damaged");     // says it is 24 s long, holds 12.8 s
        QTest::addColumn<QString>("notice");   // %1: the result's path
        const QString lacking = QStringLiteral("The compressed file lacks part of its source: the CameraMeta data "
                                               "track");
        const QString damaged = QStringLiteral("The source file is damaged: it says it is 0:24 long, but the file "
                                               "holds only its first 0:12, as an interrupted copy or download "
                                               "leaves a file. The compressed file holds what plays and is saved as "
                                               "%1. The source file is kept as it is");
        QTest::newRow("lacking, beside its source")
            << "en" << "films" << true << false
            << lacking + ". The source is kept, and the compressed file is saved beside it as %1";
        QTest::newRow("lacking, in another folder")
            << "en" << "results" << true << false
            << lacking + ". The source is kept, and the compressed file is saved as %1";
        QTest::newRow("damaged") << "en" << "films" << false << true << damaged;
        QTest::newRow("damaged and lacking") << "en" << "results" << true << true << damaged + "\n" + lacking;
        QTest::newRow("damaged, in Chinese")
            << "zh" << "films" << false << true
            << QStringLiteral("源文件已损坏：其标称时长为 0:24，但文件中只有开头的 0:12，中断的复制或下载会留下这样的"
                              "文件。压缩后的文件包含可以播放的部分，保存为 %1。源文件保持原样");
    }

    void noticeSaysWhereTheResultIs()
    {
        QFETCH(QString, lang);
        QFETCH(QString, folder);
        QFETCH(bool, lacks);
        QFETCH(bool, damaged);
        QFETCH(QString, notice);
        TestLanguage language(lang);
        TaskFinishing::Failure failure;
        if (lacks)
            failure.lackedStreams << QStringLiteral("the CameraMeta data track");
        if (damaged) {
            failure.declaredUs = 24000000;
            failure.playsUs = 12880000;
        }
        failure.sourceKept = true;
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("where-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
        task.intPath = m_ws.filePath(QStringLiteral("films/film.mp4"));
        const QString kept = m_ws.filePath(folder + QStringLiteral("/film_KV123456_Vintrel.mp4"));

        ZNMainWindow w;
        BoxAnswerer answerer;
        Access::noticeFinishing(w, task, failure, kept);
        const QString head = lang == QLatin1String("zh") ? QStringLiteral("任务文件:film.mp4\n\n")
                                                         : QStringLiteral("Task file:film.mp4\n\n");
        QTRY_COMPARE(answerer.texts, QStringList{head + notice.arg(QDir::toNativeSeparators(kept))});
    }

    // The streams of the source or of the result could not be listed
    // (ffprobe gave no answer): no verdict. Nothing is said to lack, and the
    // source is not replaced: the result keeps its own name beside it.
    void streamsNotListedKeepTheSource_data()
    {
        QTest::addColumn<QByteArray>("unlisted"); // a part of the path whose listing fails
        QTest::newRow("the source's") << QByteArray("/src.mp4");
        QTest::newRow("the result's") << QByteArray("_kvtmp");
    }

    void streamsNotListedKeepTheSource()
    {
        QFETCH(QByteArray, unlisted);
        // The task table as the client makes it, also when a test runs alone.
        initDatabaseColumns();
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("unlisted/") + tag);
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);
        const NetworkTaskStruct t = replacingTask(source, folder + QStringLiteral("/src_KV123456_Vintrel.mp4"));
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QVERIFY(QFile::copy(m_clip, staged));

        QString result;
        TaskFinishing::Failure failure;
        {
            const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffprobe"));
            ProbeStandIn probe(m_ws, "case \"$*\" in *index,codec_type*" + unlisted + "*) kill -9 $$;; esac\n"
                                     "exec '" + real + "' \"$@\"\n");
            QVERIFY(probe.isReady());
            QVERIFY(TaskFinishing::finish(t, staged, []() { return true; }, &result, &failure));
        }
        QCOMPARE(result, t.outPath);
        QCOMPARE(road::md5Of(source), sum);
        QVERIFY(road::md5Of(result) == road::md5Of(m_clip));
        QCOMPARE(failure.lackedStreams, QStringList());
        QVERIFY(!failure.sourceKept);
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, t.outPath);
    }

    // A record of results being put in place that is there but cannot be
    // read may list intents of an earlier run: it is never written over. A
    // finishing that cannot be recorded keeps its checked result under its
    // own name and finishes the task, but leaves the source alone. In a
    // process of its own, whose first read of the record is this one.
    void unreadableRecordIsNotWrittenOver()
    {
        if (!qEnvironmentVariableIsSet("VINTREL_TEST_UNREADABLE_RECORD")) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VINTREL_TEST_UNREADABLE_RECORD"), QStringLiteral("1"));
            // Its own box emulator, beside this process's: another loopback /24.
            QString net = env.value(QStringLiteral("VINTREL_TEST_NET"));
            net.replace(QRegularExpression(QStringLiteral("^127\\.0\\.")), QStringLiteral("127.1."));
            env.insert(QStringLiteral("VINTREL_TEST_NET"), net);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("unreadableRecordIsNotWrittenOver")});
            QVERIFY(child.waitForStarted());
            const bool ended = child.waitForFinished(600000);
            const QByteArray output = child.readAll();
            if (!ended)
                child.kill();
            QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            return;
        }
        // The task table as the client makes it (no window here).
        initDatabaseColumns();
        // A link at the record's name to a folder: there, and nothing to
        // read; a rename would replace it.
        const QString elsewhere = m_ws.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, FinishJournal::filePath()));
        QVERIFY(FinishJournal::readLeftover().isEmpty());

        const QString folder = m_ws.filePath(QStringLiteral("unreadable"));
        const QString source = folder + QStringLiteral("/u.avi");
        QVERIFY(TestSupport::writeFile(source, QByteArray(4000, 's')));
        const NetworkTaskStruct t = replacingTask(source, folder + QStringLiteral("/u_KV123456_Vintrel.mp4"));
        const QString staged = TaskFinishing::stagingPath(t.outPath);
        QVERIFY(TestSupport::writeFile(staged, QByteArray(1000, 'r')));
        QCOMPARE(road::record(t.selfTaskId).selfTaskId, t.selfTaskId);
        QString result;
        QVERIFY(TaskFinishing::finish(t, staged, []() { return true; }, &result));

        QCOMPARE(QFileInfo(FinishJournal::filePath()).symLinkTarget(), elsewhere);
        QCOMPARE(TestSupport::readFile(source), QByteArray(4000, 's'));
        QCOMPARE(result, t.outPath);
        QCOMPARE(TestSupport::readFile(t.outPath), QByteArray(1000, 'r'));
        QVERIFY(!QFileInfo::exists(staged));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/u.mp4")));
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, t.outPath);
        QVERIFY(qAbs(row.compress_ratio - 4.0f) < 0.001f);
    }

    // The database is held by another process when a split task's joined
    // result is put in place: the task counts as finished all the same (no
    // failed status, its row never written as failed), and its row is
    // finished once the database frees, in this run.
    void joinWithDatabaseBusy()
    {
        ZNMainWindow w;
        Access::stopScheduler(w);
        const QString folder = m_ws.filePath(QStringLiteral("join-busy"));
        const QString source = folder + QStringLiteral("/src.mp4");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/slices")));
        QVERIFY(QFile::copy(m_clip, source));
        NetworkTaskStruct t = recordedTask(source, folder + QStringLiteral("/src_KV123456_Vintrel.mp4"), "mp4");
        t.splitState = 1;
        SegmentTask segment;
        segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
        segment.subTaskId = QStringLiteral("box-busy-1");
        segment.outPath = folder + QStringLiteral("/slices/000_compress.mp4");
        QVERIFY(QFile::copy(m_clip, segment.outPath));
        segment.status = NetworkTaskStruct::StatusDownloading;
        t.segments = {segment};
        Access::addTask(w, t);
        BoxAnswerer answerer;
        QSignalSpy statuses(&w, &ZNMainWindow::sig_taskStatusChanged);

        {
            DatabaseHold hold(SqlOperate::getInstance()->databasePath());
            QVERIFY(hold.isHeld());
            Access::finishJob(w, true, t, segment.subSelfTaskId);
            QVERIFY(hold.release());
        }

        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().at(1).toInt(), int(NetworkTaskStruct::StatusDone));
        QVERIFY(QFileInfo::exists(t.outPath));
        QTRY_VERIFY_WITH_TIMEOUT(road::record(t.selfTaskId).status == 1, 60000);
        QCOMPARE(road::record(t.selfTaskId).outPath, t.outPath);
        QVERIFY(!road::record(t.selfTaskId).end_time.isEmpty());
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.first().contains(QLatin1String("could not be recorded as finished")),
                 qPrintable(answerer.texts.first()));
        QCOMPARE(road::md5Of(source), road::md5Of(m_clip));
    }

    // kill -9 of the client in the middle of a download, then a restart: no
    // file under the result's name, no record of a finish, the source
    // intact; the task is listed as failed.
    void killDuringDownloadThenRestart()
    {
        const QString source = m_ws.filePath(QStringLiteral("input/killed.mp4"));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);
        QVERIFY(m_box->setFaults(QJsonObject{{"downloadBytesPerSecond", 3000}}));

        QProcess client;
        client.start(QStringLiteral(ROAD_KILL_HELPER), {"run", m_ws.path(), source});
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 60000);
        const QStringList line = QString::fromUtf8(client.readLine()).trimmed().split(QLatin1Char('\t'));
        QCOMPARE(line.size(), 2);
        const QString id = line.at(0);
        const QString outPath = line.at(1);
        const QString staged = TaskFinishing::stagingPath(outPath);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(staged) > 0, 90000);
        client.kill();
        QVERIFY(client.waitForFinished());
        QVERIFY(sizeOf(staged) < m_box->state().value("tasks").toArray().first().toObject().value("resultBytes").toInt());

        QVERIFY(!QFileInfo::exists(outPath));
        QCOMPARE(road::record(id).status, 0);
        QVERIFY(road::record(id).end_time.isEmpty());
        QCOMPARE(road::md5Of(source), sum);

        QVERIFY(m_box->clearFaults());
        QProcess restarted;
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"restart", m_ws.path()});
        QVERIFY(restarted.waitForFinished(20000));
        QCOMPARE(restarted.exitCode(), 0);
        QVERIFY(QString::fromUtf8(restarted.readAllStandardOutput()).contains(QStringLiteral("rows ")));
        QVERIFY(!QFileInfo::exists(outPath));
        const TaskRecord row = road::record(id);
        QCOMPARE(row.status, 0);
        QVERIFY(row.end_time.isEmpty());
        QCOMPARE(road::md5Of(source), sum);
        QFile::remove(staged);
    }

    // A normal exit in the middle of a download: the exit cancels the
    // download, which removes its partial file before the process has
    // ended. The task is a failed row for a later Retry, its source as it
    // was, nothing under the result's names.
    void exitDuringDownload()
    {
        const QString source = m_ws.filePath(QStringLiteral("input/exited.mp4"));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);
        QVERIFY(m_box->setFaults(QJsonObject{{"downloadBytesPerSecond", 3000}}));

        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {"run", m_ws.path(), source, "manual", "mp4", "stay"});
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 60000);
        const QStringList line = QString::fromUtf8(client.readLine()).trimmed().split(QLatin1Char('\t'));
        QCOMPARE(line.size(), 2);
        const QString id = line.at(0);
        const QString outPath = line.at(1);
        const QString staged = TaskFinishing::stagingPath(outPath);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(staged) > 0 || client.state() != QProcess::Running, 90000);
        QCOMPARE(client.state(), QProcess::Running);
        const int resultBytes = doneTask().value("resultBytes").toInt();
        QVERIFY(sizeOf(staged) < resultBytes);

        client.write("exit\n");
        QVERIFY(client.waitForFinished(TestPatience::limitMs(60000)));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QVERIFY2(!QFileInfo::exists(staged), qPrintable(staged));
        QVERIFY(!QFileInfo::exists(outPath));
        // The download stopped with the exit.
        const QList<QJsonObject> downloads = m_box->waitForRequests(QStringLiteral("/FileDownload"), 1);
        QCOMPARE(downloads.size(), 1);
        QVERIFY(downloads.first().value("responseBytes").toInt() < resultBytes);
        const TaskRecord row = road::record(id);
        QCOMPARE(row.selfTaskId, id);
        QCOMPARE(row.status, 0);
        QVERIFY(row.end_time.isEmpty());
        QCOMPARE(road::md5Of(source), sum);
        QVERIFY(m_box->clearFaults());
    }

    // kill -9 of the client while its result waits for a check that could
    // not run (the download's own check, the result held against its
    // source, a split task's join): the result kept is on record, and the
    // next start takes its task up again and checks it after the same waits.
    // While the fault lasts it waits on, the file and the box's copy kept;
    // once the fault has gone the task finishes with that very result
    // (nothing sent or downloaded again, the source replaced where its task
    // asked for it), and only then is the box's copy deleted.
    void killWhileACheckWaits_data()
    {
        QTest::addColumn<QString>("fault"); // "check": every probe of the kept file; "hold": its packet read
        QTest::addColumn<QString>("mode");  // the task: "manual", or "replace" (automatic, replacing its source)
        QTest::addColumn<bool>("split");
        QTest::newRow("the download's own check") << "check" << "manual" << false;
        QTest::newRow("the result held against its source, automatic") << "hold" << "replace" << false;
        QTest::newRow("the join's own check, split") << "check" << "manual" << true;
    }

    void killWhileACheckWaits()
    {
        QFETCH(QString, fault);
        QFETCH(QString, mode);
        QFETCH(bool, split);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("kept-killed/") + tag);
        const QString source = folder + QStringLiteral("/waits.mp4");
        QVERIFY(QDir().mkpath(folder));
        // Split from 30 s on.
        QVERIFY(split ? TestClips::make(source, road::busyClip(31.0)) : QFile::copy(m_clip, source));
        const QByteArray sum = road::md5Of(source);
        // The task's own result only (not its segments'): its staging name.
        auto standIn = std::make_unique<ProbeStandIn>(
            m_ws, fault == QLatin1String("hold") ? packetReadFails(QStringLiteral("killed"), "*/waits_*_kvtmp*")
                                                 : checkOfResultFails("kill -9 $$", true, "*/waits_*_kvtmp*"));
        QVERIFY(standIn->isReady());
        // The box's tasks of this row, and how often anything was sent and
        // fetched.
        const auto boxTasks = [this]() {
            QStringList ids;
            for (const QJsonValue &v : m_box->state().value("tasks").toArray())
                ids << v.toObject().value("taskId").toString();
            return ids;
        };
        const QStringList earlierBoxTasks = boxTasks();
        const auto transfers = [this]() {
            const QStringList lines = road::requestLines(*m_box);
            return QStringLiteral("%1 sent, %2 fetched")
                .arg(lines.count(QStringLiteral("POST /upload/compress")))
                .arg(lines.count(QStringLiteral("GET /FileDownload")));
        };
        // Asks the client for the checks of the task's result that could not
        // run so far (-1: it is not in its list); what else it says goes to
        // `said`.
        QByteArray said;
        const auto rechecks = [&said](QProcess &client, const QString &id) {
            client.write(QStringLiteral("rechecks %1\n").arg(id).toUtf8());
            while (client.state() == QProcess::Running) {
                while (client.canReadLine()) {
                    const QByteArray line = client.readLine();
                    if (line.startsWith("rechecks "))
                        return line.mid(9).trimmed().toInt();
                    said += line;
                }
                client.waitForReadyRead(TestPatience::limitMs(5000));
            }
            return -2;
        };

        QString id;
        QString outPath;
        QString sentAndFetched;
        QStringList keptOnBox;
        {
            QProcess client;
            client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            client.start(QStringLiteral(ROAD_KILL_HELPER), {"run", m_ws.path(), source, mode});
            QVERIFY(client.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 60000);
            const QStringList line = QString::fromUtf8(client.readLine()).trimmed().split(QLatin1Char('\t'));
            QCOMPARE(line.size(), 2);
            id = line.at(0);
            outPath = line.at(1);
            // Killed once the check could not run and its next try waits
            // (not while the client starts a tool: a child forked then may
            // stay behind).
            QTRY_VERIFY_WITH_TIMEOUT(rechecks(client, id) >= 1, split ? 180000 : 90000);
            sentAndFetched = transfers();
            keptOnBox = boxTasks();
            for (const QString &earlier : earlierBoxTasks)
                keptOnBox.removeAll(earlier);
            client.kill();
            QVERIFY(client.waitForFinished());
        }
        const QString staged = TaskFinishing::stagingPath(outPath);
        const QByteArray kept = road::md5Of(staged);
        QVERIFY(!kept.isEmpty());
        QVERIFY(!keptOnBox.isEmpty());
        QVERIFY(!QFileInfo::exists(outPath));
        QCOMPARE(road::record(id).status, 0);
        QCOMPARE(road::md5Of(source), sum);

        // The next start, the fault still there: the kept result is checked
        // again, and waits on; nothing of it goes.
        QProcess restarted;
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ROAD_FIRST_RECHECK_MS"), QStringLiteral("1000"));
        restarted.setProcessEnvironment(environment);
        restarted.start(QStringLiteral(ROAD_KILL_HELPER), {"serve", m_ws.path()});
        QVERIFY(restarted.waitForStarted());
        const auto ended = qScopeGuard([&restarted]() {
            restarted.closeWriteChannel();
            if (!restarted.waitForFinished(TestPatience::limitMs(60000)))
                restarted.kill();
        });
        QTRY_VERIFY_WITH_TIMEOUT(rechecks(restarted, id) >= 2, 90000);
        QCOMPARE(road::md5Of(staged), kept);
        QVERIFY(!QFileInfo::exists(outPath));
        for (const QString &onBox : keptOnBox)
            QVERIFY2(boxTasks().contains(onBox), qPrintable(onBox));

        // The fault gone: the task finishes with that result.
        standIn.reset();
        QTRY_VERIFY_WITH_TIMEOUT(rechecks(restarted, id) == -1, 90000);
        const TaskRecord row = road::record(id);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, mode == QLatin1String("replace") ? source : outPath);
        QCOMPARE(road::md5Of(row.outPath), kept);
        QCOMPARE(transfers(), sentAndFetched);
        if (mode != QLatin1String("replace"))
            QCOMPARE(road::md5Of(source), sum);
        QVERIFY(!QFileInfo::exists(staged));
        // The box's copy goes with its task's end.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                const QStringList now = boxTasks();
                return std::none_of(keptOnBox.cbegin(), keptOnBox.cend(),
                                    [&now](const QString &onBox) { return now.contains(onBox); });
            }(),
            60000);
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
        restarted.closeWriteChannel();
        QVERIFY(restarted.waitForFinished(TestPatience::limitMs(60000)));
        said += restarted.readAllStandardOutput();
        QVERIFY2(!said.contains("notice "), said.constData());
        QFile::remove(row.outPath);
    }

private:
    // The script of a stand-in ffprobe that does `failure` for a check of a
    // downloaded or joined result (a file at a staging name; those whose
    // paths match the shell pattern `files`): only the first time, or every
    // time when `always`; all other runs go to the real tool.
    static QByteArray checkOfResultFails(const QByteArray &failure, bool always,
                                         const QByteArray &files = QByteArray("*_kvtmp*"))
    {
        const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffprobe"));
        return "d=$(dirname \"$0\")\n"
               "case \"$*\" in " + files + ")\n"
               "  if " + QByteArray(always ? "true" : "[ ! -e \"$d/checked\" ]") + "; then\n"
               "    : > \"$d/checked\"\n"
               "    " + failure + "\n"
               "  fi;;\n"
               "esac\n"
               "exec '" + real + "' \"$@\"\n";
    }

    // Makes t a split task of one segment, compressed and downloaded (the
    // passes leave it to its finishing): the file at `compressed` copied
    // where its download lies, in folder's "slices".
    static bool downloadedSegment(NetworkTaskStruct &t, const QString &compressed, const QString &folder)
    {
        t.splitState = 1;
        SegmentTask segment;
        segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
        segment.subTaskId = QStringLiteral("box-1");
        segment.outPath = folder + QStringLiteral("/slices/000_compress.mp4");
        segment.status = NetworkTaskStruct::StatusDownloading;
        segment.compressed = true;
        segment.downloadStarted = true;
        t.segments = {segment};
        return QFile::copy(compressed, segment.outPath);
    }

    // The same content saved again as editors save it: a new file put in
    // the old one's place.
    static bool savedAgain(const QString &path)
    {
        const QString copy = path + QStringLiteral(".new");
        return QFile::copy(path, copy)
               && std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0;
    }

    // A split task whose row is in the table: its source ("src.mp4", a film
    // of four seconds) made in folder, stamped, and split in two there
    // ("parts"), each part given back as it was sent ("slices"), the first
    // being downloaded, the second done. No id when it could not be made.
    NetworkTaskStruct twoPartTask(const QString &folder, const QString &outPath, const QString &format)
    {
        const QString source = folder + QStringLiteral("/src.mp4");
        if (!QDir().mkpath(folder) || !TestClips::make(source, road::busyClip(4.0)))
            return NetworkTaskStruct();
        return ::twoPartTask(source, outPath, format, false);
    }

    // What a folder holds besides the client's work folders (thumbnails,
    // segments), which a task's row and its clean-up make and leave.
    static QStringList madeIn(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const char *work : {"screen", "SliceFileIn", "SliceFileOut"})
            names.removeAll(QLatin1String(work));
        return names;
    }

    // The failure notice of the task of that source, as the window shows it.
    static QString failureNotice(const QString &source, const QString &reason)
    {
        return QStringLiteral("Task file:%1\n\n%2").arg(QFileInfo(source).fileName(), reason);
    }

    // The status the task's row on the "Progress" page shows, as plain text;
    // empty without a row.
    static QString rowText(ZNMainWindow &w, const QString &id)
    {
        TaskItemWidget *row = Access::row(w, id);
        if (!row)
            return QString();
        QTextDocument doc;
        doc.setHtml(row->findChild<QLabel *>(QStringLiteral("label_status"))->text());
        return doc.toPlainText().trimmed();
    }

    static QByteArray utf8(const QString &text) { return text.toUtf8(); }

    // The client's log from here on goes to a file of its own, every level.
    QString logTo(const QString &name)
    {
        LogConfig config;
        config.level = Logger::Debug;
        const QString path = m_ws.filePath(QStringLiteral("%1.log").arg(QString(name).replace(' ', '_')));
        config.path = QFile::encodeName(path).toStdString();
        Logger::setConfig(config);
        return path;
    }

    // The first task of the box whose encoding is done (the one of that
    // id, when given).
    QJsonObject doneTask(const QString &taskId = QString()) const
    {
        for (const QJsonValue &v : m_box->state().value("tasks").toArray()) {
            if (v.toObject().value("state").toString() == QLatin1String("done")
                && (taskId.isEmpty() || v.toObject().value("taskId").toString() == taskId))
                return v.toObject();
        }
        return QJsonObject();
    }

    // A task whose row is in the table, as finishing finds it.
    NetworkTaskStruct recordedTask(const QString &source, const QString &outPath, const QString &format)
    {
        TaskRecord r;
        r.selfTaskId = SqlOperate::createUuid();
        r.intPath = source;
        r.outPath = outPath;
        r.output_format = format;
        SqlOperate::getInstance()->insertTask(r);
        NetworkTaskStruct t = newTaskFromRecord(r);
        t.status = 7;
        t.splitState = 0;
        return t;
    }

    // An automatic task that replaces its source, stamped as its attempt
    // took the source.
    NetworkTaskStruct replacingTask(const QString &source, const QString &outPath)
    {
        NetworkTaskStruct t = recordedTask(source, outPath, "mp4");
        t.isAuto = true;
        t.auto_replace = true;
        t.sourceStamp = SourceStamp::of(source);
        return t;
    }

    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    QString m_clip;
    QString m_whole;
    QString m_trimmed;
};

QTEST_MAIN(TestDownloadFinish)
#include "test_download_finish.moc"
