/*
 * Keeps adapters, driver names and recorded calls behind one mutex, so a test can set them up and
 * read them back while another thread makes lookups. The getters return copies taken under that
 * lock. Construction registers the object and destruction resets the instance to null, so
 * lifetimes should not overlap.
 */
#include "FakeNetworkAdapters.h"

#include "Ipv4.h"

#include <QMutexLocker>

FakeNetworkAdapters::FakeNetworkAdapters()
{
    NetworkAdapters::setInstance(this);
}

FakeNetworkAdapters::~FakeNetworkAdapters()
{
    NetworkAdapters::setInstance(nullptr);
}

NetworkAdapter FakeNetworkAdapters::ethernet(const QString &name, const QString &mac, const QStringList &ipv4)
{
    NetworkAdapter a;
    a.name = name;
    a.humanReadableName = name;
    a.mac = mac;
    a.up = true;
    for (const QString &ip : ipv4)
        a.ipv4.append({ip, ip.startsWith(QLatin1String("169.254.")) ? 16 : 24});
    return a;
}

QList<NetworkAdapter> FakeNetworkAdapters::allAdapters()
{
    QMutexLocker lock(&m_mutex);
    return m_adapters;
}

QMap<QString, QString> FakeNetworkAdapters::driverNames(const QStringList &macs)
{
    QMutexLocker lock(&m_mutex);
    m_driverLookups.append(macs);
    QMap<QString, QString> found;
    for (const QString &mac : macs) {
        // A MAC without a set driver is left out of the result, though the lookup recorded above
        // still lists it.
        if (m_drivers.contains(mac))
            found.insert(mac, m_drivers.value(mac));
    }
    return found;
}

bool FakeNetworkAdapters::setStaticIpv4(const QString &name, const QString &ip, const QString &mask,
                                        const QString &gateway)
{
    QMutexLocker lock(&m_mutex);
    // Recorded before the result is decided, so refused changes show up in setCalls() too.
    m_setCalls.append({name, ip, mask, gateway});
    if (!m_setOk)
        return false;
    // An unknown name changes nothing and still returns true.
    for (NetworkAdapter &a : m_adapters) {
        if (a.name == name)
            a.ipv4 = {{ip, Ipv4::prefixLength(mask)}};
    }
    return true;
}

void FakeNetworkAdapters::setAdapters(const QList<NetworkAdapter> &adapters)
{
    QMutexLocker lock(&m_mutex);
    m_adapters = adapters;
}

void FakeNetworkAdapters::setDriver(const QString &mac, const QString &driver)
{
    QMutexLocker lock(&m_mutex);
    m_drivers.insert(mac, driver);
}

void FakeNetworkAdapters::setSetResult(bool ok)
{
    QMutexLocker lock(&m_mutex);
    m_setOk = ok;
}

QList<FakeNetworkAdapters::SetCall> FakeNetworkAdapters::setCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_setCalls;
}

QList<QStringList> FakeNetworkAdapters::driverLookups() const
{
    QMutexLocker lock(&m_mutex);
    return m_driverLookups;
}
