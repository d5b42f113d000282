// The "Progress" page's members of the main window: listing, paging,
// selection, delete and retry.
#include "ZNMainWindow.h"

#include "AutoScanRun.h"
#include "FinishJournal.h"
#include "Logger.h"
#include "MyMessageBox.h"
#include "NewTaskFromRecord.h"
#include "SqlOperate.h"
#include "TaskEngine.h"
#include "TaskFinishing.h"
#include "TaskItemWidget.h"
#include "ZNToastWidget.h"

#include <QFileInfo>
#include <QIcon>
#include <QListWidgetItem>
#include <QSet>

namespace {

// Shows the tasks in memory followed by the unfinished database rows as one paged list, and
// carries out deletion and retry on it. refreshTaskList rebuilds the page from both sources, so
// the actions change the list or the database and then call it. A deletion is first put on record,
// then removes the row, then the task in memory, and last starts the clean-up. A retry builds a
// task from its database row and appends it under taskMutex. The methods ending in "Locked" expect
// their caller to hold that mutex, while refreshTaskList and rowsToDelete lock it themselves.
constexpr int RoleTaskId = Qt::UserRole + 1;
constexpr int RoleSourcePath = Qt::UserRole + 2;
constexpr int RoleIsAuto = Qt::UserRole + 3;

// Null for a null item, for an item without a widget and for a widget of another type, so callers
// test the result before using it.
TaskItemWidget *rowOf(QListWidget *list, QListWidgetItem *item)
{
    return item ? qobject_cast<TaskItemWidget *>(list->itemWidget(item)) : nullptr;
}

// exec() runs an event loop, during which the list may be rebuilt. Item and row pointers fetched
// before this call must not be used after it.
bool confirmed(QWidget *parent, const QString &question)
{
    MyMessageBox box(parent);
    box.setMessageWithCancel(question);
    return box.exec() == QDialog::Accepted;
}

} // namespace

void ZNMainWindow::onBatchDeleteClicked()
{
    batchDeleteTasks();
}

void ZNMainWindow::onBatchRetryClicked()
{
    batchRetryTasks();
}

// The clicked item does not matter: the state of the box is worked out from the number of selected
// rows.
void ZNMainWindow::onTaskItemClicked(QListWidgetItem *)
{
    updateTaskSelectAllState();
}

void ZNMainWindow::onTaskPageChanged(int page, int pageSize)
{
    taskPage = page;
    taskPageSize = pageSize;
    refreshTaskList(false);
}

// A partial state is ignored on purpose: updateTaskSelectAllState sets it when some rows are
// selected, and acting on it would change that selection.
void ZNMainWindow::onTaskSelectAllChanged(int state)
{
    if (state == Qt::Checked) {
        selectAllTaskItems(true);
    } else if (state == Qt::Unchecked) {
        selectAllTaskItems(false);
        // Setting a check box to partially checked makes Qt switch it to three states. This
        // switches it back, so that the next click goes to checked and not to partial.
        ui.checkBox_task->setTristate(false);
    }
}

// refreshTaskList calls this with taskMutex held, so nothing in here may lock it. outItem may be
// null; otherwise it receives the new item, which belongs to the list widget.
void ZNMainWindow::addTaskItem(QString selfTaskId, QString intPath, QString time, int status, int progress,
                               bool isAuto, bool selected, QListWidgetItem **outItem)
{
    auto *item = new QListWidgetItem;
    if (outItem)
        *outItem = item;
    QIcon icon;
    // The selected and normal icon modes carry the two check images, so an item's selection
    // doubles as its check mark.
    icon.addFile(QStringLiteral(":/vintrel/Resources/zn_c_item_checked.png"), QSize(), QIcon::Selected, QIcon::Off);
    icon.addFile(QStringLiteral(":/vintrel/Resources/zn_c_item_uncheck.png"), QSize(), QIcon::Normal, QIcon::Off);
    item->setIcon(icon);

    auto *row = new TaskItemWidget;
    const QFileInfo source(intPath);
    row->loadThumbnail(source.absoluteFilePath());
    row->setNameAndSize(source.fileName(), source.exists() ? source.size() : 0);
    row->setTime(time);
    row->setStatus(status);
    row->setSelfTaskId(selfTaskId);
    row->setListItem(item);
    row->setProgress(progress);

    // Deletion reads these values back from the item, so they must be set on every item that is
    // added.
    item->setData(RoleTaskId, selfTaskId);
    item->setData(RoleSourcePath, intPath);
    item->setData(RoleIsAuto, isAuto);
    // The item has to be in the list before setItemWidget can attach the row to it; from then on
    // the list owns the row too.
    ui.listWidget_task->addItem(item);
    item->setSizeHint(row->size());
    ui.listWidget_task->setItemWidget(item, row);
    if (selected)
        item->setSelected(true);

    connect(row, &TaskItemWidget::sig_retry, this, &ZNMainWindow::slot_retryTask);
    connect(row, &TaskItemWidget::sig_deleteCurrentTaskRecord, this, &ZNMainWindow::slot_deleteOneTask);
}

