// The file actions of the "My files" page: the three context menus, the
// copy-busy check, Enter, Play, Rename, Download (export), Delete and Move.
#include "ZNMainWindow.h"

#include "ChooserStart.h"
#include "FileManagerItem.h"
#include "Logger.h"
#include "MyMessageBox.h"
#include "SameScreenPlay.h"
#include "SettingsFile.h"
#include "SqlOperate.h"
#include "WQSameScreenPlay.h"
#include "WorkspaceFileDialogs.h"
#include "WorkspaceSafety.h"
#include "ZNCopyFileOperate.h"
#include "ZNMCFileDialog.h"
#include "ZNToastWidget.h"
#include "ZNUtil.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include <cstdlib>

namespace {

const char *const kFileMenuStyle =
    "QMenu {border:1px solid rgba(0, 0, 0, 0.06);background:#ffffff;padding:0px 4px;color:#555555;font-size:14px;"
    "border-radius:4px;}QMenu::item {background: transparent;border-bottom:1px solid #eeeeee;padding-left:25px;"
    "padding-right:25px;max-height:32px;min-height:32px;border-radius:4px;}QMenu::item:selected {color:#409eff;}"
    "QMenu::item:pressed {color:#409eff;}";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// exists() follows a link, so a dangling one reports false; isSymLink() makes its name count as
// taken too.
bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// ---- Menus ----

void ZNMainWindow::initFileMenus()
{
    // Called from contextMenuEvent while fileMenu is null, so the menus are built once, on first
    // use.
    fileMenu = new QMenu(this);
    folderMenu = new QMenu(this);
    multiSelectMenu = new QMenu(this);
    for (QMenu *menu : {fileMenu, folderMenu, multiSelectMenu}) {
        menu->setStyleSheet(QString::fromLatin1(kFileMenuStyle));
        menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint);
        menu->setAttribute(Qt::WA_TranslucentBackground);
        menu->setWindowFlags(menu->windowFlags() | Qt::NoDropShadowWindowHint);
    }

    // Shared by the three menus; owned by the window.
    auto *enter = new QAction(tr("Enter"), this);
    auto *play = new QAction(tr("Play"), this);
    auto *start = new QAction(tr("Start compression"), this);
    auto *rename = new QAction(tr("Rename"), this);
    auto *download = new QAction(tr("Download"), this);
    auto *remove = new QAction(tr("Delete"), this);
    moveAction = new QAction(tr("Move"), this);
    connect(enter, &QAction::triggered, this, &ZNMainWindow::slot_menuEnter);
    connect(play, &QAction::triggered, this, &ZNMainWindow::slot_action_play);
    connect(start, &QAction::triggered, this, &ZNMainWindow::slot_action_startTask);
    connect(rename, &QAction::triggered, this, &ZNMainWindow::slot_action_rename);
    connect(download, &QAction::triggered, this, &ZNMainWindow::slot_action_output);
    connect(remove, &QAction::triggered, this, &ZNMainWindow::slot_action_delete);
    connect(moveAction, &QAction::triggered, this, &ZNMainWindow::slot_action_move);

    // Play is for files and Enter for folders; the menu for several tiles drops both, and Rename
    // as well, since those work on exactly one tile. As the same QAction sits in all three menus,
    // hiding moveAction hides it in each.
    fileMenu->addActions({play, start, download, remove, rename, moveAction});
    folderMenu->addActions({enter, start, download, remove, rename, moveAction});
    multiSelectMenu->addActions({start, download, remove, moveAction});
}

void ZNMainWindow::closeFileMenus()
{
    for (QMenu *menu : {fileMenu, folderMenu, multiSelectMenu}) {
        if (menu && menu->isVisible())
            menu->hide();
    }
}

void ZNMainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    if (ui.stackedWidget->currentIndex() != 0)
        return;
    if (!fileMenu)
        initFileMenus();
    // A right press on a tile not selected made it the only selection: the
    // others are deselected before the menu is chosen.
    if (soleTilePending)
        slot_singleOneClicked(soleTilePending);
    // A menu for the selection takes the focus: what it would take it from
    // ends first (a search typed runs, a name being edited is committed).
    // That may read the folder again, and the menu is chosen by the tiles
    // that are there afterwards.
    QWidget *focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus) && !gridTiles(true).isEmpty())
        focus->clearFocus();

    // Folders a copy-in job writes into are busy: a folder with a copy
    // arriving counts, and the walk ends there.
    QStringList arrivingFolders;
    for (const CopyFileTaskItemDetail &job : ZNCopyFileOperate::getInstance()->getTasks(true))
        arrivingFolders << QFileInfo(job.destPath).absolutePath();

    // The walk stops at the first busy tile. A copying file is not counted, so if it comes first
    // the count stays 0 and no menu opens; a busy folder is counted before the stop, so alone it
    // still gets the folder menu. Rename, Download, Delete and Move check again through
    // isSelectionCopyBusy.
    int counted = 0;
    int foldersCounted = 0;
    FileManagerItem *countedTile = nullptr;
    for (FileManagerItem *tile : gridTiles(true)) {
        if (tile->getType() == 1) {
            ++counted;
            ++foldersCounted;
            countedTile = tile;
            const QString path = tilePath(tile);
            if (QFileInfo(path).isDir() && arrivingFolders.contains(path))
                break;
        } else if (tile->isCopying()) {
            break;
        } else {
            ++counted;
            countedTile = tile;
        }
    }

    moveAction->setVisible(true);
    QMenu *menu = nullptr;
    // With one tile counted, the tile under the pointer decides between folder and file menu; over
    // empty space the counted tile does, which is set whenever counted is 1. itemAt expects
    // viewport coordinates, so the window position is mapped first.
    if (counted == 1) {
        const QPoint at = ui.listWidget->viewport()->mapFrom(this, event->pos());
        QListWidgetItem *item = ui.listWidget->itemAt(at);
        auto *under = item ? qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(item)) : nullptr;
        const int type = under ? under->getType() : countedTile->getType();
        menu = type == 1 ? folderMenu : fileMenu;
    } else if (counted > 1) {
        // Move is offered for several tiles only if none counted is a folder: three files show it,
        // two files and a folder do not. The action is shared, which is why it is made visible
        // again before each choice.
        moveAction->setVisible(foldersCounted == 0);
        menu = multiSelectMenu;
    }
    if (menu) {
        menu->move(event->globalPos());
        menu->show();
    }
    event->accept();
}

// ---- Selection ----

QList<FileManagerItem *> ZNMainWindow::gridTiles(bool selectedOnly) const
{
    // Tiles come in row order. List items without a FileManagerItem are skipped, and the pointers
    // are borrowed: they last only until the list is rebuilt or a tile is deleted.
    QList<FileManagerItem *> tiles;
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(row)));
        if (tile && (!selectedOnly || tile->isSelected()))
            tiles << tile;
    }
    return tiles;
}

// Both values go into one arg() call, so a %1 or %2 inside a folder or file name stays literal.
QString ZNMainWindow::tilePath(const FileManagerItem *tile) const
{
    return QStringLiteral("%1/%2").arg(currentPath, tile->getName());
}

// Succeeds for exactly one selected tile. With none, or as soon as a second turns up, it returns
// false and leaves path and tileOut untouched.
bool ZNMainWindow::getSingleSelectedPath(QString &path, FileManagerItem **tileOut)
{
    FileManagerItem *found = nullptr;
    for (FileManagerItem *tile : gridTiles(true)) {
        if (found)
            return false;
        found = tile;
    }
    if (!found)
        return false;
    if (tileOut)
        *tileOut = found;
    path = tilePath(found);
    return true;
}

// Compares the selected tiles with the source and the target of each job: files by full path,
// folders by the directory a job reads from or writes to. Returns true at the first match, having
// emitted the message already, so callers just return. The jobs from getTasks(false) join in only
// with withCopyOut.
bool ZNMainWindow::isSelectionCopyBusy(bool withCopyOut)
{
    QList<CopyFileTaskItemDetail> jobs = ZNCopyFileOperate::getInstance()->getTasks(true);
    if (withCopyOut)
        jobs += ZNCopyFileOperate::getInstance()->getTasks(false);
    QStringList busyFiles;
    QStringList busyFolders;
    for (const CopyFileTaskItemDetail &job : qAsConst(jobs)) {
        busyFiles << job.destPath << job.sourcePath;
        busyFolders << job.destDir << job.sourceDir;
    }
    // A copy writes a hidden partial file and renames it to its target only
    // once complete: the target of a queued or running copy is busy whether
    // it exists yet or not (a pending tile).
    for (FileManagerItem *tile : gridTiles(true)) {
        const QString path = tilePath(tile);
        const bool busy = tile->getType() == 1 ? busyFolders.contains(path) : busyFiles.contains(path);
        if (busy) {
            emit sig_textMsg(tr("There are video files being uploaded or moved in the currently selected folder or "
                                "file. Please try again later"));
            return true;
        }
    }
    return false;
}

