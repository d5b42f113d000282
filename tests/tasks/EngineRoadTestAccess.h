#pragma once

// Reaches the main window's task list and the jobs of the upload, download
// and status stages for tests (a friend of the window), and the fixture of
// the road tests: one box emulator, one workspace, a real main window.
#include "ZNMainWindow.h"

#include "BoxEmulator.h"
#include "JobExecutor.h"
#include "NetworkManager.h"
#include "NewTaskFromRecord.h"
#include "RecordMetaTypes.h"
#include "SqlOperate.h"
#include "TaskItemWidget.h"
#include "TaskUiTestAccess.h"
#include "TasksTestAccess.h"
#include "TestPatience.h"
#include "TestSupport.h"
#include "WindowLifeGuard.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>

#include <memory>

class EngineRoadTestAccess
{
public:
    static QList<NetworkTaskStruct> tasks(ZNMainWindow &w) { return TaskUiTestAccess::tasks(w); }
    static bool hasTask(ZNMainWindow &w, const QString &id)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        for (const NetworkTaskStruct &t : qAsConst(w.taskList)) {
            if (t.selfTaskId == id)
                return true;
        }
        return false;
    }
    static NetworkTaskStruct task(ZNMainWindow &w, const QString &id) { return TasksTestAccess::task(w, id); }
    static void addTask(ZNMainWindow &w, const NetworkTaskStruct &task) { TasksTestAccess::addTask(w, task); }
    // Takes the task out of the list as a delete on the "Progress" page
    // does (row, list, clean-up), without its question box.
    static void deleteTask(ZNMainWindow &w, const QString &id)
    {
        w.deleteOneTaskConfirmed(id);
        w.refreshTaskList(true);
    }

    // A task as "开始压缩" makes it: its row in the task table, then status 1
    // in the list. An empty outPath takes the manual output name.
    static NetworkTaskStruct createTask(ZNMainWindow &w, const QString &source, const QString &format,
                                        const CompressParams &params, int mode = -1, bool isAuto = false,
                                        bool replace = false, const QString &outPath = QString())
    {
        TaskRecord r;
        r.selfTaskId = SqlOperate::createUuid();
        r.intPath = source;
        r.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        r.compressMode = mode;
        r.params = params;
        r.output_format = format;
        r.outPath = outPath.isEmpty() ? ZNMainWindow::manualOutputPath(source, format) : outPath;
        r.isAuto = isAuto;
        r.auto_replace = replace;
        SqlOperate::getInstance()->insertTask(r);
        const NetworkTaskStruct t = newTaskFromRecord(r);
        addTask(w, t);
        w.refreshTaskList(true);
        return t;
    }

    static QString manualOutputPath(const QString &source, const QString &format)
    {
        return ZNMainWindow::manualOutputPath(source, format);
    }
    // The name the automatic mode gives a result that is to replace its
    // source (beside the source).
    static QString autoOutputPath(const QString &source, const QString &format)
    {
        const QFileInfo info(source);
        return ZNMainWindow::autoOutputPath(info, info.absolutePath(), format);
    }
    static TaskItemWidget *row(ZNMainWindow &w, const QString &id) { return w.findTaskRow(id); }
    static bool connected(ZNMainWindow &w) { return w.deviceConnected.load(); }
    // The retry button of the task's failed row.
    static void retry(ZNMainWindow &w, const QString &id) { w.slot_retryTask(id, nullptr); }
    static void refresh(ZNMainWindow &w) { w.refreshTaskList(true); }
    static int rowCount(ZNMainWindow &w) { return w.ui.listWidget_task->count(); }
    static QStringList autoSkippedFiles(ZNMainWindow &w) { return w.autoSkippedFiles; }

    static void uploadJob(ZNMainWindow &w, const NetworkTaskStruct &task, const QString &segmentPath = QString(),
                          const QString &subSelfTaskId = QString())
    {
        ZNMainWindow::uploadCompressJob(w.lifeGuard(), &w, task, segmentPath, subSelfTaskId);
    }
    static void downloadJob(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        ZNMainWindow::downloadTaskFileJob(w.lifeGuard(), &w, task);
    }
    static void segmentDownloadJob(ZNMainWindow &w, const SegmentTask &segment, const NetworkTaskStruct &task)
    {
        ZNMainWindow::downloadSubTaskFileJob(w.lifeGuard(), &w, segment, task);
    }
    static void finishJob(ZNMainWindow &w, bool suc, const NetworkTaskStruct &task, const QString &sub)
    {
        ZNMainWindow::finishDownTaskJob(w.lifeGuard(), &w, suc, task, sub);
    }
    // What the user is told of a finished result that is not all its task
    // asked for (another container, part of its source lacking).
    static void noticeFinishing(ZNMainWindow &w, const NetworkTaskStruct &task, const TaskFinishing::Failure &failure,
                                const QString &resultPath)
    {
        ZNMainWindow::noticeFinishing(w.lifeGuard(), &w, task, failure, resultPath);
    }
    static void applyStatus(ZNMainWindow &w, const QString &id, int status)
    {
        ZNMainWindow::applyTaskStatusJob(w.lifeGuard(), &w, id, status);
    }
    static void downloadProgress(ZNMainWindow &w, const QString &key, int percent) { w.onDownloadProgress(key, percent); }

    // Ends the scheduler (and the device monitor), so that the tasks a test
    // puts into the list stay as they are.
    static void stopScheduler(ZNMainWindow &w) { TaskUiTestAccess::stopBackgroundThreads(w); }
};

