#include "ZNCopyFileOperate.h"

#include "Logger.h"
#include "PlatformFiles.h"
#include "RecordMetaTypes.h"
#include "ThreadPool.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <chrono>
#include <exception>
#include <utility>

namespace {

// Bytes the estimate assumes are copied per one-second tick, shared among
// all running copies.
const int kNominalBytesPerTick = 104857600;
// Estimates stop moving at this fraction; past 1.0 they are held at 0.99.
const double kProgressCeiling = 0.96;
const double kProgressOvershoot = 0.99;

const qint64 kCopyBlockSize = 1024 * 1024;

const char kPartialPrefix[] = ".vintrel-copy-";
const char kPartialSuffix[] = ".part";

bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Removes every job with that id; the caller holds the queue's lock.
void removeById(QList<CopyFileTaskItemDetail> &queue, const QString &taskId)
{
    for (int i = queue.size() - 1; i >= 0; --i) {
        if (queue.at(i).taskId == taskId)
            queue.removeAt(i);
    }
}

} // namespace

ZNCopyFileOperate *ZNCopyFileOperate::getInstance()
{
    // Made once and never destroyed: no static destructor joins the monitor
    // at exit while copies still run.
    static ZNCopyFileOperate *const instance = new ZNCopyFileOperate(true);
    return instance;
}

ZNCopyFileOperate::ZNCopyFileOperate(bool runMonitor)
    : QObject(nullptr)
    , copyFunction(&ZNCopyFileOperate::writePartialCopy)
{
    registerRecordMetaTypes();
    if (runMonitor)
        monitorThread = std::thread([this] { monitorLoop(); });
}

ZNCopyFileOperate::~ZNCopyFileOperate()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopRequested = true;
    }
    stopCondition.notify_all();
    if (monitorThread.joinable())
        monitorThread.join();
}

void ZNCopyFileOperate::addTask(const CopyFileTaskItemDetail &job, bool isUploadTask)
{
    std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
    queueOf(isUploadTask).append(job);
}

void ZNCopyFileOperate::addTasks(const QList<CopyFileTaskItemDetail> &jobs, bool isUploadTask)
{
    std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
    queueOf(isUploadTask).append(jobs);
}

QList<CopyFileTaskItemDetail> ZNCopyFileOperate::getTasks(bool isUploadTask)
{
    std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
    return queueOf(isUploadTask);
}

QStringList ZNCopyFileOperate::takeUnfinishedCopyInFiles()
{
    QStringList partials;
    std::lock_guard<std::mutex> lock(copyInMutex);
    copyInClosed = true;
    for (const CopyFileTaskItemDetail &job : qAsConst(copyInTasks)) {
        if (job.started)
            partials.append(partialPathFor(job.destPath, job.taskId));
    }
    return partials;
}

QString ZNCopyFileOperate::partialPathFor(const QString &destPath, const QString &taskId)
{
    // Only the id's letters, digits and dashes, so that the name stays in
    // the target's folder whatever the id holds.
    QString id;
    for (const QChar c : taskId) {
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-')))
            id.append(c);
    }
    return QFileInfo(destPath).absolutePath() + QLatin1Char('/') + QLatin1String(kPartialPrefix) + id
           + QLatin1String(kPartialSuffix);
}

QString ZNCopyFileOperate::partialFileNamePattern()
{
    return QLatin1String(kPartialPrefix) + QLatin1Char('*') + QLatin1String(kPartialSuffix);
}

