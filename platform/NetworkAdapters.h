#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One IPv4 address entry of an adapter.
struct AdapterAddress
{
    QString ip;
    int prefixLength = 0;
};

// One adapter of the machine as the system reports it.
struct NetworkAdapter
{
    QString mac;               // hardware address as reported ("00:0E:C6:12:34:56")
    QString name;              // system name
    QString humanReadableName; // shown to users
    bool up = false;
    bool loopback = false;
    bool virtualType = false;  // a virtual link (tunnel, ...), not an Ethernet-like one
    QList<AdapterAddress> ipv4; // in the order the system lists them
};

// The local network adapters: what they are, their drivers, and the static
// IPv4 address the box's network needs. Windows asks QNetworkInterface,
// `wmic` and `netsh`; Linux asks `ip` and sysfs. Tests install a recording
// fake. Changing an address needs administrator rights.
//
// The static functions are the entry points of the client; they apply the
// common rules (which adapters are usable, logging) over the installed
// implementation.
class NetworkAdapters
{
public:
    virtual ~NetworkAdapters();

    // Every adapter of the machine, in system order.
    virtual QList<NetworkAdapter> allAdapters() = 0;
    // Adapter description by hardware address, for the addresses the system
    // can name. Each implementation runs at most one listing per call.
    virtual QMap<QString, QString> driverNames(const QStringList &macs) = 0;
    // Gives the adapter this one static IPv4 address (replacing the ones it
    // had), mask and gateway (an empty gateway sets none). True on success.
    virtual bool setStaticIpv4(const QString &name, const QString &ip, const QString &mask,
                               const QString &gateway) = 0;

    // The process-wide implementation (the system's own unless replaced).
    static NetworkAdapters *instance();
    // Replaces it; nullptr restores the system's. The caller keeps ownership.
    static void setInstance(NetworkAdapters *adapters);

    // The usable adapters, in system order: up, not loop-back, not virtual,
    // readable name without "VMware Network Adapter", and hardware address,
    // system name and readable name all non-empty (blanks simplified).
    static QList<NetworkAdapter> getNetworkInterfaces();
    // The adapter with this system name (any state); false when none.
    static bool interfaceFromName(const QString &name, NetworkAdapter *adapter);
    // Driver names of the given hardware addresses, as far as they are known.
    static QMap<QString, QString> getNetworkInterfaceDriverName(const QStringList &macs);
    // Driver name of one hardware address, or empty.
    static QString getNetworkInterfaceDriverName(const QString &mac);
    // Sets a static address; false at once for an empty adapter name.
    static bool setNetworkInterfaceIpAddress(const QString &name, const QString &ip, const QString &mask,
                                             const QString &gateway);
    // The readable name of an adapter other than exceptName that holds the
    // IPv4 address ip; empty when none does.
    static QString adapterHoldingAddress(const QString &ip, const QString &exceptName);
};