// Rebuilds the whole page, which invalidates every item and row pointer held from before.
// Selection is carried over by task id, and only for rows of the page that was on show. Must not
// be called with taskMutex held.
void ZNMainWindow::refreshTaskList(bool emitPageSignal)
{
    QSet<QString> selectedIds;
    for (QListWidgetItem *item : ui.listWidget_task->selectedItems()) {
        const QString id = item->data(RoleTaskId).toString();
        if (!id.isEmpty())
            selectedIds.insert(id);
    }
    // The rows go with their items (deferred: a row may be the sender of
    // the signal that led here).
    ui.listWidget_task->clear();

    // Page 3 with 10 rows a page gives offset 20, so positions 20 to 29 are shown. A page number
    // of 0 or below is treated as the first page.
    const int offset = taskPage <= 0 ? 0 : (taskPage - 1) * taskPageSize;
    const auto onPage = [offset, this](int j) { return j >= offset && j < offset + taskPageSize; };
    int j = 0;
    QSet<QString> inMemory;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (const NetworkTaskStruct &task : qAsConst(taskList)) {
            if (onPage(j)) {
                QListWidgetItem *item = nullptr;
                addTaskItem(task.selfTaskId, task.intPath, task.time, task.status, task.progress, task.isAuto,
                            selectedIds.contains(task.selfTaskId), &item);
                if (TaskItemWidget *row = rowOf(ui.listWidget_task, item))
                    row->setCheckWaiting(TaskEngine::waitsForResultCheck(task));
            }
            // Collected for tasks on other pages as well: otherwise the database row of such a
            // task would be listed a second time below, as failed.
            inMemory.insert(task.selfTaskId);
            ++j;
        }
    }

    // A row whose result is being recorded (its finishing listed, or waiting
    // for the database) is no failed task: it shows as compressed, with no
    // retry.
    const QStringList finishing = FinishJournal::finishingIds() + TaskFinishing::pendingIds();
    QList<TaskRecord> unfinished;
    SqlOperate::getInstance()->selectTasksByStatus(unfinished, 0);
    for (const TaskRecord &record : qAsConst(unfinished)) {
        // A row whose deletion waits for the database is deleted for the user.
        if (inMemory.contains(record.selfTaskId) || TaskRemovals::deletes(record.selfTaskId))
            continue;
        // The row of a task the scan under way has just taken.
        if (autoScan && autoScan->wrote(record.selfTaskId))
            continue;
        // These rows have no task in memory, so there is no running state to show: each is either
        // being recorded or failed.
        const int status = finishing.contains(record.selfTaskId) ? NetworkTaskStruct::StatusDone
                                                                 : NetworkTaskStruct::StatusFailed;
        if (onPage(j))
            addTaskItem(record.selfTaskId, record.intPath, record.time, status, 0, record.isAuto,
                        selectedIds.contains(record.selfTaskId));
        // Only rows that were not skipped advance the position, so page limits and total agree
        // with what the user can see.
        ++j;
    }

    // j now counts the tasks of all pages, not the rows just added: 23 tasks at 10 a page give a
    // total of 23, with three rows on the third page.
    if (j == 0) {
        ui.pageWdg_Task->hide();
    } else {
        ui.pageWdg_Task->show();
        ui.pageWdg_Task->setTotal(j);
        ui.pageWdg_Task->setCurrentPage(taskPage, emitPageSignal);
    }
    showTaskCount(j);

    const bool empty = ui.listWidget_task->count() == 0;
    ui.listWidget_task->setVisible(!empty);
    ui.widget_nores_task->setVisible(empty);
    updateTaskSelectAllState();
}

void ZNMainWindow::showTaskCount(int count)
{
    if (count == 0) {
        ui.label_currentTaskCount->hide();
        return;
    }
    ui.label_currentTaskCount->setText(QString::number(count));
    ui.label_currentTaskCount->show();
}

void ZNMainWindow::selectAllTaskItems(bool selected)
{
    for (int i = 0; i < ui.listWidget_task->count(); ++i)
        ui.listWidget_task->item(i)->setSelected(selected);
}

