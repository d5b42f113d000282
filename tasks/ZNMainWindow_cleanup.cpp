// What a deleted task leaves behind: its conversion, transfers, segment
// folders, partial result and files on the box. The jobs run on the
// clean-up executor, never behind the pool's long conversions and copies
// and never in front of status changes; they take no engine lock and touch
// neither the task list nor widgets.
#include "ZNMainWindow.h"

#include "BoxTaskList.h"
#include "FinishJournal.h"
#include "JobExecutor.h"
#include "Logger.h"
#include "NetworkManager.h"
#include "RunFolder.h"
#include "SqlOperate.h"
#include "TaskFinishing.h"
#include "TaskLeftovers.h"
#include "WindowLifeGuard.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void ZNMainWindow::stopConvertJob(QString selfTaskId)
{
    ZNProcessManager::getInstance()->stopConvert(selfTaskId);
}

void ZNMainWindow::cancelUploadJob(QString selfTaskId)
{
    // The whole-task transfer is named by the id, each segment's by
    // "<id>_<segment>": the prefix reaches them all.
    NetworkManager::getInstance()->cancelUploads(selfTaskId);
    NetworkManager::getInstance()->cancelDownloads(selfTaskId);
}

void ZNMainWindow::removeSliceDirsJob(NetworkTaskStruct task)
{
    if (task.splitState != 1)
        return;
    removeDirJob(ZNUtil::getSliceOutDir(task.outPath, task.selfTaskId));
    removeDirJob(ZNUtil::getSliceInDir(task.intPath, task.selfTaskId));
}

void ZNMainWindow::removeSliceDirsOnDeleteJob(NetworkTaskStruct task)
{
    removeSliceDirsJob(task);
}

void ZNMainWindow::removePartialResultJob(NetworkTaskStruct task)
{
    // A finished task's result is the user's; anything else at its output
    // names is a download or join cut short.
    if (task.status == NetworkTaskStruct::StatusDone || task.outPath.isEmpty())
        return;
    const QFileInfo out(task.outPath);
    const QString remuxed = TaskFinishing::remuxStagingPath(task.outPath);
    // The remux's own temporary file sits beside its staged name.
    for (const QString &path : {task.outPath, TaskFinishing::stagingPath(task.outPath), remuxed,
                                ZNProcessManager::remuxTempPath(remuxed)}) {
        if (QFile::exists(path) && QFile::remove(path))
            Logger::write(Logger::Debug, "[ZNMainWindow] %s removed partial result %s",
                          task.selfTaskId.toUtf8().constData(), path.toUtf8().constData());
    }
    // The folders its conversion, remux or join wrote in, should one have
    // been cut short (a kill of the client).
    for (const QString &folder : {out.absolutePath(), ZNUtil::getConvertMp4Dir(task.intPath)}) {
        const QFileInfoList runs =
            QDir(folder).entryInfoList({RunFolder::namePattern(task.selfTaskId)},
                                       QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo &run : runs)
            QDir(run.absoluteFilePath()).removeRecursively();
    }
}

void ZNMainWindow::deleteDeviceFileOnBatchDeleteJob(QString deviceTaskId)
{
    deleteDeviceFileJob(deviceTaskId);
}

void ZNMainWindow::deleteDeviceFileOnDeleteJob(QString deviceTaskId)
{
    deleteDeviceFileJob(deviceTaskId);
}

QStringList ZNMainWindow::deviceTaskIdsOf(const NetworkTaskStruct &task)
{
    QStringList ids;
    if (task.splitState == 1) {
        for (const SegmentTask &segment : task.segments)
            ids << segment.subTaskId;
    } else {
        ids << task.taskId;
    }
    return ids;
}

