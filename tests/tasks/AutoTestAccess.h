#pragma once

// Reaches the main window's file organization state for tests (a friend of
// the window).
#include "ZNMainWindow.h"

#include "TaskEngine.h"
#include "TestPatience.h"

#include <QTimer>
#include <QtTest>

class AutoTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static void initConfig(ZNMainWindow &w) { w.initConfig(); }
    // A tick of the rescan timer, and the scan it starts run to its end
    // (its outcome applied).
    static void timerTick(ZNMainWindow &w)
    {
        w.onAutoTimerTimeout();
        waitForScan(w);
    }
    // The tick alone: the scan goes on on a worker.
    static void timerTickOnly(ZNMainWindow &w) { w.onAutoTimerTimeout(); }
    static bool scanning(ZNMainWindow &w) { return w.autoScan != nullptr; }
    // Until no scan is under way (each ends: its limit only ends a test
    // whose scan never does).
    static bool waitForScan(ZNMainWindow &w)
    {
        return QTest::qWaitFor([&w]() { return !scanning(w); }, TestPatience::limitMs(30000));
    }
    // Stop as confirmed by the user.
    static void stop(ZNMainWindow &w) { w.stopAutoMode(); }
    // Start as confirmed by the user, with the page as it is; a scan under
    // way is not waited for.
    static void start(ZNMainWindow &w, const QString &folder) { w.startAutoMode(folder); }
    // Start or Stop as clicked, and a scan that starts run to its end.
    static void startStop(ZNMainWindow &w)
    {
        w.onAutoStartStopClicked();
        waitForScan(w);
    }
    static void saveAutoConfig(ZNMainWindow &w) { w.saveAutoConfig(); }
    static bool running(ZNMainWindow &w) { return w.autoRunning; }
    static QTimer *timer(ZNMainWindow &w) { return w.autoTimer; }
    static int strategy(ZNMainWindow &w) { return w.autoStrategy; }
    static bool coverSave(ZNMainWindow &w) { return w.autoCoverSave; }
    static bool outputMp4(ZNMainWindow &w) { return w.autoOutputMp4; }
    static QString dirPath(ZNMainWindow &w) { return w.autoDirPath; }
    static QString savePath(ZNMainWindow &w) { return w.autoSavePath; }
    static QStringList &skipped(ZNMainWindow &w) { return w.autoSkippedFiles; }
    static bool isResultName(const QString &completeBaseName) { return ZNMainWindow::isResultName(completeBaseName); }

    static void setFolderPicker(ZNMainWindow &w,
                                QString (*picker)(QWidget *, const QString &, const QString &))
    {
        w.autoFolderPicker = picker;
    }

    static QStringList convertDirs(ZNMainWindow &w)
    {
        std::lock_guard<std::mutex> lock(w.convertDirsMutex);
        return w.convertDirsToClean;
    }
    static void setConvertDirs(ZNMainWindow &w, const QStringList &dirs)
    {
        std::lock_guard<std::mutex> lock(w.convertDirsMutex);
        w.convertDirsToClean = dirs;
    }

    // The engine's job starters, replaced before the first scan wraps them.
    static TaskEngine::Starters &starters(ZNMainWindow &w) { return w.taskEngine->starters(); }
    // Starts the conversion or the upload of the task as the scheduler's
    // pass does: holding the task mutex, on the list's own entry.
    static void passStart(ZNMainWindow &w, const QString &selfTaskId, bool conversion)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        for (NetworkTaskStruct &task : w.taskList) {
            if (task.selfTaskId != selfTaskId)
                continue;
            if (conversion) {
                task.status = NetworkTaskStruct::StatusConverting;
                w.taskEngine->starters().convert(task);
            } else {
                task.status = NetworkTaskStruct::StatusUploading;
                w.taskEngine->starters().upload(task, QString(), QString());
            }
            return;
        }
    }
};
