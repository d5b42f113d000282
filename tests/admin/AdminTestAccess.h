/*
 * Static pass-throughs that let a test put a ZNMainWindow into a chosen state, run one of its
 * device steps and read the outcome. Nothing is kept here, so each call acts directly on the
 * window passed in.
 */
#pragma once

#include "ZNMainWindow.h"

// Reaches the main window's device administration state for tests (a
// friend of the class).
class AdminTestAccess
{
public:
    // Returns a reference to the window's own widgets, so it must not be used after the window is
    // gone.
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static bool deviceConnected(ZNMainWindow &w) { return w.deviceConnected; }
    static void setDeviceConnected(ZNMainWindow &w, bool connected) { w.deviceConnected = connected; }
    static QString deviceVersion(ZNMainWindow &w) { return w.currentDeviceVersion(); }
    static int deviceMaxLoad(ZNMainWindow &w) { return w.deviceMaxLoad; }
    static void setDeviceMaxLoad(ZNMainWindow &w, int load) { w.deviceMaxLoad = load; }
    static void updateDeviceVersion(ZNMainWindow &w) { w.updateDeviceVersion(); }
    static bool checkDeviceConnect(ZNMainWindow &w) { return w.checkDeviceConnect(); }
    static void loadDeviceAddress(ZNMainWindow &w) { w.loadDeviceAddress(); }
    static void addTask(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        // The lock is taken here, so the caller must not already hold taskMutex: std::mutex is not
        // recursive.
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.append(task);
    }
    static int taskCount(ZNMainWindow &w)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        return w.taskList.size();
    }
    static void clearTasks(ZNMainWindow &w)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.clear();
    }
    static void setAutoRunning(ZNMainWindow &w, bool running) { w.autoRunning = running; }
    static bool autoRunning(ZNMainWindow &w) { return w.autoRunning; }
};
