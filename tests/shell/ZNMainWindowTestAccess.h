/*
 * Lets tests read and drive private members of a main window through static functions, which keep
 * no state of their own. The functions that touch the task list hold the window's taskMutex,
 * because other threads may use the list at the same time; the rest read or forward without a
 * lock.
 */
#pragma once

#include "TestSupport.h"
#include "ZNMainWindow.h"

#include <functional>

// Reaches the main window's private state for tests (a friend of the class).
class ZNMainWindowTestAccess
{
public:
    // A configuration that points the box at this test's own loopback address.
    static QByteArray loopbackConfig()
    {
        return QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n").arg(TestSupport::loopbackHost(1)).toUtf8();
    }
    // A reference to the live widgets, so a test can click the real buttons.
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static void initConfig(ZNMainWindow &w) { w.initConfig(); }
    static void showAutoRunning(ZNMainWindow &w, bool running) { w.showAutoRunning(running); }
    // Puts the task straight into the list; nothing is uploaded or checked here.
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
    // The list itself, not a copy: what a test appends is what the exit cleans up.
    static QStringList &convertDirsToClean(ZNMainWindow &w) { return w.convertDirsToClean; }
    static bool waitForStop(ZNMainWindow &w, std::chrono::milliseconds t) { return w.waitForStop(t); }
    static QTimer *autoTimer(ZNMainWindow &w) { return w.autoTimer; }
    static QString unusableFilesText(ZNMainWindow &w) { return w.unusableFilesText(); }
    static bool backgroundThreadsStarted(ZNMainWindow &w) { return w.taskThread && w.deviceThread; }
    static int thumbnailsWaiting(ZNMainWindow &w) { return w.thumbnailsAfterFirstPaint.size(); }
    // Changes a task of the list in place (as the scheduler and jobs do).
    static void changeTask(ZNMainWindow &w, const QString &selfTaskId, const std::function<void(NetworkTaskStruct &)> &f)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        for (NetworkTaskStruct &task : w.taskList) {
            if (task.selfTaskId == selfTaskId)
                f(task);
        }
    }
};
