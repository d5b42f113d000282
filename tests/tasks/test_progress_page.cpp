// The "Progress" page: in-memory and failed tasks listed and paged, the
// select-all box, delete and retry one by one and in batches, and what a
// deleted running task leaves behind (nothing: conversion stopped, transfers
// cancelled, box tasks deleted, folders and partial results removed).
#include "BoxEmulator.h"
#include "StallClock.h"
#include "TaskUiTestAccess.h"
#include "TestSupport.h"

#include "FinishJournal.h"
#include "JobExecutor.h"
#include "NetworkManager.h"
#include "SqlOperate.h"
#include "StagedFiles.h"
#include "TaskFinishing.h"
#include "TaskItemWidget.h"
#include "ZNProcessManager.h"
#include "ZNToastWidget.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using Access = TaskUiTestAccess;

namespace {

// Only the id, the paths, the time and the status are set; other fields keep the defaults of
// NetworkTaskStruct. A test that needs an automatic task, a split state, a box id or a real output
// path sets that on the returned value. The output name is the source name with ".out.mp4" added,
// so input/source.mp4 gives input/source.mp4.out.mp4.
NetworkTaskStruct memoryTask(const QString &id, const QString &source, int status = NetworkTaskStruct::StatusCompressing)
{
    NetworkTaskStruct task;
    task.selfTaskId = id;
    task.intPath = source;
    task.outPath = source + QStringLiteral(".out.mp4");
    task.time = QStringLiteral("2026-12-14 08:00:00");
    task.status = status;
    return task;
}

// The time decides where the row stands among the table's rows, so tests pass it in. The bit rate
// 1234, the qpMax 34 and the mkv format are read back by retryRestoresTheTask, so changing them
// here means changing them there. Nothing is inserted yet: the caller may first alter the record,
// as cancelledRetryKeepsEarlierResult does.
TaskRecord failedRow(const QString &id, const QString &source, const QString &time)
{
    TaskRecord r;
    r.selfTaskId = id;
    r.intPath = source;
    r.time = time;
    r.outPath = QStringLiteral("/nowhere/%1_KV123456_Vintrel.mkv").arg(id);
    r.compressMode = -1;
    r.params.outBitRate = 1234;
    r.params.bitRateControlType = QStringLiteral("VBR");
    r.params.qpMin = 32;
    r.params.qpMax = 34;
    r.output_format = QStringLiteral("mkv");
    return r;
}

// Reads the ids from the list widget's items (role UserRole + 1), so it gives the rows of the page
// now shown, in their shown order, and not the whole task list.
QStringList listedIds(ZNMainWindow &w)
{
    QStringList ids;
    QListWidget *list = Access::ui(w).listWidget_task;
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(Qt::UserRole + 1).toString();
    return ids;
}

// Gives null when the id is not on the page now shown, even if the task exists on another page. A
// refresh may replace the items, so look one up again afterwards rather than keeping the pointer.
QListWidgetItem *itemOf(ZNMainWindow &w, const QString &id)
{
    QListWidget *list = Access::ui(w).listWidget_task;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole + 1).toString() == id)
            return list->item(i);
    }
    return nullptr;
}

// Callers that chain straight onto the result need the id to be on the page now shown: show that
// page or refresh first.
TaskItemWidget *rowOf(ZNMainWindow &w, const QString &id)
{
    return qobject_cast<TaskItemWidget *>(Access::ui(w).listWidget_task->itemWidget(itemOf(w, id)));
}

// Collects the labels of every toast that is still a child of the window, including those of
// earlier tests. A test that compares the exact texts deletes the old toasts first.
QStringList toastTexts(ZNMainWindow &w)
{
    QStringList texts;
    for (ZNToastWidget *toast : w.findChildren<ZNToastWidget *>()) {
        for (QLabel *label : toast->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
    }
    return texts;
}

// Counts only rows with status 0, the status under which the failed rows of these tests are found;
// a row of another status does not show up in this number.
int rowsInTable()
{
    QList<TaskRecord> rows;
    SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
    return rows.size();
}

// For "/FileDownload" and 8000 this builds {"endpoints": {"/FileDownload": {"delayMs": 8000}}},
// the form handed to the emulator's setFaults.
QJsonObject endpointDelay(const char *endpoint, int ms)
{
    return QJsonObject{{QStringLiteral("endpoints"),
                        QJsonObject{{QLatin1String(endpoint), QJsonObject{{QStringLiteral("delayMs"), ms}}}}}};
}

// The two ways to retry or delete: a row's own button, or the batch over the
// selected rows.
void rowButtonOrBatch()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("row button") << false;
    QTest::newRow("batch") << true;
}

} // namespace

