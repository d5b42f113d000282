#pragma once

#include "NetworkAdapters.h"

#include <QByteArray>

// The Linux adapters: `ip -j addr show` for the list and the addresses,
// sysfs for the adapter description, `ip addr add/del` for a static
// address, each command through ProcessRunner and bounded by three seconds.
//
// The description stands in for the Windows adapter description: a USB
// adapter of vendor 0b95 (ASIX) reads "ASIX <driver>", any other adapter
// with a device its driver's name; an adapter without a device (veth, bridge,
// ...) has none.
class LinuxNetworkAdapters : public NetworkAdapters
{
public:
    static constexpr int CommandTimeoutMs = 3000;

    // sysfsRoot: where sysfs is mounted (tests hand in a tree of their own).
    explicit LinuxNetworkAdapters(const QString &sysfsRoot = QStringLiteral("/sys"));

    QList<NetworkAdapter> allAdapters() override;
    QMap<QString, QString> driverNames(const QStringList &macs) override;
    // Adds the address first and then removes the adapter's other IPv4
    // addresses, so a refused address leaves the adapter as it was. The
    // gateway is checked but not installed: a default route through the box's
    // network would take the machine's own traffic away from its real one,
    // and the box answers on its directly attached subnet without one.
    bool setStaticIpv4(const QString &name, const QString &ip, const QString &mask, const QString &gateway) override;

    // The adapters in the JSON of `ip -j addr show` (hardware addresses in
    // upper case, as Windows writes them).
    static QList<NetworkAdapter> parseIpAddrJson(const QByteArray &json);
    // The description of one adapter from sysfs, empty when it has none.
    QString driverDescription(const QString &ifname) const;

private:
    bool runIp(const QStringList &args);

    QString m_sysfsRoot;
};
