// The scheduler pass of the task engine and its starters.
#include "TaskEngine.h"

#include "Logger.h"
#include "NetworkManager.h"
#include "TaskFinishing.h"
#include "ThreadPool.h"
#include "WindowLifeGuard.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <string>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The window's translation of an English source text.
QString trWindow(const char *text)
{
    return QCoreApplication::translate("ZNMainWindow", text);
}

// "Task item:<file name>" and a blank line: the head of every notice the
// pass shows about a task.
QString noticeHead(const NetworkTaskStruct &task)
{
    return QStringLiteral("%1:%2\n\n").arg(trWindow("Task item"), QFileInfo(task.intPath).fileName());
}

// The source as the task's attempt takes it, once: its result may replace
// only that file (an automatic task's scan stamps it first).
void stampSource(NetworkTaskStruct &task)
{
    if (!task.sourceStamp.isSet())
        task.sourceStamp = SourceStamp::of(task.intPath);
}

// Conversions and uploads may start on one pass in three.
const int kGateDivisor = 3;
const int kMaxSplitting = 3;
const int kGiveUpFailures = 5;
// Upload progress is not measured here: the bar moves by 6 a pass and stands still at 96, reached
// from 0 after 16 passes.
const int kUploadStep = 6;
const int kUploadCap = 96;

} // namespace

// What the pass learns of one task's source before it takes the task
// mutex: whether the box can take the file as it is (new tasks only), and
// its video facts.
struct TaskEngine::Probe
{
    QString selfTaskId;
    QString path;
    bool stream = false; // the stream test is asked for
    bool streamOk = false;
    bool needsVideo = false;
    VideoInfo video;
};

// What one pass collects while it visits the list.
struct TaskEngine::PassState
{
    QHash<QString, TaskEngine::Probe> probes;
    bool conversionGate = false;
    bool uploadGate = false;
    int splitCount = 0;
    // Indexes into the task list, -1 for none; they hold only while the task mutex stays locked,
    // that is within the pass.
    int conversionCandidate = -1;
    int uploadCandidate = -1;
    bool haveUploadSegment = false;
    QString uploadSegmentId;
    QString uploadSegmentPath;
};

// The list, the mutexes, the cached load and the directory list are kept as references and must
// outlive the engine. Only the convert and split starters are set here; a starter left empty is
// skipped where it would be called.
TaskEngine::TaskEngine(QList<NetworkTaskStruct> &tasks, std::mutex &taskMutex, std::atomic<int> &deviceMaxLoad,
                       QStringList &convertDirs, std::mutex &convertDirsMutex,
                       std::shared_ptr<WindowLifeGuard> guard, QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_taskMutex(taskMutex)
    , m_deviceMaxLoad(deviceMaxLoad)
    , m_convertDirs(convertDirs)
    , m_convertDirsMutex(convertDirsMutex)
    , m_guard(std::move(guard))
    , m_admission(deviceMaxLoad)
{
    // The job gets its own copy of the task, since the list entry may change or go once the mutex
    // is free, and a share of the guard, which therefore lives as long as the job needs it.
    m_starters.convert = [this](const NetworkTaskStruct &task) {
        std::shared_ptr<WindowLifeGuard> guard = m_guard;
        ThreadPool::getInstance()->enqueue([guard, this, task]() { convertToMp4Job(guard, this, task); });
    };
    m_starters.split = [this](const NetworkTaskStruct &task) {
        std::shared_ptr<WindowLifeGuard> guard = m_guard;
        ThreadPool::getInstance()->enqueue([guard, this, task]() { splitFileJob(guard, this, task); });
    };
}

TaskEngine::~TaskEngine() = default;

// Works in three stages: the probes due are listed under the task mutex, run without it, and then
// the list is visited under it again. At most one conversion and one upload start after the visit.
// Signals and starters run with the mutex held, and it is not recursive: a directly called slot
// that takes it, as storeTaskStatus does, would block for good.
void TaskEngine::runPass()
{
    // ffprobe may take seconds a file: it runs with the task mutex free.
    const bool gatePass = m_passCounter % kGateDivisor == 0;
    QList<Probe> probes;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        probes = probesDue(gatePass);
    }
    // Returning from this loop leaves the pass counter as it was and the tasks unvisited; the
    // source stamps taken by probesDue stay.
    for (Probe &probe : probes) {
        // An exit waits for this thread: it waits for one probe at most.
        if (m_stop && m_stop->load())
            return;
        runProbe(probe);
    }

    std::lock_guard<std::mutex> lock(m_taskMutex);
    PassState pass;
    // Keyed by id, because positions in the list may have changed while the mutex was free.
    for (const Probe &probe : qAsConst(probes))
        pass.probes.insert(probe.selfTaskId, probe);
    // The counter goes to 0 here and to 1 at the end, so two passes without gates follow before 3
    // opens them again.
    if (gatePass) {
        pass.conversionGate = true;
        pass.uploadGate = true;
        m_passCounter = 0;
    }
    for (int i = 0; i < m_tasks.size(); ++i) {
        NetworkTaskStruct &task = m_tasks[i];
        if (task.abandoned)
            continue;
        // Polling comes first, so that a whole task just compressed is already treated as
        // downloading by the status part.
        devicePart(task);
        statusPart(task, i, pass);
    }
    startConversion(pass);
    startUpload(pass);
    ++m_passCounter;
}

