// Updates of the client and of the box's firmware.
#include "ZNMainWindow.h"

void ZNMainWindow::checkAppUpdate() {}
void ZNMainWindow::onAppUpdateClicked() {}
void ZNMainWindow::onDevUpdateClicked() {}
void ZNMainWindow::onDevUpdateLocalClicked() {}
