// The records page's members of the main window: listing, search, paging
// and selection of the finished compressions.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "OutFileItemWidget.h"
#include "SqlOperate.h"

#include <QDir>
#include <QIcon>
#include <QListWidgetItem>

namespace {

constexpr int RoleTaskId = Qt::UserRole + 1;

} // namespace

void ZNMainWindow::onOutputBatchDeleteClicked()
{
    batchDeleteOutputs();
}

void ZNMainWindow::onOutputBatchDownloadClicked()
{
    batchDownloadOutputs();
}

void ZNMainWindow::onOutputItemClicked(QListWidgetItem *)
{
    updateOutputSelectAllState();
}

void ZNMainWindow::onOutputPageChanged(int page, int pageSize)
{
    recordPage = page;
    recordPageSize = pageSize;
    refreshOutputList(false);
}

void ZNMainWindow::onOutputSearchEditingFinished()
{
    ui.lineEdit_searchName_2->clearFocus();
    if (ui.lineEdit_searchName_2->text().isEmpty())
        return;
    recordSearchActive = true;
    recordPage = 1;
    refreshOutputList(true);
}

void ZNMainWindow::onOutputSearchTextChanged(QString text)
{
    if (!text.isEmpty())
        return;
    recordSearchActive = false;
    recordPage = 1;
    refreshOutputList(true);
}

void ZNMainWindow::onOutputSelectAllChanged(int state)
{
    if (state == Qt::Checked) {
        selectAllOutputItems(true);
    } else if (state == Qt::Unchecked) {
        selectAllOutputItems(false);
        ui.checkBox_output->setTristate(false);
    }
}

// The page's first build, when it is first shown. The pager shows the first
// page without announcing it (nothing has been shown before), so no second,
// queued refresh follows.
void ZNMainWindow::openOutputFolder()
{
    const QString output = AppPaths::appDir() + QStringLiteral("/output");
    if (!QDir(output).exists()) {
        QDir().mkdir(output);
        return;
    }
    refreshOutputList(false);
}

QList<OutFileItemWidget *> ZNMainWindow::outputRows(bool selectedOnly) const
{
    QList<OutFileItemWidget *> rows;
    for (int i = 0; i < ui.listWidget_output->count(); ++i) {
        QListWidgetItem *item = ui.listWidget_output->item(i);
        if (selectedOnly && !item->isSelected())
            continue;
        if (auto *row = qobject_cast<OutFileItemWidget *>(ui.listWidget_output->itemWidget(item)))
            rows << row;
    }
    return rows;
}

void ZNMainWindow::refreshOutputList(bool emitPageSignal)
{
    recordsPageBuilt = true;
    QStringList remembered;
    for (OutFileItemWidget *row : outputRows(true)) {
        if (!row->getOutPath().isEmpty())
            remembered << row->getOutPath();
    }
    // The rows go with their items (deferred: a row may be the sender of the
    // signal that led here).
    ui.listWidget_output->clear();

    // Only the page's rows are read whole and get widgets; the others are
    // only counted.
    const QString search = ui.lineEdit_searchName_2->text().toLower();
    const auto matches = [search](const QString &intPath, const QString &outPath) {
        return outPath.toLower().contains(search) || intPath.toLower().contains(search);
    };
    const int start = recordPage > 0 ? (recordPage - 1) * recordPageSize : 0;
    QList<TaskRecord> records;
    int j = SqlOperate::getInstance()->selectTasksPageByStatus(
        records, 1, start, recordPageSize,
        recordSearchActive ? std::function<bool(const QString &, const QString &)>(matches) : nullptr);
    // Unread records show as none; the next refresh reads them again.
    j = qMax(j, 0);
    for (TaskRecord &record : records) {
        record.outPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
        addOutFileItem(record, false, remembered.contains(record.outPath));
    }

    if (j == 0) {
        ui.pageWdg_output->hide();
    } else {
        ui.pageWdg_output->show();
        ui.pageWdg_output->setTotal(j);
        ui.pageWdg_output->setCurrentPage(recordPage, emitPageSignal);
    }

    // The empty view takes the list's place, never both at once.
    const bool empty = ui.listWidget_output->count() == 0;
    ui.listWidget_output->setVisible(!empty);
    ui.widget_nores_output->setVisible(empty);
    updateOutputSelectAllState();
}

void ZNMainWindow::addOutFileItem(const TaskRecord &record, bool atTop, bool selected)
{
    auto *item = new QListWidgetItem;
    auto *row = new OutFileItemWidget;
    row->setTaskData(record);
    row->setListItem(item);
    row->setSelfTaskId(record.selfTaskId);

    QIcon icon;
    icon.addFile(QStringLiteral(":/vintrel/Resources/zn_c_item_checked.png"), QSize(), QIcon::Selected, QIcon::Off);
    icon.addFile(QStringLiteral(":/vintrel/Resources/zn_c_item_uncheck.png"), QSize(), QIcon::Normal, QIcon::Off);
    item->setIcon(icon);
    item->setData(RoleTaskId, record.selfTaskId);

    if (atTop)
        ui.listWidget_output->insertItem(0, item);
    else
        ui.listWidget_output->addItem(item);
    item->setSizeHint(row->size());
    ui.listWidget_output->setItemWidget(item, row);
    item->setSelected(selected);

    connect(row, &OutFileItemWidget::sig_msgText, this, &ZNMainWindow::slot_noticeMsg);
    // Deleting and downloading open modal dialogs. They run from the main
    // event loop, not inside the row's click: a refresh while a dialog is
    // open (a task finishing) destroys the row, which must then no longer be
    // on the call stack.
    connect(row, &OutFileItemWidget::sig_deleteResult, this,
            [this](QString outFile, QString convertMp4Path, QString inFile, QString selfId, QListWidgetItem *) {
                QMetaObject::invokeMethod(
                    this,
                    [this, outFile, convertMp4Path, inFile, selfId]() {
                        slot_output_deleteResult(outFile, convertMp4Path, inFile, selfId, nullptr);
                    },
                    Qt::QueuedConnection);
            });
    connect(row, &OutFileItemWidget::sig_downloadFile, this, &ZNMainWindow::slot_output_downloadFile,
            Qt::QueuedConnection);
    connect(row, &OutFileItemWidget::sig_playFile, this, &ZNMainWindow::slot_output_playFile);
}

void ZNMainWindow::selectAllOutputItems(bool select)
{
    for (int i = 0; i < ui.listWidget_output->count(); ++i)
        ui.listWidget_output->item(i)->setSelected(select);
}

void ZNMainWindow::setOutputSelectAllState(int state)
{
    switch (state) {
    case 0:
        ui.checkBox_output->setCheckState(Qt::Unchecked);
        break;
    case 1:
        ui.checkBox_output->setCheckState(Qt::PartiallyChecked);
        break;
    case 2:
        ui.checkBox_output->setCheckState(Qt::Checked);
        break;
    default:
        break;
    }
}

void ZNMainWindow::updateOutputSelectAllState()
{
    const int count = ui.listWidget_output->count();
    const int selected = ui.listWidget_output->selectedItems().size();
    if (selected == 0)
        setOutputSelectAllState(0);
    else if (selected < count)
        setOutputSelectAllState(1);
    else
        setOutputSelectAllState(2);
}
