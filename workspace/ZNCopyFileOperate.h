#pragma once

#include "CopyFileTaskItemDetail.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The background copier of the file workspace. Two queues: the copy-in queue
// (isUploadTask true: imports and moves into workspace folders) and the
// copy-out queue (isUploadTask false: exports and downloads of results).
//
// A monitor thread ticks once a second: it starts at most one waiting job per
// queue per tick (queue order, at most 5 running per queue) on the process's
// ThreadPool and moves an estimated progress of every running job forward (a
// nominal 100 MiB per second shared among all running copies of both queues).
// A job added to a queue with nothing running starts at once, unless that
// queue started a job less than a second ago: still at most one start per
// queue per second.
//
// A copy is written into a hidden partial file beside its target
// (partialPathFor) by the system's own copy where it has one, flushed to the
// disk, and renamed to the target, never replacing anything, only once every
// byte is written. So no crash, kill, exit or power cut ever leaves a
// truncated file under the target's name. A job leaves its queue before
// sig_copyFileFinish is emitted. The partial files of copy-out jobs, which
// lie in the user's folders, are listed in undel-copyout.txt while they
// exist (UncopyFileList), so that the next start removes what a crash or a
// kill left.
//
// When the application quits, running copy-out copies stop within a chunk
// and remove their partial files, and no copy-out job starts any more. The
// copy-in queue is closed by the exit sequence (takeUnfinishedCopyInFiles),
// which records its partial files in undel.txt.
//
// The process's copier (getInstance) is never destroyed; its monitor thread
// ends with the process.
class ZNCopyFileOperate : public QObject
{
    Q_OBJECT

public:
    // Writes the whole source into the partial file (which must not exist)
    // and returns whether every byte arrived. Leaves no partial file behind
    // when it fails.
    using CopyFunction = std::function<bool(const QString &sourcePath, const QString &partialPath)>;

    // The process's copier, made (and its monitor started) on the first call.
    // The first call comes from the GUI thread before any other thread uses it.
    static ZNCopyFileOperate *getInstance();

    // A copier of its own. With runMonitor false no monitor thread runs and
    // the owner drives the ticks with tick() (tests). A copier must outlive
    // the copies it has started. Stops its copy-out copies when the
    // application is about to quit (stopCopies).
    explicit ZNCopyFileOperate(bool runMonitor = true);
    // Stops and joins the monitor; does not wait for running copies.
    ~ZNCopyFileOperate() override;

    ZNCopyFileOperate(const ZNCopyFileOperate &) = delete;
    ZNCopyFileOperate &operator=(const ZNCopyFileOperate &) = delete;

    // Appends a copy of the job (started false, progress 0) to a queue.
    void addTask(const CopyFileTaskItemDetail &job, bool isUploadTask);
    // Appends every job in list order during one hold of the queue's lock.
    void addTasks(const QList<CopyFileTaskItemDetail> &jobs, bool isUploadTask);
    // A snapshot of a queue, waiting and running jobs in queue order.
    QList<CopyFileTaskItemDetail> getTasks(bool isUploadTask);

    // For the exit sequence, once the user has confirmed the exit.
    //
    // Closes the copy-in queue and returns what undel.txt must hold: the
    // partial files of the copy-in jobs that have started and not ended, in
    // queue order. From this call on no copy-in copy begins: waiting jobs
    // stay waiting, and jobs handed to the pool but not yet copying never
    // copy. Copies already writing go on; one that completes is renamed to
    // its target as usual and reported, so a move completion may then remove
    // its source safely: the list names only partial files, never a target,
    // and a completed copy no longer has a partial file. Hence the list names
    // only jobs that had not ended, and the next start's clean-up can never
    // delete the only copy of a moved file. The copy-out queue is not
    // affected. Call it once, on the GUI thread.
    QStringList takeUnfinishedCopyInFiles();