// The caller holds the task mutex. A new task is probed on whichever pass finds it; a waiting one
// without a resolution only on a gate pass, since no other pass could start it.
QList<TaskEngine::Probe> TaskEngine::probesDue(bool gatePass)
{
    QList<Probe> probes;
    for (NetworkTaskStruct &task : m_tasks) {
        if (task.abandoned)
            continue;
        const bool noVideo = task.videoInfo.width <= 0 || task.videoInfo.height <= 0;
        Probe probe;
        probe.selfTaskId = task.selfTaskId;
        probe.path = task.intPath;
        if (task.status == NetworkTaskStruct::StatusNew) {
            // The file the probe looks at is the one the attempt takes.
            stampSource(task);
            probe.stream = true;
            probe.needsVideo = noVideo;
        } else if (gatePass && noVideo
                   && (task.status == NetworkTaskStruct::StatusNeedsConversion
                       || task.status == NetworkTaskStruct::StatusReadyToUpload || task.splitState == 1)) {
            // Waiting for admission, which needs the resolution.
            probe.needsVideo = true;
        } else {
            continue;
        }
        probes << probe;
    }
    return probes;
}

// Writes to the probe alone and reads nothing of the list, as the task mutex is not held. Of the
// stream test only the yes or no is kept.
void TaskEngine::runProbe(Probe &probe)
{
    if (probe.stream) {
        int bits = 0;
        float frameRate = 0.0f;
        probe.streamOk = ZNUtil::parseFileStream(probe.path, bits, frameRate);
    }
    if (probe.needsVideo)
        ZNUtil::getVideoInfo(probe.path, probe.video);
}

// True means that the task's current file was probed, not that a resolution was found. A
// resolution the task already has is not overwritten.
bool TaskEngine::takeProbedVideo(NetworkTaskStruct &task, const PassState &pass)
{
    const auto probe = pass.probes.constFind(task.selfTaskId);
    // A task removed and added again meanwhile under the same id, with
    // another file, is not the one probed.
    if (probe == pass.probes.constEnd() || probe->path != task.intPath)
        return false;
    if (probe->needsVideo && (task.videoInfo.width <= 0 || task.videoInfo.height <= 0))
        task.videoInfo = probe->video;
    return true;
}

// Only whole tasks (splitState 0) and split ones (1) are asked about on the box; those waiting for
// a split or being split (-1, -2) are passed over, as are parts that have no subTaskId yet.
void TaskEngine::devicePart(NetworkTaskStruct &task)
{
    if (task.splitState == 1) {
        for (int s = 0; s < task.segments.size(); ++s) {
            if (!task.segments[s].subTaskId.isEmpty())
                pollDevice(task, &task.segments[s]);
        }
        // A join whose check could not run waits for its time, then its
        // kept file is checked again.
        if (task.recheckAt != 0 && TaskFinishing::recheckClockMs() >= task.recheckAt) {
            // Cleared before the start, so that the next pass does not start the same check again.
            task.recheckAt = 0;
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, check of the kept join tried again, %s",
                          utf8(task.selfTaskId).c_str(), utf8(task.intPath).c_str());
            if (m_starters.checkJoin)
                m_starters.checkJoin(task);
        }
    } else if (task.splitState == 0 && !task.taskId.isEmpty()) {
        pollDevice(task, nullptr);
    }
}

