/*
 * Looks for adapters that are not yet in the caller's map, records them, and then tries to give
 * one ASIX adapter a fixed address. A first pass collects new hardware addresses; a second asks
 * for their drivers in one call and filters by driver, present network and address use. The map is
 * the only state kept between runs, so the caller has to pass the same one each time.
 */
#include "AdapterAutoSetup.h"

#include "Ipv4.h"
#include "Logger.h"
#include "NetworkAdapters.h"

#include <QStringList>

const char *const AdapterAutoSetup::DefaultBoxAddress = "192.168.1.21";
const char *const AdapterAutoSetup::BoxNetworkMask = "255.255.255.0";
const char *const AdapterAutoSetup::AdapterAddress = "192.168.1.20";
const char *const AdapterAutoSetup::AdapterGateway = "192.168.1.254";

void AdapterAutoSetup::run(bool connected, const QString &serverIp, QMap<QString, NetworkInterfaceInfo> &known)
{
    // Leaving before the scan keeps known unchanged, so an adapter plugged in meanwhile still
    // counts as new in a later run.
    if (connected || serverIp != QLatin1String(DefaultBoxAddress))
        return;

    QStringList newMacs;
    const QList<NetworkAdapter> adapters = NetworkAdapters::getNetworkInterfaces();
    for (const NetworkAdapter &adapter : adapters) {
        const QString mac = adapter.mac.simplified();
        if (mac.isEmpty() || adapter.name.isEmpty() || known.contains(mac))
            continue;
        NetworkInterfaceInfo info;
        info.mac = mac;
        info.name = adapter.name;
        // Recorded before anything is tried, so an adapter whose setup fails below is not tried
        // again while it stays in the map.
        known.insert(mac, info);
        newMacs << mac;
    }
    if (newMacs.isEmpty())
        return;

    const QString boxAddress = QLatin1String(DefaultBoxAddress);
    const QString mask = QLatin1String(BoxNetworkMask);
    const QString adapterAddress = QLatin1String(AdapterAddress);
    bool addressGiven = false;

    const QMap<QString, QString> drivers = NetworkAdapters::getNetworkInterfaceDriverName(newMacs);
    // QMap iterates in key order: of two suitable new adapters, the one whose hardware address
    // sorts first is tried first.
    for (auto it = drivers.constBegin(); it != drivers.constEnd(); ++it) {
        if (!known.contains(it.key()))
            continue;
        NetworkInterfaceInfo &info = known[it.key()];
        info.driverName = it.value();
        if (!info.driverName.startsWith(QLatin1String("ASIX")))
            continue;

        NetworkAdapter adapter;
        if (!NetworkAdapters::interfaceFromName(info.name, &adapter))
            continue;
        bool sameNetwork = false;
        for (const ::AdapterAddress &entry : qAsConst(adapter.ipv4)) {
            if (Ipv4::sameSubnet(entry.ip, boxAddress, mask)) {
                Logger::write(Logger::Debug, "[ZNMainWindow] autoSetNetworkInterface same Broadcast net ip %s",
                              entry.ip.toUtf8().constData());
                sameNetwork = true;
                break;
            }
        }
        if (sameNetwork)
            continue;

        // Two adapters with one address would leave the box reachable
        // through neither of them.
        const QString holder = NetworkAdapters::adapterHoldingAddress(adapterAddress, info.name);
        if (addressGiven || !holder.isEmpty()) {
            Logger::write(Logger::Debug, "[ZNMainWindow] autoSetNetworkInterface address in use, %s left as it is",
                          info.mac.toUtf8().constData());
            continue;
        }
        const bool ok = NetworkAdapters::setNetworkInterfaceIpAddress(info.name, adapterAddress, mask,
                                                                      QLatin1String(AdapterGateway));
        Logger::write(Logger::Debug, "[ZNMainWindow] autoSetNetworkInterface ret %d, %s", ok ? 1 : 0,
                      info.mac.toUtf8().constData());
        // Only a successful call uses the address up; after a failure the next adapter may still
        // get it.
        addressGiven = addressGiven || ok;
    }
}
