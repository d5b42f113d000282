// The records page's members of the main window.
#include "ZNMainWindow.h"

#include "AppPaths.h"

#include <QDir>

void ZNMainWindow::onOutputBatchDeleteClicked() {}
void ZNMainWindow::onOutputBatchDownloadClicked() {}
void ZNMainWindow::onOutputItemClicked(QListWidgetItem *) {}

void ZNMainWindow::onOutputPageChanged(int page, int pageSize)
{
    recordPage = page;
    recordPageSize = pageSize;
    refreshOutputList(false);
}

void ZNMainWindow::onOutputSearchEditingFinished() {}
void ZNMainWindow::onOutputSearchTextChanged(QString) {}
void ZNMainWindow::onOutputSelectAllChanged(int) {}

void ZNMainWindow::openOutputFolder()
{
    const QString output = AppPaths::appDir() + QStringLiteral("/output");
    if (!QDir(output).exists()) {
        QDir().mkdir(output);
        return;
    }
    refreshOutputList(true);
}

void ZNMainWindow::refreshOutputList(bool) {}
void ZNMainWindow::slot_output_deleteResult(QString, QString, QString, QString, QListWidgetItem *) {}
void ZNMainWindow::slot_output_downloadFile(QString) {}
void ZNMainWindow::slot_output_playFile(QString, QString, int) {}