// The device rules for one segment (segment given) or a whole task.
void TaskEngine::pollDevice(NetworkTaskStruct &task, SegmentTask *segment)
{
    // References into the segment or the task let one set of rules serve both and write back where
    // the state belongs. The two flags give the stage: with neither set the box is asked for
    // progress, compressed alone starts the download or the check, and both together leave the
    // work to its job.
    bool &compressed = segment ? segment->compressed : task.compressed;
    bool &downloadStarted = segment ? segment->downloadStarted : task.downloadStarted;
    const QString logId = segment ? segment->subSelfTaskId : task.selfTaskId;

    qint64 &recheckAt = segment ? segment->recheckAt : task.recheckAt;
    const int rechecks = segment ? segment->rechecks : task.rechecks;

    if (compressed && downloadStarted)
        return;
    // A download whose check could not run waits for its time.
    if (compressed && recheckAt != 0) {
        if (TaskFinishing::recheckClockMs() < recheckAt)
            return;
        recheckAt = 0;
    }
    // Its file is kept: checked again where it is, not downloaded again.
    if (compressed && rechecks > 0) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, check of the kept download tried again, %s",
                      utf8(logId).c_str(), utf8(task.intPath).c_str());
        if (segment) {
            if (m_starters.checkSegment)
                m_starters.checkSegment(*segment, task);
        } else if (m_starters.checkTask) {
            m_starters.checkTask(task);
        }
        // Set with or without a starter, so that later passes return at the top instead of
        // starting the check again.
        downloadStarted = true;
        return;
    }
    if (compressed) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, taskStatus Downloading, start downloadFile %s",
                      utf8(logId).c_str(), utf8(task.intPath).c_str());
        if (segment) {
            if (m_starters.downloadSegment)
                m_starters.downloadSegment(*segment, task);
        } else if (m_starters.downloadTask) {
            m_starters.downloadTask(task);
        }
        downloadStarted = true;
        return;
    }

    QString message;
    int progress = 0;
    qint64 fileSize = 0;
    const QString deviceId = segment ? segment->subTaskId : task.taskId;
    if (NetworkManager::getInstance()->getTaskStatus(deviceId, message, progress, fileSize)) {
        int &shownProgress = segment ? segment->progress : task.progress;
        shownProgress = progress;
        if (progress >= 100) {
            // Only the flag is set now; the download starts on the next pass, through the branch
            // above.
            compressed = true;
            if (segment) {
                segment->outputSize = fileSize;
                segment->status = NetworkTaskStruct::StatusDownloading;
                segment->progress = 0;
                emit sig_taskStatusChanged(task.selfTaskId, getSplitTaskStatus(task), false);
            } else {
                task.outputSize = fileSize;
                task.status = NetworkTaskStruct::StatusDownloading;
                task.progress = 0;
                emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusDownloading, false);
            }
        }
        // The task is shown as one row, so its progress is worked out anew from its parts.
        if (segment)
            task.progress = getSplitTaskProgress(task);
        emit sig_taskProgress(task);
        return;
    }

    // Failures are counted for each part on its own, and one part that reaches five gives up the
    // whole task. A message of nothing but white space is replaced by the general text.
    int &failures = segment ? segment->failures : task.statusFailures;
    ++failures;
    if (failures >= kGiveUpFailures) {
        emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusFailed, false);
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, taskStatus Failing, try getTaskStatus >5 fail, %s",
                      utf8(logId).c_str(), utf8(task.intPath).c_str());
        const QString reason = message.simplified().isEmpty()
                                   ? trWindow("After 5 retries, the progress retrieval still fails, abandon this task")
                                   : message;
        emit sig_textMsg(noticeHead(task) + QStringLiteral("%1").arg(reason));
    }
}

