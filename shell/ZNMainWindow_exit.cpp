// The exit sequence: ask while work goes on, stop what runs locally, tell
// the box to forget the tasks, record unfinished imports, close and quit.
#include "ZNMainWindow.h"

#include "Logger.h"
#include "MyMessageBox.h"
#include "NetworkManager.h"
#include "TaskDownloads.h"
#include "TaskFinishing.h"
#include "ThreadPool.h"
#include "TreeRemover.h"
#include "ZNCopyFileOperate.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// What the exit gives the jobs it queues, and how long, at most, it waits
// for the downloads it cancelled to stop (looking every 100 ms).
const qint64 ExitGraceMs = 2000;
const qint64 CancelledDownloadWaitMs = 10000;
const int CancelledDownloadLookMs = 100;

// Cancels the downloads of the tasks and waits until the download jobs have
// ended: the transfers stop on their own threads, and each removes the
// partial file it made (only while its name still holds that file).
void cancelDownloadsAndWait(const QStringList &taskIds)
{
    for (const QString &id : taskIds)
        NetworkManager::getInstance()->cancelDownloads(id);
    // A download job that had not yet begun its transfer when it was
    // cancelled begins it all the same: it is cancelled again at each look.
    // One that does not stop in time is not waited for any longer; the next
    // start removes what it leaves.
    QElapsedTimer waited;
    waited.start();
    while (!TaskDownloads::waitUntilNoneRuns(CancelledDownloadLookMs)) {
        if (waited.elapsed() >= CancelledDownloadWaitMs) {
            Logger::write(Logger::Error, "[ZNMainWindow] exit: downloads still running after %lld ms, not waited for",
                          static_cast<long long>(waited.elapsed()));
            return;
        }
        for (const QString &id : taskIds)
            NetworkManager::getInstance()->cancelDownloads(id);
    }
}

} // namespace

void ZNMainWindow::removeDirJob(QString path)
{
    if (!path.isEmpty())
        TreeRemover::removeTree(path);
}

void ZNMainWindow::deleteDeviceFileJob(QString deviceTaskId)
{
    if (!deviceTaskId.isEmpty())
        NetworkManager::getInstance()->deleteFile(deviceTaskId, true, true, false);
}

void ZNMainWindow::onCloseClicked()
{
    runExitSequence();
}

// A close that does not come from the close button (the window manager,
// logging off, shutting down) runs the same sequence, question included.
void ZNMainWindow::closeEvent(QCloseEvent *event)
{
    if (exitSequenceDone) {
        event->accept();
        return;
    }
    if (exitSequenceRunning) {
        event->ignore();
        return;
    }
    // The sequence's own close() is a no-op while this close is under way;
    // accepting the event closes the window instead.
    if (runExitSequence())
        event->accept();
    else
        event->ignore();
}

void ZNMainWindow::exitWithoutQuestion()
{
    if (exitSequenceDone) {
        QCoreApplication::quit();
        return;
    }
    if (exitSequenceRunning) {
        // The question is open: the end of the session answers it.
        exitForced = true;
        if (exitQuestion)
            exitQuestion->done(QDialog::Accepted);
        return;
    }
    runExitSequence(false);
}