bool ZNCopyFileOperate::writePartialCopy(const QString &sourcePath, const QString &partialPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile partial(partialPath);
    if (!partial.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    PlatformFiles::setHidden(partialPath, true);

    bool ok = true;
    QByteArray block;
    block.resize(int(kCopyBlockSize));
    for (;;) {
        const qint64 got = source.read(block.data(), kCopyBlockSize);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (partial.write(block.constData(), got) != got) {
            ok = false;
            break;
        }
    }
    if (ok)
        ok = partial.flush();
    // The copy keeps the source's modification time, as a system copy does
    // (listings sort by it).
    if (ok) {
        const QDateTime modified = QFileInfo(sourcePath).lastModified();
        if (modified.isValid())
            partial.setFileTime(modified, QFileDevice::FileModificationTime);
    }
    partial.close();
    ok = ok && partial.error() == QFileDevice::NoError;
    if (ok)
        partial.setPermissions(source.permissions());
    else
        partial.remove();
    return ok;
}

void ZNCopyFileOperate::setCopyFunction(CopyFunction function)
{
    // Taken by the jobs under a queue lock, so a job added after this call
    // sees the new routine.
    std::lock_guard<std::mutex> inLock(copyInMutex);
    std::lock_guard<std::mutex> outLock(copyOutMutex);
    copyFunction = std::move(function);
}

void ZNCopyFileOperate::monitorLoop()
{
    while (!stopRequested) {
        tick();
        std::unique_lock<std::mutex> lock(stopMutex);
        stopCondition.wait_for(lock, std::chrono::seconds(1), [this] { return stopRequested.load(); });
    }
}

void ZNCopyFileOperate::tick()
{
    int runningIn = 0;
    int runningOut = 0;
    QString firstIn;
    QString firstOut;
    bool waitingIn = false;
    bool waitingOut = false;
    countQueue(true, runningIn, firstIn, waitingIn);
    countQueue(false, runningOut, firstOut, waitingOut);

    const int running = runningIn + runningOut;
    const int share = running > 0 ? kNominalBytesPerTick / running : 0;
    advanceProgress(true, share);
    advanceProgress(false, share);

    if (runningIn < maxCopyInRunning && waitingIn)
        startWaiting(true, firstIn);
    if (runningOut < maxCopyOutRunning && waitingOut)
        startWaiting(false, firstOut);
}

void ZNCopyFileOperate::countQueue(bool isUploadTask, int &running, QString &firstWaiting, bool &hasWaiting)
{
    std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
    for (const CopyFileTaskItemDetail &job : qAsConst(queueOf(isUploadTask))) {
        if (job.started) {
            ++running;
        } else if (!hasWaiting) {
            hasWaiting = true;
            firstWaiting = job.taskId;
        }
    }
    // A closed copy-in queue starts nothing more.
    if (isUploadTask && copyInClosed)
        hasWaiting = false;
}

void ZNCopyFileOperate::advanceProgress(bool isUploadTask, int share)
{
    QVector<QPair<QString, float>> changes;
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        for (CopyFileTaskItemDetail &job : queueOf(isUploadTask)) {
            if (!job.started || job.fileSize <= 0 || job.progress >= kProgressCeiling)
                continue;
            // In floating point: an integer quotient would be 0 for every file
            // larger than the share and freeze its bar.
            double progress = double(job.progress) + double(share) / double(job.fileSize);
            if (progress > 1.0)
                progress = kProgressOvershoot;
            job.progress = float(progress);
            changes.append(qMakePair(job.taskId, job.progress));
        }
    }
    // Emitted outside the lock, so that even a direct receiver may read the
    // queues.
    for (const auto &change : qAsConst(changes))
        emit sig_copyProgressChanged(change.first, change.second, isUploadTask);
}

void ZNCopyFileOperate::startWaiting(bool isUploadTask, const QString &taskId)
{
    CopyFileTaskItemDetail job;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        for (CopyFileTaskItemDetail &queued : queueOf(isUploadTask)) {
            if (queued.taskId == taskId && !queued.started) {
                queued.started = true;
                job = queued;
                found = true;
                break;
            }
        }
    }
    if (found)
        startCopyJob(job, isUploadTask);
}

void ZNCopyFileOperate::startCopyJob(const CopyFileTaskItemDetail &job, bool isUploadTask)
{
    try {
        ThreadPool::getInstance()->enqueue([this, job, isUploadTask] { copyFileJob(job, isUploadTask); });
    } catch (const std::exception &e) {
        Logger::write(Logger::Debug, "[ZNCopyFileOperate] startCopyJob %s failed: %s",
                      job.taskId.toUtf8().constData(), e.what());
        finishJob(job, false, isUploadTask);
    }
}

void ZNCopyFileOperate::copyFileJob(const CopyFileTaskItemDetail &job, bool isUploadTask)
{
    CopyFunction copy;
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        // After the exit has recorded the copy-in queue no new copy begins;
        // the job stays queued until the process ends.
        if (isUploadTask && copyInClosed)
            return;
        copy = copyFunction;
    }

    const QString partial = partialPathFor(job.destPath, job.taskId);
    // A target that exists already fails at once (nothing is replaced).
    bool suc = !existsAt(job.destPath) && copy(job.sourcePath, partial);
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        // Renamed under the queue's lock: the exit's list of unfinished copies
        // sees a job either still queued with its partial file, or gone with
        // its target complete.
        if (suc) {
            PlatformFiles::setHidden(partial, false);
            suc = PlatformFiles::renameNoReplace(partial, job.destPath);
        }
        removeById(queueOf(isUploadTask), job.taskId);
    }
    if (!suc && QFileInfo(partial).isFile())
        QFile::remove(partial);
    emit sig_copyFileFinish(job, suc, isUploadTask);
}

void ZNCopyFileOperate::finishJob(const CopyFileTaskItemDetail &job, bool suc, bool isUploadTask)
{
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        removeById(queueOf(isUploadTask), job.taskId);
    }
    emit sig_copyFileFinish(job, suc, isUploadTask);
}