// All tests share one window, one box emulator and one database. The tests put tasks straight into
// the window's list or rows into the table, refresh, act through the buttons or the batch calls,
// and then compare the list, the table, the message texts and the files. init() brings the shared
// state back to empty before each of them.
class TestProgressPage : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    BoxEmulator m_box;
    // Declared after the workspace and the emulator, so it is destroyed before them even when
    // cleanupTestCase has not released it.
    std::unique_ptr<ZNMainWindow> m_window;
    QString m_source; // an existing source file

    ZNMainWindow &w() { return *m_window; }

    // Ends a listed task's attempt the way named: "delete" (its row's
    // button), "stop" (file organization stops) or "address" (a new box
    // address abandons the old box's tasks).
    void cancel(const QString &how, const QString &id)
    {
        // Only "delete" uses the id, and it needs the task's row on the page now shown; the other
        // two ways act on the window as a whole. Any text other than "delete" and "stop" is taken
        // as the address change.
        if (how == QLatin1String("delete"))
            rowOf(w(), id)->findChild<QPushButton *>(QStringLiteral("btn_delete"))->click();
        else if (how == QLatin1String("stop"))
            Access::stopAutoMode(w());
        else
            Access::abandonBoxTasks(w());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        QVERIFY2(m_box.start(), qPrintable(m_box.errorString()));
        // The settings file is written before the window is constructed, so the emulator's host
        // and port are in place from the window's first moment.
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n")
                                           .arg(m_box.host())
                                           .arg(m_box.port())
                                           .toUtf8()));
        m_window.reset(new ZNMainWindow);
        // The threads are stopped before the connection state is set by hand, so that from here on
        // the tests decide that state themselves.
        Access::stopBackgroundThreads(w());
        Access::setConnected(w(), true);
        m_window->show();
        // A retry is refused when the source does not exist, so the tests that retry with this
        // path depend on the file staying in place.
        m_source = m_ws.filePath(QStringLiteral("input/source.mp4"));
        QVERIFY(TestSupport::writeFile(m_source, QByteArray(3000, 'v')));
    }

    // The tests compare exact id lists and row counts, so tasks or table rows left by the test
    // before would break them. The connection is set again because retryDisconnected leaves it
    // off, and the page because the paging tests leave it elsewhere.
    void init()
    {
        Access::clearTasks(w());
        Access::setConnected(w(), true);
        Access::showTaskPage(w(), 1, 10);
        // Events still queued from the test before are handled here, not in the middle of the next
        // one.
        QCoreApplication::processEvents();
    }

    // Releases the window while the application object, the emulator and the workspace still
    // exist.
    void cleanupTestCase() { m_window.reset(); }

    void emptyPage()
    {
        Ui::ZNMainWindow &ui = Access::ui(w());
        // isHidden() reads the widget's own state. isVisible() would also be false when only a
        // parent, such as a page that is not current, is not shown.
        QVERIFY(ui.listWidget_task->isHidden());
        QVERIFY(!ui.widget_nores_task->isHidden());
        QVERIFY(ui.pageWdg_Task->isHidden());
        QVERIFY(ui.label_currentTaskCount->isHidden());
        QCOMPARE(ui.checkBox_task->checkState(), Qt::Unchecked);
    }

    // 12 in-memory tasks, 3 failed rows and one row of a task that is still
    // in memory: 15 rows, the in-memory ones first, the table's newest first.
    void pagingOverMemoryAndTable()
    {
        QList<NetworkTaskStruct> tasks;
        QStringList memoryIds;
        for (int i = 0; i < 12; ++i) {
            // Padded to two digits: m00 to m11.
            memoryIds << QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
            tasks << memoryTask(memoryIds.last(), m_source);
        }
        Access::setTasks(w(), tasks);
        // Inserted as old, new, mid, so neither the order of insertion nor its reverse gives the
        // expected f-new, f-mid, f-old; only sorting by time does.
        SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("f-old"), m_source, "2026-12-01 10:00:00"));
        SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("f-new"), m_source, "2026-12-03 10:00:00"));
        SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("f-mid"), m_source, "2026-12-02 10:00:00"));
        // The newest row of the table, with the id of an in-memory task. Listed twice it would
        // make the total 16 and stand before f-new on page 2.
        SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("m03"), m_source, "2026-12-04 10:00:00"));

        Access::showTaskPage(w(), 1, 10);
        Ui::ZNMainWindow &ui = Access::ui(w());
        QCOMPARE(listedIds(w()), memoryIds.mid(0, 10));
        QCOMPARE(ui.label_currentTaskCount->text(), QStringLiteral("15"));
        QVERIFY(!ui.label_currentTaskCount->isHidden());
        // 12 in-memory tasks and 3 failed rows make 15, since the row of m03 is not counted again;
        // at 10 a page that is 2 pages.
        QCOMPARE(ui.pageWdg_Task->getTotal(), 15);
        QCOMPARE(ui.pageWdg_Task->getMaxPage(), 2);
        QVERIFY(!ui.listWidget_task->isHidden());
        QVERIFY(ui.widget_nores_task->isHidden());
        // The entry in memory wins over the failed row with the same id: m03 shows as compressing.
        QCOMPARE(rowOf(w(), QStringLiteral("m03"))->getStatus(), int(NetworkTaskStruct::StatusCompressing));

        Access::showTaskPage(w(), 2, 10);
        // Page 2 crosses from one source to the other: m10 and m11 are the rest of the in-memory
        // tasks, and the three failed rows follow.
        QCOMPARE(listedIds(w()), memoryIds.mid(10) + QStringList({"f-new", "f-mid", "f-old"}));
        QCOMPARE(rowOf(w(), QStringLiteral("f-new"))->getStatus(), int(NetworkTaskStruct::StatusFailed));
        QCOMPARE(ui.pageWdg_Task->getCurrentPage(), 2);
        QListWidgetItem *item = itemOf(w(), QStringLiteral("f-mid"));
        QCOMPARE(item->data(Qt::UserRole + 2).toString(), m_source);
        QCOMPARE(item->data(Qt::UserRole + 3).toBool(), false);
        QCOMPARE(item->sizeHint(), QSize(1000, 110));
    }

    // Deleting the only row of page 2 brings the pager back to page 1.
    void deleteLastRowOfLastPage()
    {
        QList<NetworkTaskStruct> tasks;
        for (int i = 0; i < 11; ++i)
            tasks << memoryTask(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), m_source);
        // Tasks t00 to t10 at 10 a page leave t10 alone on page 2.
        Access::setTasks(w(), tasks);
        Access::showTaskPage(w(), 2, 10);
        QCOMPARE(listedIds(w()), QStringList{"t10"});

        // The answerer has to exist before the click, because the question comes up while click()
        // runs; its text is compared directly afterwards.
        BoxAnswerer answerer;
        QListWidgetItem *item = itemOf(w(), QStringLiteral("t10"));
        rowOf(w(), QStringLiteral("t10"))->findChild<QPushButton *>(QStringLiteral("btn_delete"))->click();
        Q_UNUSED(item);
        QCOMPARE(answerer.texts, QStringList{"Are you sure you want to delete?"});
        QCOMPARE(Access::tasks(w()).size(), 10);
        // The task has left the list when click() returns, but the pager and the rows may follow
        // from the event loop, so these checks retry.
        QTRY_COMPARE(Access::taskPage(w()), 1);
        QTRY_COMPARE(listedIds(w()).size(), 10);
        QCOMPARE(Access::ui(w()).pageWdg_Task->getCurrentPage(), 1);
    }

    void deleteCancelled()
    {
        Access::setTasks(w(), {memoryTask(QStringLiteral("keep"), m_source)});
        Access::refresh(w());
        // Made with false, the answerer declines the question, so the one question is asked and
        // the task stays.
        BoxAnswerer answerer(false);
        rowOf(w(), QStringLiteral("keep"))->findChild<QPushButton *>(QStringLiteral("btn_delete"))->click();
        QCOMPARE(answerer.texts.size(), 1);
        QCOMPARE(Access::tasks(w()).size(), 1);
    }

    void selectAll()
    {
        QList<NetworkTaskStruct> tasks;
        for (int i = 0; i < 3; ++i)
            tasks << memoryTask(QStringLiteral("s%1").arg(i), m_source);
        Access::setTasks(w(), tasks);
        Access::refresh(w());
        Ui::ZNMainWindow &ui = Access::ui(w());
        for (int i = 0; i < 3; ++i) {
            ui.listWidget_task->item(i)->setSelected(true);
            // setSelected() changes the selection but emits no itemClicked signal, so the window's
            // handler is called by hand after each change.
            Access::itemClicked(w(), ui.listWidget_task->item(i));
            // With one and two of the three rows selected the box is partially checked; the third
            // makes it checked.
            QCOMPARE(ui.checkBox_task->checkState(), i < 2 ? Qt::PartiallyChecked : Qt::Checked);
        }
        ui.listWidget_task->item(1)->setSelected(false);
        Access::itemClicked(w(), ui.listWidget_task->item(1));
        QCOMPARE(ui.checkBox_task->checkState(), Qt::PartiallyChecked);
        ui.checkBox_task->click(); // partial -> checked: every row of the page
        QTRY_COMPARE(ui.listWidget_task->selectedItems().size(), 3);
        QCOMPARE(ui.checkBox_task->checkState(), Qt::Checked);
        ui.checkBox_task->click();
        QTRY_COMPARE(ui.listWidget_task->selectedItems().size(), 0);
        // The tristate mode has to go once nothing is selected: Qt steps a tristate box from
        // unchecked to partially checked, so the next click on the empty box would not select
        // every row.
        QTRY_VERIFY(!ui.checkBox_task->isTristate());

        // A rebuild keeps the selection of the rows it shows again.
        ui.listWidget_task->item(2)->setSelected(true);
        Access::refresh(w());
        QVERIFY(itemOf(w(), QStringLiteral("s2"))->isSelected());
        QVERIFY(!itemOf(w(), QStringLiteral("s0"))->isSelected());
    }

    void batchDeleteNothingSelected()
    {
        Access::setTasks(w(), {memoryTask(QStringLiteral("x"), m_source)});
        Access::refresh(w());
        BoxAnswerer answerer;
        Access::batchDelete(w());
        // The order of the two texts matters: the question comes first, and the empty selection is
        // reported only after it was confirmed.
        QCOMPARE(answerer.texts, QStringList({"Are you sure to delete?", "No task is currently selected"}));
        QCOMPARE(Access::tasks(w()).size(), 1);
    }

    void batchDeleteWithAutomaticTask_data()
    {
        QTest::addColumn<bool>("withFailedRow");
        QTest::newRow("automatic and failed manual") << true;
        QTest::newRow("automatic only") << false;
    }

    // An automatic task in the selection is skipped with a toast while the rest of the selection
    // is deleted. The "No task" message comes on top only when nothing else was selected, so a
    // single failed row is enough to suppress it.
    void batchDeleteWithAutomaticTask()
    {
        QFETCH(bool, withFailedRow);
        // toastTexts() reads every toast under the window, so those of the previous data row have
        // to go before the exact comparison below.
        qDeleteAll(w().findChildren<ZNToastWidget *>());
        NetworkTaskStruct automatic = memoryTask(QStringLiteral("auto"), m_source);
        automatic.isAuto = true;
        Access::setTasks(w(), {automatic});
        if (withFailedRow)
            SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("failed"), m_source, "2026-12-01 10:00:00"));
        Access::refresh(w());
        Access::selectAllRows(w());

        BoxAnswerer answerer;
        Access::batchDelete(w());
        QStringList expected{"Are you sure to delete?"};
        if (!withFailedRow)
            expected << "No task is currently selected";
        QCOMPARE(answerer.texts, expected);
        QCOMPARE(toastTexts(w()), QStringList{"The automatic compression task cannot be deleted"});
        QCOMPARE(Access::tasks(w()).size(), 1);
        // Zero in both cases: the failed row was deleted, or none was inserted.
        QCOMPARE(rowsInTable(), 0);
        QCOMPARE(listedIds(w()), QStringList{"auto"});
    }

    void singleDeleteOfAutomaticTaskInUse()
    {
        NetworkTaskStruct automatic = memoryTask(QStringLiteral("auto"), m_source);
        automatic.isAuto = true;
        Access::setTasks(w(), {automatic});
        Access::refresh(w());
        BoxAnswerer answerer;
        rowOf(w(), QStringLiteral("auto"))->findChild<QPushButton *>(QStringLiteral("btn_delete"))->click();
        // The refusal is the only text, so the user is not first asked to confirm. Unlike in the
        // batch it comes as a message box, not a toast.
        QCOMPARE(answerer.texts, QStringList{"The automatic compression task cannot be deleted"});
        QCOMPARE(Access::tasks(w()).size(), 1);
    }

    // The source exists, so the missing connection is the only reason to refuse. The row's button
    // and the batch each give the message once, and neither puts a task into the list.
    void retryDisconnected()
    {
        SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("f"), m_source, "2026-12-01 10:00:00"));
        Access::refresh(w());
        Access::setConnected(w(), false);
        BoxAnswerer answerer;
        rowOf(w(), QStringLiteral("f"))->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
        Access::selectAllRows(w());
        Access::batchRetry(w());
        QCOMPARE(answerer.texts, QStringList({"The device is not connected", "The device is not connected"}));
        QVERIFY(Access::tasks(w()).isEmpty());
    }

    void retryMissingSource()
    {
        SqlOperate::getInstance()->insertTask(
            failedRow(QStringLiteral("gone"), m_ws.filePath(QStringLiteral("input/deleted.mp4")), "2026-12-01 10:00:00"));
        Access::refresh(w());
        BoxAnswerer answerer;
        rowOf(w(), QStringLiteral("gone"))->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
        // The answerer keeps the texts of both attempts, so the second comparison below holds this
        // one again, followed by the batch's own message.
        QTRY_COMPARE(answerer.texts, QStringList{"Task file does not exist"});
        Access::selectAllRows(w());
        Access::batchRetry(w());
        QCOMPARE(answerer.texts,
                 QStringList({"Task file does not exist", "There is no retryable task in the currently selected task"}));
        QVERIFY(Access::tasks(w()).isEmpty());
    }

    void retryRestoresTheTask_data()
    {
        rowButtonOrBatch();
    }

    // A retry turns the table row back into an in-memory task with the same id, paths, format and
    // parameters, but with the progress of a fresh one: status new, no split state and no id on
    // the box.
    void retryRestoresTheTask()
    {
        QFETCH(bool, batch);
        const TaskRecord row = failedRow(QStringLiteral("again"), m_source, "2026-12-01 10:00:00");
        SqlOperate::getInstance()->insertTask(row);
        Access::refresh(w());
        BoxAnswerer answerer;
        if (batch) {
            Access::selectAllRows(w());
            Access::batchRetry(w());
        } else {
            rowOf(w(), QStringLiteral("again"))->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
        }
        QCoreApplication::processEvents();
        QVERIFY(answerer.texts.isEmpty());
        const QList<NetworkTaskStruct> tasks = Access::tasks(w());
        QCOMPARE(tasks.size(), 1);
        const NetworkTaskStruct &t = tasks.first();
        QCOMPARE(t.selfTaskId, row.selfTaskId);
        // The output name is taken over from the row and not generated anew, so a file from an
        // earlier run can already stand at it; cancelledRetryKeepsEarlierResult covers that case.
        QCOMPARE(t.outPath, row.outPath);
        QCOMPARE(t.intPath, row.intPath);
        QCOMPARE(t.output_format, QStringLiteral("mkv"));
        QCOMPARE(t.params.outBitRate, 1234);
        QCOMPARE(t.params.qpMax, 34);
        QCOMPARE(t.status, int(NetworkTaskStruct::StatusNew));
        QCOMPARE(t.splitState, -1);
        QVERIFY(t.taskId.isEmpty());
        QCOMPARE(rowOf(w(), QStringLiteral("again"))->getStatus(), int(NetworkTaskStruct::StatusNew));
        QCOMPARE(rowsInTable(), 1); // the row keeps status 0 until the task finishes
    }

    // A failed task shows its retry button a moment before it leaves the
    // list; a retry then would give two entries one id.
    void retryRefusedWhileTaskStillListed_data()
    {
        rowButtonOrBatch();
    }

    void retryRefusedWhileTaskStillListed()
    {
        QFETCH(bool, batch);
        SqlOperate::getInstance()->insertTask(failedRow(QStringLiteral("dying"), m_source, "2026-12-01 10:00:00"));
        // Table row and in-memory entry share the id, and the entry is already failed: the short
        // state between the failure and the entry's removal.
        Access::setTasks(w(), {memoryTask(QStringLiteral("dying"), m_source, NetworkTaskStruct::StatusFailed)});
        Access::refresh(w());
        // Checks the premise: the button really is offered in this state, so the refusal has to
        // come from the retry itself.
        QVERIFY(!rowOf(w(), QStringLiteral("dying"))->findChild<QPushButton *>(QStringLiteral("btn_retry"))->isHidden());
        BoxAnswerer answerer;
        if (batch) {
            Access::selectAllRows(w());
            Access::batchRetry(w());
            QCOMPARE(answerer.texts, QStringList{"There is no retryable task in the currently selected task"});
        } else {
            rowOf(w(), QStringLiteral("dying"))->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
        }
        // One entry that is still failed shows the refusal: an accepted retry would have added a
        // second entry or set the status to new.
        QCOMPARE(Access::tasks(w()).size(), 1);
        QCOMPARE(Access::tasks(w()).first().status, int(NetworkTaskStruct::StatusFailed));
    }

    // A row whose result is being recorded (its finishing listed: its row
    // could not be written yet) shows as compressed, without a retry; a
    // retry is refused all the same, by the row's slot and by the batch: its
    // source may be the result already.
    void retryRefusedWhileItsResultIsRecorded_data()
    {
        rowButtonOrBatch();
    }

    void retryRefusedWhileItsResultIsRecorded()
    {
        QFETCH(bool, batch);
        const TaskRecord row = failedRow(QStringLiteral("recording"), m_source, "2026-12-01 10:00:00");
        SqlOperate::getInstance()->insertTask(row);
        // Lists the finishing of the row's result in the journal, under the row's id and this
        // database. The row itself still says failed, so only the journal can make the page show
        // it as compressed.
        FinishJournal::Entry entry;
        entry.selfTaskId = row.selfTaskId;
        entry.database = SqlOperate::getInstance()->databasePath();
        entry.staged = TaskFinishing::stagingPath(row.outPath);
        entry.result = row.outPath;
        entry.size = 1000;
        QVERIFY(FinishJournal::record(entry));
        Access::refresh(w());
        TaskItemWidget *shown = rowOf(w(), row.selfTaskId);
        QVERIFY(shown);
        QCOMPARE(shown->getStatus(), int(NetworkTaskStruct::StatusDone));
        QVERIFY(shown->findChild<QPushButton *>(QStringLiteral("btn_retry"))->isHidden());
        BoxAnswerer answerer;
        if (batch) {
            Access::selectAllRows(w());
            Access::batchRetry(w());
            QCOMPARE(answerer.texts, QStringList{"There is no retryable task in the currently selected task"});
        } else {
            // The button is hidden in this state, so the slot is called directly; that tests the
            // slot's own refusal.
            w().slot_retryTask(row.selfTaskId, itemOf(w(), row.selfTaskId));
        }
        QVERIFY(Access::tasks(w()).isEmpty());
        // The journal is a file that outlives this test, so the entry is taken out again. With its
        // last entry gone the file itself is expected to be gone too.
        FinishJournal::forget(row.selfTaskId);
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
    }

    // Deleting a running split task: its conversion is stopped, its upload
    // and download cancelled, its three box tasks deleted, its segment
    // folders and its partial result removed.
    void deleteRunningTaskLeavesNothing_data()
    {
        rowButtonOrBatch();
    }

    void deleteRunningTaskLeavesNothing()
    {
        QFETCH(bool, batch);
        // Each data row has its own id, and with it its own segment folders, segment names and
        // download target.
        const QString id = batch ? QStringLiteral("run-batch") : QStringLiteral("run-row");
        NetworkTaskStruct task = memoryTask(id, m_source, NetworkTaskStruct::StatusDownloading);
        task.outPath = m_ws.filePath(QStringLiteral("output/source_KV123456_Vintrel.mp4"));
        task.splitState = 1;
        for (int i = 0; i < 3; ++i) {
            SegmentTask segment;
            // For run-row the segments are run-row_000 to run-row_002, with the box ids 90, 91 and
            // 92; each of the three ids stands for one deletion expected at the box.
            segment.subSelfTaskId = QStringLiteral("%1_00%2").arg(id).arg(i);
            segment.subTaskId = QStringLiteral("9%1").arg(i);
            task.segments << segment;
        }
        const QString sliceIn = ZNUtil::getSliceInDir(task.intPath, id);
        const QString sliceOut = ZNUtil::getSliceOutDir(task.outPath, id);
        QVERIFY(TestSupport::writeFile(sliceIn + QStringLiteral("/000.mp4"), "segment"));
        QVERIFY(TestSupport::writeFile(sliceOut + QStringLiteral("/000_compress.mp4"), "segment"));
        QVERIFY(TestSupport::writeFile(task.outPath, "partial"));
        // The join's partial result, as the attempt made it.
        const QString joined = m_ws.filePath(QStringLiteral("output/source_KV123456_Vintrel_kvtmp.mp4"));
        QVERIFY(TestSupport::writeFile(joined, "partial"));
        // Notes the file as the attempt's own. The cancel removes a file at a staging name only
        // while it is the one noted here, so without this call the partial result would stay.
        QVERIFY(StagedFiles::made(joined));
        SqlOperate::getInstance()->insertTask(failedRow(id, m_source, "2026-12-01 10:00:00"));
        Access::setTasks(w(), {task});
        Access::refresh(w());

        // A conversion under the task's id that would run for a minute.
        const QString fakeTools = m_ws.filePath(QStringLiteral("slowtools"));
        // With exec the shell becomes the sleep itself, so stopping the started process stops the
        // sleep too; without it a child could live on.
        QVERIFY(TestSupport::writeFile(fakeTools + QStringLiteral("/ffmpeg"), "#!/bin/sh\nexec sleep 60\n"));
        QFile(fakeTools + QStringLiteral("/ffmpeg")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString toolLink = m_ws.filePath(QStringLiteral("ffmpeg"));
        // The link's target is kept so that it can be restored below. QFile::link() does not
        // replace an existing name, so the old link is removed first.
        const QString realTools = QFile::symLinkTarget(toolLink);
        QVERIFY(QFile::remove(toolLink));
        QVERIFY(QFile::link(fakeTools, toolLink));
        // -1 means that the call has not returned yet; the same holds for the upload and the
        // download. A cancelled call is expected to return 0.
        std::atomic<int> converted{-1};
        std::thread conversion([&]() {
            converted = ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr(
                m_source, m_ws.filePath(QStringLiteral("input/convertMp4/x.mp4")), id, QString());
        });
        // An upload of a segment and a download that wait for the box.
        QVERIFY(m_box.setFaults(endpointDelay("/upload/compress", 8000)));
        QVERIFY(m_box.setFaults(endpointDelay("/FileDownload", 8000)));
        std::atomic<int> uploaded{-1};
        std::atomic<int> downloaded{-1};
        const QString downloadTarget = m_ws.filePath(QStringLiteral("output/") + id + QStringLiteral("_dl.mp4"));
        // The upload runs under a segment's id (such as run-row_001) and the download under the
        // task's own id, so the delete has to cancel work under both forms.
        std::thread upload([&]() {
            QString reply;
            uploaded = NetworkManager::getInstance()->uploadCompress(id + QStringLiteral("_001"), m_source,
                                                                      CompressParams(), reply);
        });
        std::thread download([&]() {
            downloaded = NetworkManager::getInstance()->downloadFile(QStringLiteral("1"), downloadTarget, 1000, id);
        });
        // Much shorter than the 8000 ms delay at the box, so both transfers are still waiting when
        // the task is deleted.
        QTest::qWait(1500); // all three under way
        // Cleared after the work has started and before the delete, so the /file requests counted
        // below come from the delete alone.
        m_box.clearLog();

        StallClock clock;
        BoxAnswerer answerer;
        if (batch) {
            Access::selectAllRows(w());
            Access::batchDelete(w());
        } else {
            rowOf(w(), id)->findChild<QPushButton *>(QStringLiteral("btn_delete"))->click();
        }
        QVERIFY2(clock.countedMs() < 1000, qPrintable(clock.report())); // nothing waited for on the GUI thread
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(Access::tasks(w()).isEmpty());
        QCOMPARE(rowsInTable(), 0);

        // The limit is shorter than what is left of the 8 second delay and of the 60 second sleep,
        // so the three calls return in time only when they were really stopped.
        QTRY_VERIFY_WITH_TIMEOUT(converted != -1 && uploaded != -1 && downloaded != -1, 5000);
        conversion.join();
        upload.join();
        download.join();
        // The link is put back to the real tools, because later tests share this workspace.
        QFile::remove(toolLink);
        QFile::link(realTools, toolLink);
        m_box.clearFaults();
        QCOMPARE(int(converted), 0);
        QCOMPARE(int(uploaded), 0);
        QCOMPARE(int(downloaded), 0);
        QVERIFY(!QFile::exists(downloadTarget));

        // One deletion for each segment: three segments, three requests.
        QList<QJsonObject> deletes = m_box.waitForRequests(QStringLiteral("/file"), 3);
        QCOMPARE(deletes.size(), 3);
        QTRY_VERIFY(!QFileInfo::exists(sliceIn));
        QTRY_VERIFY(!QFileInfo::exists(sliceOut));
        // Only the task's own folder goes; the folder that holds the segment folders of all
        // sources stays.
        QVERIFY(QFileInfo::exists(m_ws.filePath(QStringLiteral("input/SliceFileIn"))));
        QTRY_VERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("output/source_KV123456_Vintrel_kvtmp.mp4"))));
        // The output name itself holds nothing the attempt wrote: what is
        // there stays.
        QCOMPARE(TestSupport::readFile(task.outPath), QByteArray("partial"));
    }

    // A retried row whose output name holds the result an earlier run put
    // there (cut off before its row said so): deleting the task, stopping
    // file organization or moving to another box cancels the retry, which
    // has made nothing but its staging file. That goes; the earlier result
    // stays.
    void cancelledRetryKeepsEarlierResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("delete") << QStringLiteral("delete");
        QTest::newRow("stop file organization") << QStringLiteral("stop");
        QTest::newRow("new box address") << QStringLiteral("address");
    }

    void cancelledRetryKeepsEarlierResult()
    {
        QFETCH(QString, how);
        const QString id = QStringLiteral("retried-") + how;
        const QString folder = m_ws.filePath(QStringLiteral("retried/") + how);
        const QString source = folder + QStringLiteral("/clip.mp4");
        QVERIFY(TestSupport::writeFile(source, QByteArray(3000, 'v')));
        TaskRecord row = failedRow(id, source, "2026-12-05 10:00:00");
        row.outPath = folder + QStringLiteral("/clip_KV123456_Vintrel.mp4");
        row.output_format = QStringLiteral("mp4");
        // Only file organization's own tasks stop with it.
        row.isAuto = how == QLatin1String("stop");
        SqlOperate::getInstance()->insertTask(row);
        // Other bytes and another length than the source, so a mix-up of the two files would show
        // in the comparisons below.
        const QByteArray earlier(2000, 'r');
        QVERIFY(TestSupport::writeFile(row.outPath, earlier));
        Access::refresh(w());
        w().slot_retryTask(id, itemOf(w(), id));
        QCOMPARE(Access::tasks(w()).size(), 1);
        // The retry's download, cut short under its staging name.
        const QString staged = TaskFinishing::stagingPath(row.outPath);
        QVERIFY(TestSupport::writeFile(staged, "partial"));
        // Marks the file as made by this attempt, which is what allows the cancel to remove it;
        // the result at the output name gets no such mark and has to stay.
        QVERIFY(StagedFiles::made(staged));

        BoxAnswerer answerer;
        cancel(how, id);
        QVERIFY(Access::tasks(w()).isEmpty());
        QTRY_VERIFY(!QFileInfo::exists(staged));
        QCOMPARE(TestSupport::readFile(row.outPath), earlier);
        QCOMPARE(TestSupport::readFile(source), QByteArray(3000, 'v'));
        // Removes the row whichever way the attempt was cancelled, so it is not left behind for
        // the next data row.
        SqlOperate::getInstance()->deleteTask(id);
    }

    // A task is cancelled while the box compresses it (its row deleted,
    // file organization stopped, a new box address): a file at one of its
    // staging names goes only while it is the very file the attempt made.
    // One that someone else put there (also in place of the attempt's own)
    // stays as it is, and so does the source.
    void cancelRemovesOnlyWhatTheAttemptMade_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("whose"); // foreign, own, replaced (own, then a foreign file in its place)
        QTest::addColumn<bool>("remux");    // at the remux's staging name rather than the download's
        // Three ways of cancelling with two owners each give six rows; the remux name and the two
        // replaced files below bring them to nine.
        for (const char *how : {"delete", "stop", "address"}) {
            QTest::addRow("%s, foreign file", how) << QString::fromLatin1(how) << QStringLiteral("foreign") << false;
            QTest::addRow("%s, own partial result", how) << QString::fromLatin1(how) << QStringLiteral("own") << false;
        }
        QTest::newRow("delete, foreign file at the remux name") << QStringLiteral("delete") << QStringLiteral("foreign")
                                                                << true;
        QTest::newRow("delete, own partial result replaced") << QStringLiteral("delete") << QStringLiteral("replaced")
                                                             << false;
        QTest::newRow("stop, own partial result replaced") << QStringLiteral("stop") << QStringLiteral("replaced")
                                                           << false;
    }

    void cancelRemovesOnlyWhatTheAttemptMade()
    {
        QFETCH(QString, how);
        QFETCH(QString, whose);
        QFETCH(bool, remux);
        // The id also names a folder, so each run of other characters becomes one hyphen: "delete,
        // foreign file" gives cancel-delete-foreign-file.
        const QString id = QStringLiteral("cancel-%1").arg(QTest::currentDataTag())
                               .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("cancelled/") + id);
        const QString source = folder + QStringLiteral("/clip.mp4");
        QVERIFY(TestSupport::writeFile(source, QByteArray(3000, 'v')));
        NetworkTaskStruct task = memoryTask(id, source, NetworkTaskStruct::StatusCompressing);
        task.outPath = folder + QStringLiteral("/clip_KV123456_Vintrel.mkv");
        task.output_format = QStringLiteral("mkv");
        task.taskId = QStringLiteral("41");
        // Stopping file organization ends only its own tasks, so the task has to be automatic in
        // that case and manual in the others.
        task.isAuto = how == QLatin1String("stop");
        const QString staged = remux ? TaskFinishing::remuxStagingPath(task.outPath)
                                     : TaskFinishing::stagingPath(task.outPath);
        const QByteArray foreign("someone else's file");
        if (whose == QLatin1String("foreign")) {
            QVERIFY(TestSupport::writeFile(staged, foreign));
        } else {
            QVERIFY(TestSupport::writeFile(staged, QByteArray(1000, 'p')));
            QVERIFY(StagedFiles::made(staged));
            if (whose == QLatin1String("replaced")) {
                // Removed first, so the write creates a new file at the same name; writing over
                // the old one would only change the content of the file already noted. The name
                // still matches, so the cancel has to compare more than the path.
                QVERIFY(QFile::remove(staged));
                QVERIFY(TestSupport::writeFile(staged, foreign));
            }
        }
        Access::setTasks(w(), {task});
        Access::refresh(w());

        BoxAnswerer answerer;
        cancel(how, id);
        QVERIFY(Access::tasks(w()).isEmpty());
        // The files are removed by a background executor. Without waiting until nothing is
        // pending, the check that a foreign file stays could pass merely because the cleanup had
        // not run yet.
        QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
        if (whose == QLatin1String("own"))
            QVERIFY(!QFileInfo::exists(staged));
        else
            QCOMPARE(TestSupport::readFile(staged), foreign);
        QCOMPARE(TestSupport::readFile(source), QByteArray(3000, 'v'));
    }

    // A task that never reached the box sends no deletion; a whole task
    // removes no folder; a finished result stays.
    void deleteQuietTasks()
    {
        NetworkTaskStruct fresh = memoryTask(QStringLiteral("fresh"), m_source, NetworkTaskStruct::StatusNew);
        NetworkTaskStruct done = memoryTask(QStringLiteral("done"), m_source, NetworkTaskStruct::StatusDone);
        done.outPath = m_ws.filePath(QStringLiteral("output/done_KV654321_Vintrel.mp4"));
        QVERIFY(TestSupport::writeFile(done.outPath, "result"));
        // A folder at the name the task's segments would have, although the task was not split:
        // the delete must not remove it just because the name fits.
        const QString otherSlices = ZNUtil::getSliceInDir(m_source, QStringLiteral("fresh"));
        QVERIFY(QDir().mkpath(otherSlices));
        Access::setTasks(w(), {fresh, done});
        Access::refresh(w());
        m_box.clearLog();
        BoxAnswerer answerer;
        Access::selectAllRows(w());
        Access::batchDelete(w());
        QVERIFY(Access::tasks(w()).isEmpty());
        // That no request comes cannot be polled for, so a fixed wait gives a late deletion the
        // time to show up in the emulator's log.
        QTest::qWait(500);
        QVERIFY(m_box.requests(QStringLiteral("/file")).isEmpty());
        QVERIFY(QFileInfo::exists(otherSlices));
        QVERIFY(QFileInfo::exists(done.outPath));
    }
};

QTEST_MAIN(TestProgressPage)
#include "test_progress_page.moc"
