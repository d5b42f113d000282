// The "Progress" page's members of the main window: listing, paging,
// selection, delete and retry.
#include "ZNMainWindow.h"

void ZNMainWindow::onBatchDeleteClicked() {}
void ZNMainWindow::onBatchRetryClicked() {}
void ZNMainWindow::onTaskItemClicked(QListWidgetItem *) {}

void ZNMainWindow::onTaskPageChanged(int page, int pageSize)
{
    taskPage = page;
    taskPageSize = pageSize;
    refreshTaskList(false);
}

void ZNMainWindow::onTaskSelectAllChanged(int) {}
void ZNMainWindow::refreshTaskList(bool) {}
void ZNMainWindow::slot_deleteOneTask(QString, QListWidgetItem *) {}
void ZNMainWindow::slot_retryTask(QString, QListWidgetItem *) {}
