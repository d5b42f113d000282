// The "My files" listing of the main window: reading a workspace folder into
// pending copies, folders and files, the page of tiles shown, the pager, the
// sort menu, select-all, the empty placeholder, and the task-use test.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "FileManagerItem.h"
#include "WorkspaceListing.h"
#include "ZNCopyFileOperate.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

const int kNameRole = Qt::UserRole + 1;
// Property on btn_sel telling what the next click does: "1" selects every tile, "2" deselects
// them. onSelectAllClicked reads it and updateSelectAllButton rewrites it.
const char *const kSelectAllTag = "btn_tag";
const char *const kActType = "ActType";
const char *const kSortFlagIcon = ":/vintrel/Resources/zn_sort_itemsel_flag.png";
const char *const kSortMenuStyle =
    "QMenu {border:1px solid rgba(0, 0, 0, 0.06);background:#ffffff;padding:0px 10px;color:#555555;font-size:14px;"
    "border-radius:4px;}QMenu::item {background: transparent;border-bottom:1px solid #eeeeee;padding-left:10px;"
    "padding-right:10px;max-height:32px;min-height:32px;border-radius:4px;}QMenu::item:selected {color:#409eff;}"
    "QMenu::separator {height:1px;background-color:#d6d6d6;}QMenu::item:pressed {color:#409eff;}";
const char *const kSelectNoneStyle =
    "QPushButton#btn_sel {border-image: url(:/vintrel/Resources/zn_selall_n.png);}"
    "QPushButton#btn_sel:hover{border-image: url(:/vintrel/Resources/zn_selall_n_hover.png);}";
const char *const kSelectAllStyle =
    "QPushButton#btn_sel{border-image: url(:/vintrel/Resources/zn_selall_y.png);}"
    "QPushButton#btn_sel:hover{border-image: url(:/vintrel/Resources/zn_selall_y_hover.png);}";

} // namespace

// Fills the three lists with the whole listing of path, not one page of it, and returns their
// combined count. In search mode the text is read from the search box at each load.
int ZNMainWindow::loadFileList(QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                               QList<WorkspaceEntry> &files, const QString &path)
{
    pending.clear();
    folders.clear();
    files.clear();
    if (fileSearchActive)
        return searchFolder(pending, folders, files, path, ui.lineEdit_searchName->text());
    return scanFolder(pending, folders, files, path);
}

int ZNMainWindow::scanFolder(QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                             QList<WorkspaceEntry> &files, const QString &path)
{
    // Entries of this folder that were read earlier spare the scan a second reading. The copy
    // tasks are asked for afresh either way, so pending copies are not taken from the earlier
    // reading.
    QList<WorkspaceEntry> readAhead;
    const bool wasReadAhead = firstListing.take(path, readAhead);
    const WorkspaceListing::Result result =
        WorkspaceListing::scanFolder(path, ZNCopyFileOperate::getInstance()->getTasks(true), sortKey, sortAscending,
                                     wasReadAhead ? &readAhead : nullptr);
    pending = result.pending;
    folders = result.folders;
    files = result.files;
    return result.total();
}

int ZNMainWindow::searchFolder(QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                               QList<WorkspaceEntry> &files, const QString &path, const QString &text)
{
    const WorkspaceListing::Result result = WorkspaceListing::searchFolder(
        path, text, ZNCopyFileOperate::getInstance()->getTasks(true), sortKey, sortAscending);
    pending = result.pending;
    folders = result.folders;
    files = result.files;
    return result.total();
}

void ZNMainWindow::folderContainsMatch(const QString &path, const QString &text, bool &found)
{
    WorkspaceListing::folderContainsMatch(path, text, found);
}

