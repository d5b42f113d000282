// Status, time and progress changes of tasks as they reach the GUI thread,
// finished downloads, and the loss of the box.
#include "ZNMainWindow.h"

#include "JobExecutor.h"
#include "Logger.h"
#include "SqlOperate.h"
#include "TaskEngine.h"
#include "TaskFinishing.h"
#include "TaskItemWidget.h"
#include "ThreadPool.h"
#include "WindowLifeGuard.h"
#include "ZNToastWidget.h"
#include "ZNUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int RoleTaskId = Qt::UserRole + 1;

} // namespace

TaskItemWidget *ZNMainWindow::findTaskRow(const QString &selfTaskId) const
{
    for (int i = 0; i < ui.listWidget_task->count(); ++i) {
        QListWidgetItem *item = ui.listWidget_task->item(i);
        if (item->data(RoleTaskId).toString() == selfTaskId)
            return qobject_cast<TaskItemWidget *>(ui.listWidget_task->itemWidget(item));
    }
    return nullptr;
}

void ZNMainWindow::onTaskStatusChanged(QString selfTaskId, int nstatus, bool)
{
    if (TaskItemWidget *row = findTaskRow(selfTaskId))
        row->setStatus(nstatus);
    // One worker: the changes of a task are applied in the order in which
    // they were emitted, and never wait behind long pool jobs.
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::status()->post(
        [guard, window = this, selfTaskId, nstatus]() { applyTaskStatusJob(guard, window, selfTaskId, nstatus); });
}

void ZNMainWindow::onTaskTimeChanged(QString selfTaskId, QString timeStr)
{
    if (TaskItemWidget *row = findTaskRow(selfTaskId))
        row->setTime(timeStr);
    SqlOperate::getInstance()->updateTaskTime(selfTaskId, timeStr);
}

void ZNMainWindow::onTaskProgress(NetworkTaskStruct taskData)
{
    if (TaskItemWidget *row = findTaskRow(taskData.selfTaskId)) {
        row->setCheckWaiting(TaskEngine::waitsForResultCheck(taskData));
        row->setProgress(taskData.progress);
    }
}

void ZNMainWindow::onDownloadProgress(QString key, int percent)
{
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::status()->post(
        [guard, window = this, key, percent]() { updateTaskProgressJob(guard, window, key, percent); });
}

void ZNMainWindow::onDownTaskFinish(bool suc, NetworkTaskStruct task, QString, QString subSelfTaskId)
{
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    ThreadPool::getInstance()->enqueue([guard, window = this, suc, task, subSelfTaskId]() {
        finishDownTaskJob(guard, window, suc, task, subSelfTaskId);
    });
}

void ZNMainWindow::onDeviceConnectFail()
{
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    JobExecutor::status()->post([guard, window = this]() { failAllTasksJob(guard, window); });
}

void ZNMainWindow::onTaskEnded()
{
    refreshTaskList(true);
}

void ZNMainWindow::showLowBitrateRemovedToast(NetworkTaskStruct task)
{
    auto *toast = new ZNToastWidget(this);
    toast->showMessage(QStringLiteral("[%1] %2").arg(
                           QFileInfo(task.intPath).fileName(),
                           tr("The bit rate of the video is lower than 5M and cannot be output in the picture "
                              "quality priority mode. The task has been removed")),
                       geometry(), 5);
    toast->show();
    if (task.isAuto)
        autoSkippedFiles.append(task.intPath);
    refreshTaskList(true);
}

void ZNMainWindow::scheduleOutputRefresh()
{
    // A records page not built yet reads the table whole when it is first
    // shown, after the finished row was written: nothing to refresh then.
    const bool built = recordsPageBuilt;
    QTimer::singleShot(100, this, [this, built]() {
        if (built)
            refreshOutputList(true);
    });
}

void ZNMainWindow::scheduleOutputRefreshAfterJoin()
{
    scheduleOutputRefresh();
}

void ZNMainWindow::applyTaskStatusJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                      QString selfTaskId, int nstatus)
{
    const bool final = nstatus == NetworkTaskStruct::StatusDone || nstatus == NetworkTaskStruct::StatusFailed;
    NetworkTaskStruct kept;
    QStringList deviceIds;
    bool ended = false;
    guard->withWindow([&]() {
        {
            std::lock_guard<std::mutex> lock(window->taskMutex);
            QList<NetworkTaskStruct> &tasks = window->taskList;
            for (int i = 0; i < tasks.size();) {
                NetworkTaskStruct &task = tasks[i];
                if (task.selfTaskId != selfTaskId) {
                    ++i;
                    continue;
                }
                kept = task;
                deviceIds << deviceTaskIdsOf(task);
                if (task.status != nstatus)
                    task.progress = 0;
                task.status = nstatus;
                if (!final) {
                    ++i;
                    continue;
                }
                if (nstatus == NetworkTaskStruct::StatusDone && task.isAuto) {
                    // The MP4 copy made for the box served its task.
                    const QString converted = ZNUtil::getConvertMp4Path(task.intPath);
                    if (QFileInfo::exists(converted))
                        QFile::remove(converted);
                }
                task.abandoned = true;
                tasks.removeAt(i);
                ended = true;
            }
        }
        if (ended)
            QMetaObject::invokeMethod(window, [window]() { window->onTaskEnded(); });
    });
    if (!ended)
        return;

    // Its result, if one was kept for a check, is the task's now or none.
    TaskFinishing::forgetKept(selfTaskId);
    // Flags only: the transfers of the task stop within a second.
    cancelUploadJob(selfTaskId);
    JobExecutor::cleanup()->post([selfTaskId, kept]() {
        stopConvertJob(selfTaskId);
        removeSliceDirsJob(kept);
    });
    for (const QString &id : qAsConst(deviceIds)) {
        if (!id.isEmpty())
            JobExecutor::cleanup()->post([id]() { deleteDeviceFileJob(id); });
    }
}

void ZNMainWindow::updateTaskProgressJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString name,
                                         int percent)
{
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        for (NetworkTaskStruct &task : window->taskList) {
            if (task.selfTaskId != name || task.abandoned)
                continue;
            task.progress = percent;
            emit window->sig_taskProgress(task);
        }
    });
}

void ZNMainWindow::failAllTasksJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window)
{
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        for (NetworkTaskStruct &task : window->taskList) {
            // A task whose result is downloaded, or already in place, needs
            // the box no more: it finishes.
            if (task.abandoned || task.status == NetworkTaskStruct::StatusDone || task.resultLocal)
                continue;
            // Failed here at once, so that no job takes it further (no
            // upload, no poll and no finishing) before the 0 is applied.
            task.status = NetworkTaskStruct::StatusFailed;
            task.abandoned = true;
            emit window->sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusFailed, false);
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, taskStatus Failing, deviceConnect fail, %s",
                          task.selfTaskId.toUtf8().constData(), task.intPath.toUtf8().constData());
        }
    });
}
