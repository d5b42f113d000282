// The settings page's device controls: the box's address (load, save,
// test), the box's own network settings with its reboot, and the local
// adapter dialog.
#include "ZNMainWindow.h"

#include "AdapterAutoSetup.h"
#include "BoxAddressSettings.h"
#include "Ipv4.h"
#include "JobExecutor.h"
#include "MyMessageBox.h"
#include "NetworkManager.h"
#include "SettingsFile.h"
#include "ThreadPool.h"
#include "WindowLifeGuard.h"
#include "ZNNetworkInterfaceSettingWdg.h"
#include "ZNProcessManager.h"

#include <QSettings>
#include <QThread>
#include <QTimer>

namespace {

// Every path of the page talks to the box's API on this port, whatever the
// port field holds.
const int BoxPort = BoxAddressSettings::BoxPort;

const char *const ChangeIpFilledStyle = "background-color: #409eff; border-radius: 4px; "
                                        "font-family: \"MiSans Normal\"; font-size: 14px; color: #ffffff;";
const char *const ChangeIpOutlinedStyle = "font-family: \"MiSans Normal\"; font-size: 14px; color: #409eff; "
                                          "background-color: #ffffff; border-radius: 4px; "
                                          "border: 1px solid #409eff;";

} // namespace

void ZNMainWindow::deleteDeviceFileOnIpChangeJob(QString ip, int port, QString deviceTaskId)
{
    // Addressed to the old box: the new one may know the same id for a
    // task of its own.
    if (!deviceTaskId.isEmpty())
        NetworkManager::getInstance()->deleteFileAt(ip, port, deviceTaskId, true, true, false);
}

void ZNMainWindow::updateDeviceVersionJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window)
{
    guard->withWindow([window]() { window->updateDeviceVersion(); });
}

void ZNMainWindow::updateDeviceMaxLoadJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window)
{
    guard->withWindow([window]() { window->updateDeviceMaxLoad(); });
}

void ZNMainWindow::loadDeviceAddress()
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    QString ip = settings.value(QStringLiteral("config/serverIp")).toString();
    if (ip.isEmpty()) {
        ip = QString::fromLatin1(AdapterAutoSetup::DefaultBoxAddress);
        settings.setValue(QStringLiteral("config/serverIp"), ip);
    }
    if (settings.value(QStringLiteral("config/serverPort")).toString().trimmed().toInt() == 0)
        settings.setValue(QStringLiteral("config/serverPort"), BoxPort);
    ui.lineEdit_serverAddr->setText(ip);
    ui.lineEdit_serverPort->setText(QString::number(BoxPort));
}

bool ZNMainWindow::hasRunningTask()
{
    std::lock_guard<std::mutex> lock(taskMutex);
    for (const NetworkTaskStruct &task : qAsConst(taskList)) {
        if (!task.abandoned)
            return true;
    }
    return false;
}

bool ZNMainWindow::abandonTasksForNewAddress(bool *organizationStopped)
{
    *organizationStopped = false;
    if (hasRunningTask()) {
        MyMessageBox box(this);
        box.setMessageWithCancel(tr("There is a task in progress. Are you sure you want to change the IP?"));
        if (box.exec() != QDialog::Accepted)
            return false;
    }
    *organizationStopped = abandonBoxTasks();
    return true;
}

bool ZNMainWindow::abandonBoxTasks()
{
    const bool running = hasRunningTask();
    const bool organizing = autoRunning || autoScan;
    const BoxAddressSettings::Address oldBox = BoxAddressSettings::read();
    QList<NetworkTaskStruct> dropped;
    // Decided under the lock: no finishing claims a dropped task afterwards.
    // An automatic task whose finishing has claimed it keeps its row.
    QSet<QString> claimedAuto;
    QSet<QString> droppedAuto;
    bool hadTasks = false;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        hadTasks = !taskList.isEmpty();
        for (const NetworkTaskStruct &task : qAsConst(taskList)) {
            if (task.abandoned)
                continue;
            dropped << task;
            if (task.isAuto)
                (task.status == NetworkTaskStruct::StatusDone ? claimedAuto : droppedAuto).insert(task.selfTaskId);
        }
        taskList.clear();
    }
    if (!running) {
        // No task runs on the old box, but file organization may: during the
        // first scan after a Start nothing is listed yet. It stops all the
        // same, as below, and the rows that scan wrote go.
        if (organizing) {
            haltAutoMode();
            deleteUnfinishedAutoRows(QSet<QString>());
        }
        // Only given-up tasks were left: their rows go from the page.
        if (hadTasks || organizing)
            refreshTaskList(true);
        return organizing;
    }

    // Nothing of the old box's tasks may run on. Each goes the way of a
    // deleted task (transfers cancelled, conversion stopped, segment folders
    // and partial results removed on the clean-up executor), except that its
    // files are deleted on the old box, not on the new one.
    ZNProcessManager::getInstance()->stopAllConvert();
    for (const NetworkTaskStruct &task : qAsConst(dropped)) {
        cancelUploadJob(task.selfTaskId);
        JobExecutor::cleanup()->post([task]() {
            stopConvertJob(task.selfTaskId);
            removeSliceDirsJob(task);
            removePartialResultJob(task);
        });
        for (const QString &id : deviceTaskIdsOf(task)) {
            if (!id.isEmpty())
                JobExecutor::cleanup()->post(
                    [oldBox, id]() { deleteDeviceFileOnIpChangeJob(oldBox.ip, oldBox.port, id); });
        }
    }

    // The file organization would feed the new box with the old box's
    // choices: it stops without asking, as a Stop does. A scan under way
    // writes no more rows, and what it found starts nothing.
    haltAutoMode();

    // Listed before they go, but for rows whose result is being put in
    // place (the next start finishes those): the next start removes what
    // their clean-up above has not. The rows of the cancelled scan go too,
    // so that the next scan takes their files once.
    deleteUnfinishedAutoRows(claimedAuto, droppedAuto);
    refreshTaskList(true);
    QThread::msleep(500);
    return organizing;
}

