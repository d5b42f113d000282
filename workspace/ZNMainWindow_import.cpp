// Importing videos into the "My files" page and the two hand-overs of the
// copy queues: progress of pending tiles and the end of every copy.
#include "ZNMainWindow.h"

#include "ChooserStart.h"
#include "FileManagerItem.h"
#include "Logger.h"
#include "SqlOperate.h"
#include "WorkspaceFileDialogs.h"
#include "ZNCopyFileOperate.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

// Larger files are refused: the box takes single files up to 2 GiB - 1.
const qint64 kMaxImportSize = 2147483647;

const char *const kImportFilter = "Video (*.MP4 *.AVI *.WMV *.MKV *.FLV *.MPEG *.MPG *.TS *.MOV)";

// The line of a failed copy's notice that names its full disk; empty for
// any other failure.
QString fullDiskLine(const CopyFileTaskItemDetail &job)
{
    return job.diskFull ? QLatin1Char('\n') + ZNMainWindow::diskFullText(job.destDir) : QString();
}

} // namespace

QString ZNMainWindow::cleanImportName(const QString &fileName)
{
    static const QRegularExpression outside(QStringLiteral("[^a-zA-Z0-9\\[\\]\\-()._\\x{4E00}-\\x{9FA5}]+"));
    QString name = fileName;
    return name.remove(outside);
}

bool ZNMainWindow::nameSurvivesCodePages(const QString &name)
{
    // The name must come back unchanged from the GBK code page (a real
    // round trip through the codec) and from the system's local one.
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    if (!gbk || gbk->toUnicode(gbk->fromUnicode(name)) != name)
        return false;
    return QString::fromLocal8Bit(name.toLocal8Bit()) == name;
}

void ZNMainWindow::addFiles()
{
    const QString start = ChooserStart::folderOrDesktop(lastImportDir);
    const QStringList chosen = WorkspaceFileDialogs::getOpenFileNames(this, tr("Import video files"), start,
                                                                      QString::fromLatin1(kImportFilter));

    // Targets that a queued copy will write count as taken, also those of
    // this import (two names may clean up to one).
    QStringList arriving;
    for (const CopyFileTaskItemDetail &job : ZNCopyFileOperate::getInstance()->getTasks(true))
        arriving << job.destPath;

    bool skipped = false;
    for (const QString &path : chosen) {
        const QFileInfo info(path);
        lastImportDir = info.absolutePath();
        const qint64 size = info.size();
        if (size < 1 || size > kMaxImportSize) {
            emit sig_textMsg(tr("The file size does not meet the requirements (a single file should not exceed 2G)"));
            continue;
        }
        const QString name = cleanImportName(info.fileName());
        if (!nameSurvivesCodePages(name)) {
            emit sig_textMsg(QStringLiteral("%1 \n%2").arg(
                info.fileName(), tr("Unrecognized characters exist. Please rename them and try again")));
            continue;
        }
        const QString target = currentPath + QStringLiteral("/") + name;
        Logger::write(Logger::Debug, "[ZNMainWindow] addFiles orginFileName %s, newFileName %s",
                      info.fileName().toUtf8().constData(), name.toUtf8().constData());
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() || targetInfo.isSymLink() || arriving.contains(target)) {
            skipped = true;
            continue;
        }
        CopyFileTaskItemDetail job;
        job.taskId = SqlOperate::createUuid();
        job.progress = 0;
        job.sourcePath = path;
        job.destPath = target;
        job.destDir = currentPath;
        job.fileName = name;
        job.sourceDir = info.absolutePath();
        job.fileSize = size;
        job.createTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        job.operation = 0;
        job.started = false;
        ZNCopyFileOperate::getInstance()->addTask(job, true);
        arriving << target;
    }
    if (skipped)
        showToast(tr("Files with the same name have been filtered out"), 3);

    // The grid shows folders first, then pending copies: go to the page on
    // which the new pending tiles begin.
    QList<CopyFileTaskItemDetail> pending;
    QList<WorkspaceEntry> folders;
    QList<WorkspaceEntry> files;
    loadFileList(pending, folders, files, currentPath);
    filePage = folders.size() / filePageSize + 1;
    showFilePage(pending, folders, files, true);
}

void ZNMainWindow::onCopyProgressChanged(QString taskId, float progress, bool isUploadTask)
{
    if (!isUploadTask)
        return;
    for (FileManagerItem *tile : gridTiles(false)) {
        if (tile->getType() == 0 && tile->isCopying() && tile->getTaskId() == taskId) {
            tile->setProgress(int(progress * 100.0f));
            return;
        }
    }
}

void ZNMainWindow::onCopyFileFinish(CopyFileTaskItemDetail taskData, bool suc, bool isUploadTask)
{
    if (isUploadTask) {
        finishCopyingItem(taskData.destPath, taskData.taskId, suc);
        updateEmptyView();
        if (!suc)
            emit sig_textMsg(QStringLiteral("%1\n%2").arg(taskData.fileName, tr("Add failed"))
                             + fullDiskLine(taskData));
    } else if (suc) {
        showToast(QStringLiteral("[%1],%2").arg(taskData.fileName, tr("Download  successful")), 5);
    } else {
        emit sig_textMsg(QStringLiteral("%1\n%2").arg(taskData.fileName, tr("Download failed"))
                         + fullDiskLine(taskData));
    }
    // A move ends with its source removed, once its copy is complete; the
    // sources that had to stay are named once the whole move has ended (a
    // failed copy has had its own notice).
    if (taskData.operation == 1) {
        const QStringList kept = moveBatches.finish(taskData.taskId, suc ? completeMove(taskData) : QString());
        if (!kept.isEmpty())
            emit sig_textMsg(QStringLiteral("%1\n%2").arg(
                tr("These files were copied, but their originals were kept, so each now exists twice:"),
                kept.join(QLatin1Char('\n'))));
    }
}