// 0 is none, 1 some and 2 all; any other value leaves the box as it is.
void ZNMainWindow::setTaskSelectAllState(int state)
{
    switch (state) {
    case 0:
        ui.checkBox_task->setCheckState(Qt::Unchecked);
        break;
    case 1:
        ui.checkBox_task->setCheckState(Qt::PartiallyChecked);
        break;
    case 2:
        ui.checkBox_task->setCheckState(Qt::Checked);
        break;
    default:
        break;
    }
}

void ZNMainWindow::updateTaskSelectAllState()
{
    // Zero selected is tested first, so an empty list gives unchecked although all of its no rows
    // are selected. With 5 rows, 3 selected gives partial and 5 gives checked.
    const int n = ui.listWidget_task->count();
    const int s = ui.listWidget_task->selectedItems().size();
    if (s == 0)
        setTaskSelectAllState(0);
    else if (s < n)
        setTaskSelectAllState(1);
    else
        setTaskSelectAllState(2);
}

// The caller holds taskMutex. The entry is moved out into copy; if the id is not in the list, copy
// is left untouched and false is returned.
bool ZNMainWindow::takeTaskLocked(const QString &selfTaskId, NetworkTaskStruct *copy)
{
    for (int i = 0; i < taskList.size(); ++i) {
        if (taskList.at(i).selfTaskId == selfTaskId) {
            *copy = taskList.takeAt(i);
            return true;
        }
    }
    return false;
}

// The caller holds taskMutex from the checks through to the append, so no entry with the same id
// can slip in between. On refusal the list is unchanged.
bool ZNMainWindow::appendRetryLocked(const NetworkTaskStruct &task)
{
    // A task whose result is being recorded has been compressed: its source
    // may be that result already.
    if (FinishJournal::listedIds().contains(task.selfTaskId) || TaskFinishing::isPending(task.selfTaskId)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] %s retry refused: its result is being recorded, %s",
                      task.selfTaskId.toUtf8().constData(), task.intPath.toUtf8().constData());
        return false;
    }
    // A failed task stays in the list a moment before its removal; a retry
    // then would give two entries one id, and the removal would take both.
    for (const NetworkTaskStruct &other : qAsConst(taskList)) {
        if (other.selfTaskId == task.selfTaskId) {
            Logger::write(Logger::Debug, "[ZNMainWindow] %s retry refused: the task is still in the list, %s",
                          task.selfTaskId.toUtf8().constData(), task.intPath.toUtf8().constData());
            return false;
        }
    }
    taskList.append(task);
    return true;
}

void ZNMainWindow::slot_deleteOneTask(QString selfTaskId, QListWidgetItem *item)
{
    if (!item)
        return;
    // The item may be gone once a box has run its event loop: read it first.
    const QString intPath = item->data(RoleSourcePath).toString();
    const bool isAuto = item->data(RoleIsAuto).toBool();

    // An automatic task is refused only while isPathInTask holds for its source; otherwise it can
    // be deleted like one started by hand.
    if (isAuto && isPathInTask(intPath)) {
        MyMessageBox box(this);
        box.setMessage(tr("The automatic compression task cannot be deleted"));
        box.exec();
        return;
    }
    if (!confirmed(this, tr("Are you sure you want to delete?")))
        return;

    deleteOneTaskConfirmed(selfTaskId);
    refreshTaskList(true);
}

// Returns exactly one record per id, in the order of ids, even when nothing was read. The callers
// rely on this: one takes first(), the other matches rows.at(i) with ids.at(i). Must be called
// without taskMutex.
QList<TaskRecord> ZNMainWindow::rowsToDelete(const QStringList &ids)
{
    QList<TaskRecord> rows;
    for (const QString &id : ids) {
        TaskRecord row;
        if (SqlOperate::getInstance()->selectTaskById(id, row) == SqlOperate::Found && row.selfTaskId == id) {
            rows << row;
            continue;
        }
        // Unread (the database is held) or not there: the id at least, with
        // the names the task in the list, a finishing that waits for the row
        // or the page's row know of. The next start reads the rest from
        // the row.
        row = TaskRecord();
        // The record was reset first, so nothing left by the failed read mixes with the names
        // gathered below.
        row.selfTaskId = id;
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            for (const NetworkTaskStruct &task : qAsConst(taskList)) {
                if (task.selfTaskId == id) {
                    row.intPath = task.intPath;
                    row.outPath = task.outPath;
                    row.isAuto = task.isAuto;
                }
            }
        }
        FinishJournal::Entry finishing;
        // From here on only empty names are filled, so the task in the list takes precedence over
        // the waiting finishing, and that over the page's item.
        if (TaskFinishing::pendingEntry(id, &finishing)) {
            if (row.intPath.isEmpty())
                row.intPath = finishing.source;
            if (row.outPath.isEmpty())
                row.outPath = finishing.result;
        }
        for (int i = 0; i < ui.listWidget_task->count(); ++i) {
            const QListWidgetItem *item = ui.listWidget_task->item(i);
            if (item->data(RoleTaskId).toString() != id)
                continue;
            if (row.intPath.isEmpty())
                row.intPath = item->data(RoleSourcePath).toString();
            // One source calling the task automatic is enough; a later one never takes the mark
            // away.
            row.isAuto = row.isAuto || item->data(RoleIsAuto).toBool();
        }
        rows << row;
    }
    return rows;
}

