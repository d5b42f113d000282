// The compression task engine's members of the main window: the scheduler
// thread, the progress page and the automatic file organization.
#include "ZNMainWindow.h"

void ZNMainWindow::CompressTask()
{
    while (!stopThreads) {
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            // Each pass advances every task of taskList.
        }
        waitForStop(std::chrono::seconds(1));
    }
}

void ZNMainWindow::loadAutoConfig() {}
void ZNMainWindow::onAutoStartStopClicked() {}
void ZNMainWindow::onAutoStrategySizeClicked() {}
void ZNMainWindow::onAutoStrategyBalancedClicked() {}
void ZNMainWindow::onAutoStrategyQualityClicked() {}
void ZNMainWindow::onAutoTimerTimeout() {}
void ZNMainWindow::onBatchDeleteClicked() {}
void ZNMainWindow::onBatchRetryClicked() {}
void ZNMainWindow::onCoverClicked() {}
void ZNMainWindow::onDeviceConnectFail() {}
void ZNMainWindow::onDownloadProgress(QString, int) {}
void ZNMainWindow::onDownTaskFinish(bool, NetworkTaskStruct, QString, QString) {}
void ZNMainWindow::onFormatTipClicked() {}
void ZNMainWindow::onSelectAutoDirClicked() {}
void ZNMainWindow::onSelectAutoSavePathClicked() {}
void ZNMainWindow::onTaskItemClicked(QListWidgetItem *) {}

void ZNMainWindow::onTaskPageChanged(int page, int pageSize)
{
    taskPage = page;
    taskPageSize = pageSize;
    refreshTaskList(false);
}

void ZNMainWindow::onTaskProgress(NetworkTaskStruct) {}
void ZNMainWindow::onTaskSelectAllChanged(int) {}
void ZNMainWindow::onTaskStatusChanged(QString, int, bool) {}
void ZNMainWindow::onTaskTimeChanged(QString, QString) {}
void ZNMainWindow::refreshTaskList(bool) {}
void ZNMainWindow::updateDeviceMaxLoad() {}
void ZNMainWindow::slot_action_startTask() {}
void ZNMainWindow::slot_deleteOneTask(QString, QListWidgetItem *) {}
void ZNMainWindow::slot_retryTask(QString, QListWidgetItem *) {}
