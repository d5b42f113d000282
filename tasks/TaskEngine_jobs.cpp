// The pool jobs the scheduler starts itself: conversion to MP4 and split.
#include "TaskEngine.h"

#include "FileClock.h"
#include "Logger.h"
#include "MediaReads.h"
#include "ShownMedia.h"
#include "ThreadPool.h"
#include "TreeRemover.h"
#include "WindowLifeGuard.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// How long the look at a file's clock before it is split may take (as
// long as the split's own look at its packets).
const int kClockReadLimitMs = 1800000;

// How often a running conversion checks that its task and the window are
// still there.
const std::chrono::milliseconds kConversionWatchTick(200);

// Stops the conversion running under a task's id as soon as the task has
// left the list or the window has gone, so that no ffmpeg run goes on for
// nothing (for up to two hours) and its partial output is removed.
class ConversionWatch
{
public:
    ConversionWatch(std::function<bool()> stillWanted, QString key)
        : m_stillWanted(std::move(stillWanted))
        , m_key(std::move(key))
        , m_thread([this]() { run(); })
    {
    }

    ~ConversionWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }

    ConversionWatch(const ConversionWatch &) = delete;
    ConversionWatch &operator=(const ConversionWatch &) = delete;

private:
    void run()
    {
        bool stopping = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_condition.wait_for(lock, kConversionWatchTick, [this]() { return m_done; })) {
            lock.unlock();
            if (!stopping && !m_stillWanted()) {
                stopping = true;
                Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task gone, stop convertToMp4",
                              utf8(m_key).c_str());
            }
            // Repeated until the run ends: the process may not have been
            // registered yet when the task went.
            if (stopping)
                ZNProcessManager::getInstance()->stopConvert(m_key);
            lock.lock();
        }
    }

    std::function<bool()> m_stillWanted;
    QString m_key;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

QString TaskEngine::conversionArguments(int bits, float frameRate)
{
    const bool video = bits & 1;
    const bool audio = bits & 2;
    QString text = QStringLiteral("-c:v %1 -c:a %2")
                       .arg(video ? QStringLiteral("libx264") : QStringLiteral("copy"),
                            audio ? QStringLiteral("aac") : QStringLiteral("copy"));
    text += QStringLiteral(" -crf 20");
    if (bits & 4) {
        if (frameRate > 200 || frameRate < 1)
            text += QStringLiteral(" -r 30");
        else
            text += QStringLiteral(" -r ") + QString::number(static_cast<double>(frameRate), 'f', 2);
    }
    if (bits & 8)
        text += QStringLiteral(" -write_tmcd false");
    if (bits & 16)
        text += QStringLiteral(" -pix_fmt yuv420p");
    // A stream that pauses while the others go on keeps its pause: ffmpeg
    // takes a step of more than this many seconds (forward or back) in one
    // stream of a transport stream for a new clock and pulls what follows
    // back; no step forward is that long. A step back of more than a tenth
    // of a second (a clock that starts again) it still follows.
    if (bits & 64)
        text += QStringLiteral(" -dts_delta_threshold 1000000");
    // libx264 takes 4:2:0 pictures of even width and height only: an odd
    // side gets one line of padding, and the pixels' aspect changes so that
    // the picture shows as wide as before ("sar" is 1 when the source does
    // not say). Even sides pass as they are. No blank may go into the
    // filter: the words are split at blanks.
    if (video)
        text += QStringLiteral(" -vf setsar=r=sar*w*ceil(h/2)/(h*ceil(w/2)):max=65535,pad=ceil(iw/2)*2:ceil(ih/2)*2");
    return text;
}

bool TaskEngine::isConvertedCopyUsable(const QString &sourcePath, const QString &copyPath)
{
    const QFileInfo copy(copyPath);
    if (!copy.exists() || !copy.isFile())
        return false;
    if (copy.lastModified() <= QFileInfo(sourcePath).lastModified())
        return false;
    int bits = 0;
    float frameRate = 0.0f;
    return ZNUtil::parseFileStream(copyPath, bits, frameRate);
}