void ZNMainWindow::onSaveIpClicked()
{
    const QString ip = ui.lineEdit_serverAddr->text();
    bool organizationStopped = false;
    if (ip != BoxAddressSettings::read().ip && !abandonTasksForNewAddress(&organizationStopped))
        return;

    BoxAddressSettings::store(ip);
    NetworkManager::getInstance()->setServer(ip, BoxPort);
    const bool ok = NetworkManager::getInstance()->getState();
    deviceConnected = ok;
    emit sig_deviceStatus(ok);
    slot_noticeMsg(ok ? tr("The device is successfully connected") : tr("The device connection failed"));
    // Stopped, not moved: nothing of the old box's choices goes to the new
    // box unless the user starts it again. Start does not wait for a box:
    // the files a scan takes while none answers fail, and only a later Start
    // takes a failed file again. Where no box answers, the user starts it
    // once the device is connected.
    if (organizationStopped)
        slot_noticeMsg(ok ? tr("File organization has stopped. Click \"Start\" on the \"File organization\" page to "
                               "resume it with the new device.")
                          : tr("File organization has stopped. Once the device is connected, click \"Start\" on the "
                               "\"File organization\" page to resume it."));

    deviceMaxLoad = 0;
    const std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    ThreadPool::getInstance()->enqueue([guard, this]() { updateDeviceVersionJob(guard, this); });
    ThreadPool::getInstance()->enqueue([guard, this]() { updateDeviceMaxLoadJob(guard, this); });
}

void ZNMainWindow::onConnectTestClicked()
{
    const QString ip = ui.lineEdit_serverAddr->text();
    NetworkManager::getInstance()->setServer(ip, BoxPort);
    if (NetworkManager::getInstance()->getState()) {
        BoxAddressSettings::store(ip);
        slot_noticeMsg(tr("Service status test successful"));
    } else {
        slot_noticeMsg(tr("Service status test failed"));
    }
}

void ZNMainWindow::onChangeIpClicked()
{
    if (ui.widget_changeIp->isHidden()) {
        ui.widget_changeIp->show();
        ui.btn_changeIp->setStyleSheet(QString::fromLatin1(ChangeIpFilledStyle));
    } else {
        ui.widget_changeIp->hide();
        ui.btn_changeIp->setStyleSheet(QString::fromLatin1(ChangeIpOutlinedStyle));
    }
}

void ZNMainWindow::onSaveChangeIpClicked()
{
    deviceMaxLoad = 0;
    const QString ip = ui.lineEdit_newIp->text().simplified();
    const QString mask = ui.lineEdit_newMask->text().simplified();
    const QString gateway = ui.lineEdit_newGateway->text().simplified();
    MyMessageBox box(this);

    // The box takes whatever it is sent and restarts with it: an address it
    // cannot be reached on is refused here.
    if (Ipv4::checkSettings(ip, mask, gateway, true) != Ipv4::Valid) {
        box.setMessage(tr("Please check the settings"));
        box.exec();
        return;
    }
    if (!checkDeviceConnect()) {
        box.setMessage(tr("The device connection failed"));
        box.exec();
        return;
    }
    const bool running = hasRunningTask();
    if (running) {
        box.setMessageWithCancel(tr("There is a task in progress, confirm proceed to the next step?"));
        if (box.exec() != QDialog::Accepted)
            return;
    }
    box.setMessageWithCancel(tr("Would you like to modify the network settings of the device?\n"
                                "The device will restart after the settings are successfully configured"));
    if (box.exec() != QDialog::Accepted)
        return;

    if (!NetworkManager::getInstance()->setNetcard(ip, mask, gateway)) {
        slot_noticeMsg(tr("Gateway setting failed"));
        return;
    }
    if (NetworkManager::getInstance()->rebootDevice())
        slot_noticeMsg(tr("Device rebooting"));
    else
        slot_noticeMsg(tr("Setting successful, restart failed, please manually restart"));
}

void ZNMainWindow::onNetworkSetClicked()
{
    ZNNetworkInterfaceSettingWdg dialog(this);
    dialog.exec();
}
