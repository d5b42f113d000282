/*
 * Routes the client's adapter questions to one implementation, the system's own or one installed
 * through setInstance, and applies the common rules to the answers. The static functions fetch the
 * implementation through instance() on each call and work on a fresh listing, so a replacement
 * takes effect from the next call on. The only shared state is the pointer to the installed
 * implementation.
 */
#include "NetworkAdapters.h"

#include "Logger.h"

#ifdef Q_OS_WIN
#include "WindowsNetworkAdapters.h"
#else
#include "LinuxNetworkAdapters.h"
#endif

#include <atomic>

namespace {
// Null means that the system's own implementation is used. Atomic, so it can be swapped while
// other threads read it; that does not protect the object itself, which the owner must keep alive
// while calls may still use it.
std::atomic<NetworkAdapters *> g_adapters{nullptr};

// Created on first use, once even when several threads arrive together, and not at all while a
// replacement is installed before that.
NetworkAdapters *systemAdapters()
{
#ifdef Q_OS_WIN
    static WindowsNetworkAdapters *adapters = new WindowsNetworkAdapters; // lives as long as the process
#else
    static LinuxNetworkAdapters *adapters = new LinuxNetworkAdapters; // lives as long as the process
#endif
    return adapters;
}
} // namespace

NetworkAdapters::~NetworkAdapters() = default;

NetworkAdapters *NetworkAdapters::instance()
{
    NetworkAdapters *a = g_adapters.load();
    return a ? a : systemAdapters();
}

void NetworkAdapters::setInstance(NetworkAdapters *adapters)
{
    g_adapters.store(adapters);
}

QList<NetworkAdapter> NetworkAdapters::getNetworkInterfaces()
{
    QList<NetworkAdapter> usable;
    const QList<NetworkAdapter> all = instance()->allAdapters();
    for (const NetworkAdapter &adapter : all) {
        if (!adapter.up || adapter.loopback || adapter.virtualType)
            continue;
        if (adapter.humanReadableName.contains(QLatin1String("VMware Network Adapter")))
            continue;
        // simplified() reduces a text of blanks only to an empty one, so such an entry is dropped
        // too.
        if (adapter.mac.simplified().isEmpty() || adapter.name.isEmpty()
            || adapter.humanReadableName.simplified().isEmpty())
            continue;
        usable.append(adapter);
    }
    return usable;
}

// The adapter pointer may be null to ask only whether the name exists; without a match its target
// stays untouched.
bool NetworkAdapters::interfaceFromName(const QString &name, NetworkAdapter *adapter)
{
    if (name.isEmpty())
        return false;
    const QList<NetworkAdapter> all = instance()->allAdapters();
    for (const NetworkAdapter &a : all) {
        if (a.name == name) {
            if (adapter)
                *adapter = a;
            return true;
        }
    }
    return false;
}

QMap<QString, QString> NetworkAdapters::getNetworkInterfaceDriverName(const QStringList &macs)
{
    // Saves the implementation a listing when there is nothing to look up.
    if (macs.isEmpty())
        return {};
    return instance()->driverNames(macs);
}

QString NetworkAdapters::getNetworkInterfaceDriverName(const QString &mac)
{
    if (mac.isEmpty())
        return QString();
    // The map is read with the same spelling that was asked for; an address without an entry
    // yields an empty string.
    const QString driver = instance()->driverNames({mac}).value(mac);
    Logger::write(Logger::Debug, "[ZNUtil] getNetworkInterfaceDriverName end %d, %s", driver.isEmpty() ? 0 : 1,
                  driver.toUtf8().constData());
    return driver;
}

bool NetworkAdapters::setNetworkInterfaceIpAddress(const QString &name, const QString &ip, const QString &mask,
                                                   const QString &gateway)
{
    // No adapter: nothing to hand to the system.
    if (name.isEmpty()) {
        Logger::write(Logger::Debug, "[ZNUtil] setNetworkInterfaceIpAddress end %d", 0);
        return false;
    }
    return instance()->setStaticIpv4(name, ip, mask, gateway);
}

QString NetworkAdapters::adapterHoldingAddress(const QString &ip, const QString &exceptName)
{
    const QList<NetworkAdapter> all = instance()->allAdapters();
    for (const NetworkAdapter &a : all) {
        if (a.name == exceptName || a.loopback)
            continue;
        for (const AdapterAddress &address : a.ipv4) {
            if (address.ip == ip)
                return a.humanReadableName.simplified().isEmpty() ? a.name : a.humanReadableName.simplified();
        }
    }
    return QString();
}
