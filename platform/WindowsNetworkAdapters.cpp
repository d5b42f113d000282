/*
 * Lists the network adapters through Qt and uses the wmic and netsh commands for what it does not
 * take from there: driver descriptions and setting a static address. driverNames runs wmic and
 * hands its text to parseNicListing, which ties each description to one of the caller's hardware
 * addresses. No state is kept between calls, so each call asks the system anew.
 */
#include "WindowsNetworkAdapters.h"

#include "Logger.h"
#include "ProcessRunner.h"

#include <QNetworkInterface>

QList<NetworkAdapter> WindowsNetworkAdapters::allAdapters()
{
    QList<NetworkAdapter> adapters;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : all) {
        NetworkAdapter a;
        a.mac = i.hardwareAddress();
        a.name = i.name();
        a.humanReadableName = i.humanReadableName();
        a.up = i.flags().testFlag(QNetworkInterface::IsUp);
        a.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack);
        a.virtualType = i.type() == QNetworkInterface::Virtual;
        const QList<QNetworkAddressEntry> entries = i.addressEntries();
        for (const QNetworkAddressEntry &e : entries) {
            // IPv6 addresses are dropped; an adapter without IPv4 stays in the list with an empty
            // ipv4.
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                a.ipv4.append({e.ip().toString(), e.prefixLength()});
        }
        adapters.append(a);
    }
    return adapters;
}

QMap<QString, QString> WindowsNetworkAdapters::parseNicListing(const QString &output, const QStringList &macs)
{
    QMap<QString, QString> drivers;
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        // Strips the carriage return left by the split at line feeds and shrinks the column
        // padding to single spaces.
        const QString line = raw.simplified();
        QString mac;
        for (const QString &candidate : macs) {
            // An empty candidate would match every line, since each string starts with the empty
            // one. The comparison is case-sensitive, so macs must be spelled as wmic prints them.
            if (!candidate.isEmpty() && line.startsWith(candidate)) {
                mac = candidate;
                break;
            }
        }
        if (mac.isEmpty())
            continue;
        const QString rest = QString(line).remove(mac).simplified();
        if (rest.isEmpty())
            continue;
        // When an address is listed twice, the later description replaces the earlier one.
        drivers.insert(mac, rest);
        Logger::write(Logger::Debug, "[ZNUtil] NetworkInterface Mac %s, Driver %s", mac.toUtf8().constData(),
                      rest.toUtf8().constData());
    }
    return drivers;
}

QMap<QString, QString> WindowsNetworkAdapters::driverNames(const QStringList &macs)
{
    Logger::write(Logger::Debug, "[ZNUtil] getNetworkInterfaceDriverName start %s", "wmic nic get MacAddress,Name");
    const ProcessResult r = ProcessRunner::instance()->run(
        QStringLiteral("wmic"), {QStringLiteral("nic"), QStringLiteral("get"), QStringLiteral("MacAddress,Name")},
        CommandTimeoutMs);
    QMap<QString, QString> drivers;
    // A failed run yields an empty map, the same result as a listing without a match.
    if (r.ok())
        drivers = parseNicListing(QString::fromLocal8Bit(r.standardOutput + r.standardError), macs);
    Logger::write(Logger::Debug, "[ZNUtil] getNetworkInterfaceDriverName end %d", r.ok() ? 1 : 0);
    return drivers;
}

bool WindowsNetworkAdapters::setStaticIpv4(const QString &name, const QString &ip, const QString &mask,
                                           const QString &gateway)
{
    QStringList args{QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("set"),
                     QStringLiteral("address"), name, QStringLiteral("static"), ip, mask};
    if (!gateway.isEmpty())
        args << gateway;
    QStringList shown = args;
    // Index 4 is the adapter name, after interface, ip, set and address; it moves if an argument
    // is added before it. The quotes go into the logged copy alone, while args keeps the bare name
    // as one argument.
    shown[4] = QLatin1Char('"') + name + QLatin1Char('"');
    Logger::write(Logger::Debug, "[ZNUtil] setNetworkInterfaceIpAddress start %s",
                  (QStringLiteral("netsh ") + shown.join(QLatin1Char(' '))).toUtf8().constData());
    const ProcessResult r = ProcessRunner::instance()->run(QStringLiteral("netsh"), args, CommandTimeoutMs);
    Logger::write(Logger::Debug, "[ZNUtil] setNetworkInterfaceIpAddress end %d", r.ok() ? 1 : 0);
    return r.ok();
}