// What every road test needs: a workspace, the box emulator on the test's
// own loopback address with the client pointed at it, and clips.
namespace road {

inline QStringList fastBox(const QStringList &extra = QStringList())
{
    return QStringList{"--preset", "ultrafast"} + extra;
}

inline bool pointClientAt(const TestWorkspace &ws, const BoxEmulator &box)
{
    NetworkManager::getInstance()->setServer(box.host(), box.port());
    return TestSupport::writeFile(
        ws.filePath(QStringLiteral("config.ini")),
        QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n").arg(box.host()).arg(box.port()).toUtf8());
}

// What a road test starts with: the record types registered, the emulator
// (fast presets and the extra switches) running in box, and the client's
// settings naming it. An empty text, or what went wrong.
inline QString startRoad(const TestWorkspace &ws, std::unique_ptr<BoxEmulator> &box,
                         const QStringList &extra = QStringList())
{
    registerRecordMetaTypes();
    if (!ws.isValid())
        return QStringLiteral("no workspace");
    box.reset(new BoxEmulator);
    if (!box->start(fastBox(extra)))
        return box->errorString();
    return pointClientAt(ws, *box) ? QString() : QStringLiteral("cannot write config.ini");
}

// Small and quick for the box: H.264, CBR 150 kbit/s, frame rate kept.
inline CompressParams smallParams()
{
    CompressParams p;
    p.iFrameInterval = 25;
    p.outFrameRate = 1000;
    p.bitRateControlType = QStringLiteral("CBR");
    p.outBitRate = 150;
    p.video_type = 0;
    p.audio_type = 3;
    return p;
}

// A 320x240 clip of some bit rate, so that the box's result is smaller.
inline ClipOptions busyClip(double seconds = 2.0)
{
    ClipOptions o;
    o.seconds = seconds;
    // A constant rate (filler where the picture needs less): B-frames and
    // a plain test picture leave a rate target far below itself.
    o.extraArgs = QStringList{"-b:v", "1500k", "-minrate", "1500k", "-maxrate", "1500k", "-bufsize", "300k",
                              "-x264-params", "nal-hrd=cbr"};
    return o;
}

inline QByteArray md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result().toHex();
}

inline TaskRecord record(const QString &id)
{
    TaskRecord r;
    SqlOperate::getInstance()->selectTaskById(id, r);
    return r;
}

// Files under the folder whose names mark them as a stage of a result or a
// segment: "_kvtmp" names, the folders of single ffmpeg runs and the
// segment folders' contents. A thumbnail still being grabbed holds its run
// folder until it ends, which a busy machine may take a while to reach: the
// pool's jobs end first (the GUI thread answering meanwhile), and a run
// folder found after that is one nothing removed.
inline QStringList leftovers(const QString &folder)
{
    QDeadlineTimer hangGuard(600000);
    while (!QThreadPool::globalInstance()->waitForDone(20) && !hangGuard.hasExpired())
        QCoreApplication::processEvents();
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.contains(QLatin1String("_kvtmp")) || name.startsWith(QLatin1String(".kvtmp-"))
            || name.startsWith(QLatin1String("SliceIn_")) || name.startsWith(QLatin1String("SliceOut_")))
            found << path;
    }
    return found;
}

