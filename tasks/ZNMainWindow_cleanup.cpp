// What a deleted task leaves behind: its conversion, transfers, segment
// folders, partial result and files on the box. The jobs run on the
// clean-up executor, never behind the pool's long conversions and copies
// and never in front of status changes; they take no engine lock and touch
// neither the task list nor widgets.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "BoxTaskList.h"
#include "FinishJournal.h"
#include "JobExecutor.h"
#include "Logger.h"
#include "NetworkManager.h"
#include "RunFolder.h"
#include "SingleInstance.h"
#include "SqlOperate.h"
#include "StagedFiles.h"
#include "TaskDownloads.h"
#include "TaskFinishing.h"
#include "TaskLeftovers.h"
#include "TreeRemover.h"
#include "WindowLifeGuard.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QDir>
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
    // A finished task's result is the user's. An attempt writes only under
    // its staging names until its finishing claims the task (which makes it
    // finished), so those are all it may have left: the output name itself
    // holds nothing of this attempt, but maybe the result an earlier run of
    // a retried task put there, which stays. A file at a staging name goes
    // only while it is the one the attempt recorded as made (StagedFiles),
    // a download or join kept for a check tried again among them: one put
    // there by anyone else, while the box compressed or before, stays.
    if (task.status == NetworkTaskStruct::StatusDone || task.outPath.isEmpty())
        return;
    const QFileInfo out(task.outPath);
    const QString remuxed = TaskFinishing::remuxStagingPath(task.outPath);
    // The remux's own temporary file sits beside its staged name.
    for (const QString &path : {TaskFinishing::stagingPath(task.outPath), remuxed,
                                ZNProcessManager::remuxTempPath(remuxed)}) {
        if (StagedFiles::removeIfMade(path))
            Logger::write(Logger::Debug, "[ZNMainWindow] %s removed partial result %s",
                          task.selfTaskId.toUtf8().constData(), path.toUtf8().constData());
    }
    // A result kept for its next check went with its task: nothing of it
    // is taken up at the next start.
    TaskFinishing::forgetKept(task.selfTaskId);
    // The folders its conversion, remux or join wrote in, should one have
    // been cut short (a kill of the client).
    for (const QString &folder : {out.absolutePath(), ZNUtil::getConvertMp4Dir(task.intPath)}) {
        const QFileInfoList runs =
            QDir(folder).entryInfoList({RunFolder::namePattern(task.selfTaskId)},
                                       QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo &run : runs)
            TreeRemover::removeTree(run.absoluteFilePath());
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
                                      const TaskRecord &row, std::shared_ptr<TaskRemovals::Batch> removals)
{
    // Flags only: the transfers stop within a second on their own threads.
    cancelUploadJob(selfTaskId);
    // A download under way removes its partial file itself once it has
    // stopped: the deletion stays on record until then, so that a kill
    // before leaves the file to the next start.
    TaskDownloads::keepUntilEnded(selfTaskId, removals);

    // The conversion is stopped before the folders it may write into go.
    // A failed row of an earlier run (not in the list): nothing of it runs,
    // but a kill may have left its segment folders and staging files.
    const NetworkTaskStruct task = found ? copy : NetworkTaskStruct();
    const TaskRecord earlier = found ? TaskRecord() : row;
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::cleanup()->post([guard, window = this, selfTaskId, task, earlier, removals]() {
        stopConvertJob(selfTaskId);
        removeSliceDirsOnDeleteJob(task);
        removePartialResultJob(task);
        if (!earlier.selfTaskId.isEmpty())
            removeLeftoversJob(guard, window, {earlier});
    });
    // A box that hangs holds one request up to 30 s: one job per id, so the
    // deletions run side by side.
    for (const QString &id : deviceTaskIdsOf(task)) {
        if (!id.isEmpty())
            JobExecutor::cleanup()->post([id]() { deleteDeviceFileOnDeleteJob(id); });
    }
}

bool ZNMainWindow::recordRowRemovals(const QList<TaskRecord> &rows, bool unfinishedOnly)
{
    QList<TaskRemovals::Entry> entries;
    for (const TaskRecord &row : rows) {
        if (row.selfTaskId.isEmpty())
            continue;
        TaskRemovals::Entry entry = TaskRemovals::of(row);
        entry.unfinishedOnly = unfinishedOnly;
        entries << entry;
    }
    if (TaskRemovals::record(entries))
        return true;
    Logger::write(Logger::Error, "[ZNMainWindow] deletion of %d task rows not recorded",
                  static_cast<int>(entries.size()));
    return false;
}

WorkFolders ZNMainWindow::workFolders() const
{
    return WorkFolders(AppPaths::appDir(), autoDirPath, autoSavePath);
}

void ZNMainWindow::startLeftoverSweep()
{
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::cleanup()->post(
        [guard, window = this, folders = workFolders()]() { removeEarlierLeftoversJob(guard, window, folders); });
}