void ZNMainWindow::cleanUpDeletedTask(const QString &selfTaskId, const NetworkTaskStruct &copy, bool found,
                                      const TaskRecord &row)
{
    // A failed row of an earlier run: nothing of it runs, but a kill may
    // have left its segment folders and staging files.
    if (!found && !row.selfTaskId.isEmpty()) {
        std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
        JobExecutor::cleanup()->post([guard, window = this, row]() { removeLeftoversJob(guard, window, {row}); });
    }

    // Flags only: the transfers stop within a second on their own threads.
    cancelUploadJob(selfTaskId);

    // The conversion is stopped before the folders it may write into go.
    const NetworkTaskStruct task = found ? copy : NetworkTaskStruct();
    JobExecutor::cleanup()->post([selfTaskId, task]() {
        stopConvertJob(selfTaskId);
        removeSliceDirsOnDeleteJob(task);
        removePartialResultJob(task);
    });
    // A box that hangs holds one request up to 30 s: one job per id, so the
    // deletions run side by side.
    for (const QString &id : deviceTaskIdsOf(task)) {
        if (!id.isEmpty())
            JobExecutor::cleanup()->post([id]() { deleteDeviceFileOnDeleteJob(id); });
    }
}

void ZNMainWindow::startLeftoverSweep()
{
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::cleanup()->post([guard, window = this]() {
        QList<TaskRecord> unfinished;
        SqlOperate::getInstance()->selectTasksByStatus(unfinished, 0);
        removeLeftoversJob(guard, window, unfinished);
    });
}

void ZNMainWindow::removeLeftoversJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                      QList<TaskRecord> targets)
{
    if (targets.isEmpty())
        return;
    QList<TaskRecord> rows;
    SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
    SqlOperate::getInstance()->selectTasksByStatus(rows, 1);
    // Asked anew before each row: a row retried meanwhile runs again, and
    // its files are its task's.
    const int removed = TaskLeftovers::sweep(targets, rows, [&](TaskLeftovers::Live &live) {
        return guard->withWindow([&]() {
            std::lock_guard<std::mutex> lock(window->taskMutex);
            for (const NetworkTaskStruct &task : qAsConst(window->taskList))
                live.add(task);
            // A result still listed for finishing is kept with its staging name.
            for (const QString &id : FinishJournal::listedIds())
                live.ids.insert(id);
        });
    });
    if (removed > 0)
        Logger::write(Logger::Debug, "[ZNMainWindow] %d leftovers of unfinished tasks removed", removed);
}

void ZNMainWindow::deleteEarlierBoxTasks()
{
    NetworkManager *network = NetworkManager::getInstance();
    const QList<BoxTaskList::Entry> entries =
        BoxTaskList::takeEarlier(network->serverAddress(), network->serverPortNumber());
    if (entries.isEmpty())
        return;
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::cleanup()->post(
        [guard, window = this, entries]() { deleteEarlierBoxTasksJob(guard, window, entries); });
}

void ZNMainWindow::deleteEarlierBoxTasksJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                            QList<BoxTaskList::Entry> entries)
{
    QList<BoxTaskList::Entry> failed;
    for (const BoxTaskList::Entry &entry : qAsConst(entries)) {
        bool owned = false;
        const bool alive = guard->withWindow([&]() {
            std::lock_guard<std::mutex> lock(window->taskMutex);
            for (const NetworkTaskStruct &task : qAsConst(window->taskList)) {
                if (deviceTaskIdsOf(task).contains(entry.taskId))
                    owned = true;
            }
        });
        if (!alive)
            return;
        // A task of the list uses it: its own end deletes it.
        if (owned)
            continue;
        Logger::write(Logger::Debug, "[ZNMainWindow] deleting box task %s of an earlier run (%s)",
                      entry.taskId.toUtf8().constData(), entry.key.toUtf8().constData());
        // The list forgets the id once the box has answered its deletion.
        if (!NetworkManager::getInstance()->deleteFileAt(entry.ip, entry.port, entry.taskId, true, true, false))
            failed.append(entry);
    }
    BoxTaskList::giveBack(failed);
}
