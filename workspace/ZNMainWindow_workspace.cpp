// The file workspace's members of the main window ("My files" page): file
// actions, imports and the copy queues' hand-over. The listing lives in
// ZNMainWindow_listing.cpp, folder navigation in ZNMainWindow_navigation.cpp.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "UncopyFileList.h"

#include <QContextMenuEvent>
#include <QDir>

void ZNMainWindow::addFiles() {}

void ZNMainWindow::cleanUncopyFile()
{
    UncopyFileList::cleanUncopyFile();
}

void ZNMainWindow::saveUncopyFile(QStringList paths)
{
    UncopyFileList::saveUncopyFile(paths);
}

void ZNMainWindow::createInputScreenFolder()
{
    QDir().mkdir(AppPaths::appDir() + QStringLiteral("/input/screen"));
}

void ZNMainWindow::createOutputScreenFolder()
{
    QDir().mkdir(AppPaths::appDir() + QStringLiteral("/output/screen"));
}

void ZNMainWindow::onCopyFileFinish(CopyFileTaskItemDetail, bool, bool) {}
void ZNMainWindow::onCopyProgressChanged(QString, float, bool) {}

void ZNMainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    event->ignore();
}

void ZNMainWindow::slot_menuEnter() {}
void ZNMainWindow::slot_action_play() {}
void ZNMainWindow::slot_action_rename() {}
void ZNMainWindow::slot_action_output() {}
void ZNMainWindow::slot_action_delete() {}
void ZNMainWindow::slot_action_move() {}
