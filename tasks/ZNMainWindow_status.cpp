// Status, time and progress changes of tasks as they reach the GUI thread,
// finished downloads, and the loss of the box.
#include "ZNMainWindow.h"

void ZNMainWindow::onDeviceConnectFail() {}
void ZNMainWindow::onDownloadProgress(QString, int) {}
void ZNMainWindow::onDownTaskFinish(bool, NetworkTaskStruct, QString, QString) {}
void ZNMainWindow::onTaskProgress(NetworkTaskStruct) {}
void ZNMainWindow::onTaskStatusChanged(QString, int, bool) {}
void ZNMainWindow::onTaskTimeChanged(QString, QString) {}