bool ZNMainWindow::runExitSequence(bool ask)
{
    if (exitSequenceRunning || exitSequenceDone)
        return false;
    exitSequenceRunning = true;
    exitForced = false;

    // Whether work goes on decides only whether to ask. What is stopped,
    // deleted on the box and recorded is taken after the answer: the
    // scheduler, the jobs and the copy queue go on while the question is
    // open, and a task that gets its box id or its segments meanwhile must
    // be cleaned up too.
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (const NetworkTaskStruct &task : qAsConst(taskList)) {
            if (!task.abandoned) {
                busy = true;
                break;
            }
        }
    }
    if (!ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty())
        busy = true;

    if (busy && ask) {
        MyMessageBox box(this);
        box.setMessageWithCancel(tr("There are tasks still in progress, confirm to exit the software?"));
        exitQuestion = &box;
        const int answer = box.exec();
        exitQuestion = nullptr;
        if (answer != QDialog::Accepted && !exitForced) {
            exitSequenceRunning = false;
            return false;
        }
    }

    QStringList deviceTaskIds;
    QStringList taskIds;
    QStringList segmentDirs;
    // A scan under way writes no more rows, and what it found starts
    // nothing.
    cancelAutoScan();
    // The automatic tasks end with the client, decided here under the lock:
    // no finishing claims one of them afterwards (its result is not kept,
    // its source stays). One whose finishing has claimed it already ends as
    // finished and keeps its row.
    QSet<QString> claimed;
    QSet<QString> dropped;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (NetworkTaskStruct &task : taskList) {
            if (task.abandoned)
                continue;
            if (task.isAuto && task.status == NetworkTaskStruct::StatusDone) {
                claimed.insert(task.selfTaskId);
            } else if (task.isAuto) {
                task.abandoned = true;
                dropped.insert(task.selfTaskId);
            }
            if (task.splitState == 1) {
                for (const SegmentTask &segment : task.segments)
                    deviceTaskIds << segment.subTaskId;
            } else {
                deviceTaskIds << task.taskId;
            }
            taskIds << task.selfTaskId;
            if (task.splitState == 1) {
                segmentDirs << ZNUtil::getSliceOutDir(task.outPath, task.selfTaskId);
                segmentDirs << ZNUtil::getSliceInDir(task.intPath, task.selfTaskId);
            }
        }
    }
    const QStringList unfinishedImports = ZNCopyFileOperate::getInstance()->takeUnfinishedCopyInFiles();
    QStringList convertDirs;
    {
        std::lock_guard<std::mutex> lock(convertDirsMutex);
        convertDirs = convertDirsToClean;
    }

    ZNProcessManager::getInstance()->stopAllConvert();
    for (const QString &id : qAsConst(taskIds))
        NetworkManager::getInstance()->cancelUploads(id);
    for (const QString &dir : qAsConst(segmentDirs))
        ThreadPool::getInstance()->enqueue([dir]() { removeDirJob(dir); });
    for (const QString &id : qAsConst(deviceTaskIds))
        ThreadPool::getInstance()->enqueue([id]() { deleteDeviceFileJob(id); });
    for (const QString &dir : qAsConst(convertDirs))
        ThreadPool::getInstance()->enqueue([dir]() { removeDirJob(dir); });
    // The automatic rows go before their folders may be, but for rows whose
    // result is being put in place (the next start finishes those): listed
    // first, so that the next start removes what the 2 s below leave.
    deleteUnfinishedAutoRows(claimed, dropped);
    saveUncopyFile(unfinishedImports);

    exitSequenceDone = true;
    exitSequenceRunning = false;
    close();
    hide(); // also when a close from outside is running this sequence
    // The deletions that wait for the database get one more try, before the
    // finishings (one of a deleted task is undone); a row still there then
    // goes at the next start, which its record names it to.
    if (!deletionsWaiting.isEmpty()) {
        for (const QString &id : deleteWaitingRows(deletionsWaiting))
            deletionsWaiting.removeAll(id);
        if (!deletionsWaiting.isEmpty())
            Logger::write(Logger::Error, "[ZNMainWindow] exit: %d deleted task rows left for the next start",
                          static_cast<int>(deletionsWaiting.size()));
    }
    // The finishings that wait for their row get one more try: one whose
    // intent could not be recorded is lost with this run.
    if (!TaskFinishing::pendingIds().isEmpty()) {
        int left = 0;
        TaskFinishing::completePending(&left);
        if (left > 0)
            Logger::write(Logger::Error, "[ZNMainWindow] exit: %d finished tasks could not be recorded as finished",
                          left);
    }
    // The downloads stop last (one that ended meanwhile is refused its
    // finishing if its task was dropped above). The process does not end
    // before they have removed their partial files (a second or so), nor
    // before the 2 s the jobs queued above are given.
    QElapsedTimer waited;
    waited.start();
    cancelDownloadsAndWait(taskIds);
    const qint64 rest = ExitGraceMs - waited.elapsed();
    if (rest > 0)
        QThread::msleep(static_cast<unsigned long>(rest));
    QCoreApplication::quit();
    return true;
}
