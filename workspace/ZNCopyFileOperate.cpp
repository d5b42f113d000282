#include "ZNCopyFileOperate.h"

#include "Logger.h"
#include "PlatformFiles.h"
#include "PlatformFilesCopier.h"
#include "RecordMetaTypes.h"
#include "ThreadPool.h"
#include "UncopyFileList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <cerrno>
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

const char kPartialPrefix[] = ".vintrel-copy-";
const char kPartialSuffix[] = ".part";

// How long the end of the application waits for running copies to stop.
const int kQuitWaitMs = 3000;

using Clock = std::chrono::steady_clock;

// The copy job that runs on this thread, for writePartialCopy: its target
// and its queue's stop flag; null outside a copy job.
thread_local const QString *currentTarget = nullptr;
thread_local const std::atomic<bool> *currentStopFlag = nullptr;
// Why the copy routine of this worker's job failed (the system's error number).
thread_local int currentCopyError = 0;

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
    // The end of the application cuts exports and downloads off: they stop
    // and take their partial files out of the user's folders.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopCopies(false, kQuitWaitMs); });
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
    addTasks({job}, isUploadTask);
}

void ZNCopyFileOperate::addTasks(const QList<CopyFileTaskItemDetail> &jobs, bool isUploadTask)
{
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        queueOf(isUploadTask).append(jobs);
    }
    // The monitor may start it at once.
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        wakeRequested = true;
    }
    stopCondition.notify_all();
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

bool ZNCopyFileOperate::isPartialFileName(const QString &fileName)
{
    static const QRegularExpression name(
        QStringLiteral("\\A%1[A-Za-z0-9-]*%2\\z")
            .arg(QRegularExpression::escape(QLatin1String(kPartialPrefix)),
                 QRegularExpression::escape(QLatin1String(kPartialSuffix))));
    return name.match(fileName).hasMatch();
}

bool ZNCopyFileOperate::writePartialCopy(const QString &sourcePath, const QString &partialPath)
{
    // A target that exists already fails at once: the rename would refuse
    // it after the whole copy.
    if (currentTarget && existsAt(*currentTarget))
        return false;
    const std::atomic<bool> *const stopFlag = currentStopFlag;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile partial(partialPath);
    errno = 0;
    if (!partial.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        noteCopyError(errno);
        return false;
    }
    PlatformFiles::setHidden(partialPath, true);

    PlatformFilesCopier copier(source, partial);
    bool ok = copier.copy([stopFlag] { return stopFlag && stopFlag->load(); });
    int error = ok ? 0 : copier.error();
    if (ok) {
        // The copy keeps the source's modification time (listings sort by
        // it) and permissions, as a system copy does.
        const QDateTime modified = QFileInfo(sourcePath).lastModified();
        if (modified.isValid())
            partial.setFileTime(modified, QFileDevice::FileModificationTime);
        partial.setPermissions(source.permissions());
        // On the disk before its name may become the target's: after a power
        // cut the target then never names missing data.
        errno = 0;
        ok = PlatformFiles::flushToDisk(partial);
        if (!ok)
            error = errno;
    }
    partial.close();
    ok = ok && partial.error() == QFileDevice::NoError;
    if (!ok) {
        noteCopyError(error);
        partial.remove();
    }
    return ok;
}

void ZNCopyFileOperate::noteCopyError(int error)
{
    currentCopyError = error;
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
    const Clock::duration second = std::chrono::seconds(1);
    // Per queue (index 1 copy-in, 0 copy-out): the last start, and the last
    // start made between two ticks.
    Clock::time_point lastStart[2] = {Clock::now() - second, Clock::now() - second};
    Clock::time_point lastEarlyStart[2] = {lastStart[0], lastStart[1]};

    while (!stopRequested) {
        const Clock::time_point tickTime = Clock::now();
        // A tick less than a second after a start between ticks starts nothing
        // in that queue.
        bool startedIn = false;
        bool startedOut = false;
        runTick(true, tickTime - lastEarlyStart[1] >= second, tickTime - lastEarlyStart[0] >= second, startedIn,
                startedOut);
        if (startedIn)
            lastStart[1] = tickTime;
        if (startedOut)
            lastStart[0] = tickTime;

        // Until the next tick: a job added to an idle queue starts at once,
        // or as soon as the queue's last start is a second old.
        const Clock::time_point nextTick = tickTime + second;
        std::unique_lock<std::mutex> lock(stopMutex);
        while (!stopRequested) {
            wakeRequested = false;
            lock.unlock();
            const Clock::time_point now = Clock::now();
            Clock::time_point wakeAt = nextTick;
            bool mayStart[2] = {false, false};
            for (int q = 0; q < 2; ++q) {
                int running = 0;
                QString first;
                bool waiting = false;
                countQueue(q == 1, running, first, waiting);
                if (running > 0 || !waiting)
                    continue;
                if (now - lastStart[q] >= second)
                    mayStart[q] = true;
                else
                    wakeAt = std::min(wakeAt, lastStart[q] + second);
            }
            runTick(false, mayStart[1], mayStart[0], startedIn, startedOut);
            for (int q = 0; q < 2; ++q) {
                if (q == 1 ? startedIn : startedOut)
                    lastStart[q] = lastEarlyStart[q] = now;
            }
            lock.lock();
            stopCondition.wait_until(lock, wakeAt, [this] { return stopRequested.load() || wakeRequested; });
            if (Clock::now() >= nextTick)
                break;
        }
    }
}

