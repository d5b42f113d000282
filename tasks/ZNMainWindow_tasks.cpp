// The compression task engine's members of the main window: the scheduler
// thread and the box's load.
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

void ZNMainWindow::updateDeviceMaxLoad() {}
