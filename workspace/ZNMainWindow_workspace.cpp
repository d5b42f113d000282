// The file workspace's members of the main window ("My files" page).
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "FileManagerItem.h"
#include "UncopyFileList.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>

void ZNMainWindow::addFiles() {}
void ZNMainWindow::changeFolder(QString, QString) {}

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

void ZNMainWindow::initSortMenu()
{
    sortMenu = new QMenu(this);
    sortMenu->addAction(tr("File Name"));
    sortMenu->addAction(tr("Size"));
    sortMenu->addAction(tr("Creation Date"));
    sortMenu->addSeparator();
    sortMenu->addAction(tr("Asc"));
    sortMenu->addAction(tr("Desc"));
    sortKey = 2;
    sortAscending = false;
}

void ZNMainWindow::onCopyFileFinish(CopyFileTaskItemDetail, bool, bool) {}
void ZNMainWindow::onCopyProgressChanged(QString, float, bool) {}
void ZNMainWindow::onCrumbChosen(int, QString, QString) {}
void ZNMainWindow::onFilePageChanged(int page, int pageSize)
{
    filePage = page;
    filePageSize = pageSize;
}
void ZNMainWindow::onFolderButtonClicked() {}
void ZNMainWindow::onSearchEditingFinished() {}
void ZNMainWindow::onSearchTextChanged(QString) {}
void ZNMainWindow::onSelectAllClicked() {}

void ZNMainWindow::openInputFolder()
{
    const QString input = AppPaths::appDir() + QStringLiteral("/input");
    if (!QDir(input).exists()) {
        QDir().mkdir(input);
        return;
    }
    currentPath = input;
    filePage = 1;
}

void ZNMainWindow::updateFolderButton() {}
void ZNMainWindow::updateSelectAllButton() {}

void ZNMainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    event->ignore();
}

void ZNMainWindow::slot_singleOneClicked(int) {}
void ZNMainWindow::slot_menuEnter() {}
void ZNMainWindow::slot_action_play() {}
void ZNMainWindow::slot_action_rename() {}
void ZNMainWindow::slot_action_output() {}
void ZNMainWindow::slot_action_delete() {}
void ZNMainWindow::slot_action_move() {}
void ZNMainWindow::slot_enterFolder(QString) {}
