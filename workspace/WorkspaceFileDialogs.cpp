/*
 * Sends each request for files or a folder through a replaceable function, or on to QFileDialog
 * while that function is empty, as it is at the start. A replacement holds from the next request
 * on; nothing here locks, so setting and asking must not overlap on different threads.
 */
#include "WorkspaceFileDialogs.h"

#include <QFileDialog>

#include <utility>

namespace {

// Returned by reference, so the setter assigns the same object that the request tests and calls.
WorkspaceFileDialogs::OpenFilesFunction &openFilesFunction()
{
    static WorkspaceFileDialogs::OpenFilesFunction function;
    return function;
}

WorkspaceFileDialogs::ExistingDirFunction &existingDirFunction()
{
    static WorkspaceFileDialogs::ExistingDirFunction function;
    return function;
}

} // namespace

QStringList WorkspaceFileDialogs::getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                                   const QString &filter)
{
    if (openFilesFunction())
        return openFilesFunction()(parent, caption, dir, filter);
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString WorkspaceFileDialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (existingDirFunction())
        return existingDirFunction()(parent, caption, dir);
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

void WorkspaceFileDialogs::setOpenFilesFunction(OpenFilesFunction function)
{
    openFilesFunction() = std::move(function);
}

void WorkspaceFileDialogs::setExistingDirFunction(ExistingDirFunction function)
{
    existingDirFunction() = std::move(function);
}
