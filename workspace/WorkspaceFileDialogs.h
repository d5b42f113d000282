#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The system file dialogs the workspace asks (import: files to add; export:
// the folder to copy into). Tests replace them, so that no dialog is left
// open; the running program uses QFileDialog.
class WorkspaceFileDialogs
{
public:
    using OpenFilesFunction =
        std::function<QStringList(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)>;
    using ExistingDirFunction = std::function<QString(QWidget *parent, const QString &caption, const QString &dir)>;

    // QFileDialog::getOpenFileNames, no options.
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter);
    // QFileDialog::getExistingDirectory with ShowDirsOnly.
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir);

    // An empty function restores the system dialog.
    static void setOpenFilesFunction(OpenFilesFunction function);
    static void setExistingDirFunction(ExistingDirFunction function);

private:
    WorkspaceFileDialogs() = delete;
};