// ---- Enter, Play, Rename ----

void ZNMainWindow::slot_menuEnter()
{
    QString path;
    if (!getSingleSelectedPath(path))
        return;
    if (QFileInfo(path).isDir())
        slot_enterFolder(QFileInfo(path).fileName());
}

void ZNMainWindow::slot_action_play()
{
    QString path;
    if (!getSingleSelectedPath(path))
        return;
    // Only the source side of the getTasks(true) jobs is tested; a video being exported can still
    // be played.
    for (const CopyFileTaskItemDetail &job : ZNCopyFileOperate::getInstance()->getTasks(true)) {
        if (job.sourcePath == path) {
            emit sig_textMsg(tr("The currently selected video is being moved. Please try again later"));
            return;
        }
    }
    SameScreenPlay::getInstance()->playOne(path, 0);
    const QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    if (settings.value(QStringLiteral("appSet/dbplaytype"), 0).toInt() == 2)
        WQSameScreenPlay::getInstance()->stopAll();
}

void ZNMainWindow::slot_action_rename()
{
    if (isSelectionCopyBusy(true))
        return;
    QString path;
    FileManagerItem *tile = nullptr;
    if (!getSingleSelectedPath(path, &tile))
        return;
    if (isPathInTask(path)) {
        MyMessageBox box(this);
        box.setMessage(QFileInfo(path).isFile()
                           ? tr("The current file is being compressed and cannot be renamed")
                           : tr("There is a compression task in progress in the current folder and it cannot be renamed"));
        box.exec();
        return;
    }
    tile->startRename(QString());
}

// ---- Download (export) ----

void ZNMainWindow::queueExport(const QString &sourcePath, const QString &destDir)
{
    // Only queues the copy. isSelectionCopyBusy later compares folders with destDir and sourceDir,
    // and files with the two paths; the false below files the job in the list that getTasks(false)
    // returns. An export keeps the file name, so fileName serves both ends.
    const QFileInfo info(sourcePath);
    CopyFileTaskItemDetail job;
    job.taskId = SqlOperate::createUuid();
    job.progress = 0;
    job.sourcePath = sourcePath;
    job.destPath = QStringLiteral("%1/%2").arg(destDir, info.fileName());
    job.destDir = destDir;
    job.fileName = info.fileName();
    job.sourceDir = info.path();
    job.fileSize = info.size();
    job.operation = 0;
    job.started = false;
    ZNCopyFileOperate::getInstance()->addTask(job, false);
}