    // The hidden file a job's copy is written to before it becomes the
    // target: ".vintrel-copy-<job id>.part" in the target's folder.
    static QString partialPathFor(const QString &destPath, const QString &taskId);
    // Name pattern of partial files, for the start-up clean-up.
    static QString partialFileNamePattern();
    // True for a name that partialPathFor makes (the id's characters only).
    static bool isPartialFileName(const QString &fileName);
    // The real copy: source into a new hidden partial file, by the system's
    // own copy where it has one (PlatformFilesCopier), with the source's
    // modification time and permissions, flushed to the disk. Run by a copy
    // job, it fails at once when the job's target exists, and at the next
    // chunk once the job's queue is stopped (stopCopies). Leaves no partial
    // file behind when it fails.
    static bool writePartialCopy(const QString &sourcePath, const QString &partialPath);
    // A copy routine that fails tells why (the system's error number), on
    // the job's own thread: a full disk is named in the job's notice.
    static void noteCopyError(int error);

    // For the end of the process: nothing of the queue starts any more, its
    // running copies stop at their next chunk, fail and remove their partial
    // files. Waits up to waitMs for them; what is still running then keeps
    // its record for the next start. Runs for the copy-out queue when the
    // application is about to quit; any thread may call it.
    void stopCopies(bool isUploadTask, int waitMs);

    // Replaces the copy routine (tests only; set before adding jobs).
    void setCopyFunction(CopyFunction function);
    // One monitor tick: progress estimates, then at most one start per queue.
    void tick();

    // Most running jobs per queue.
    const int maxCopyInRunning = 5;
    const int maxCopyOutRunning = 5;

signals:
    // A new estimate for a running job. Emitted on the monitor thread.
    void sig_copyProgressChanged(QString taskId, float progress, bool isUploadTask);
    // A copy has ended (the job has already left its queue). taskData is the
    // job as handed to the pool. Emitted on a pool worker.
    void sig_copyFileFinish(CopyFileTaskItemDetail taskData, bool suc, bool isUploadTask);

private:
    void monitorLoop();
    void startCopyJob(const CopyFileTaskItemDetail &job, bool isUploadTask);
    void copyFileJob(const CopyFileTaskItemDetail &job, bool isUploadTask);

    std::mutex &mutexOf(bool isUploadTask) { return isUploadTask ? copyInMutex : copyOutMutex; }
    QList<CopyFileTaskItemDetail> &queueOf(bool isUploadTask) { return isUploadTask ? copyInTasks : copyOutTasks; }
    // Progress estimates (when estimate is true), then at most one start in
    // each queue that may start; tells which queues started a job.
    void runTick(bool estimate, bool mayStartIn, bool mayStartOut, bool &startedIn, bool &startedOut);
    void countQueue(bool isUploadTask, int &running, QString &firstWaiting, bool &hasWaiting);
    void advanceProgress(bool isUploadTask, int share);
    bool startWaiting(bool isUploadTask, const QString &taskId);
    void finishJob(const CopyFileTaskItemDetail &job, bool suc, bool isUploadTask);
    bool beginCopy(bool isUploadTask);
    void endCopy(bool isUploadTask);

    std::atomic<bool> stopRequested{false};
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool wakeRequested = false;           // a job was added; guarded by stopMutex
    // Per queue (index 1 copy-in, 0 copy-out): stopped for good (written
    // under stopMutex), and the copy routines running (guarded by stopMutex).
    std::atomic<bool> copiesStopped[2] = {{false}, {false}};
    int activeCopies[2] = {0, 0};
    std::condition_variable copiesIdle;

    std::mutex copyInMutex;
    QList<CopyFileTaskItemDetail> copyInTasks;
    bool copyInClosed = false; // guarded by copyInMutex
    std::mutex copyOutMutex;
    QList<CopyFileTaskItemDetail> copyOutTasks;

    CopyFunction copyFunction;
    std::thread monitorThread;
};