// Rebuilds the grid for filePage. The lists must be the complete listing, because both the pager's
// total and the position of each tile are counted from their full sizes.
void ZNMainWindow::showFilePage(const QList<CopyFileTaskItemDetail> &pending, const QList<WorkspaceEntry> &folders,
                                const QList<WorkspaceEntry> &files, bool notifyPager)
{
    // The rows' tiles go with the rows (deferred, so a tile may be the sender
    // of the signal that led here), and a file menu opened for them with
    // them.
    closeFileMenus();
    ui.listWidget->clear();
    // fileItems holds plain pointers, so it has to be emptied together with the rows;
    // slot_singleOneClicked would otherwise walk over tiles that are gone.
    fileItems.clear();
    thumbnailsAfterFirstPaint.clear();

    // Only the entries of the page get tiles; positions run over folders,
    // then pending copies, then files.
    const int start = WorkspaceListing::pageStart(filePage, filePageSize);
    const int end = start + filePageSize;
    const int total = folders.size() + pending.size() + files.size();
    int position = 0;
    // Each loop skips what lies before the page and stops at its end. With start 10, end 20, 3
    // folders, 9 pending and 20 files: no folder qualifies, pending 7 and 8 fill positions 10 and
    // 11, and files 0 to 7 fill positions 12 to 19.
    for (int i = qMax(0, start - position); i < folders.size() && position + i < end; ++i)
        addFileItem(folders.at(i));
    position += folders.size();
    for (int i = qMax(0, start - position); i < pending.size() && position + i < end; ++i)
        addCopyingItem(pending.at(i));
    position += pending.size();
    for (int i = qMax(0, start - position); i < files.size() && position + i < end; ++i)
        addFileItem(files.at(i));

    if (total == 0) {
        ui.pageWdg_input->hide();
    } else {
        ui.pageWdg_input->show();
        ui.pageWdg_input->setTotal(total);
        ui.pageWdg_input->setCurrentPage(filePage, notifyPager);
    }
    updateSelectAllButton();
    updateEmptyView();
}

// Lists currentPath again and stays on filePage; callers that want the first page set filePage
// before the call.
void ZNMainWindow::reloadFilePage()
{
    QList<CopyFileTaskItemDetail> pending;
    QList<WorkspaceEntry> folders;
    QList<WorkspaceEntry> files;
    loadFileList(pending, folders, files, currentPath);
    showFilePage(pending, folders, files, true);
}

// Connections shared by file, folder and pending tiles. Signals that matter to one kind, such as
// sig_selectStatusChanged or sig_createFinish, are connected by the function that makes the tile.
void ZNMainWindow::connectTile(FileManagerItem *tile)
{
    connect(tile, &FileManagerItem::sig_msgNotice, this, &ZNMainWindow::slot_noticeMsg);
    connect(tile, &FileManagerItem::sig_singleOneClicked, this, &ZNMainWindow::slot_singleOneClicked,
            Qt::QueuedConnection);
    // Noted at once, so that a menu asked for before the queue runs (a right
    // press asks for it straight after the press) is the new selection's.
    connect(tile, &FileManagerItem::sig_singleOneClicked, this, [this](int id) { soleTilePending = id; });
    connect(tile, &FileManagerItem::sig_enterFolder, this, &ZNMainWindow::slot_enterFolder);
}

namespace {

// A tile made inside the grid it goes into: its widgets are styled once,
// by the grid's style sheets, when first polished. A tile made elsewhere is
// styled again, whole, when the grid takes it.
FileManagerItem *newTile(QListWidget *grid, int type)
{
    return new FileManagerItem(type, grid->viewport());
}

// A negative row appends, any other inserts there. The row takes its size from the item's hint,
// not from the widget, so the hint is copied from the tile. The item must be in the grid before
// setItemWidget, which also hands the tile's ownership to the grid.
QListWidgetItem *makeTileRow(QListWidget *grid, FileManagerItem *tile, int row)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(tile->size());
    if (row < 0)
        grid->addItem(item);
    else
        grid->insertItem(row, item);
    grid->setItemWidget(item, tile);
    return item;
}

} // namespace

