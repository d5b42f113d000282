// Every signal connection of the main window, made once by the constructor.
#include "ZNMainWindow.h"

#include "BoxAddressSettings.h"
#include "NetworkManager.h"
#include "SameScreenPlay.h"
#include "WQSameScreenPlay.h"
#include "ZNCopyFileOperate.h"

#include <QThread>
#include <QTimer>

// Ties the window's widgets, its own signals and those of the copy and network managers to the
// handlers that act on them. Signals that may come from other threads are mostly queued, so their
// handlers run on the window's thread, while most button clicks run their handler at once. The
// widgets in ui must exist first, and a second call would double the connections and run handlers
// twice. The task engine is started last, and connectPlayerNotices adds the players' notices in a
// separate call.
void ZNMainWindow::initConnections()
{
    // Queued delivery waits for the event loop of the window's thread, even when the signal is
    // emitted on that same thread. Handlers can therefore touch widgets, and the emitter has
    // returned before they run.
    const auto queued = Qt::QueuedConnection;

    // A status the device monitor's thread found reaches the indicator
    // later, on this thread: by then the user may have saved another
    // address, whose status is shown already. It shows only while the
    // address it was found for is still the one set.
    connect(
        this, &ZNMainWindow::sig_deviceStatus, this,
        [this](bool connected) {
            // The direct connection runs this lambda on the emitting thread, so the address is
            // read when the status is emitted. With a queued one both reads would happen at
            // delivery and always see the new address.
            if (QThread::currentThread() == thread()) {
                onDeviceStatus(connected);
                return;
            }
            const BoxAddressSettings::Address asked = BoxAddressSettings::read();
            QMetaObject::invokeMethod(
                this,
                [this, asked, connected]() {
                    const BoxAddressSettings::Address now = BoxAddressSettings::read();
                    if (now.ip == asked.ip && now.port == asked.port)
                        onDeviceStatus(connected);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(this, &ZNMainWindow::sig_deviceVersionChanged, this,
            [this](QString version) { onDeviceVersionChanged(version); }, queued);
    connect(ui.btn_saveIp, &QAbstractButton::clicked, this, [this]() { onSaveIpClicked(); });
    connect(ui.btn_save_changeIp, &QAbstractButton::clicked, this, [this]() { onSaveChangeIpClicked(); });
    connect(ui.btn_connectTest, &QAbstractButton::clicked, this, [this]() { onConnectTestClicked(); });
    connect(ui.btn_changeIp, &QAbstractButton::clicked, this, [this]() { onChangeIpClicked(); });
    connect(ui.btn_network_set, &QAbstractButton::clicked, this, [this]() { onNetworkSetClicked(); });
    connect(ui.btn_close, &QAbstractButton::clicked, this, [this]() { onCloseClicked(); });
    connect(ui.btn_min, &QAbstractButton::clicked, this, [this]() { onMinClicked(); });
    connect(ui.btn_max, &QAbstractButton::clicked, this, [this]() { onMaxClicked(); });
    connect(ui.btn_folder, &QAbstractButton::clicked, this, [this]() { onFolderButtonClicked(); });
    connect(ui.btn_addFiles, &QAbstractButton::clicked, this, [this]() { addFiles(); });
    connect(ui.btn_sel, &QAbstractButton::clicked, this, [this]() { onSelectAllClicked(); });
    // Passing this as the context object makes the handler run on the window's thread and ends the
    // connection when the window is destroyed; without it the lambda could use a dead pointer.
    connect(ZNCopyFileOperate::getInstance(), &ZNCopyFileOperate::sig_copyFileFinish, this,
            [this](CopyFileTaskItemDetail taskData, bool suc, bool isUploadTask) {
                onCopyFileFinish(taskData, suc, isUploadTask);
            },
            queued);
    // Queued like the finish signal above: events for one receiver arrive in the order they were
    // posted, so progress emitted before the finish is also handled before it.
    connect(ZNCopyFileOperate::getInstance(), &ZNCopyFileOperate::sig_copyProgressChanged, this,
            [this](QString taskId, float progress, bool isUploadTask) {
                onCopyProgressChanged(taskId, progress, isUploadTask);
            },
            queued);
    connect(this, &ZNMainWindow::sig_taskStatusChanged, this,
            [this](QString selfTaskId, int nstatus, bool scrollto) { onTaskStatusChanged(selfTaskId, nstatus, scrollto); },
            queued);
    connect(this, &ZNMainWindow::sig_taskTimeChanged, this,
            [this](QString selfTaskId, QString timeStr) { onTaskTimeChanged(selfTaskId, timeStr); }, queued);
    // The task is copied into the queued event, so its type must be known to Qt's meta-type system
    // or the handler is not called.
    connect(this, &ZNMainWindow::sig_taskProgress, this,
            [this](NetworkTaskStruct taskData) { onTaskProgress(taskData); }, queued);
    connect(this, &ZNMainWindow::sig_downTaskFinish, this,
            [this](bool suc, NetworkTaskStruct task, QString outString, QString subSelfTaskId) {
                onDownTaskFinish(suc, task, outString, subSelfTaskId);
            },
            queued);
    // textChanged also fires when code sets the text, while editingFinished comes with Enter or
    // the loss of focus.
    connect(ui.lineEdit_searchName, &QLineEdit::textChanged, this, [this](QString text) { onSearchTextChanged(text); });
    connect(ui.lineEdit_searchName, &QLineEdit::editingFinished, this, [this]() { onSearchEditingFinished(); });
    connect(ui.lineEdit_searchName_2, &QLineEdit::textChanged, this,
            [this](QString text) { onOutputSearchTextChanged(text); });
    connect(ui.lineEdit_searchName_2, &QLineEdit::editingFinished, this, [this]() { onOutputSearchEditingFinished(); });
    connect(this, &ZNMainWindow::sig_textMsg, this, &ZNMainWindow::slot_noticeMsg, queued);
    connect(ui.btn_delete, &QAbstractButton::clicked, this, &ZNMainWindow::slot_action_delete);
    connect(ui.btn_output, &QAbstractButton::clicked, this, &ZNMainWindow::slot_action_output);
    connect(ui.btn_startTask, &QAbstractButton::clicked, this, &ZNMainWindow::slot_action_startTask);
    // With no type given, Qt decides at each emission: a direct call on the window's thread, a
    // queued one from another thread.
    connect(NetworkManager::getInstance(), &NetworkManager::sig_downloadProgress, this,
            [this](QString key, int percent) { onDownloadProgress(key, percent); });
    connect(this, &ZNMainWindow::sigDeviceConnectFail, this, [this]() { onDeviceConnectFail(); }, queued);
    connect(ui.widget_crumb, &ZNBreadcrumbWdg::sig_chooseCrumb, this,
            [this](int index, QString lastDir, QString curDir) { onCrumbChosen(index, lastDir, curDir); }, queued);
    connect(ui.pageWdg_input, &PageWidget::currentPageChanged, this,
            [this](int page, int pageSize) { onFilePageChanged(page, pageSize); }, queued);
    connect(ui.pageWdg_Task, &PageWidget::currentPageChanged, this,
            [this](int page, int pageSize) { onTaskPageChanged(page, pageSize); }, queued);
    // stateChanged also fires when code changes the box, not just on a click. The number is a
    // Qt::CheckState, so checked arrives as 2 and 1 means partially checked.
    connect(ui.checkBox_task, &QCheckBox::stateChanged, this, [this](int state) { onTaskSelectAllChanged(state); },
            queued);
    connect(ui.listWidget_task, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { onTaskItemClicked(item); }, queued);
    connect(ui.btn_batch_del, &QAbstractButton::clicked, this, [this]() { onBatchDeleteClicked(); }, queued);
    connect(ui.btn_batch_retry, &QAbstractButton::clicked, this, [this]() { onBatchRetryClicked(); }, queued);
    connect(ui.pageWdg_output, &PageWidget::currentPageChanged, this,
            [this](int page, int pageSize) { onOutputPageChanged(page, pageSize); }, queued);
    connect(ui.checkBox_output, &QCheckBox::stateChanged, this, [this](int state) { onOutputSelectAllChanged(state); },
            queued);
    connect(ui.listWidget_output, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { onOutputItemClicked(item); }, queued);
    connect(ui.output_btn_batch_del, &QAbstractButton::clicked, this, [this]() { onOutputBatchDeleteClicked(); }, queued);
    connect(ui.btn_batch_download, &QAbstractButton::clicked, this, [this]() { onOutputBatchDownloadClicked(); }, queued);
    connect(ui.btn_app_update, &QAbstractButton::clicked, this, [this]() { onAppUpdateClicked(); });
    connect(ui.btn_dev_update, &QAbstractButton::clicked, this, [this]() { onDevUpdateClicked(); });
    connect(ui.btn_dev_update_local, &QAbstractButton::clicked, this, [this]() { onDevUpdateLocalClicked(); });
    connect(ui.btn_select, &QAbstractButton::clicked, this, [this]() { onSelectAutoDirClicked(); });
    connect(ui.btn_select_2, &QAbstractButton::clicked, this, [this]() { onSelectAutoSavePathClicked(); });
    connect(ui.btn_cps_size_2, &QAbstractButton::clicked, this, [this]() { onAutoStrategySizeClicked(); });
    connect(ui.btn_cps_balanced_2, &QAbstractButton::clicked, this, [this]() { onAutoStrategyBalancedClicked(); });
    connect(ui.btn_cps_quality_2, &QAbstractButton::clicked, this, [this]() { onAutoStrategyQualityClicked(); });

    // The automatic mode's rescan timer; it belongs to the window and runs
    // only while the automatic mode is on.
    autoTimer = new QTimer(this);
    // The timer is neither started nor given an interval here. A new QTimer has interval 0 and
    // would fire on every pass of the event loop, so the code that starts it must set one.
    connect(autoTimer, &QTimer::timeout, this, [this]() { onAutoTimerTimeout(); });
    connect(ui.btn_start_stop, &QAbstractButton::clicked, this, [this]() { onAutoStartStopClicked(); });
    connect(ui.pushButton_cover, &QAbstractButton::clicked, this, [this]() { onCoverClicked(); });
    connect(ui.btn_tips_1, &QAbstractButton::clicked, this, [this]() { onFormatTipClicked(); });

    // Comes last because a signal emitted before its connection exists is lost.
    initTaskEngine();
}

// Call it once, on the GUI thread, since widgets may be created only there. A second call would
// show each notice twice, and notices emitted before the first call do not reach the window.
void ZNMainWindow::connectPlayerNotices()
{
    // Getting the players builds their windows: nothing the first paint
    // needs, and nothing can play before the window is painted.
    connect(SameScreenPlay::getInstance(), &SameScreenPlay::sig_textMessage, this, &ZNMainWindow::slot_noticeMsg,
            Qt::QueuedConnection);
    connect(WQSameScreenPlay::getInstance(), &WQSameScreenPlay::sig_textMessage, this, &ZNMainWindow::slot_noticeMsg,
            Qt::QueuedConnection);
}
