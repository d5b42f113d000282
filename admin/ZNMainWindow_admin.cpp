// Device administration and updates: the main window's update members.
#include "ZNMainWindow.h"

void ZNMainWindow::checkAppUpdate() {}
void ZNMainWindow::onAppUpdateClicked() {}
void ZNMainWindow::onDevUpdateClicked() {}
void ZNMainWindow::onDevUpdateLocalClicked() {}