// Appends the tile of a finished file (type 0) or a folder (type 1); folders get neither size nor
// thumbnail. An entry whose parent is not currentPath, compared as plain text, gets no tile.
void ZNMainWindow::addFileItem(const WorkspaceEntry &entry)
{
    if (entry.parentPath != currentPath)
        return;
    auto *tile = newTile(ui.listWidget, entry.isDir ? 1 : 0);
    if (!entry.isDir) {
        // The first listing's pictures are read once the window has painted:
        // until then, as while any picture is read, the tile shows the
        // placeholder.
        if (afterFirstPaintDone)
            tile->loadThumbnail(entry.absolutePath());
        else
            thumbnailsAfterFirstPaint.append(qMakePair(QPointer<FileManagerItem>(tile), entry.absolutePath()));
        tile->setFileSize(entry.size);
    }
    tile->setDirPath(currentPath);
    tile->setCopying(false);
    tile->setTaskId(QString());
    makeTileRow(ui.listWidget, tile, -1)->setData(kNameRole, entry.name);
    // Named in its place: the grid has laid the tile out once already.
    tile->setName(entry.name);
    fileItems.append(tile);
    connectTile(tile);
    connect(tile, &FileManagerItem::sig_selectStatusChanged, this, [this]() { onItemSelectStatusChanged(); });
}

// A pending copy is a file tile with the copying flag and a task id. onCopyProgressChanged and
// finishCopyingItem find it by that pair, so both must be set. It gets no thumbnail here;
// finishCopyingItem loads one once the copy has succeeded.
void ZNMainWindow::addCopyingItem(const CopyFileTaskItemDetail &job)
{
    if (job.destDir != currentPath)
        return;
    auto *tile = newTile(ui.listWidget, 0);
    tile->setFileSize(job.fileSize);
    tile->setDirPath(currentPath);
    tile->setCopying(true);
    tile->setTaskId(job.taskId);
    makeTileRow(ui.listWidget, tile, -1)->setData(kNameRole, job.fileName);
    tile->setName(job.fileName);
    fileItems.append(tile);
    connectTile(tile);
}

// Puts a provisional folder tile in the first row without listing again and starts its renaming.
// When the tile reports sig_createFinish, onFolderCreated reopens the folder and the rebuilt grid
// replaces this tile, so the returned pointer must not be kept beyond that.
FileManagerItem *ZNMainWindow::insertNewFolderItem(const QString &proposedName)
{
    auto *tile = newTile(ui.listWidget, 1);
    tile->setDirPath(currentPath);
    makeTileRow(ui.listWidget, tile, 0);
    fileItems.append(tile);
    connectTile(tile);
    connect(tile, &FileManagerItem::sig_createFinish, this, [this]() { onFolderCreated(); });
    ui.listWidget->scrollToTop();
    tile->startRename(proposedName);
    updateEmptyView();
    updateSelectAllButton();
    return tile;
}

// Settles the tile of an ended import in place, without a new listing. If the tile is on another
// page or in another folder, no row matches and nothing changes here.
void ZNMainWindow::finishCopyingItem(const QString &destPath, const QString &taskId, bool suc)
{
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        QListWidgetItem *item = ui.listWidget->item(row);
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(item));
        if (!tile || tile->getType() != 0 || !tile->isCopying() || tile->getTaskId() != taskId)
            continue;
        // The tile turns into an ordinary file tile and keeps its place among the pending ones
        // until the next listing sorts it in.
        if (suc) {
            tile->setCopying(false);
            tile->setTaskId(QString());
            tile->loadThumbnail(destPath);
        } else {
            // A file menu may be open for this selected tile, so it closes before the tile goes.
            if (tile->isSelected())
                closeFileMenus();
            // The plain pointer leaves fileItems before the tile dies. takeItem passes ownership
            // of the row to the caller, hence the delete. The return below also matters because
            // the following rows have moved up by one.
            fileItems.removeOne(tile);
            delete ui.listWidget->takeItem(row);
            tile->deleteLater();
        }
        return;
    }
}