// Exports in three steps: sort the selection into file and folder paths, ask for a destination,
// then queue one copy per file. Files land directly in the destination; each folder gets a new
// subfolder of its own name. The paths are collected as strings before the chooser opens, so
// nothing after it depends on tiles still existing.
void ZNMainWindow::slot_action_output()
{
    // Imports and moves block an export; other exports do not.
    if (isSelectionCopyBusy(false))
        return;

    const QList<FileManagerItem *> chosen = gridTiles(true);
    bool anyFile = false;
    QStringList filePaths;
    QStringList folderPaths;
    for (FileManagerItem *tile : chosen) {
        const QString path = tilePath(tile);
        if (tile->getType() == 1) {
            folderPaths << path;
            if (QDir(path).exists() && !QDir(path).entryList(QDir::Files).isEmpty())
                anyFile = true;
        } else {
            filePaths << path;
            if (QFile::exists(path))
                anyFile = true;
        }
    }
    if (!anyFile) {
        emit sig_textMsg(tr("No video file is selected or there is no video file in the selected folder"));
        return;
    }

    const QString start = ChooserStart::folderOrDesktop(lastExportDir);
    QString answer = WorkspaceFileDialogs::getExistingDirectory(this, tr("Select folder"), start);
    if (answer.isEmpty())
        return;
    // Remembered before the slash is cut, so "D:/" is stored whole while the targets below are
    // built from "D:" as "D:/clip.mp4". The size test leaves a lone "/" alone.
    lastExportDir = answer;
    // A drive or file-system root comes back with its slash.
    if (answer.size() > 1 && answer.endsWith(QLatin1Char('/')))
        answer.chop(1);

    for (const QString &path : qAsConst(filePaths)) {
        const QString name = QFileInfo(path).fileName();
        if (existsAt(QStringLiteral("%1/%2").arg(answer, name))) {
            emit sig_textMsg(QStringLiteral("%1 \n%2").arg(tr("Current file already exists"), name));
            continue;
        }
        queueExport(path, answer);
    }

    for (const QString &folder : qAsConst(folderPaths)) {
        const QString name = QDir(folder).dirName();
        const QString target = QStringLiteral("%1/%2").arg(answer, name);
        // An existing folder is never merged into: it is skipped whole, with its files. A selected
        // folder that is empty still gets its empty counterpart here, provided another selected
        // tile supplied a file.
        if (existsAt(target)) {
            emit sig_textMsg(QStringLiteral("%1 \n%2").arg(tr("Current folder already exists"), name));
            continue;
        }
        if (!QDir().mkdir(target)) {
            emit sig_textMsg(QStringLiteral("%1 \n%2").arg(tr("Failed to create folder"), name));
            continue;
        }
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::NoFilter, QDir::DirsFirst | QDir::Time);
        for (const QFileInfo &entry : entries) {
            // One level only: subfolders are left out, and isDir() also drops the "." and ".."
            // entries that this listing can contain.
            if (ZNUtil::isReservedDirName(entry.fileName()) || entry.isDir())
                continue;
            queueExport(entry.absoluteFilePath(), target);
        }
    }
}

// ---- Delete ----

void ZNMainWindow::slot_action_delete()
{
    if (isSelectionCopyBusy(true))
        return;

    // A task using the selection only changes the question's wording; after a yes the deletion
    // goes ahead.
    bool usedByTask = false;
    for (FileManagerItem *tile : gridTiles(true)) {
        if (isPathInTask(tilePath(tile))) {
            usedByTask = true;
            break;
        }
    }
    {
        MyMessageBox box(this);
        box.setMessageWithCancel(
            usedByTask ? tr("There is an ongoing task in the currently selected file or folder. Do you want to delete it?")
                       : tr("Do you want to delete the currently selected file or folder?"));
        if (box.exec() != QDialog::Accepted)
            return;
    }

    // row moves on only past a tile that stays. Taking a row out shifts the next one into its
    // place: with rows 1 and 2 selected, removing row 1 makes the old row 2 the new row 1, and the
    // same index is tested again. The list is read live here, so the selection is the one after
    // the question was answered.
    int row = 0;
    while (row < ui.listWidget->count()) {
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(row)));
        if (!tile || !tile->isSelected()) {
            ++row;
            continue;
        }
        const QString path = tilePath(tile);
        bool removed = false;
        // Links and anything that resolves outside the workspace are never
        // removed: a linked folder would be emptied at its target.
        if (tile->getType() == 1) {
            removed = WorkspaceSafety::removeFolder(path);
            if (!removed)
                emit sig_textMsg(QStringLiteral("%1\n%2").arg(tr("Failed to delete folder"), path));
        } else {
            removed = WorkspaceSafety::removeFile(path);
            if (removed) {
                const QString converted = ZNUtil::getConvertMp4Path(path);
                if (WorkspaceSafety::isWorkspaceFile(converted))
                    QFile::remove(converted);
            } else {
                emit sig_textMsg(QStringLiteral("%1\n%2").arg(tr("Failed to delete file"), path));
            }
        }
        if (!removed) {
            Logger::write(Logger::Debug, "[ZNMainWindow] slot_action_delete failed %s", utf8(path).constData());
            // Without this step a tile that cannot be deleted would be tried again without end.
            ++row;
            continue;
        }
        // fileItems gives up its pointer before the tile goes. takeItem passes ownership of the
        // list item to the caller, hence the delete; the tile itself is destroyed later, once
        // control is back in the event loop.
        fileItems.removeOne(tile);
        delete ui.listWidget->takeItem(row);
        tile->deleteLater();
    }
    reloadFilePage();
}

// ---- Move ----