// Moves a new task on, starts splits, and otherwise gathers candidates: their indexes go into pass
// and are started only after the visit. Earlier tasks in the list win, except that a ready part
// goes before whole tasks.
void TaskEngine::statusPart(NetworkTaskStruct &task, int index, PassState &pass)
{
    switch (task.status) {
    case NetworkTaskStruct::StatusNew: {
        // A task that came after the probes waits for the next pass.
        if (!takeProbedVideo(task, pass) || !pass.probes.value(task.selfTaskId).stream)
            break;
        stampSource(task);
        // A source that passes the stream test is sent as it is; any other is converted first, and
        // its uploadPath is not set here.
        if (pass.probes.value(task.selfTaskId).streamOk) {
            task.status = NetworkTaskStruct::StatusReadyToUpload;
            task.uploadPath = task.intPath;
            emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusReadyToUpload, false);
        } else {
            task.status = NetworkTaskStruct::StatusNeedsConversion;
            emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusNeedsConversion, false);
        }
        task.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        emit sig_taskTimeChanged(task.selfTaskId, task.time);
        break;
    }
    case NetworkTaskStruct::StatusNeedsConversion:
        if (pass.conversionCandidate < 0)
            pass.conversionCandidate = index;
        break;
    case NetworkTaskStruct::StatusConverting:
        // One running conversion closes the gate, even if it stands after the candidate in the
        // list.
        pass.conversionGate = false;
        break;
    case NetworkTaskStruct::StatusReadyToUpload:
    case NetworkTaskStruct::StatusUploading:
    case NetworkTaskStruct::StatusCompressing:
    case NetworkTaskStruct::StatusDownloading:
        if (task.status == NetworkTaskStruct::StatusReadyToUpload) {
            if (task.splitState == -2)
                ++pass.splitCount;
            // -1 waits for a split and -2 is being split. The mark is changed before the start, so
            // that the next pass does not split the file a second time.
            if (task.splitState == -1 && pass.splitCount < kMaxSplitting) {
                stampSource(task);
                task.splitState = -2;
                ++pass.splitCount;
                startSplitTask(task);
            }
        }
        if (task.splitState == 1) {
            for (const SegmentTask &segment : qAsConst(task.segments)) {
                // The first ready part takes the candidate's place even from a whole task met
                // earlier: with a whole task at index 0 and a ready part at index 2, the part is
                // tried. Later whole tasks find the place taken.
                if (segment.status == NetworkTaskStruct::StatusReadyToUpload && !pass.haveUploadSegment) {
                    pass.haveUploadSegment = true;
                    pass.uploadSegmentId = segment.subSelfTaskId;
                    pass.uploadSegmentPath = segment.path;
                    pass.uploadCandidate = index;
                }
            }
        } else if (task.splitState == 0 && task.status == NetworkTaskStruct::StatusReadyToUpload
                   && pass.uploadCandidate < 0) {
            pass.uploadCandidate = index;
        }
        if (task.status == NetworkTaskStruct::StatusUploading) {
            task.progress += kUploadStep;
            if (task.progress > kUploadCap)
                task.progress = kUploadCap;
            emit sig_taskProgress(task);
        }
        break;
    default:
        break;
    }
}

void TaskEngine::startConversion(PassState &pass)
{
    if (pass.conversionCandidate < 0 || !pass.conversionGate)
        return;
    NetworkTaskStruct &task = m_tasks[pass.conversionCandidate];
    // Without a resolution the task waits for a pass that probed it.
    if (!takeProbedVideo(task, pass) && (task.videoInfo.width <= 0 || task.videoInfo.height <= 0))
        return;
    // No probing here (false), as ffprobe would hold up everyone who waits for the task mutex.
    const int result = m_admission.checkdeviceLoad(task.intPath, task.videoInfo, m_tasks, false);
    // Only these two refusals fail the task. Busy or NoLoadInfo do not hold the conversion back,
    // since it is handed to this client's thread pool and not to the box.
    if (result == LoadAdmission::ResolutionTooLarge || result == LoadAdmission::DiskTooSmall) {
        failAfterAdmission(task, result);
        return;
    }
    stampSource(task);
    // Set before the start, so that the job's copy carries the status and the next pass keeps its
    // conversion gate shut.
    task.status = NetworkTaskStruct::StatusConverting;
    startConvertTask(task);
}