void ZNMainWindow::noticeDeletionNotRecorded()
{
    emit sig_textMsg(tr("The deletion could not be recorded on the disk, so the tasks were not deleted. Check the "
                        "free space and write permission of the program folder, then delete them again"));
}

// Expects the user's consent to have been given already, and leaves the refresh to the caller. If
// recording fails, row, list entry and files all stay.
void ZNMainWindow::deleteOneTaskConfirmed(const QString &selfTaskId)
{
    // Listed before the row goes: a kill before the clean-up has run is
    // completed at the next start. A deletion that is not on the disk does
    // not happen.
    const TaskRecord row = rowsToDelete({selfTaskId}).first();
    if (!recordRowRemovals({row})) {
        noticeDeletionNotRecorded();
        return;
    }
    // A deletion whose row waits for the database stays on record until
    // its row has gone.
    const auto removals = std::make_shared<TaskRemovals::Batch>(deleteRowsOrWait({selfTaskId}));
    NetworkTaskStruct copy;
    bool found = false;
    {
        // Not found means the task existed only as a database row; the clean-up then works from
        // the row read above instead of from the copy.
        std::lock_guard<std::mutex> lock(taskMutex);
        found = takeTaskLocked(selfTaskId, &copy);
    }
    cleanUpDeletedTask(selfTaskId, copy, found, row, removals);
}

// Returns the ids whose rows have gone. After the first failure the rest are not tried: for a, b,
// c with b failing, a is returned while b and c wait. The caller still removes all three from the
// list.
QStringList ZNMainWindow::deleteRowsOrWait(const QStringList &ids)
{
    QStringList gone;
    QStringList waiting;
    for (const QString &id : ids) {
        if (waiting.isEmpty() && SqlOperate::getInstance()->deleteTask(id))
            gone << id;
        else
            waiting << id;
    }
    if (waiting.isEmpty())
        return gone;
    Logger::write(Logger::Error, "[ZNMainWindow] %d task rows could not be deleted: their deletion waits for the "
                  "task database", static_cast<int>(waiting.size()));
    for (const QString &id : qAsConst(waiting)) {
        // An id waits only once, even if its deletion is asked for again before the database could
        // be written.
        if (!deletionsWaiting.contains(id))
            deletionsWaiting << id;
    }
    emit sig_textMsg(tr("The task database cannot be written at the moment. The deleted tasks are removed from "
                        "it as soon as it can be written"));
    finishRetryMs = 1000;
    scheduleFinishRetry();
    return gone;
}

void ZNMainWindow::batchDeleteTasks()
{
    // Asked before anything is read from the list, since the page may be rebuilt while the box is
    // open.
    if (!confirmed(this, tr("Are you sure to delete?")))
        return;

    QStringList ids;
    int refused = 0;
    for (int i = 0; i < ui.listWidget_task->count(); ++i) {
        QListWidgetItem *item = ui.listWidget_task->item(i);
        TaskItemWidget *row = rowOf(ui.listWidget_task, item);
        if (!item->isSelected() || !row)
            continue;
        // A refused automatic task is only counted, and does not keep the other selected tasks
        // from being deleted.
        if (item->data(RoleIsAuto).toBool() && isPathInTask(item->data(RoleSourcePath).toString())) {
            ++refused;
            continue;
        }
        ids << row->getSelfTaskId();
    }

    // Listed at once before any row goes.
    const QList<TaskRecord> rows = rowsToDelete(ids);
    // The selected tasks are recorded in one call, so when that fails none of them is deleted.
    // With no ids there is nothing to record, and the steps below do nothing.
    if (!ids.isEmpty() && !recordRowRemovals(rows)) {
        noticeDeletionNotRecorded();
        refreshTaskList(true);
        return;
    }
    // All tasks of this deletion share one batch, which lives until the last clean-up holding it
    // lets go.
    const auto removals = std::make_shared<TaskRemovals::Batch>(deleteRowsOrWait(ids));
    {
        // Held over the whole loop, so cleanUpDeletedTask runs under the lock here: whatever it
        // does on this thread must not take taskMutex. Jobs it posts that need the mutex wait
        // until the loop is done.
        std::lock_guard<std::mutex> lock(taskMutex);
        for (int i = 0; i < ids.size(); ++i) {
            const QString &id = ids.at(i);
            NetworkTaskStruct copy;
            const bool found = takeTaskLocked(id, &copy);
            cleanUpDeletedTask(id, copy, found, rows.at(i), removals);
        }
    }

    if (ids.isEmpty())
        slot_noticeMsg(tr("No task is currently selected"));
    if (refused > 0) {
        auto *toast = new ZNToastWidget(this);
        toast->showMessage(tr("The automatic compression task cannot be deleted"), geometry(), 3);
        toast->show();
    }
    refreshTaskList(true);
}

