#pragma once

// Reaches the main window's file organization state for tests (a friend of
// the window).
#include "ZNMainWindow.h"

#include "TaskEngine.h"

#include <QTimer>

class AutoTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static void initConfig(ZNMainWindow &w) { w.initConfig(); }
    static void timerTick(ZNMainWindow &w) { w.onAutoTimerTimeout(); }
    static void startStop(ZNMainWindow &w) { w.onAutoStartStopClicked(); }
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
