// What a deleted task leaves behind: its conversion, transfers, segment
// folders, partial result and files on the box. The jobs run on the
// clean-up executor, never behind the pool's long conversions and copies
// and never in front of status changes; they take no engine lock and touch
// neither the task list nor widgets.
#include "ZNMainWindow.h"

#include "JobExecutor.h"
#include "Logger.h"
#include "NetworkManager.h"
#include "RunFolder.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void ZNMainWindow::stopConvertJob(QString selfTaskId)
{
    ZNProcessManager::getInstance()->stopConvert(selfTaskId);
}

void ZNMainWindow::cancelUploadJob(QString selfTaskId)
{
    // The whole-task transfer is named by the id, each segment's by
    // "<id>_<segment>": the prefix reaches them all.
    NetworkManager::getInstance()->cancelUploads(selfTaskId);
    NetworkManager::getInstance()->cancelDownloads(selfTaskId);
}

void ZNMainWindow::removeSliceDirsJob(NetworkTaskStruct task)
{
    if (task.splitState != 1)
        return;
    removeDirJob(ZNUtil::getSliceOutDir(task.outPath, task.selfTaskId));
    removeDirJob(ZNUtil::getSliceInDir(task.intPath, task.selfTaskId));
}

void ZNMainWindow::removeSliceDirsOnDeleteJob(NetworkTaskStruct task)
{
    removeSliceDirsJob(task);
}

void ZNMainWindow::removePartialResultJob(NetworkTaskStruct task)
{
    // A finished task's result is the user's; anything else at its output
    // names is a download or join cut short.
    if (task.status == NetworkTaskStruct::StatusDone || task.outPath.isEmpty())
        return;
    const QFileInfo out(task.outPath);
    const QString stem = out.absolutePath() + QLatin1Char('/') + out.completeBaseName() + QStringLiteral("_kvtmp");
    // The remux's own temporary file sits beside its staged name.
    for (const QString &path : {task.outPath, stem + QStringLiteral(".mp4"), stem + QLatin1Char('.') + out.suffix(),
                                stem + QStringLiteral("_kvtmp.") + out.suffix()}) {
        if (QFile::exists(path) && QFile::remove(path))
            Logger::write(Logger::Debug, "[ZNMainWindow] %s removed partial result %s",
                          task.selfTaskId.toUtf8().constData(), path.toUtf8().constData());
    }
    // The folders its conversion, remux or join wrote in, should one have
    // been cut short (a kill of the client).
    for (const QString &folder : {out.absolutePath(), ZNUtil::getConvertMp4Dir(task.intPath)}) {
        const QFileInfoList runs =
            QDir(folder).entryInfoList({RunFolder::namePattern(task.selfTaskId)},
                                       QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo &run : runs)
            QDir(run.absoluteFilePath()).removeRecursively();
    }
}

void ZNMainWindow::deleteDeviceFileOnBatchDeleteJob(QString deviceTaskId)
{
    deleteDeviceFileJob(deviceTaskId);
}

void ZNMainWindow::deleteDeviceFileOnDeleteJob(QString deviceTaskId)
{
    deleteDeviceFileJob(deviceTaskId);
}

QStringList ZNMainWindow::deviceTaskIdsOf(const NetworkTaskStruct &task)
{
    QStringList ids;
    if (task.splitState == 1) {
        for (const SegmentTask &segment : task.segments)
            ids << segment.subTaskId;
    } else {
        ids << task.taskId;
    }
    return ids;
}

void ZNMainWindow::cleanUpDeletedTask(const QString &selfTaskId, const NetworkTaskStruct &copy, bool found)
{
    // Flags only: the transfers stop within a second on their own threads.
    cancelUploadJob(selfTaskId);

    // The conversion is stopped before the folders it may write into go.
    const NetworkTaskStruct task = found ? copy : NetworkTaskStruct();
    JobExecutor::cleanup()->post([selfTaskId, task]() {
        stopConvertJob(selfTaskId);
        removeSliceDirsOnDeleteJob(task);
        removePartialResultJob(task);
    });
    // A box that hangs holds one request up to 30 s: one job per id, so the
    // deletions run side by side.
    for (const QString &id : deviceTaskIdsOf(task)) {
        if (!id.isEmpty())
            JobExecutor::cleanup()->post([id]() { deleteDeviceFileOnDeleteJob(id); });
    }
}