void ZNCopyFileOperate::tick()
{
    bool startedIn = false;
    bool startedOut = false;
    runTick(true, true, true, startedIn, startedOut);
}

void ZNCopyFileOperate::runTick(bool estimate, bool mayStartIn, bool mayStartOut, bool &startedIn,
                                bool &startedOut)
{
    int runningIn = 0;
    int runningOut = 0;
    QString firstIn;
    QString firstOut;
    bool waitingIn = false;
    bool waitingOut = false;
    countQueue(true, runningIn, firstIn, waitingIn);
    countQueue(false, runningOut, firstOut, waitingOut);

    if (estimate) {
        const int running = runningIn + runningOut;
        const int share = running > 0 ? kNominalBytesPerTick / running : 0;
        advanceProgress(true, share);
        advanceProgress(false, share);
    }

    startedIn = mayStartIn && runningIn < maxCopyInRunning && waitingIn && startWaiting(true, firstIn);
    startedOut = mayStartOut && runningOut < maxCopyOutRunning && waitingOut && startWaiting(false, firstOut);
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
    // A closed copy-in queue starts nothing more, and nothing starts once
    // the copies are stopped.
    if ((isUploadTask && copyInClosed) || copiesStopped[isUploadTask])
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

bool ZNCopyFileOperate::startWaiting(bool isUploadTask, const QString &taskId)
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
    return found;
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
    // Once the copies are stopped, or the exit has recorded the copy-in
    // queue, no new copy begins; the job stays queued until the process ends.
    if (!beginCopy(isUploadTask))
        return;
    CopyFunction copy;
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        if (isUploadTask && copyInClosed) {
            endCopy(isUploadTask);
            return;
        }
        copy = copyFunction;
    }

    const QString partial = partialPathFor(job.destPath, job.taskId);
    // A partial file in the user's folder is on record before it exists.
    if (!isUploadTask)
        UncopyFileList::recordCopyOutPartial(partial);
    currentTarget = &job.destPath;
    currentStopFlag = &copiesStopped[isUploadTask];
    currentCopyError = 0;
    bool suc = copy(job.sourcePath, partial);
    CopyFileTaskItemDetail ended = job;
    ended.diskFull = !suc && PlatformFiles::isDiskFull(currentCopyError);
    currentTarget = nullptr;
    currentStopFlag = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        // Renamed under the queue's lock: the exit's list of unfinished copies
        // sees a job either still queued with its partial file, or gone with
        // its target complete. A copy that ends after the stop is cut off.
        if (suc && copiesStopped[isUploadTask])
            suc = false;
        if (suc) {
            PlatformFiles::setHidden(partial, false);
            suc = PlatformFiles::renameNoReplace(partial, job.destPath);
        }
        removeById(queueOf(isUploadTask), job.taskId);
    }
    if (!suc && QFileInfo(partial).isFile())
        QFile::remove(partial);
    // What could not be removed stays on record for the next start.
    if (!isUploadTask && !existsAt(partial))
        UncopyFileList::forgetCopyOutPartial(partial);
    endCopy(isUploadTask);
    emit sig_copyFileFinish(ended, suc, isUploadTask);
}

bool ZNCopyFileOperate::beginCopy(bool isUploadTask)
{
    std::lock_guard<std::mutex> lock(stopMutex);
    if (copiesStopped[isUploadTask])
        return false;
    ++activeCopies[isUploadTask];
    return true;
}

void ZNCopyFileOperate::endCopy(bool isUploadTask)
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        --activeCopies[isUploadTask];
    }
    copiesIdle.notify_all();
}

void ZNCopyFileOperate::stopCopies(bool isUploadTask, int waitMs)
{
    std::unique_lock<std::mutex> lock(stopMutex);
    copiesStopped[isUploadTask] = true;
    if (!copiesIdle.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [this, isUploadTask] { return activeCopies[isUploadTask] == 0; }))
        Logger::write(Logger::Debug, "[ZNCopyFileOperate] stopCopies:%d copies still running",
                      activeCopies[isUploadTask]);
}

void ZNCopyFileOperate::finishJob(const CopyFileTaskItemDetail &job, bool suc, bool isUploadTask)
{
    {
        std::lock_guard<std::mutex> lock(mutexOf(isUploadTask));
        removeById(queueOf(isUploadTask), job.taskId);
    }
    emit sig_copyFileFinish(job, suc, isUploadTask);
}
