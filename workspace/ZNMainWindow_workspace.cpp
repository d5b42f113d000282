// The file workspace's members of the main window ("My files" page): the
// record of unfinished copies and the screen folders. The listing lives in
// ZNMainWindow_listing.cpp, folder navigation in ZNMainWindow_navigation.cpp,
// imports and copy completions in ZNMainWindow_import.cpp, the file actions
// in ZNMainWindow_actions.cpp.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "UncopyFileList.h"

#include <QDir>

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
