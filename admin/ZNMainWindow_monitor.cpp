// The device monitor: the thread that tests the box, the connection check,
// the firmware version and the connection indicator.
#include "ZNMainWindow.h"

#include "AdapterAutoSetup.h"
#include "BoxAddressSettings.h"
#include "Logger.h"
#include "NetworkManager.h"

#include <QRegularExpression>


void ZNMainWindow::DeviceMonitorTask()
{
    int tick = 0;
    int interval = 5;
    int failures = 0;
    while (!stopThreads) {
        if (tick % interval == 0) {
            const bool was = deviceConnected.load();
            const bool ok = checkDeviceConnect();
            autoSetNetworkInterface(ok);
            if (ok != was)
                updateDeviceVersion();
            if (ok) {
                failures = 0;
                interval = 5;
                deleteEarlierBoxTasks();
            } else {
                ++failures;
                interval = 2;
            }
            if (failures >= 3) {
                emit sigDeviceConnectFail();
                failures = 0;
            }
            tick = 0;
        }
        if (waitForStop(std::chrono::seconds(1)))
            break;
        ++tick;
    }
}

bool ZNMainWindow::checkDeviceConnect()
{
    const BoxAddressSettings::Address before = BoxAddressSettings::read();
    // The flag is set before the indicator hears of it: an action taken as
    // soon as the indicator turns green finds the box connected.
    if (before.ip.isEmpty() || before.port == 0) {
        deviceConnected = false;
        emit sig_deviceStatus(false);
        return false;
    }
    NetworkManager::getInstance()->setServer(before.ip, before.port);
    const bool ok = NetworkManager::getInstance()->getState();
    // An answer for an address the user has replaced meanwhile is neither
    // kept nor shown (the indicator looks again as the answer reaches it).
    const BoxAddressSettings::Address after = BoxAddressSettings::read();
    if (after.ip != before.ip || after.port != before.port)
        return ok;
    deviceConnected = ok;
    emit sig_deviceStatus(ok);
    return ok;
}

void ZNMainWindow::updateDeviceVersion()
{
    refreshDeviceVersionText();
}

QString ZNMainWindow::refreshDeviceVersionText()
{
    if (!deviceConnected) {
        {
            std::lock_guard<std::mutex> lock(deviceVersionMutex);
            deviceVersion.clear();
        }
        emit sig_deviceVersionChanged(QString());
        return QString();
    }
    QString text;
    QString asked;
    NetworkManager::getInstance()->getDeviceVersion(text, &asked);
    // The answer of a box the user has replaced meanwhile would pass for the
    // new box's: the new box's own answer is asked for apart.
    if (asked != BoxAddressSettings::read().ip) {
        Logger::write(Logger::Debug, "[ZNMainWindow] version of %s not taken: the box is now another",
                      asked.toUtf8().constData());
        return QString();
    }
    takeDeviceVersion(text, true);
    return text;
}

void ZNMainWindow::takeDeviceVersion(const QString &text, bool keepEarlier)
{
    const BoxAddressSettings::Address address = BoxAddressSettings::read();
    const QString box = QStringLiteral("%1:%2").arg(address.ip).arg(address.port);
    static const QRegularExpression pattern(QStringLiteral("# Version:(.*)-q300-noserver"));
    const QRegularExpressionMatch match = pattern.match(text);
    // No text at all: no version. A text that does not fit the pattern
    // keeps the version read before, unless that came from another box or
    // the caller knows it gone.
    {
        std::lock_guard<std::mutex> lock(deviceVersionMutex);
        if (match.hasMatch())
            deviceVersion = match.captured(1);
        else if (!keepEarlier || text.isEmpty() || deviceVersionBox != box)
            deviceVersion.clear();
        deviceVersionBox = box;
    }
    emit sig_deviceVersionChanged(text);
}

QString ZNMainWindow::currentDeviceVersion() const
{
    std::lock_guard<std::mutex> lock(deviceVersionMutex);
    return deviceVersion;
}

void ZNMainWindow::autoSetNetworkInterface(bool connected)
{
    if (connected)
        return;
    AdapterAutoSetup::run(connected, BoxAddressSettings::read().ip, nicNames);
}

void ZNMainWindow::onDeviceStatus(bool connected)
{
    const QString font = QStringLiteral("font-family: \"MiSans Normal\"; font-size: 12px; ");
    if (connected) {
        ui.label_deviceStatus->setStyleSheet(font + QStringLiteral("color: #19af00;"));
        ui.label_deviceStatus->setText(tr("The device is connected"));
        ui.label_devConnectTip->setStyleSheet(
            QStringLiteral("border-image: url(:/vintrel/Resources/zn_dev_connect_yes.png);"));
    } else {
        ui.label_deviceStatus->setStyleSheet(font + QStringLiteral("color: #f74c4c;"));
        ui.label_deviceStatus->setText(tr("The device is not connected"));
        ui.label_devConnectTip->setStyleSheet(
            QStringLiteral("border-image: url(:/vintrel/Resources/zn_dev_connect_no.png);"));
    }
    ui.label_deviceStatus->show();
    ui.label_devConnectTip->show();
}

void ZNMainWindow::onDeviceVersionChanged(QString version)
{
    // The box's own text: shown as written, never as markup.
    ui.label_dev_version->setTextFormat(Qt::PlainText);
    ui.label_dev_version->setText(version.isEmpty() ? tr("The device is not connected") : version);
}