// Derives the button's state from the tiles shown, pending ones included: 3 of 3 selected gives
// "2" and Deselect All, 2 of 3 gives "1". An empty grid counts as not all selected.
void ZNMainWindow::updateSelectAllButton()
{
    int tiles = 0;
    int chosen = 0;
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(row)));
        if (!tile)
            continue;
        ++tiles;
        if (tile->isSelected())
            ++chosen;
    }
    const bool all = chosen > 0 && chosen == tiles;
    ui.btn_sel->setProperty(kSelectAllTag, all ? QStringLiteral("2") : QStringLiteral("1"));
    ui.btn_sel->setToolTip(all ? tr("Deselect All") : tr("Select All"));
    ui.btn_sel->setStyleSheet(QString::fromLatin1(all ? kSelectAllStyle : kSelectNoneStyle));
}

void ZNMainWindow::onSelectAllClicked()
{
    // The choice is fixed before any tile changes: a tile's selection signal leads to
    // updateSelectAllButton, which may rewrite the tag while the loop is still running.
    const bool selectAll = ui.btn_sel->property(kSelectAllTag).toString() == QLatin1String("1");
    ui.btn_sel->setProperty(kSelectAllTag, selectAll ? QStringLiteral("2") : QStringLiteral("1"));
    setAllSelected(selectAll);
    ui.btn_sel->setStyleSheet(QString::fromLatin1(selectAll ? kSelectAllStyle : kSelectNoneStyle));
    ui.btn_sel->setToolTip(selectAll ? tr("Deselect All") : tr("Select All"));
}

// Reaches only the tiles of the page shown, since entries on other pages have none.
void ZNMainWindow::setAllSelected(bool selected)
{
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        if (auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(row))))
            tile->setSelected(selected);
    }
}

void ZNMainWindow::onItemSelectStatusChanged()
{
    updateSelectAllButton();
}

void ZNMainWindow::slot_singleOneClicked(int id)
{
    // Only the mark of this very click is cleared. If tiles 4 and 7 are clicked before the queue
    // runs, the mark is 7: the call for 4 leaves it alone and the call for 7 resets it to 0.
    if (soleTilePending == id)
        soleTilePending = 0;
    for (FileManagerItem *tile : qAsConst(fileItems)) {
        if (tile->id() != id)
            tile->setSelected(false);
    }
    updateSelectAllButton();
}

// Grid and placeholder are shown in turn, depending on the rows in the grid rather than on the
// listing's total.
void ZNMainWindow::updateEmptyView()
{
    const bool empty = ui.listWidget->count() == 0;
    ui.listWidget->setVisible(!empty);
    ui.widget_nores->setVisible(empty);
}

void ZNMainWindow::openInputFolder()
{
    const QString input = AppPaths::appDir() + QStringLiteral("/input");
    // A missing folder is only created; currentPath and the grid stay as they were.
    if (!QDir(input).exists()) {
        QDir().mkdir(input);
        return;
    }
    openFolder(input);
}

// Also serves as a refresh of the current folder, always from page 1. currentPath must be set
// before the reload, which lists it and compares entries with it. An active search stays on and
// applies to the new folder; goBackMode is left to the caller.
void ZNMainWindow::openFolder(const QString &path)
{
    ui.widget_crumb->setCurrentPath(path);
    currentPath = path;
    filePage = 1;
    reloadFilePage();
}

// The pager supplies both values, and they are stored first because showFilePage cuts the page by
// them. The pager is not notified, as the change came from it.
void ZNMainWindow::onFilePageChanged(int page, int pageSize)
{
    filePage = page;
    filePageSize = pageSize;
    QList<CopyFileTaskItemDetail> pending;
    QList<WorkspaceEntry> folders;
    QList<WorkspaceEntry> files;
    loadFileList(pending, folders, files, currentPath);
    showFilePage(pending, folders, files, false);
}

