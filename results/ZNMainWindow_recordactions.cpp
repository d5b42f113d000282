// The record actions of the main window: delete, download and play the
// finished compressions of the records page.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "ChooserStart.h"
#include "Logger.h"
#include "MyMessageBox.h"
#include "OutFileItemWidget.h"
#include "PlatformFiles.h"
#include "SameScreenPlay.h"
#include "SettingsFile.h"
#include "SqlOperate.h"
#include "ThreadPool.h"
#include "WQSameScreenPlay.h"
#include "WindowLifeGuard.h"
#include "WorkspaceFileDialogs.h"
#include "ZNCopyFileOperate.h"
#include "ZNToastWidget.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// A file (not a link) whose canonical path lies strictly inside one of the
// folders, each taken canonically too.
bool isInsideFolders(const QString &path, const QStringList &folders)
{
    // Links are refused, and other files are judged by their resolved path: /app/output/../a.mp4
    // resolves to /app/a.mp4 and so does not count as inside /app/output.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    for (const QString &folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps sibling folders out: /app/output2/a.mp4 starts with /app/output
        // but not with /app/output/. A folder that does not resolve has an empty root and is
        // passed over; its bare slash would otherwise match every absolute Unix path.
        if (!root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'), PlatformFiles::pathCase))
            return true;
    }
    return false;
}

// True when nothing is left at the path: it was empty or gone already, or
// it lay inside the folders and has been removed.
bool removeRecordFile(const QString &path, const QStringList &folders)
{
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    // For a dangling link exists() is false, hence the second test: the link is not counted as
    // gone, and is refused below.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!isInsideFolders(path, folders)) {
        Logger::write(Logger::Warn, "[ZNMainWindow] record file outside its folders, not deleted: %s",
                      path.toUtf8().constData());
        return false;
    }
    if (QFile::remove(path))
        return true;
    Logger::write(Logger::Warn, "[ZNMainWindow] record file could not be deleted: %s", path.toUtf8().constData());
    return false;
}

// Compares the texts first and the resolved paths only when they differ, so two spellings of one
// file match. Empty paths never match, which keeps an idle player from matching a record without a
// source. Two different paths to missing files do not match either, as their canonical paths are
// empty.
bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

bool holdsAny(const QStringList &playing, const QStringList &files)
{
    for (const QString &p : playing) {
        for (const QString &f : files) {
            if (sameFile(p, f))
                return true;
        }
    }
    return false;
}

// A player that plays one of the files lets go of it before it is removed.
void stopPlayersHolding(const QStringList &files)
{
    // Both players are asked, whichever play mode is set now, since the setting may have changed
    // after a file was opened.
    SameScreenPlay *one = SameScreenPlay::getInstance();
    if (holdsAny({one->oldFile, one->comparedFile()}, files))
        one->stopAll();
    WQSameScreenPlay *two = WQSameScreenPlay::getInstance();
    if (holdsAny({two->oldFile, two->comparedFile()}, files))
        two->stopAll();
}

QString namesOf(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QLatin1Char('\n'));
}

} // namespace

// Lists the folders from which deleting a record may remove files. removeRecordFile refuses
// whatever lies outside them, so a source the user picked elsewhere on the disk stays there.
QStringList ZNMainWindow::recordFolders() const
{
    QStringList folders{AppPaths::appDir() + QStringLiteral("/output"), AppPaths::appDir() + QStringLiteral("/input")};
    if (!autoDirPath.isEmpty())
        folders << autoDirPath;
    if (!autoSavePath.isEmpty())
        folders << autoSavePath;
    // Results and sources of the automatic mode stay the client's after the
    // user picks other watched or save folders. Unread, they are not
    // counted: a file there stays rather than going on a guess.
    SqlOperate::getInstance()->selectAutoTaskFolders(folders);
    return folders;
}

