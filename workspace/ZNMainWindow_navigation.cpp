// Moving the "My files" page between folders: entering a folder, the
// breadcrumb, going back to the root, the folder button with "New folder",
// and the search box.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "FileManagerItem.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

void ZNMainWindow::slot_enterFolder(QString name)
{
    // Only a direct subfolder of the root, and never through a link.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return;
    const QString path = AppPaths::appDir() + QStringLiteral("/input/") + name;
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return;
    openFolder(path);
    goBackMode = true;
    updateFolderButton();
}

void ZNMainWindow::changeFolder(QString from, QString to)
{
    const bool same = from == to;
    const QString left = from.section(QLatin1Char('/'), -1);

    ui.widget_crumb->setCurrentPath(to);
    currentPath = to;
    if (!QFileInfo::exists(to))
        QDir().mkdir(to);

    QList<CopyFileTaskItemDetail> pending;
    QList<WorkspaceEntry> folders;
    QList<WorkspaceEntry> files;
    loadFileList(pending, folders, files, to);
    if (same) {
        filePage = 1;
    } else {
        // Folders come first: this is the page that shows the folder left.
        const int position = indexOfFolder(folders, from);
        filePage = position < 0 ? 1 : position / filePageSize + 1;
    }
    showFilePage(pending, folders, files, false);

    if (same || left.isEmpty() || left == QLatin1String("input"))
        return;
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        QListWidgetItem *item = ui.listWidget->item(row);
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(item));
        if (tile && tile->getType() == 1 && tile->getName() == left) {
            tile->setSelected(true);
            ui.listWidget->scrollToItem(item, QAbstractItemView::EnsureVisible);
            updateSelectAllButton();
            break;
        }
    }
}

void ZNMainWindow::onCrumbChosen(int index, QString lastDir, QString curDir)
{
    goBackMode = index != 0;
    changeFolder(lastDir, curDir);
    updateFolderButton();
}

void ZNMainWindow::updateFolderButton()
{
    // The hover style paints the button blue: the icon turns white with it.
    const char *icon = nullptr;
    if (goBackMode) {
        ui.btn_folder->setText(tr("Go back"));
        icon = folderButtonHovered ? ":/vintrel/Resources/zn_file_back_nor.png" : ":/vintrel/Resources/zn_file_back_sel.png";
    } else {
        ui.btn_folder->setText(tr("New folder"));
        icon = folderButtonHovered ? ":/vintrel/Resources/zn_file_new_nor.png" : ":/vintrel/Resources/zn_file_new_sel.png";
    }
    ui.btn_folder->setIcon(QIcon(QString::fromLatin1(icon)));
}

void ZNMainWindow::onFolderButtonClicked()
{
    const QString text = ui.btn_folder->text();
    if (text == tr("New folder")) {
        const QString proposed =
            QStringLiteral("%1%2").arg(tr("Folder"), QDateTime::currentDateTime().toString(QStringLiteral("ddhhMMsszzz")));
        insertNewFolderItem(proposed);
    } else if (text == tr("Go back")) {
        changeFolder(currentPath, AppPaths::appDir() + QStringLiteral("/input"));
        goBackMode = false;
        updateFolderButton();
    }
}

void ZNMainWindow::onFolderCreated()
{
    openFolder(currentPath);
}

void ZNMainWindow::onSearchTextChanged(QString text)
{
    if (!text.isEmpty())
        return;
    fileSearchActive = false;
    filePage = 1;
    reloadFilePage();
}

void ZNMainWindow::onSearchEditingFinished()
{
    {
        // Losing the focus here is not a second commit.
        const QSignalBlocker blocker(ui.lineEdit_searchName);
        ui.lineEdit_searchName->clearFocus();
    }
    if (ui.lineEdit_searchName->text().isEmpty())
        return;
    fileSearchActive = true;
    filePage = 1;
    reloadFilePage();
}
