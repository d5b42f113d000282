// The compression task engine's members of the main window: the scheduler
// thread, the box's load and the starting of the task jobs. The pass itself
// and the conversion and split jobs live in TaskEngine.
#include "ZNMainWindow.h"

#include "TaskEngine.h"
#include "ThreadPool.h"
#include "WindowLifeGuard.h"

// Must run before the scheduler thread starts and before the forwarding methods below that use
// taskEngine, since none of them tests it for null. Each starter only queues a pool job and
// returns, so a pass never waits for a transfer. The jobs get copies of the task and find its live
// entry again by id, under taskMutex, before they change it.
void ZNMainWindow::initTaskEngine()
{
    taskEngine = std::make_shared<TaskEngine>(taskList, taskMutex, deviceMaxLoad, convertDirsToClean,
                                              convertDirsMutex, lifeGuard());
    // The engine's signals become the window's own, emitted on the engine's
    // thread; the window's connections deliver them queued.
    TaskEngine *engine = taskEngine.get();
    engine->stopWhen(stopThreads);
    // Direct, so the relay happens inside the engine's emit. A queued relay would reach the GUI
    // thread first and emit from there, and a status that a pool job emits on the window meanwhile
    // could overtake it.
    connect(engine, &TaskEngine::sig_taskStatusChanged, this, &ZNMainWindow::sig_taskStatusChanged,
            Qt::DirectConnection);
    connect(engine, &TaskEngine::sig_taskTimeChanged, this, &ZNMainWindow::sig_taskTimeChanged, Qt::DirectConnection);
    connect(engine, &TaskEngine::sig_taskProgress, this, &ZNMainWindow::sig_taskProgress, Qt::DirectConnection);
    connect(engine, &TaskEngine::sig_textMsg, this, &ZNMainWindow::sig_textMsg, Qt::DirectConnection);

    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    TaskEngine::Starters &starters = engine->starters();
    // An empty segmentPath makes the job send task.uploadPath, and an empty subSelfTaskId makes it
    // send under the task's own id.
    starters.upload = [this, guard](const NetworkTaskStruct &task, const QString &segmentPath,
                                    const QString &subSelfTaskId) {
        ThreadPool::getInstance()->enqueue(
            [guard, window = this, task, segmentPath, subSelfTaskId]() {
                uploadCompressJob(guard, window, task, segmentPath, subSelfTaskId);
            });
    };
    starters.downloadTask = [this, guard](const NetworkTaskStruct &task) {
        ThreadPool::getInstance()->enqueue(
            [guard, window = this, task]() { downloadTaskFileJob(guard, window, task); });
    };
    starters.downloadSegment = [this, guard](const SegmentTask &segment, const NetworkTaskStruct &task) {
        ThreadPool::getInstance()->enqueue(
            [guard, window = this, segment, task]() { downloadSubTaskFileJob(guard, window, segment, task); });
    };
    // The final true means nothing is downloaded: the staged file of an earlier attempt is checked
    // again, provided it is still the file that attempt made.
    starters.checkTask = [this, guard](const NetworkTaskStruct &task) {
        ThreadPool::getInstance()->enqueue(
            [guard, window = this, task]() { downloadTaskFileJob(guard, window, task, true); });
    };
    starters.checkSegment = [this, guard](const SegmentTask &segment, const NetworkTaskStruct &task) {
        ThreadPool::getInstance()->enqueue(
            [guard, window = this, segment, task]() { downloadSubTaskFileJob(guard, window, segment, task, true); });
    };
    // The empty id names no newly finished segment. The job goes on only if all segments are done
    // already, and a recheck count above 0 makes it look for the kept join before joining again.
    starters.checkJoin = [this, guard](const NetworkTaskStruct &task) {
        ThreadPool::getInstance()->enqueue(
            [guard, window = this, task]() { finishDownTaskJob(guard, window, true, task, QString()); });
    };
}

// The second is counted from the end of a pass: one that takes 300 ms is followed by the next
// about 1.3 s after it began.
void ZNMainWindow::CompressTask()
{
    // One pass about once a second; the flag is tested before each pass, and
    // the sleep ends at once when the window asks the thread to stop.
    while (!stopThreads) {
        taskEngine->runPass();
        waitForStop(std::chrono::seconds(1));
    }
}

void ZNMainWindow::updateDeviceMaxLoad()
{
    taskEngine->admission().updateDeviceMaxLoad();
}

void ZNMainWindow::startConvertTask(NetworkTaskStruct task)
{
    taskEngine->startConvertTask(task);
}

void ZNMainWindow::startUploadTask(NetworkTaskStruct task, QString segmentPath, QString subSelfTaskId)
{
    taskEngine->startUploadTask(task, segmentPath, subSelfTaskId);
}

void ZNMainWindow::startSplitTask(NetworkTaskStruct task)
{
    taskEngine->startSplitTask(task);
}

// Must not lock taskMutex: lastSegmentSeen, waitForRecheck and recordJoin call it while holding
// that mutex.
int ZNMainWindow::getSplitTaskStatus(NetworkTaskStruct task)
{
    return TaskEngine::getSplitTaskStatus(task);
}

int ZNMainWindow::getSplitTaskProgress(NetworkTaskStruct task)
{
    return TaskEngine::getSplitTaskProgress(task);
}

int ZNMainWindow::checkdeviceLoad(QString filePath, VideoInfo &video)
{
    return taskEngine->admission().checkdeviceLoad(filePath, video, taskList);
}

int ZNMainWindow::getSegmentTime(QString filePath, VideoInfo &video)
{
    return taskEngine->admission().getSegmentTime(filePath, video);
}

bool ZNMainWindow::mergeShortLastSegment(QStringList files, QString id)
{
    return LoadAdmission::mergeShortLastSegment(files, id);
}

// uploadCompressJob reads qpMin and qpMax both at -1 afterwards as a refusal and removes the task;
// it skips this call when compressMode is -1.
void ZNMainWindow::getCompressParamsInfo(CompressParams &params, int strategy, QString filePath)
{
    LoadAdmission::getCompressParamsInfo(params, strategy, filePath);
}