QString ZNMainWindow::moveTargetName(const QString &sourcePath, const QString &targetDir, const QStringList &busyFiles)
{
    // Finds the first free name. With clip.mp4 taken and an English interface it tries
    // clip_Copy.mp4, then clip_Copy(1).mp4 up to clip_Copy(17).mp4, 19 names in all with the
    // original. After that a random number from 20 to 10019 is used, so it cannot repeat a tested
    // one.
    const QFileInfo info(sourcePath);
    // completeBaseName cuts at the last dot only: a.b.mp4 gives a.b and mp4.
    const QString base = info.completeBaseName();
    // A name without a suffix gets no trailing dot (Windows drops it).
    const QString dotSuffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString copyWord = tr("Copy");
    // busyFiles covers names that are promised to a queued copy but not on disk yet.
    auto taken = [&](const QString &candidate) {
        const QString path = QStringLiteral("%1/%2").arg(targetDir, candidate);
        return existsAt(path) || busyFiles.contains(path);
    };
    QStringList candidates{info.fileName(), base + QStringLiteral("_") + copyWord + dotSuffix};
    for (int n = 1; n <= 17; ++n)
        candidates << base + QStringLiteral("_") + copyWord + QStringLiteral("(%1)").arg(n) + dotSuffix;
    for (const QString &candidate : qAsConst(candidates)) {
        if (!taken(candidate))
            return candidate;
    }
    // Not tested: a copy never replaces an existing file, so a clash fails
    // that copy and the source stays.
    return base + QStringLiteral("_") + copyWord + QStringLiteral("(%1)").arg(std::rand() % 10000 + 20) + dotSuffix;
}

// Moves nothing itself: it queues a copy per file with operation 1, and completeMove removes each
// source once its copy is done. Checks that need no answer come first, then the picker, then a
// second look at the chosen folder.
void ZNMainWindow::slot_action_move()
{
    if (isSelectionCopyBusy(true))
        return;
    QStringList busyFiles;
    for (bool copyIn : {true, false}) {
        for (const CopyFileTaskItemDetail &job : ZNCopyFileOperate::getInstance()->getTasks(copyIn))
            busyFiles << job.sourcePath << job.destPath;
    }

    const QList<FileManagerItem *> chosen = gridTiles(true);
    QStringList sources;
    QStringList sourceFolders;
    // A folder tile contributes its own path and the files in it, a file tile contributes
    // currentPath. Five files from one folder thus give one entry in sourceFolders, but a file
    // together with a folder beside it gives two and is refused below.
    for (FileManagerItem *tile : chosen) {
        const QString path = tilePath(tile);
        if (tile->getType() == 1) {
            if (!sourceFolders.contains(path))
                sourceFolders << path;
            // Links are never moved: only the folder's own plain files.
            if (WorkspaceSafety::isWorkspaceFolder(path)) {
                const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::NoSymLinks);
                for (const QFileInfo &entry : entries) {
                    if (WorkspaceSafety::isWorkspaceFile(entry.absoluteFilePath()))
                        sources << entry.absoluteFilePath();
                }
            }
        } else {
            if (!sourceFolders.contains(currentPath))
                sourceFolders << currentPath;
            if (WorkspaceSafety::isWorkspaceFile(path))
                sources << path;
        }
    }
    if (sources.isEmpty()) {
        emit sig_textMsg(tr("No video file is selected or there is no video file in the selected folder"));
        return;
    }
    // The picker can leave out one source folder, so the files must share one; loadFolders gets
    // the first entry, by then the only one.
    if (sourceFolders.size() >= 2) {
        emit sig_textMsg(tr("Multiple folders do not support moving files temporarily"));
        return;
    }
    for (FileManagerItem *tile : chosen) {
        if (isPathInTask(tilePath(tile))) {
            emit sig_textMsg(tr("The current folder or file has a compression task in progress and cannot be moved"));
            return;
        }
    }

    // A file open in a player stays where it is.
    QString playing = SameScreenPlay::getInstance()->oldFile;
    if (playing.isEmpty() || !sources.contains(playing))
        playing = WQSameScreenPlay::getInstance()->oldFile;
    if (!playing.isEmpty() && sources.contains(playing)) {
        showToast(QStringLiteral("[%1] %2").arg(QFileInfo(playing).fileName(), tr("is playing and cannot be moved")), 3);
        sources.removeOne(playing);
    }
    if (sources.isEmpty())
        return;

    QString target;
    {
        ZNMCFileDialog picker(this);
        picker.loadFolders(sourceFolders.first());
        if (picker.exec() != QDialog::Accepted)
            return;
        target = picker.selectedPath;
    }
    // The picked folder may have gone or turned into a link meanwhile.
    if (target.isEmpty() || !WorkspaceSafety::isWorkspaceFolder(target)) {
        emit sig_textMsg(tr("No target folder is selected"));
        return;
    }

    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QList<CopyFileTaskItemDetail> jobs;
    QStringList jobIds;
    for (const QString &source : qAsConst(sources)) {
        const QFileInfo info(source);
        const QString name = moveTargetName(source, target, busyFiles);
        CopyFileTaskItemDetail job;
        job.taskId = SqlOperate::createUuid();
        job.progress = 0;
        job.sourcePath = source;
        job.destPath = QStringLiteral("%1/%2").arg(target, name);
        job.destDir = target;
        // The new name, which may differ from the source's: clip.mp4 can arrive as clip_Copy.mp4.
        job.fileName = name;
        job.sourceDir = info.path();
        job.fileSize = info.size();
        job.createTime = now;
        job.operation = 1;
        job.started = false;
        jobs << job;
        jobIds << job.taskId;
    }
    // The batch learns its ids before the jobs are queued, so none can finish unknown to it. The
    // true below files them in the list getTasks(true) returns, where contextMenuEvent and
    // isSelectionCopyBusy find them.
    moveBatches.start(jobIds);
    ZNCopyFileOperate::getInstance()->addTasks(jobs, true);
}

