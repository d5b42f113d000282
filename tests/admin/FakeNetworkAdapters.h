#pragma once

#include "NetworkAdapters.h"

#include <QMutex>

// Adapters that exist only in memory: the list, the descriptions and the
// result of an address change are set by the test, and every lookup and
// change is recorded. A successful change replaces the adapter's addresses,
// as the system does. Installs itself as the process-wide adapters while it
// lives.
class FakeNetworkAdapters : public NetworkAdapters
{
public:
    struct SetCall
    {
        QString name, ip, mask, gateway;
    };

    FakeNetworkAdapters();
    ~FakeNetworkAdapters() override;

    QList<NetworkAdapter> allAdapters() override;
    QMap<QString, QString> driverNames(const QStringList &macs) override;
    bool setStaticIpv4(const QString &name, const QString &ip, const QString &mask, const QString &gateway) override;

    // An up Ethernet adapter "eth<n>" with this address and description.
    static NetworkAdapter ethernet(const QString &name, const QString &mac, const QStringList &ipv4 = {});
    void setAdapters(const QList<NetworkAdapter> &adapters);
    void setDriver(const QString &mac, const QString &driver);
    void setSetResult(bool ok);

    QList<SetCall> setCalls() const;
    QList<QStringList> driverLookups() const;

private:
    mutable QMutex m_mutex;
    QList<NetworkAdapter> m_adapters;
    QMap<QString, QString> m_drivers;
    bool m_setOk = true;
    QList<SetCall> m_setCalls;
    QList<QStringList> m_driverLookups;
};
