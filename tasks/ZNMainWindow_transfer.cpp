// The upload and download jobs of the task engine, posted by the scheduler
// pass: the upload of a file or segment to the box, and the download and
// finishing of a result.
#include "ZNMainWindow.h"

#include "WindowLifeGuard.h"

void ZNMainWindow::uploadCompressJob(std::shared_ptr<WindowLifeGuard>, ZNMainWindow *, NetworkTaskStruct, QString,
                                     QString)
{
}

void ZNMainWindow::downloadTaskFileJob(std::shared_ptr<WindowLifeGuard>, ZNMainWindow *, NetworkTaskStruct) {}

void ZNMainWindow::downloadSubTaskFileJob(std::shared_ptr<WindowLifeGuard>, ZNMainWindow *, SegmentTask,
                                          NetworkTaskStruct)
{
}
