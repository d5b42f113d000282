// Task creation from the files selected on "My files".
#include "ZNMainWindow.h"

void ZNMainWindow::slot_action_startTask() {}
