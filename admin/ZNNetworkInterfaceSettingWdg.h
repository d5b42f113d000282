#pragma once

#include "NetworkInterfaceInfo.h"

#include <QDialog>
#include <QList>

namespace Ui {
class ZNNetworkInterfaceSettingWdgClass;
}

// The adapter dialog of the settings page: lists the usable local adapters,
// recommends the ASIX ones, and gives the chosen one a static address in a
// /24 with the gateway .254, so the computer and a box can reach each other.
class ZNNetworkInterfaceSettingWdg : public QDialog
{
    Q_OBJECT

public:
    explicit ZNNetworkInterfaceSettingWdg(QWidget *parent = nullptr);
    ~ZNNetworkInterfaceSettingWdg() override;

private:
    void initStyle();
    void initConnections();
    void loadNetworkInterfaces();
    void fillNetworkComboBox();
    void onCloseClicked();
    void onCancelClicked();
    void onSureClicked();
    void showMessage(const QString &text);

    QList<NetworkInterfaceInfo> networkInterfaces;
    Ui::ZNNetworkInterfaceSettingWdgClass *ui;
};
