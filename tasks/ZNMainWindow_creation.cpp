// Task creation from the files selected on "My files".
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "FileManagerItem.h"
#include "Logger.h"
#include "SqlOperate.h"
#include "NewTaskFromRecord.h"
#include "ZNCompressModeSettingWdg.h"
#include "ZNCopyFileOperate.h"
#include "ZNUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

// Turns the files and folders selected in the current folder's list into compression tasks.
// slot_action_startTask collects the plain files, gives up if a workspace copy is using one of the
// selected items, asks for the settings in a dialog, and then writes one database row per file
// before building the task from that same record. The helpers supply the output path and the text
// for a row that could not be written. New tasks join the shared task list in one step under
// taskMutex, and the lock is released before the page is refreshed.
QString ZNMainWindow::resultMarker()
{
    // Results are told apart by "_KV", six digits, "_" and the product word.
    const int number = QRandomGenerator::global()->bounded(100000, 1000000);
    // The upper bound is excluded, so the number runs from 100000 to 999999 and has six digits
    // without padding; 482913 gives "_KV482913_" followed by the translated word.
    return QStringLiteral("_KV") + QString::number(number) + QLatin1Char('_') + tr("Vintrel");
}

QString ZNMainWindow::taskNotRecordedText(const QString &sourcePath, bool diskFull)
{
    // All three values go in through one arg() call, so a file name that itself contains "%2" is
    // not substituted a second time.
    QString text = QStringLiteral("%1:%2\n\n%3")
                       .arg(tr("Task file"), QFileInfo(sourcePath).fileName(),
                            tr("The task could not be recorded in the task list, so it was not started"));
    if (diskFull)
        text += QLatin1Char('\n') + diskFullText(QFileInfo(SqlOperate::getInstance()->databasePath()).absolutePath());
    return text;
}

// Returns an empty string when no result name fits, which the caller must treat as a refusal. The
// marker is drawn anew at each call, so asking twice for one source normally gives two paths: call
// once and keep the result.
QString ZNMainWindow::manualOutputPath(const QString &sourcePath, const QString &outputFormat)
{
    const QString name =
        ZNUtil::resultFileName(QFileInfo(sourcePath).completeBaseName(), resultMarker(), outputFormat);
    if (name.isEmpty())
        return QString();
    return AppPaths::appDir() + QStringLiteral("/output/") + name;
}

void ZNMainWindow::slot_action_startTask()
{
    if (!deviceConnected) {
        slot_noticeMsg(tr("The device is not connected"));
        return;
    }

    // Sources and targets of the copies into the workspace: none of them may
    // become a task while it is being written or moved.
    QStringList busyFiles;
    QStringList busyDirs;
    for (const CopyFileTaskItemDetail &job : ZNCopyFileOperate::getInstance()->getTasks(true)) {
        busyFiles << job.destPath << job.sourcePath;
        busyDirs << job.destDir << job.sourceDir;
    }

    QStringList files;
    QList<FileManagerItem *> tiles;
    bool folderSelected = false;
    bool busy = false;
    for (int i = 0; i < ui.listWidget->count() && !busy; ++i) {
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(i)));
        if (!tile || !tile->isSelected())
            continue;
        // This path is compared as plain text with the paths of the copy jobs, so both sides have
        // to spell a folder the same way.
        const QString path = QStringLiteral("%1/%2").arg(currentPath, tile->getName());
        if (tile->getType() == 1) {
            if (busyDirs.contains(path)) {
                busy = true;
                break;
            }
            const QDir dir(path);
            if (dir.exists()) {
                // Plain files directly inside, whatever their suffix; links
                // are never taken.
                for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort))
                    files << entry.absoluteFilePath();
            }
            // Set even when the folder holds one file or none: a folder with a single video gives
            // files.size() == 1, yet must not count as a single selected file below.
            folderSelected = true;
        } else {
            // A file that does not exist adds nothing to the list, but its path is still checked
            // against the copies.
            if (QFileInfo::exists(path))
                files << path;
            if (busyFiles.contains(path)) {
                busy = true;
                break;
            }
        }
        tiles << tile;
    }

    // One busy item stops the whole selection, including files that are free, before the dialog
    // opens.
    if (busy) {
        emit sig_textMsg(tr("There are video files being uploaded or moved in the currently selected folder or "
                            "file. Please try again later"));
        return;
    }
    if (files.isEmpty()) {
        emit sig_textMsg(tr("No video file is selected or there is no video file in the selected folder"));
        return;
    }

    ZNCompressModeSettingWdg dialog(this);
    // Times mode is offered for exactly one file.
    if (!folderSelected && files.size() == 1)
        dialog.setSingleFile(true, files.first());
    else
        dialog.setSingleFile(false, QString());
    if (dialog.exec() != QDialog::Accepted)
        return;

    const int mode = dialog.getCompressMode();
    const int strategy = dialog.strategy;
    const bool outputMp4 = dialog.outputMp4;
    CompressParams params = dialog.getCompressParams();
    if (mode == 0) {
        // A strategy's QP range is chosen when the task is uploaded.
        params.qpMin = 0;
        params.qpMax = 0;
    }
    // Deselected only after the dialog was accepted, so cancelling leaves the selection as it was.
    for (FileManagerItem *tile : qAsConst(tiles))
        tile->setSelected(false);

    QList<NetworkTaskStruct> created;
    QStringList refused;
    QString notRecorded;
    for (const QString &path : qAsConst(files)) {
        const QString format = outputMp4 ? QStringLiteral("mp4") : QFileInfo(path).suffix();
        const QString outPath = manualOutputPath(path, format);
        if (outPath.isEmpty()) {
            // No result name fits the file system: nothing of it is sent.
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] no result name fits, task refused, %s",
                          path.toUtf8().constData());
            refused << QFileInfo(path).fileName();
            continue;
        }
        TaskRecord record;
        record.selfTaskId = SqlOperate::createUuid();
        record.intPath = path;
        record.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Only mode 0 stores a strategy number; with any other mode the row holds -1, whatever
        // strategy the dialog carries.
        record.compressMode = mode == 0 ? strategy : -1;
        record.params = params;
        record.output_format = format;
        record.outPath = outPath;
        record.isAuto = false;
        record.auto_replace = false;
        const SqlOperate::Write written = SqlOperate::getInstance()->insertTask(record);
        // With 10 files, 4 created and 1 refused, the log counts 5 not started: this file and the
        // four behind it. Tasks whose rows were already written are still started below.
        if (written != SqlOperate::Written) {
            // No task runs without its row: its result could not be kept.
            // The files after it would fare no better.
            Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] task row not written, %d tasks not started, %s",
                          static_cast<int>(files.size() - created.size() - refused.size()), path.toUtf8().constData());
            notRecorded = taskNotRecordedText(path, written == SqlOperate::DiskFull);
            break;
        }

        created << newTaskFromRecord(record);
    }
    if (!refused.isEmpty())
        emit sig_textMsg(tr("The file name is too long to name the compressed file. Please shorten it:\n%1")
                             .arg(refused.join(QLatin1Char('\n'))));
    if (!notRecorded.isEmpty())
        emit sig_textMsg(notRecorded);
    if (created.isEmpty())
        return;
    {
        // The lock must end with this block: refreshTaskList takes taskMutex itself, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(taskMutex);
        taskList.append(created);
    }

    refreshTaskList(true);
    updateSelectAllButton();
    switchPage(2);
}
