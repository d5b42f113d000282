#pragma once

#include "NetworkTaskStruct.h"
#include "RecordMetaTypes.h"
#include "TaskEngine.h"
#include "TestSupport.h"
#include "WindowLifeGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

// What the main window gives the task engine (task list, task mutex, cached
// maximum load, convertMp4 folders and the life guard), held by a test, with
// the engine over it. Job starters record what the pass hands on instead of
// posting jobs, unless a test puts real ones back.
struct EngineFixture
{
    struct Started
    {
        QString kind; // "convert", "upload", "split", "download", "segment", "check", "check-segment",
                      // "check-join"
        NetworkTaskStruct task;
        QString segmentPath;
        QString subSelfTaskId;
    };

    EngineFixture()
        : guard(std::make_shared<WindowLifeGuard>())
    {
        registerRecordMetaTypes();
        engine.reset(new TaskEngine(tasks, taskMutex, maxLoad, convertDirs, convertDirsMutex, guard));
        realConvert = engine->starters().convert;
        realSplit = engine->starters().split;
        TaskEngine::Starters &s = engine->starters();
        s.convert = [this](const NetworkTaskStruct &t) { started.append({QStringLiteral("convert"), t, {}, {}}); };
        s.split = [this](const NetworkTaskStruct &t) { started.append({QStringLiteral("split"), t, {}, {}}); };
        s.upload = [this](const NetworkTaskStruct &t, const QString &path, const QString &sub) {
            started.append({QStringLiteral("upload"), t, path, sub});
        };
        s.downloadTask = [this](const NetworkTaskStruct &t) {
            started.append({QStringLiteral("download"), t, {}, {}});
        };
        s.downloadSegment = [this](const SegmentTask &seg, const NetworkTaskStruct &t) {
            started.append({QStringLiteral("segment"), t, seg.path, seg.subSelfTaskId});
        };
        s.checkTask = [this](const NetworkTaskStruct &t) { started.append({QStringLiteral("check"), t, {}, {}}); };
        s.checkSegment = [this](const SegmentTask &seg, const NetworkTaskStruct &t) {
            started.append({QStringLiteral("check-segment"), t, seg.path, seg.subSelfTaskId});
        };
        s.checkJoin = [this](const NetworkTaskStruct &t) {
            started.append({QStringLiteral("check-join"), t, {}, {}});
        };
    }

    ~EngineFixture()
    {
        // As the window does: jobs stop touching the engine first.
        guard->windowGone();
        engine.reset();
    }

    void add(const NetworkTaskStruct &task)
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        tasks.append(task);
    }

    NetworkTaskStruct task(const QString &id)
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (const NetworkTaskStruct &t : qAsConst(tasks)) {
            if (t.selfTaskId == id)
                return t;
        }
        return NetworkTaskStruct();
    }

    bool remove(const QString &id)
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (int i = 0; i < tasks.size(); ++i) {
            if (tasks.at(i).selfTaskId == id) {
                tasks.removeAt(i);
                return true;
            }
        }
        return false;
    }

    QStringList startedKinds() const
    {
        QStringList kinds;
        for (const Started &s : started)
            kinds << s.kind + QLatin1Char(':') + s.task.selfTaskId;
        return kinds;
    }

    QList<NetworkTaskStruct> tasks;
    std::mutex taskMutex;
    std::atomic<int> maxLoad{0};
    QStringList convertDirs;
    std::mutex convertDirsMutex;
    std::shared_ptr<WindowLifeGuard> guard;
    std::unique_ptr<TaskEngine> engine;
    std::function<void(const NetworkTaskStruct &)> realConvert;
    std::function<void(const NetworkTaskStruct &)> realSplit;
    QList<Started> started;
};

// A task as the creation makes it: status 1, whole decision pending.
inline NetworkTaskStruct makeTask(const QString &id, int status, int splitState = -1, const QString &path = QString())
{
    NetworkTaskStruct t;
    t.selfTaskId = id;
    t.status = status;
    t.splitState = splitState;
    t.intPath = path.isEmpty() ? QStringLiteral("/nonexistent/%1.mp4").arg(id) : path;
    t.uploadPath = t.intPath;
    t.outPath = QStringLiteral("/nonexistent/out/%1.mp4").arg(id);
    t.videoInfo.width = 1920;
    t.videoInfo.height = 1080;
    return t;
}

inline SegmentTask makeSegment(const QString &taskId, int index, int status, int progress = 0)
{
    SegmentTask s;
    s.subSelfTaskId = QStringLiteral("%1_%2").arg(taskId).arg(index, 3, 10, QLatin1Char('0'));
    s.path = QStringLiteral("/nonexistent/%1.mp4").arg(s.subSelfTaskId);
    s.status = status;
    s.progress = progress;
    return s;
}

// A file of that many MiB (sparse, nothing written); -1 removes it. The
// path, or empty when it cannot be made.
inline QString sizedFile(const QString &path, double mib)
{
    QFile::remove(path);
    if (mib < 0)
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    if (mib > 0 && !f.resize(static_cast<qint64>(mib * 1024 * 1024)))
        return QString();
    return path;
}

// Whether a conversion into the MP4 copy copyPath is under way: its one run
// folder beside the copy holds what ffmpeg has written so far.
inline bool conversionPartialExists(const QString &copyPath)
{
    const QString folder = QFileInfo(copyPath).path();
    const QStringList runs = TestSupport::runFolders(folder);
    return runs.size() == 1 && QFileInfo::exists(folder + QLatin1Char('/') + runs.first() + QStringLiteral("/out.mp4"));
}

// A 30 s AVI the box cannot take whose conversion lasts many seconds: noise
// makes the picture costly to encode.
inline ClipOptions longConversionClip()
{
    ClipOptions o;
    o.videoCodec = QStringLiteral("mpeg4");
    o.width = 640;
    o.height = 360;
    o.seconds = 30.0;
    o.gop = 25;
    o.audio = false;
    o.extraArgs = QStringList{"-vf", "noise=alls=20:allf=t", "-q:v", "10"};
    return o;
}

// The box emulator's fault JSON for one endpoint.
inline QJsonObject endpointFault(const QString &endpoint, const QJsonObject &fault)
{
    return QJsonObject{{"endpoints", QJsonObject{{endpoint, fault}}}};
}