// Works in stages: players let go, results are removed, the database rows of the removed results
// follow, then the sources, and the lists are rebuilt before failures are reported. Rows and
// sources are touched only for records whose result is gone.
void ZNMainWindow::deleteRecords(const QList<RecordFiles> &records, bool withSource)
{
    // Sources are listed only when they are to be deleted too; otherwise a player showing just the
    // original is left running.
    QStringList files;
    for (const RecordFiles &r : records) {
        files << r.outFile;
        if (withSource)
            files << r.convertMp4Path << r.inFile;
    }
    stopPlayersHolding(files);

    const QStringList folders = recordFolders();
    QList<RecordFiles> gone;
    QStringList keptResults;
    for (const RecordFiles &r : records) {
        // A result that was missing already counts as gone, so its record can still be deleted.
        if (removeRecordFile(r.outFile, folders))
            gone << r;
        else
            keptResults << r.outFile;
    }
    // The row goes only after its file: while the file stays on disk, the record stays as well and
    // the deletion can be tried again.
    for (const RecordFiles &r : qAsConst(gone)) {
        if (!r.selfTaskId.isEmpty())
            SqlOperate::getInstance()->deleteTask(r.selfTaskId);
    }
    // A source goes only with its result: a record whose result stays keeps
    // everything it had.
    QStringList keptSources;
    if (withSource) {
        // Records may share a source. The first removal deletes it; the next finds nothing at that
        // path and also returns true, so the source is not reported as kept.
        for (const RecordFiles &r : qAsConst(gone)) {
            if (!removeRecordFile(r.convertMp4Path, folders))
                keptSources << r.convertMp4Path;
        }
        for (const RecordFiles &r : qAsConst(gone)) {
            if (!removeRecordFile(r.inFile, folders))
                keptSources << r.inFile;
        }
    }

    refreshOutputList(true);
    if (withSource) {
        filePage = 1;
        reloadFilePage();
    }
    // Failures are gathered with one name per line, so deleting 20 records raises at most two
    // notices here.
    if (!keptResults.isEmpty())
        emit sig_textMsg(QStringLiteral("%1\n%2").arg(
            tr("The compressed file could not be deleted, the record is kept"), namesOf(keptResults)));
    if (!keptSources.isEmpty())
        emit sig_textMsg(
            QStringLiteral("%1\n%2").arg(tr("The original video file could not be deleted"), namesOf(keptSources)));
}

void ZNMainWindow::slot_output_deleteResult(QString outFile, QString convertMp4Path, QString inFile, QString selfId,
                                            QListWidgetItem *)
{
    // The strings arrive by value, so they stay valid if the row they came from is destroyed while
    // the dialog is open.
    MyMessageBox box(this);
    box.setMessageWithCancel(tr("Are you sure you want to delete the compression record and compressed file?"));
    box.setCheckBoxText(tr("Delete the original video file at the same time"));
    if (box.exec() != QDialog::Accepted)
        return;
    deleteRecords({RecordFiles{outFile, convertMp4Path, inFile, selfId}}, box.isChecked());
}

void ZNMainWindow::batchDeleteOutputs()
{
    // The rows' data is copied out before the dialog opens. exec() runs its own event loop, in
    // which a refresh may destroy the rows, so no row pointer is used after it.
    QList<RecordFiles> records;
    for (OutFileItemWidget *row : outputRows(true)) {
        if (!row->getOutPath().isEmpty())
            records << RecordFiles{row->getOutPath(), row->getConvertMp4Path(), row->getInPath(),
                                   row->getSelfTaskId()};
    }
    if (records.isEmpty()) {
        MyMessageBox box(this);
        box.setMessage(tr("Please select the compression records that need to be deleted"));
        box.exec();
        return;
    }
    MyMessageBox box(this);
    box.setMessageWithCancel(tr("Are you sure you want to delete the compression record and compressed file?"));
    box.setCheckBoxText(tr("Delete the original video file at the same time"));
    if (box.exec() != QDialog::Accepted)
        return;
    deleteRecords(records, box.isChecked());
}

QString ZNMainWindow::pickDownloadFolder()
{
    const QString start = ChooserStart::folderOrDesktop(lastExportDir);
    const QString folder = WorkspaceFileDialogs::getExistingDirectory(this, tr("Select folder"), start);
    // A cancelled dialog gives an empty path, on which the callers stop; the remembered folder
    // then stays as it was.
    if (!folder.isEmpty())
        lastExportDir = folder;
    return folder;
}