void ZNMainWindow::initSortMenu()
{
    sortMenu = new QMenu(this);
    sortMenu->setWindowFlags(sortMenu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    sortMenu->setAttribute(Qt::WA_TranslucentBackground);
    sortMenu->setStyleSheet(QString::fromLatin1(kSortMenuStyle));
    const QIcon flag(QString::fromLatin1(kSortFlagIcon));
    // Each action carries the same flag icon, and its visibility marks the current choice. The
    // entries shown here must agree with the sortKey and sortAscending set at the end; a null type
    // makes the separator.
    const struct
    {
        QString text;
        const char *type;
        bool shown;
    } entries[] = {{tr("File Name"), "Name", false}, {tr("Size"), "Size", false},
                   {tr("Creation Date"), "Time", true}, {QString(), nullptr, false},
                   {tr("Asc"), "Asc", false},          {tr("Desc"), "Desc", true}};
    for (const auto &entry : entries) {
        if (!entry.type) {
            sortMenu->addSeparator();
            continue;
        }
        QAction *action = sortMenu->addAction(flag, entry.text);
        action->setProperty(kActType, QString::fromLatin1(entry.type));
        action->setIconVisibleInMenu(entry.shown);
    }
    connect(sortMenu, &QMenu::triggered, this, [this](QAction *action) { onSortActionTriggered(action); });
    // 2 is the index of "Time" in the key list of onSortActionTriggered, so the start order is
    // newest first by creation date.
    sortKey = 2;
    sortAscending = false;
}

// The menu holds two independent choices, key and direction. Choosing "Size" sets sortKey to 1 and
// moves the flag within Name, Size and Time, while the direction keeps its own flag.
void ZNMainWindow::onSortActionTriggered(QAction *action)
{
    const QString type = action->property(kActType).toString();
    const QStringList keys{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Time")};
    const QStringList directions{QStringLiteral("Asc"), QStringLiteral("Desc")};
    QString shown;
    QStringList group;
    if (keys.contains(type)) {
        sortKey = keys.indexOf(type);
        shown = type;
        group = keys;
    } else {
        sortAscending = type == QLatin1String("Asc");
        shown = sortAscending ? QStringLiteral("Asc") : QStringLiteral("Desc");
        group = directions;
    }
    for (QAction *a : sortMenu->actions()) {
        const QString t = a->property(kActType).toString();
        // Actions of the other group keep their flag, and the separator, having no type, belongs
        // to neither group.
        if (group.contains(t))
            a->setIconVisibleInMenu(t == shown);
    }
    // A new order moves entries between pages, so the listing starts again at page 1.
    openFolder(currentPath);
}

// Returns the index in the complete folder list, or -1. As folders lead the listing, changeFolder
// can turn it into a page: index 12 with 10 tiles a page is on page 2.
int ZNMainWindow::indexOfFolder(const QList<WorkspaceEntry> &folders, const QString &path)
{
    for (int i = 0; i < folders.size(); ++i) {
        if (folders.at(i).absolutePath() == path)
            return i;
    }
    return -1;
}

// An existing file is in use if a task's intPath equals it. Any other path is taken as a folder
// and is in use if a task's file lies directly in it: a task on input/a/v.mp4 matches input/a but
// not input.
bool ZNMainWindow::isPathInTask(const QString &path)
{
    // Asked of the disk before the lock: the scheduler holds it for whole passes.
    const QFileInfo info(path);
    const bool isFile = info.exists() && !info.isDir();
    std::lock_guard<std::mutex> lock(taskMutex);
    for (const NetworkTaskStruct &task : qAsConst(taskList)) {
        if (isFile ? task.intPath == path : QFileInfo(task.intPath).absolutePath() == path)
            return true;
    }
    return false;
}