// Starts at most one upload, on gate passes only. A task refused as Busy or for want of load
// figures keeps its status and can be tried again on a later gate pass; a refusal for resolution
// or disk fails the whole task, even when only one part was to be sent.
void TaskEngine::startUpload(PassState &pass)
{
    if (!pass.uploadGate || pass.uploadCandidate < 0)
        return;
    NetworkTaskStruct &task = m_tasks[pass.uploadCandidate];
    const bool segmentUpload = pass.haveUploadSegment && task.splitState == 1;
    if (!segmentUpload && task.splitState != 0)
        return;
    if (!takeProbedVideo(task, pass) && (task.videoInfo.width <= 0 || task.videoInfo.height <= 0))
        return;
    // For a part the disk estimate uses the part's size, while the load units come from the
    // resolution of the whole video.
    const QString file = segmentUpload ? pass.uploadSegmentPath : task.intPath;
    const int result = m_admission.checkdeviceLoad(file, task.videoInfo, m_tasks, false);
    switch (result) {
    case LoadAdmission::Admitted:
        stampSource(task);
        if (segmentUpload) {
            // The part is marked first, because getSplitTaskStatus derives the task's status from
            // its parts.
            for (SegmentTask &segment : task.segments) {
                if (segment.subSelfTaskId == pass.uploadSegmentId)
                    segment.status = NetworkTaskStruct::StatusUploading;
            }
            task.status = getSplitTaskStatus(task);
            startUploadTask(task, pass.uploadSegmentPath, pass.uploadSegmentId);
            emit sig_taskStatusChanged(task.selfTaskId, task.status, false);
        } else {
            task.status = NetworkTaskStruct::StatusUploading;
            startUploadTask(task, QString(), QString());
            emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusUploading, false);
        }
        break;
    case LoadAdmission::ResolutionTooLarge:
    case LoadAdmission::DiskTooSmall:
    case LoadAdmission::NoResolution:
        failAfterAdmission(task, result);
        break;
    case LoadAdmission::NoLoadInfo:
        Logger::write(Logger::Info, "[RNMainWindow] checkdeviceLoad fail");
        break;
    default:
        break;
    }
}

// Expects one of the refusals that end a task; whatever is neither ResolutionTooLarge nor
// DiskTooSmall is reported as a missing resolution.
void TaskEngine::failAfterAdmission(NetworkTaskStruct &task, int result)
{
    task.status = NetworkTaskStruct::StatusFailed;
    emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusFailed, false);
    const char *format = nullptr;
    const char *reason = nullptr;
    if (result == LoadAdmission::ResolutionTooLarge) {
        format = "[ZNMainWindow] [CompressTask] %s, taskStatus Failing, device maxTransload < task transload, %s";
        // QT_TRANSLATE_NOOP only marks the text for translation; trWindow looks it up when the
        // notice is built.
        reason = QT_TRANSLATE_NOOP("ZNMainWindow", "Compression failed, resolution not supported");
    } else if (result == LoadAdmission::DiskTooSmall) {
        format = "[ZNMainWindow] [CompressTask] %s, taskStatus Failing, no inProgress task, device freediskspace < "
                 "task diskspace, %s";
        reason = QT_TRANSLATE_NOOP("ZNMainWindow", "Compression failed, insufficient space in the compression box");
    } else {
        format = "[ZNMainWindow] [CompressTask] %s, taskStatus Failing, ffmpeg get video Info fail, %s";
        reason = QT_TRANSLATE_NOOP("ZNMainWindow", "Failed to obtain the video resolution. Please try again later");
    }
    Logger::write(Logger::Debug, format, utf8(task.selfTaskId).c_str(), utf8(task.intPath).c_str());
    emit sig_textMsg(noticeHead(task) + QStringLiteral("%1").arg(trWindow(reason)));
}

// Sums up the parts as one status, and the order of the tests matters: the uniform cases come
// before the mixed ones. Of three parts, one done and two waiting give Compressing, one uploading
// and two waiting give Uploading, two done and one downloading give Downloading.
int TaskEngine::getSplitTaskStatus(const NetworkTaskStruct &task)
{
    const int n = task.segments.size();
    int uploading = 0;
    int compressing = 0;
    int downloading = 0;
    int done = 0;
    int others = 0;
    for (const SegmentTask &segment : task.segments) {
        switch (segment.status) {
        case NetworkTaskStruct::StatusUploading:
            ++uploading;
            break;
        case NetworkTaskStruct::StatusCompressing:
            ++compressing;
            break;
        case NetworkTaskStruct::StatusDownloading:
            ++downloading;
            break;
        case NetworkTaskStruct::StatusDone:
            ++done;
            break;
        default:
            ++others;
            break;
        }
    }
    // Also the answer for a task without parts, where both counts are 0.
    if (others == n)
        return NetworkTaskStruct::StatusReadyToUpload;
    if (done == n)
        return NetworkTaskStruct::StatusDone;
    if (compressing == n)
        return NetworkTaskStruct::StatusCompressing;
    if (uploading == n)
        return NetworkTaskStruct::StatusUploading;
    if (downloading == n || downloading + done == n)
        return NetworkTaskStruct::StatusDownloading;
    if (compressing > 0 || done > 0 || downloading > 0)
        return NetworkTaskStruct::StatusCompressing;
    return NetworkTaskStruct::StatusUploading;
}

