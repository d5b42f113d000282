/*
 * Lists adapters, names their drivers and sets a static IPv4 address by running the ip command and
 * reading sysfs. The lookups and the address change start from a fresh allAdapters listing, which
 * parseIpAddrJson turns into adapter values, so nothing is cached between calls. driverNames then
 * follows sysfs links for each wanted adapter, while setStaticIpv4 compares the listing with the
 * wanted address and changes only what differs. The sysfs root is the only state.
 */
#include "LinuxNetworkAdapters.h"

#include "Ipv4.h"
#include "Logger.h"
#include "ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char *const AsixVendorId = "0b95";

QString readSysfsText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The kernel ends such attributes with a newline; without trimming, the vendor id would not
    // compare equal.
    return QString::fromLatin1(f.read(256)).trimmed();
}

} // namespace

LinuxNetworkAdapters::LinuxNetworkAdapters(const QString &sysfsRoot)
    : m_sysfsRoot(sysfsRoot)
{
}

// Text that is not a JSON array gives an empty list rather than an error. Links without a name are
// dropped, since a name is what later commands need.
QList<NetworkAdapter> LinuxNetworkAdapters::parseIpAddrJson(const QByteArray &json)
{
    QList<NetworkAdapter> adapters;
    const QJsonArray links = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : links) {
        const QJsonObject link = value.toObject();
        NetworkAdapter a;
        a.name = link.value(QLatin1String("ifname")).toString();
        if (a.name.isEmpty())
            continue;
        a.humanReadableName = a.name;
        const QString linkType = link.value(QLatin1String("link_type")).toString();
        // Other link types keep an empty hardware address, and driverNames passes over those.
        if (linkType == QLatin1String("ether"))
            a.mac = link.value(QLatin1String("address")).toString().toUpper();
        const QJsonArray flags = link.value(QLatin1String("flags")).toArray();
        a.up = flags.contains(QStringLiteral("UP"));
        a.loopback = flags.contains(QStringLiteral("LOOPBACK")) || linkType == QLatin1String("loopback");
        // Goes by the link type alone: a tunnel of type "none" counts as virtual, but a veth pair
        // reports "ether" and does not.
        a.virtualType = !a.loopback && linkType != QLatin1String("ether");
        const QJsonArray addresses = link.value(QLatin1String("addr_info")).toArray();
        for (const QJsonValue &entry : addresses) {
            const QJsonObject o = entry.toObject();
            if (o.value(QLatin1String("family")).toString() != QLatin1String("inet"))
                continue;
            a.ipv4.append({o.value(QLatin1String("local")).toString(), o.value(QLatin1String("prefixlen")).toInt()});
        }
        adapters.append(a);
    }
    return adapters;
}

// A failed or overlong command also gives an empty list, so callers cannot tell it from a machine
// without adapters.
QList<NetworkAdapter> LinuxNetworkAdapters::allAdapters()
{
    const ProcessResult r = ProcessRunner::instance()->run(
        QStringLiteral("ip"), {QStringLiteral("-j"), QStringLiteral("addr"), QStringLiteral("show")}, CommandTimeoutMs);
    if (!r.ok())
        return {};
    return parseIpAddrJson(r.standardOutput);
}