void ZNMainWindow::slot_retryTask(QString selfTaskId, QListWidgetItem *item)
{
    if (!deviceConnected) {
        slot_noticeMsg(tr("The device is not connected"));
        return;
    }
    TaskRecord record;
    // Only a failed read ends here. A row that is not there leaves the record as constructed and
    // goes on to the checks below.
    if (SqlOperate::getInstance()->selectTaskById(selfTaskId, record) == SqlOperate::ReadFailed) {
        // Nothing is known of the row: nothing runs on a guess.
        Logger::write(Logger::Error, "[ZNMainWindow] retry of %s: task row not read",
                      selfTaskId.toUtf8().constData());
        return;
    }
    if (record.status == 1) {
        // Finished meanwhile (a row shown before its result was recorded).
        refreshTaskList(true);
        return;
    }
    if (!QFileInfo(record.intPath).isFile()) {
        emit sig_textMsg(tr("Task file does not exist"));
        return;
    }
    bool appended = false;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        // The task is built from the stored record and not from what the row widget shows, so it
        // runs again with the settings saved at its creation.
        appended = appendRetryLocked(newTaskFromRecord(record));
    }
    // Done after the lock is released. If the retry was refused the row keeps its status until the
    // refresh.
    if (appended) {
        if (TaskItemWidget *row = rowOf(ui.listWidget_task, item))
            row->setStatus(NetworkTaskStruct::StatusNew);
    }
    refreshTaskList(true);
}

// Works in two passes: rows and source files are checked first without the lock, then the tasks
// are appended together under it, so slow database and disk access does not hold up other users of
// the list.
void ZNMainWindow::batchRetryTasks()
{
    if (!deviceConnected) {
        slot_noticeMsg(tr("The device is not connected"));
        return;
    }
    QList<NetworkTaskStruct> tasks;
    QList<TaskItemWidget *> rows;
    for (int i = 0; i < ui.listWidget_task->count(); ++i) {
        QListWidgetItem *item = ui.listWidget_task->item(i);
        TaskItemWidget *row = rowOf(ui.listWidget_task, item);
        // Rows shown as compressed because their result is still being recorded are left out here,
        // as are tasks that are running.
        if (!item->isSelected() || !row || row->getStatus() != NetworkTaskStruct::StatusFailed)
            continue;
        TaskRecord record;
        // Unlike the single retry, a task that cannot be retried is passed over without a message
        // of its own.
        if (SqlOperate::getInstance()->selectTaskById(row->getSelfTaskId(), record) != SqlOperate::Found
            || record.status == 1 || !QFileInfo(record.intPath).isFile())
            continue;
        tasks << newTaskFromRecord(record);
        // tasks and rows grow together, so the same index names a task and its widget in the
        // second pass.
        rows << row;
    }

    int retried = 0;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (int i = 0; i < tasks.size(); ++i) {
            // The list may have changed since the first pass, so each task can still be refused.
            // Of 5 selected, 3 may pass the checks and 2 be appended; the notice appears only when
            // none was.
            if (appendRetryLocked(tasks.at(i))) {
                // The widget pointers still hold: nothing since they were collected has rebuilt
                // the page, which happens only in the refresh at the end.
                rows.at(i)->setStatus(NetworkTaskStruct::StatusNew);
                ++retried;
            }
        }
    }
    if (retried == 0)
        slot_noticeMsg(tr("There is no retryable task in the currently selected task"));
    refreshTaskList(true);
}
