/*
 * Opens the main window's listing state and steps to tests through static calls that hold no state
 * of their own. A test can run a listing in two steps, filling lists with loadFileList() and
 * handing them to showFilePage(), or let the window do it with reload(). Changes to the task list
 * take the window's own mutex.
 */
#pragma once

#include "ZNMainWindow.h"

#include "FileManagerItem.h"

// Reaches the "My files" page of the main window for tests and the listing
// benchmark (a friend of the class).
class WorkspaceTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static QString currentPath(ZNMainWindow &w) { return w.currentPath; }
    // A reference to the window's own value: assigning changes the page number but redraws nothing
    // by itself.
    static int &filePage(ZNMainWindow &w) { return w.filePage; }
    static int &filePageSize(ZNMainWindow &w) { return w.filePageSize; }
    static int sortKey(ZNMainWindow &w) { return w.sortKey; }
    static bool sortAscending(ZNMainWindow &w) { return w.sortAscending; }
    static bool fileSearchActive(ZNMainWindow &w) { return w.fileSearchActive; }
    static bool goBackMode(ZNMainWindow &w) { return w.goBackMode; }
    static QMenu *sortMenu(ZNMainWindow &w) { return w.sortMenu; }
    // Refers to the window's live list, so take a copy to compare the items before and after a
    // reload.
    static const QList<FileManagerItem *> &fileItems(ZNMainWindow &w) { return w.fileItems; }

    // The three lists are passed on by reference for the window to fill, ready for showFilePage().
    static int loadFileList(ZNMainWindow &w, QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                            QList<WorkspaceEntry> &files, const QString &path)
    {
        return w.loadFileList(pending, folders, files, path);
    }
    static void showFilePage(ZNMainWindow &w, const QList<CopyFileTaskItemDetail> &pending,
                             const QList<WorkspaceEntry> &folders, const QList<WorkspaceEntry> &files,
                             bool notifyPager)
    {
        w.showFilePage(pending, folders, files, notifyPager);
    }
    static void reload(ZNMainWindow &w) { w.reloadFilePage(); }
    static void openFolder(ZNMainWindow &w, const QString &path) { w.openFolder(path); }
    static void enterFolder(ZNMainWindow &w, const QString &name) { w.slot_enterFolder(name); }
    static void sortBy(ZNMainWindow &w, QAction *action) { w.onSortActionTriggered(action); }
    static void finishCopyingItem(ZNMainWindow &w, const QString &dest, const QString &id, bool suc)
    {
        w.finishCopyingItem(dest, id, suc);
    }
    static bool isPathInTask(ZNMainWindow &w, const QString &path) { return w.isPathInTask(path); }
    static void addTask(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        // The lock covers the change to the list, so code that reads it under the same mutex
        // cannot meet it half changed.
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.append(task);
    }
    static void clearTasks(ZNMainWindow &w)
    {
        // Same lock as in addTask(). Use it to drop added tasks before checking that
        // isPathInTask() no longer finds them.
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.clear();
    }
};