QString LinuxNetworkAdapters::driverDescription(const QString &ifname) const
{
    // The interface's device; for a USB adapter that is the USB interface,
    // whose parent is the USB device with the vendor id.
    const QString device = QFileInfo(m_sysfsRoot + QStringLiteral("/class/net/") + ifname + QStringLiteral("/device"))
                               .canonicalFilePath();
    if (device.isEmpty())
        return QString();
    // The "driver" entry is a link into the bus's driver folder; the last part of its target is
    // the driver's name.
    const QString driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
    QString vendor = readSysfsText(device + QStringLiteral("/idVendor"));
    // A USB interface folder such as 1-2:1.0 has no idVendor of its own; its parent 1-2 has.
    if (vendor.isEmpty())
        vendor = readSysfsText(QFileInfo(device).path() + QStringLiteral("/idVendor"));
    if (vendor.compare(QLatin1String(AsixVendorId), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ASIX ") + (driver.isEmpty() ? QStringLiteral("USB Ethernet") : driver);
    return driver;
}

QMap<QString, QString> LinuxNetworkAdapters::driverNames(const QStringList &macs)
{
    Logger::write(Logger::Debug, "[ZNUtil] getNetworkInterfaceDriverName start %s", "ip -j addr show");
    QMap<QString, QString> drivers;
    const QList<NetworkAdapter> adapters = allAdapters();
    for (const NetworkAdapter &a : adapters) {
        // Hardware addresses are compared as exact text, so they must come in upper case as
        // parseIpAddrJson writes them. The first adapter with a driver wins for an address that
        // several share, as a bridge and its port can; one without a description is skipped and
        // leaves the address open for the next.
        if (a.mac.isEmpty() || !macs.contains(a.mac) || drivers.contains(a.mac))
            continue;
        const QString driver = driverDescription(a.name);
        if (driver.isEmpty())
            continue;
        drivers.insert(a.mac, driver);
        Logger::write(Logger::Debug, "[ZNUtil] NetworkInterface Mac %s, Driver %s", a.mac.toUtf8().constData(),
                      driver.toUtf8().constData());
    }
    Logger::write(Logger::Debug, "[ZNUtil] getNetworkInterfaceDriverName end %d", adapters.isEmpty() ? 0 : 1);
    return drivers;
}

bool LinuxNetworkAdapters::runIp(const QStringList &args)
{
    Logger::write(Logger::Debug, "[ZNUtil] setNetworkInterfaceIpAddress start %s",
                  (QStringLiteral("ip ") + args.join(QLatin1Char(' '))).toUtf8().constData());
    return ProcessRunner::instance()->run(QStringLiteral("ip"), args, CommandTimeoutMs).ok();
}

bool LinuxNetworkAdapters::setStaticIpv4(const QString &name, const QString &ip, const QString &mask,
                                         const QString &gateway)
{
    bool ok = Ipv4::checkSettings(ip, mask, gateway, false) == Ipv4::Valid;
    // This is -1 for a bad mask, but then ok is already false and the value goes unused.
    const int prefix = Ipv4::prefixLength(mask);
    NetworkAdapter adapter;
    if (ok) {
        ok = false;
        // Takes a snapshot from before any change. The steps below work on it, and an unknown
        // adapter name ends the call without running a change.
        const QList<NetworkAdapter> all = allAdapters();
        for (const NetworkAdapter &a : all) {
            if (a.name == name) {
                adapter = a;
                ok = true;
                break;
            }
        }
    }
    if (ok) {
        // Adding an address the adapter already has would fail, so the add is skipped when both
        // address and prefix match.
        bool present = false;
        for (const AdapterAddress &a : qAsConst(adapter.ipv4))
            present = present || (a.ip == ip && a.prefixLength == prefix);
        if (!present)
            ok = runIp({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("%1/%2").arg(ip).arg(prefix),
                        QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"), name});
    }
    if (ok) {
        for (const AdapterAddress &a : qAsConst(adapter.ipv4)) {
            if (a.ip == ip && a.prefixLength == prefix)
                continue;
            // runIp stands left of && so that the remaining removals still run after one has
            // failed, while the failure stays in the result.
            ok = runIp({QStringLiteral("addr"), QStringLiteral("del"),
                        QStringLiteral("%1/%2").arg(a.ip).arg(a.prefixLength), QStringLiteral("dev"), name})
                 && ok;
        }
    }
    Logger::write(Logger::Debug, "[ZNUtil] setNetworkInterfaceIpAddress end %d", ok ? 1 : 0);
    return ok;
}