// Returns an empty string when the original is gone, otherwise its file name with the reason it
// was kept, such as "clip.mp4 (reason)". The first two checks return early and leave everything
// untouched; a failed removal only fills kept and carries on to the reload.
QString ZNMainWindow::completeMove(const CopyFileTaskItemDetail &job)
{
    // The source goes only when its copy is complete (the caller checks the
    // copier's word, this the target itself) and no task has taken it up
    // since the move was queued.
    const auto keptBecause = [&job](const QString &reason) {
        return QStringLiteral("%1 (%2)").arg(QFileInfo(job.sourcePath).fileName(), reason);
    };
    const QFileInfo target(job.destPath);
    // A byte count comparison, not one of contents: it catches a short copy, and a target that is
    // missing or a folder fails isFile().
    if (!target.isFile() || target.size() != QFileInfo(job.sourcePath).size()) {
        Logger::write(Logger::Debug, "[ZNMainWindow] onCopyFileFinish move source kept, target incomplete %s",
                      utf8(job.destPath).constData());
        return keptBecause(tr("the copy's size differs from the original"));
    }
    if (isPathInTask(job.sourcePath)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] onCopyFileFinish move source kept, used by a task %s",
                      utf8(job.sourcePath).constData());
        return keptBecause(tr("a compression task is using the original"));
    }
    QString kept;
    // Three outcomes: a workspace file is removed; something else at that path, even a dangling
    // link, is left and reported; nothing there at all counts as done.
    if (WorkspaceSafety::isWorkspaceFile(job.sourcePath)) {
        if (!QFile::remove(job.sourcePath)) {
            Logger::write(Logger::Debug, "[ZNMainWindow] onCopyFileFinish failed to remove move source %s",
                          utf8(job.sourcePath).constData());
            kept = keptBecause(tr("the original could not be removed"));
        }
    } else if (existsAt(job.sourcePath)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] onCopyFileFinish move source not a workspace file %s",
                      utf8(job.sourcePath).constData());
        kept = keptBecause(tr("the original could not be removed"));
    }
    const QString converted = ZNUtil::getConvertMp4Path(job.sourcePath);
    if (WorkspaceSafety::isWorkspaceFile(converted))
        QFile::remove(converted);
    if (currentPath == job.sourceDir)
        reloadFilePage();
    return kept;
}

// Each call makes a toast of its own. The window is its parent, so it is destroyed with the window
// at the latest.
void ZNMainWindow::showToast(const QString &text, int seconds)
{
    auto *toast = new ZNToastWidget(this);
    toast->showMessage(text, geometry(), seconds);
    toast->show();
}