void TaskEngine::convertToMp4Job(std::shared_ptr<WindowLifeGuard> guard, TaskEngine *engine, NetworkTaskStruct task)
{
    const QString source = task.intPath;
    const QString id = task.selfTaskId;
    QString result = source;

    int bits = 0;
    float frameRate = 0.0f;
    const bool taken = ZNUtil::parseFileStream(source, bits, frameRate);
    // A file whose clock starts again or jumps is made anew, picture and
    // sound, as a file that hides part of itself is.
    if (task.convertBeforeSplit)
        bits |= 3;
    if (!taken || task.convertBeforeSplit) {
        result = ZNUtil::getConvertMp4Path(source);
        const QString convertDir = ZNUtil::getConvertMp4Dir(source);
        // An earlier copy is taken again only when it is whole and current;
        // a copy of an older source, or one a crash cut short, is made anew.
        const bool reuse = isConvertedCopyUsable(source, result);
        if (reuse)
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, %s exist convert file", utf8(id).c_str(),
                          utf8(source).c_str());
        if (task.isAuto && !guard->withWindow([&]() { engine->addConvertDir(convertDir); }))
            return;

        if (!reuse) {
            bool ok = false;
            if (ZNUtil::makeDir(convertDir)) {
                if (QFileInfo::exists(result))
                    QFile::remove(result);
                Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, start convertToMp4, %s",
                              utf8(id).c_str(), utf8(source).c_str());
                const QString arguments = conversionArguments(bits, frameRate);

                QMetaObject::Connection progress;
                if (!guard->withWindow([&]() {
                        progress = QObject::connect(
                            ZNProcessManager::getInstance(), &ZNProcessManager::sig_convertMp4Info, engine,
                            [engine, task](QString selfId, qlonglong msecs, qlonglong) {
                                engine->onConvertMp4Info(task, selfId, msecs);
                            },
                            Qt::QueuedConnection);
                    }))
                    return;
                {
                    ConversionWatch watch(
                        [guard, engine, id]() {
                            bool wanted = false;
                            guard->withWindow([&]() { wanted = engine->hasLiveTask(id); });
                            return wanted;
                        },
                        id);
                    ok = ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr(source, result, id, arguments);
                }
                Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, end convertToMp4 %d, %s",
                              utf8(id).c_str(), ok ? 1 : 0, utf8(source).c_str());
                QObject::disconnect(progress);
            }

            bool present = false;
            if (!guard->withWindow([&]() { present = engine->hasLiveTask(id); }) || !present)
                return; // deleted meanwhile, or the window has gone
            if (!ok) {
                guard->withWindow([&]() {
                    emit engine->sig_taskStatusChanged(id, NetworkTaskStruct::StatusFailed, false);
                    Logger::write(Logger::Debug,
                                  "[ZNMainWindow] [CompressTask] %s, taskStatus Failing converMp4 fail, %s",
                                  utf8(id).c_str(), utf8(source).c_str());
                    emit engine->sig_textMsg(
                        QStringLiteral("%1:%2\n\n")
                            .arg(QCoreApplication::translate("ZNMainWindow", "Task file"), QFileInfo(source).fileName())
                        + QCoreApplication::translate("ZNMainWindow", "Failed to convert to MP4, task failed"));
                });
                return;
            }
        }
    }

    guard->withWindow([&]() {
        {
            std::lock_guard<std::mutex> lock(engine->m_taskMutex);
            for (NetworkTaskStruct &entry : engine->m_tasks) {
                if (entry.selfTaskId == id) {
                    entry.uploadPath = result;
                    entry.status = NetworkTaskStruct::StatusReadyToUpload;
                    entry.progress = 0;
                    break;
                }
            }
        }
        emit engine->sig_taskStatusChanged(id, NetworkTaskStruct::StatusReadyToUpload, false);
    });
}

int TaskEngine::conversionPercent(qlonglong msecs, float durationSeconds)
{
    if (!(durationSeconds > 0))
        return -1;
    const int percent = static_cast<int>(msecs * 1.0 / durationSeconds / 1000 * 100);
    return percent > 99 ? 99 : percent;
}

void TaskEngine::onConvertMp4Info(const NetworkTaskStruct &task, const QString &selfId, qlonglong msecs)
{
    // The runner reports every conversion to every connected handler.
    const int percent = conversionPercent(msecs, task.videoInfo.durationSeconds);
    if (percent < 0 || selfId != task.selfTaskId)
        return;
    NetworkTaskStruct shown = task;
    shown.progress = percent;
    emit sig_taskProgress(shown);
    std::lock_guard<std::mutex> lock(m_taskMutex);
    for (NetworkTaskStruct &entry : m_tasks) {
        if (entry.selfTaskId == selfId) {
            entry.progress = percent;
            break;
        }
    }
}

void TaskEngine::readForJoin(const QString &splitFile, const QString &source, const SourceStamp &stamp,
                             const QStringList &parts)
{
    // What is read here is kept while each file stays as it is (MediaReads),
    // and the source's read as what was sent, whatever becomes of it; a read
    // that gives no answer is made again where it is needed.
    const int limitMs = 1800000;
    ShownMedia::Facts facts;
    if (source == splitFile)
        ShownMedia::readAsStamped(source, stamp, limitMs, &facts);
    else
        ShownMedia::read(splitFile, limitMs, &facts);
    if (source != splitFile)
        ShownMedia::readAsStamped(source, stamp, limitMs, &facts);
    for (const QString &part : parts) {
        JoinPlan::Part read;
        MediaReads::readPicture(part, limitMs, &read);
    }
}