void ZNMainWindow::removeEarlierLeftoversJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                             WorkFolders folders)
{
    SqlOperate *db = SqlOperate::getInstance();
    // Deletions a kill cut short: a row still there goes as the user asked
    // (unless its task runs again), and the leftovers go with the others.
    // Without a usable task table they stay listed for a later start, and
    // so does an entry whose row could not be deleted now.
    TaskLeftovers::Live live;
    if (!liveTasksNow(guard, window, live))
        return;
    const QList<TaskRemovals::Entry> removals = db->isUsable() ? TaskRemovals::takeEarlier()
                                                                : QList<TaskRemovals::Entry>();
    QList<TaskRecord> deleted;
    QStringList deletedIds;
    for (const TaskRemovals::Entry &entry : removals) {
        // An automatic drop takes only a row still unfinished: one that
        // finished after the drop was recorded is the user's result.
        bool rowGone = true;
        TaskRecord names = TaskRemovals::rowOf(entry);
        if (!live.ids.contains(entry.selfTaskId)) {
            // A deletion recorded while the row could not be read names
            // what was known then: the row, while it is there, names the rest.
            TaskRecord row;
            if ((names.intPath.isEmpty() || names.outPath.isEmpty())
                && db->selectTaskById(entry.selfTaskId, row) == SqlOperate::Found
                && row.selfTaskId == entry.selfTaskId) {
                if (names.intPath.isEmpty())
                    names.intPath = row.intPath;
                if (names.outPath.isEmpty())
                    names.outPath = row.outPath;
                names.isAuto = names.isAuto || row.isAuto;
            }
            rowGone = entry.unfinishedOnly ? db->deleteUnfinishedTasks({entry.selfTaskId})
                                           : db->deleteTask(entry.selfTaskId);
        }
        deleted << names;
        if (rowGone)
            deletedIds << entry.selfTaskId;
        else
            Logger::write(Logger::Error, "[ZNMainWindow] recorded deletion of %s: row not deleted, kept for the "
                          "next start", entry.selfTaskId.toUtf8().constData());
    }

    QList<TaskRecord> unfinished;
    QList<TaskRecord> finished;
    // Without the rows nothing tells which files are still in use: nothing
    // goes, and what is recorded stays for a later start.
    if (db->selectTasksByStatus(unfinished, 0) == SqlOperate::ReadFailed
        || db->selectTasksByStatus(finished, 1) == SqlOperate::ReadFailed) {
        Logger::write(Logger::Error, "[ZNMainWindow] task rows not read, leftovers kept for a later start");
        return;
    }
    const QList<TaskRecord> rows = unfinished + finished;
    if (!sweepLeftovers(guard, window, unfinished, rows, TaskLeftovers::Everything, "unfinished tasks")
        || !sweepLeftovers(guard, window, deleted, rows, TaskLeftovers::Recorded, "deleted tasks", folders))
        return;
    TaskRemovals::forget(deletedIds);
    // A split task's end that a kill cut short: its segment folders.
    sweepLeftovers(guard, window, finished, rows, TaskLeftovers::SegmentFolders, "finished tasks");
}

void ZNMainWindow::removeLeftoversJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                      QList<TaskRecord> targets)
{
    if (targets.isEmpty())
        return;
    QList<TaskRecord> rows;
    // Unread rows could be using the same files: the leftovers stay, on
    // record for the next start.
    if (SqlOperate::getInstance()->selectTasksByStatus(rows, 0) == SqlOperate::ReadFailed
        || SqlOperate::getInstance()->selectTasksByStatus(rows, 1) == SqlOperate::ReadFailed) {
        Logger::write(Logger::Error, "[ZNMainWindow] task rows not read, leftovers of %d deleted tasks kept",
                      static_cast<int>(targets.size()));
        return;
    }
    sweepLeftovers(guard, window, targets, rows, TaskLeftovers::Everything, "deleted tasks");
}

bool ZNMainWindow::sweepLeftovers(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                  const QList<TaskRecord> &targets, const QList<TaskRecord> &rows,
                                  TaskLeftovers::Scope scope, const char *what, const WorkFolders &folders)
{
    if (targets.isEmpty())
        return true;
    // Asked anew before each row: a row retried meanwhile runs again, and
    // its files are its task's.
    bool alive = true;
    const int removed = TaskLeftovers::sweep(
        targets, rows, [&](TaskLeftovers::Live &live) { return alive = liveTasksNow(guard, window, live); }, scope,
        folders);
    if (removed > 0)
        Logger::write(Logger::Debug, "[ZNMainWindow] %d leftovers of %s removed", removed, what);
    return alive;
}

bool ZNMainWindow::liveTasksNow(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                TaskLeftovers::Live &live)
{
    return guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        for (const NetworkTaskStruct &task : qAsConst(window->taskList))
            live.add(task);
        // A result still listed for finishing is kept with its staging name.
        for (const QString &id : FinishJournal::listedIds())
            live.ids.insert(id);
    });
}

void ZNMainWindow::deleteEarlierBoxTasks()
{
    // Another client may be working in the program folder: the tasks listed
    // there may be its own.
    if (!SingleInstance::mayClearLeftovers())
        return;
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
        // A result kept for its check that an earlier run could not take
        // up yet keeps the box's copy too.
        bool owned = FinishJournal::keptBoxTaskIds().contains(entry.taskId);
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
