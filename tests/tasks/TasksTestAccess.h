#pragma once

#include "ZNMainWindow.h"

#include "TaskEngine.h"
#include "WindowLifeGuard.h"

// Reaches the task engine's private state of the main window for tests (a
// friend of the class).
class TasksTestAccess
{
public:
    static void addTask(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.append(task);
    }
    // The task with that id as the list holds it now (a default record when
    // there is none).
    static NetworkTaskStruct task(ZNMainWindow &w, const QString &id)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        for (const NetworkTaskStruct &t : qAsConst(w.taskList)) {
            if (t.selfTaskId == id)
                return t;
        }
        return NetworkTaskStruct();
    }
    static TaskEngine *engine(ZNMainWindow &w) { return w.taskEngine.get(); }
    static int deviceMaxLoad(ZNMainWindow &w) { return w.deviceMaxLoad.load(); }
    // The device monitor's step once the box answers: the box tasks of an
    // earlier run go.
    static void deleteEarlierBoxTasks(ZNMainWindow &w) { w.deleteEarlierBoxTasks(); }
    // The start-up work that waits for the first paint (threads, task
    // list, the sweep of leftovers) has run.
    static bool startupDone(ZNMainWindow &w) { return w.afterFirstPaintDone; }
    // An automatic drop of the unfinished automatic rows, as an exit, a Stop
    // of file organization or a new box address makes it.
    static void dropUnfinishedAutoRows(ZNMainWindow &w) { w.deleteUnfinishedAutoRows({}); }
};