void TaskEngine::convertBeforeSplit(const std::shared_ptr<WindowLifeGuard> &guard, TaskEngine *engine,
                                    const QString &id)
{
    guard->withWindow([&]() {
        bool handed = false;
        {
            std::lock_guard<std::mutex> lock(engine->m_taskMutex);
            for (NetworkTaskStruct &entry : engine->m_tasks) {
                if (entry.selfTaskId != id)
                    continue;
                if (!entry.abandoned) {
                    entry.convertBeforeSplit = true;
                    entry.splitState = -1;
                    entry.status = NetworkTaskStruct::StatusNeedsConversion;
                    entry.progress = 0;
                    handed = true;
                }
                break;
            }
        }
        if (!handed)
            return;
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, the clock starts again or jumps, converted "
                      "before it is split", utf8(id).c_str());
        emit engine->sig_taskStatusChanged(id, NetworkTaskStruct::StatusNeedsConversion, false);
    });
}

void TaskEngine::splitFileJob(std::shared_ptr<WindowLifeGuard> guard, TaskEngine *engine, NetworkTaskStruct task)
{
    const QString id = task.selfTaskId;
    VideoInfo video;
    QList<SegmentTask> segments;
    bool split = false;

    int maxLoad = 0;
    if (!guard->withWindow([&]() { maxLoad = engine->m_deviceMaxLoad.load(); }))
        return;
    bool fetched = false;
    int seconds = LoadAdmission::segmentTime(task.uploadPath, video, maxLoad, fetched);
    if (fetched && !guard->withWindow([&]() {
            if (engine->m_deviceMaxLoad.load() <= 0)
                engine->m_deviceMaxLoad.store(maxLoad);
        }))
        return;
    // A program or transport stream whose clock starts again or jumps (two
    // recordings end to end, a programme change) is converted before it is
    // split: the conversion follows the clock as a player does, and the
    // parts, their join and its check then read one clock. A file whose
    // clock could not be read goes whole (the box follows it itself).
    if (seconds > 0 && !task.convertBeforeSplit) {
        bool jumps = false;
        if (FileClock::readJumps(task.uploadPath, kClockReadLimitMs, &jumps) == FileClock::NoAnswer) {
            Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the clock of %s could not be read, the "
                          "file goes whole", utf8(id).c_str(), utf8(task.uploadPath).c_str());
            seconds = 0;
        } else if (jumps) {
            convertBeforeSplit(guard, engine, id);
            return;
        }
    }

    QString inDir;
    QString outDir;
    if (seconds > 0) {
        inDir = ZNUtil::getSliceInDir(task.intPath, id);
        if (!ZNProcessManager::getInstance()->splitFile(task.uploadPath, inDir, seconds, id)) {
            TreeRemover::removeTree(inDir);
            inDir.clear();
        } else {
            outDir = ZNUtil::getSliceOutDir(task.outPath, id);
            QStringList files = ZNUtil::getSortedFileList(inDir);
            split = LoadAdmission::mergeShortLastSegment(files, id);
            if (split) {
                files = ZNUtil::getSortedFileList(inDir);
                for (const QString &file : qAsConst(files)) {
                    const QString base = QFileInfo(file).completeBaseName();
                    SegmentTask segment;
                    segment.subSelfTaskId = QStringLiteral("%1_%2").arg(id, base);
                    segment.path = file;
                    segment.subTaskId = QString();
                    segment.outPath = QStringLiteral("%1/%2_compress.mp4").arg(outDir, base);
                    segment.status = NetworkTaskStruct::StatusReadyToUpload;
                    segment.progress = 0;
                    segments.append(segment);
                }
                // A file with no point to cut at (no segment, or one once
                // a short last one was joined to it) goes whole.
                split = segments.size() > 1;
            }
        }
    }

    bool written = false;
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(engine->m_taskMutex);
        for (NetworkTaskStruct &entry : engine->m_tasks) {
            if (entry.selfTaskId != id)
                continue;
            if (!entry.abandoned) {
                entry.splitState = split ? 1 : 0;
                if (split)
                    entry.segments = segments;
                entry.videoInfo = video;
                written = true;
            }
            break;
        }
    });
    // While the box compresses the parts, what their join and the check of
    // its result read of the source and of each part is read already.
    if (written && split) {
        QStringList parts;
        for (const SegmentTask &segment : qAsConst(segments))
            parts << segment.path;
        const QString splitFile = task.uploadPath;
        const QString source = task.intPath;
        const SourceStamp stamp = task.sourceStamp;
        ThreadPool::getInstance()->enqueue(
            [splitFile, source, stamp, parts]() { readForJoin(splitFile, source, stamp, parts); });
    }
    // Segment folders serve only a split task in the list: when the task went
    // while it was being split, or the split was given up, they go now.
    if ((!written || !split) && (!inDir.isEmpty() || !outDir.isEmpty())) {
        if (!outDir.isEmpty())
            TreeRemover::removeTree(outDir);
        if (!inDir.isEmpty())
            TreeRemover::removeTree(inDir);
    }
}
