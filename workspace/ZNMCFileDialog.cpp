/*
 * Builds a frameless picker whose rows are pairs of a list item and a ZNMCItemWidget. The
 * constructor leaves the list empty, so loadFolders has to run before exec; it filters the
 * directory entries and passes each survivor through addFolderItem or addRootItem to addRow. A
 * click then moves the highlight and copies the row's path into selectedPath, which accept and
 * reject leave as it is.
 */
#include "ZNMCFileDialog.h"

#include "ZNMCItemWidget.h"
#include "ui_ZNMCFileDialog.h"

#include "AppPaths.h"
#include "DialogShadow.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>

namespace {

const int kNameRole = Qt::UserRole + 1;
const int kPathRole = Qt::UserRole + 2;

} // namespace

ZNMCFileDialog::ZNMCFileDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ZNMCFileDialogClass)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    selectedPath.clear();
    initUi();
    initConnections();
}

ZNMCFileDialog::~ZNMCFileDialog()
{
    delete ui;
}

void ZNMCFileDialog::initUi()
{
    DialogShadow::apply(this);

    ui->listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui->listWidget->verticalScrollBar()->setSingleStep(10);
    ui->listWidget->setSpacing(10);
    ui->listWidget->setWrapping(true);
    ui->listWidget->setFlow(QListView::LeftToRight);
}

void ZNMCFileDialog::initConnections()
{
    connect(ui->btn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_sure, &QPushButton::clicked, this, &QDialog::accept);
    // Queued: the highlight changes after the list has finished its own mouse handling, not within
    // it.
    connect(ui->listWidget, &QListWidget::itemClicked, this, &ZNMCFileDialog::onItemClicked, Qt::QueuedConnection);
}

void ZNMCFileDialog::loadFolders(QString excludedFolder)
{
    ui->listWidget->clear();
    const QString root = AppPaths::appDir() + QStringLiteral("/input");
    // A plain string comparison: the root row is dropped only when excludedFolder is spelled
    // exactly like this path.
    if (excludedFolder != root)
        addRootItem(tr("Root directory"), root);

    const QFileInfoList entries = QDir(root).entryInfoList(QDir::NoFilter, QDir::DirsFirst | QDir::Time);
    for (const QFileInfo &entry : entries) {
        if (ZNUtil::isReservedDirName(entry.fileName()))
            continue;
        // Only real folders directly in the root: a link would lead a move
        // out of the workspace.
        if (entry.absolutePath() != root || entry.absoluteFilePath() == excludedFolder || !entry.isDir()
            || entry.isSymLink())
            continue;
        addFolderItem(entry.fileName(), entry.absoluteFilePath());
    }
}

void ZNMCFileDialog::addFolderItem(const QString &name, const QString &path)
{
    addRow(name, name, path);
}

void ZNMCFileDialog::addRootItem(const QString &name, const QString &path)
{
    addRow(name, QStringLiteral("input"), path);
}

// The list owns the item from addItem on, and the row from setItemWidget on; that call needs an
// item already in the list, hence the order. The size hint is taken from the row, as an item does
// not measure its widget.
void ZNMCFileDialog::addRow(const QString &name, const QString &key, const QString &path)
{
    auto *item = new QListWidgetItem;
    auto *row = new ZNMCItemWidget(this);
    row->setText(name);
    row->setPath(path);
    row->setSelected(false);
    item->setData(kNameRole, key);
    item->setData(kPathRole, path);
    ui->listWidget->addItem(item);
    item->setSizeHint(QSize(row->width(), row->height()));
    ui->listWidget->setItemWidget(item, row);
}

void ZNMCFileDialog::onItemClicked(QListWidgetItem *clicked)
{
    // Visiting all rows leaves one highlight at most and needs no memory of the previous choice.
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        QListWidgetItem *item = ui->listWidget->item(i);
        auto *row = qobject_cast<ZNMCItemWidget *>(ui->listWidget->itemWidget(item));
        if (!row)
            continue;
        if (item == clicked) {
            row->setSelected(true);
            selectedPath = row->path;
        } else {
            row->setSelected(false);
        }
    }
}
