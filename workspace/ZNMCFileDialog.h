#pragma once

#include <QDialog>
#include <QString>

class QListWidgetItem;
namespace Ui {
class ZNMCFileDialogClass;
}

// The move-target picker ("文件移动"): the workspace root as "Root
// directory" and its direct subfolders, without the folder the moved videos
// come from. A click chooses a row; "确认" accepts, "取消" or the close
// button rejects. The caller reads selectedPath after an accepted exec().
class ZNMCFileDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZNMCFileDialog(QWidget *parent = nullptr);
    ~ZNMCFileDialog() override;

    // Fills the list; excludedFolder is the folder the videos come from.
    void loadFolders(QString excludedFolder);

    // The absolute path of the clicked row's folder; "" until a click.
    QString selectedPath;

private:
    void initUi();
    void initConnections();
    void addFolderItem(const QString &name, const QString &path);
    void addRootItem(const QString &name, const QString &path);
    void addRow(const QString &name, const QString &key, const QString &path);
    void onItemClicked(QListWidgetItem *item);

    Ui::ZNMCFileDialogClass *ui;
};