// The task's own rechecks settle it at once. Otherwise a split task waits only when at least one
// part is in the download state and each such part already has a check that could not run; one
// part still fetching its file gives false.
bool TaskEngine::waitsForResultCheck(const NetworkTaskStruct &task)
{
    if (task.rechecks > 0)
        return true;
    if (task.splitState != 1)
        return false;
    bool waiting = false;
    for (const SegmentTask &segment : task.segments) {
        if (segment.status != NetworkTaskStruct::StatusDownloading)
            continue;
        // One still downloads: the row says so.
        if (segment.rechecks == 0)
            return false;
        waiting = true;
    }
    return waiting;
}

// Each part weighs 1/n: full once it downloads or is done, by its own percentage while it
// compresses, nothing before. Four parts with one done, one compressing at 50 and two waiting give
// 0.25 + 0.125, returned as 37.
int TaskEngine::getSplitTaskProgress(const NetworkTaskStruct &task)
{
    const int n = task.segments.size();
    if (n == 0)
        return 0;
    float sum = 0.0f;
    for (const SegmentTask &segment : task.segments) {
        double term = 0.0;
        if (segment.status == NetworkTaskStruct::StatusDownloading || segment.status == NetworkTaskStruct::StatusDone)
            term = 1.0 / n;
        else if (segment.status == NetworkTaskStruct::StatusCompressing)
            term = (segment.progress / 100.0) / n;
        sum = static_cast<float>(sum + term);
    }
    return static_cast<int>(sum * 100);
}

void TaskEngine::startConvertTask(const NetworkTaskStruct &task)
{
    emit sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusConverting, false);
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, taskStatus Converting, startCompressWork, %s",
                  utf8(task.selfTaskId).c_str(), utf8(task.intPath).c_str());
    if (m_starters.convert)
        m_starters.convert(task);
}

// An empty segmentPath and subSelfTaskId stand for an upload of the whole task.
void TaskEngine::startUploadTask(const NetworkTaskStruct &task, const QString &segmentPath,
                                 const QString &subSelfTaskId)
{
    Logger::write(Logger::Debug,
                  "[ZNMainWindow] [CompressTask] %s, taskStatus Uploading, startCompressWork, subTaskId %s, %s",
                  utf8(task.selfTaskId).c_str(), utf8(subSelfTaskId).c_str(), utf8(task.intPath).c_str());
    if (m_starters.upload)
        m_starters.upload(task, segmentPath, subSelfTaskId);
}

void TaskEngine::startSplitTask(const NetworkTaskStruct &task)
{
    if (m_starters.split)
        m_starters.split(task);
}

// Takes the task mutex itself, so it must not be called from inside a pass. Every entry with the
// id is set, abandoned ones too.
void TaskEngine::storeTaskStatus(const QString &selfTaskId, int nstatus)
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    for (NetworkTaskStruct &task : m_tasks) {
        if (task.selfTaskId != selfTaskId)
            continue;
        // Storing the same status again leaves the progress alone; a new status starts it at 0.
        if (task.status != nstatus)
            task.progress = 0;
        task.status = nstatus;
    }
}

// Takes the task mutex, so it is not for code that already holds it. An abandoned entry still in
// the list counts as gone.
bool TaskEngine::hasLiveTask(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    for (const NetworkTaskStruct &task : qAsConst(m_tasks)) {
        if (task.selfTaskId == selfTaskId && !task.abandoned)
            return true;
    }
    return false;
}

// Guarded by its own mutex, apart from the task list's; a directory already listed is not added
// twice.
void TaskEngine::addConvertDir(const QString &dir)
{
    std::lock_guard<std::mutex> lock(m_convertDirsMutex);
    if (!m_convertDirs.contains(dir))
        m_convertDirs.append(dir);
}