void ZNMainWindow::slot_output_downloadFile(QString filePath)
{
    if (filePath.isEmpty() || !QFileInfo::exists(filePath)) {
        emit sig_textMsg(tr("File does not exist"));
        return;
    }
    const QString folder = pickDownloadFolder();
    if (folder.isEmpty())
        return;
    const QString fileName = QFileInfo(filePath).fileName();
    const QString target = folder + QLatin1Char('/') + fileName;
    // Checked before the job is queued, so that the user learns the reason at once. QFile::copy
    // does not overwrite either: a file that appears at the target in the meantime ends in the
    // failure message.
    if (QFileInfo::exists(target)) {
        emit sig_textMsg(tr("There is a file with the same name"));
        return;
    }
    // The job may still be waiting or copying when the window closes, so it shares ownership of
    // the guard and uses the plain window pointer only inside withWindow().
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    ZNMainWindow *window = this;
    ThreadPool::getInstance()->enqueue(
        [guard, window, filePath, target, fileName]() { downloadFileJob(guard, window, filePath, target, fileName); });
}

void ZNMainWindow::downloadFileJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString source,
                                   QString target, QString fileName)
{
    // The copy itself needs no window and stays outside withWindow(); only the report goes through
    // the guard.
    const bool copied = QFile::copy(source, target);
    guard->withWindow([&]() {
        // The toast works on widgets, so it is queued to the window's own thread. The signal can
        // be emitted from here, as Qt's automatic connections queue the call for a receiver that
        // lives in another thread.
        if (copied)
            QMetaObject::invokeMethod(window, [window, fileName]() { showDownloadSuccessToast(window, fileName); },
                                      Qt::QueuedConnection);
        else
            emit window->sig_textMsg(tr("Download failed"));
    });
}

void ZNMainWindow::showDownloadSuccessToast(ZNMainWindow *window, QString fileName)
{
    window->showToast(QStringLiteral("[%1],%2").arg(fileName, tr("Download successful")), 5);
}

void ZNMainWindow::batchDownloadOutputs()
{
    QStringList paths;
    for (OutFileItemWidget *row : outputRows(true)) {
        if (!row->getOutPath().isEmpty())
            paths << row->getOutPath();
    }
    if (paths.isEmpty()) {
        MyMessageBox box(this);
        box.setMessage(tr("Please select the video files that need to be downloaded"));
        box.exec();
        return;
    }
    const QString folder = pickDownloadFolder();
    if (folder.isEmpty())
        return;
    for (const QString &path : qAsConst(paths)) {
        // Unlike the single download, a name already present is passed over without a message and
        // the rest go on: with a.mp4 and b.mp4 selected and a.mp4 in the folder, only b.mp4 is
        // queued.
        if (QFileInfo::exists(QStringLiteral("%1/%2").arg(folder, QFileInfo(path).fileName())))
            continue;
        queueExport(path, folder);
    }
}

void ZNMainWindow::slot_output_playFile(QString filePath1, QString filePath2, int type)
{
    // Playing is refused while a listed task has filePath1 as its source. The paths are compared
    // as plain text, not resolved as in sameFile.
    for (const CopyFileTaskItemDetail &job : ZNCopyFileOperate::getInstance()->getTasks(true)) {
        if (job.sourcePath == filePath1) {
            emit sig_textMsg(tr("The currently selected video is being moved. Please try again later"));
            return;
        }
    }
    // Read anew on each call, so a changed setting counts from the next play. A missing value
    // gives 1 and a non-numeric one 0; only 2 selects the two windows.
    const auto twoWindows = []() {
        const QSettings settings(SettingsFile::path(), QSettings::IniFormat);
        return settings.value(QStringLiteral("appSet/dbplaytype"), 1).toInt() == 2;
    };
    const auto exists = [](const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); };

    // Types 0 and 1 play filePath1 alone, as the original or the compressed video; type 2 compares
    // it with filePath2. Other values do nothing.
    if (type == 0 || type == 1) {
        if (!exists(filePath1)) {
            emit sig_textMsg(type == 0 ? tr("File does not exist and the original video cannot be played")
                                       : tr("File does not exist and the compressed video cannot be played"));
            return;
        }
        SameScreenPlay::getInstance()->playOne(filePath1, type);
        if (twoWindows())
            WQSameScreenPlay::getInstance()->stopAll();
    } else if (type == 2) {
        if (!exists(filePath1) || !exists(filePath2)) {
            emit sig_textMsg(tr("File does not exist and cannot be played for comparison"));
            return;
        }
        if (twoWindows()) {
            WQSameScreenPlay::getInstance()->setFiles(filePath1, filePath2);
            // The other player is stopped, so that it does not go on beside the pair.
            SameScreenPlay::getInstance()->stopAll();
        } else {
            SameScreenPlay::getInstance()->setFiles(filePath1, filePath2);
        }
    }
}
