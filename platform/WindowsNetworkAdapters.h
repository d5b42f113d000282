#pragma once

#include "NetworkAdapters.h"

// The Windows adapters: QNetworkInterface for the list, "wmic nic get
// MacAddress,Name" for the adapter descriptions and "netsh interface ip set
// address" for a static address, each command through ProcessRunner and
// bounded by three seconds. The system picks it only on Windows; it builds
// everywhere so that its command lines and its parser are tested.
class WindowsNetworkAdapters : public NetworkAdapters
{
public:
    static constexpr int CommandTimeoutMs = 3000;

    QList<NetworkAdapter> allAdapters() override;
    QMap<QString, QString> driverNames(const QStringList &macs) override;
    bool setStaticIpv4(const QString &name, const QString &ip, const QString &mask, const QString &gateway) override;

    // The descriptions in a "wmic nic get MacAddress,Name" listing: each
    // line that starts with one of the addresses (the first of them in the
    // given order) maps it to the rest of the line. Header, empty lines and
    // adapters without an address start with none and are skipped.
    static QMap<QString, QString> parseNicListing(const QString &output, const QStringList &macs);
};