// The container ffprobe sees ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm").
inline QString formatName(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", path},
                              &out))
        return QString();
    return QString::fromUtf8(out).trimmed();
}

// A film as users have them, in the container of the path's suffix: a
// small H.264 picture, two AAC audio tracks ("eng" titled "Main", "chi"
// titled "Director") and a text subtitle in Chinese (SubRip).
inline bool makeFilm(const QString &path, double seconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString subtitles = path + QStringLiteral(".srt");
    QByteArray cues;
    for (int i = 0; i + 1 < seconds; i += 2)
        cues += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,500\n第%1句\n\n")
                    .arg(i / 2 + 1)
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(i + 1, 2, 10, QLatin1Char('0'))
                    .toUtf8();
    if (!TestSupport::writeFile(subtitles, cues))
        return false;
    const QString secs = QString::number(seconds, 'f', 3);
    const bool made = TestSupport::runTool(
        TestSupport::ffmpegPath(),
        {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=160x120:rate=25:duration=%1").arg(secs), "-f", "lavfi", "-i",
         QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(secs), "-f", "lavfi", "-i",
         QStringLiteral("sine=frequency=660:sample_rate=44100:duration=%1").arg(secs), "-i", subtitles, "-map",
         "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
         "-b:v", "800k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-c:s",
         QFileInfo(path).suffix() == QLatin1String("mp4") ? "mov_text" : "srt", "-metadata:s:a:0", "language=eng",
         "-metadata:s:a:0", "title=Main", "-metadata:s:a:1", "language=chi", "-metadata:s:a:1", "title=Director",
         "-metadata:s:s:0", "language=chi", path});
    QFile::remove(subtitles);
    return made;
}

// The streams of a file as ffprobe lists them: "audio aac eng", "subtitle
// mov_text chi", ... (type, codec and language tag; none for "und"), in
// file order.
inline QStringList streamsOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-show_entries", "stream=codec_type,codec_name:stream_tags=language",
                               "-of", "json", path},
                              &out))
        return {QStringLiteral("no answer")};
    QStringList streams;
    for (const QJsonValue &v : QJsonDocument::fromJson(out).object().value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        QString language = o.value(QLatin1String("tags")).toObject().value(QLatin1String("language")).toString();
        if (language == QLatin1String("und"))
            language.clear();
        streams << QStringList{o.value(QLatin1String("codec_type")).toString(),
                               o.value(QLatin1String("codec_name")).toString(), language}
                       .join(QLatin1Char(' '))
                       .trimmed();
    }
    return streams;
}

// What a full decode of the file reports (ffmpeg -v error): empty for a
// file that decodes without errors.
inline QString decodeErrors(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(TestSupport::ffmpegPath(), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForStarted() || !ffmpeg.waitForFinished(TestPatience::limitMs(120000)))
        return QStringLiteral("ffmpeg did not run");
    const QString said = QString::fromUtf8(ffmpeg.readAll()).trimmed();
    return said.isEmpty() && ffmpeg.exitCode() != 0 ? QStringLiteral("ffmpeg failed") : said;
}

// Paths of the requests of the emulator's log, in order ("POST /upload/compress").
inline QStringList requestLines(const BoxEmulator &box)
{
    QStringList lines;
    for (const QJsonObject &o : box.requests())
        lines << o.value(QLatin1String("method")).toString() + QLatin1Char(' ') + o.value(QLatin1String("path")).toString();
    return lines;
}

} // namespace road
