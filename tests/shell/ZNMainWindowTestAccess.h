#pragma once

#include "ZNMainWindow.h"

// Reaches the main window's private state for tests (a friend of the class).
class ZNMainWindowTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static void initConfig(ZNMainWindow &w) { w.initConfig(); }
    static void addTask(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.append(task);
    }
    static int filePageSize(ZNMainWindow &w) { return w.filePageSize; }
    static int taskPageSize(ZNMainWindow &w) { return w.taskPageSize; }
    static int recordPageSize(ZNMainWindow &w) { return w.recordPageSize; }
    static QString autoDirPath(ZNMainWindow &w) { return w.autoDirPath; }
    static int autoStrategy(ZNMainWindow &w) { return w.autoStrategy; }
    static bool autoCoverSave(ZNMainWindow &w) { return w.autoCoverSave; }
    static bool exitDone(ZNMainWindow &w) { return w.exitSequenceDone; }
    static QStringList &convertDirsToClean(ZNMainWindow &w) { return w.convertDirsToClean; }
    static bool waitForStop(ZNMainWindow &w, std::chrono::milliseconds t) { return w.waitForStop(t); }
};
