// Device administration and updates: the main window's members.
#include "ZNMainWindow.h"

void ZNMainWindow::DeviceMonitorTask()
{
    while (!stopThreads) {
        waitForStop(std::chrono::seconds(1));
    }
}

void ZNMainWindow::loadDeviceAddress() {}
void ZNMainWindow::onChangeIpClicked() {}
void ZNMainWindow::onConnectTestClicked() {}
void ZNMainWindow::onDeviceStatus(bool connected)
{
    deviceConnected = connected;
}
void ZNMainWindow::onDeviceVersionChanged(QString version)
{
    deviceVersion = version;
}
void ZNMainWindow::onNetworkSetClicked() {}
void ZNMainWindow::onSaveChangeIpClicked() {}
void ZNMainWindow::onSaveIpClicked() {}
