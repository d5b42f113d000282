// The Linux adapter path for real: the test moves itself into a network
// namespace of its own, makes a veth pair there and lets the automatic
// setup and the address command work on it through `ip`. The adapters'
// sysfs descriptions come from a tree of the test's own (the veth ends have
// no USB device): one end reads as an ASIX adapter. Nothing leaves the
// namespace, and no adapter of the machine is touched.
#include "AdapterAutoSetup.h"
#include "LinuxNetworkAdapters.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <net/if.h>
#include <sched.h>

#include <cerrno>
#include <cstring>

namespace {

QString g_isolationProblem;

bool runIp(const QStringList &args)
{
    return TestSupport::runTool(QStringLiteral("ip"), args, nullptr, 10000);
}

// "address/prefix" of every IPv4 address of one adapter.
QStringList addressesOf(const QString &name)
{
    QByteArray out;
    if (!TestSupport::runTool(QStringLiteral("ip"), {"-j", "addr", "show", "dev", name}, &out, 10000))
        return {QStringLiteral("<ip failed>")};
    QStringList result;
    const QJsonArray links = QJsonDocument::fromJson(out).array();
    for (const QJsonValue &link : links) {
        for (const QJsonValue &entry : link.toObject().value(QLatin1String("addr_info")).toArray()) {
            const QJsonObject o = entry.toObject();
            if (o.value(QLatin1String("family")).toString() == QLatin1String("inet"))
                result << QStringLiteral("%1/%2").arg(o.value(QLatin1String("local")).toString())
                              .arg(o.value(QLatin1String("prefixlen")).toInt());
        }
    }
    return result;
}

bool makeDevice(const QString &root, const QString &ifname, const QString &vendor, const QString &driver)
{
    const QString device = root + QStringLiteral("/class/net/") + ifname + QStringLiteral("/device");
    const QString driverDir = root + QStringLiteral("/bus/usb/drivers/") + driver;
    return QDir().mkpath(device) && QDir().mkpath(driverDir)
           && TestSupport::writeFile(device + QStringLiteral("/idVendor"), vendor.toLatin1() + "\n")
           && QFile::link(driverDir, device + QStringLiteral("/driver"));
}

} // namespace

class TestAdaptersNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsTheVethPair();
    void autoSetupGivesTheAsixEndTheAddress();
    void refusedChangesLeaveTheAdapter();

private:
    QTemporaryDir m_sysfs;
    QString m_problem;
};

void TestAdaptersNetns::initTestCase()
{
    if (!g_isolationProblem.isEmpty())
        QSKIP(qPrintable(g_isolationProblem));
    QStringList present;
    if (struct if_nameindex *names = if_nameindex()) {
        for (struct if_nameindex *n = names; n->if_index != 0; ++n)
            present << QString::fromLocal8Bit(n->if_name);
        if_freenameindex(names);
    }
    if (present != QStringList{QStringLiteral("lo")})
        QSKIP("not in a network namespace of our own");
    for (const char *path : {"/proc/sys/net/ipv6/conf/default/disable_ipv6", "/proc/sys/net/ipv6/conf/all/disable_ipv6"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::WriteOnly))
            f.write("1");
    }
    QVERIFY(runIp({"link", "add", "vadm0", "type", "veth", "peer", "name", "vadm1"}));
    QVERIFY(runIp({"addr", "add", "169.254.3.3/16", "dev", "vadm0"}));
    QVERIFY(runIp({"link", "set", "vadm0", "up"}));
    QVERIFY(runIp({"link", "set", "vadm1", "up"}));
    QVERIFY(m_sysfs.isValid());
    QVERIFY(makeDevice(m_sysfs.path(), QStringLiteral("vadm0"), QStringLiteral("0b95"), QStringLiteral("ax88179_178a")));
    QVERIFY(makeDevice(m_sysfs.path(), QStringLiteral("vadm1"), QStringLiteral("8086"), QStringLiteral("e1000e")));
}

void TestAdaptersNetns::listsTheVethPair()
{
    LinuxNetworkAdapters linux(m_sysfs.path());
    NetworkAdapters::setInstance(&linux);
    const QList<NetworkAdapter> usable = NetworkAdapters::getNetworkInterfaces();
    QStringList names;
    QStringList macs;
    for (const NetworkAdapter &a : usable) {
        names << a.name;
        macs << a.mac;
    }
    names.sort();
    QCOMPARE(names, (QStringList{"vadm0", "vadm1"}));
    const QMap<QString, QString> drivers = NetworkAdapters::getNetworkInterfaceDriverName(macs);
    QCOMPARE(drivers.size(), 2);
    NetworkAdapter asix;
    QVERIFY(NetworkAdapters::interfaceFromName(QStringLiteral("vadm0"), &asix));
    QCOMPARE(drivers.value(asix.mac), QStringLiteral("ASIX ax88179_178a"));
    QCOMPARE(NetworkAdapters::getNetworkInterfaceDriverName(asix.mac), QStringLiteral("ASIX ax88179_178a"));
    NetworkAdapters::setInstance(nullptr);
}

void TestAdaptersNetns::autoSetupGivesTheAsixEndTheAddress()
{
    LinuxNetworkAdapters linux(m_sysfs.path());
    NetworkAdapters::setInstance(&linux);
    QMap<QString, NetworkInterfaceInfo> known;
    AdapterAutoSetup::run(false, QString::fromLatin1(AdapterAutoSetup::DefaultBoxAddress), known);

    // The box's network exists only inside this namespace.
    QCOMPARE(addressesOf(QStringLiteral("vadm0")), QStringList{QStringLiteral("192.168.1.20/24")}); // netns only
    QCOMPARE(addressesOf(QStringLiteral("vadm1")), QStringList{});
    QCOMPARE(known.size(), 2);
    // Another adapter asking for the same address now learns who holds it.
    QCOMPARE(NetworkAdapters::adapterHoldingAddress(QStringLiteral("192.168.1.20"), QStringLiteral("vadm1")), // netns only
             QStringLiteral("vadm0"));

    // Seen once: a second run changes nothing, even after the address went.
    QVERIFY(runIp({"addr", "flush", "dev", "vadm0"}));
    AdapterAutoSetup::run(false, QString::fromLatin1(AdapterAutoSetup::DefaultBoxAddress), known);
    QCOMPARE(addressesOf(QStringLiteral("vadm0")), QStringList{});
    NetworkAdapters::setInstance(nullptr);
}

void TestAdaptersNetns::refusedChangesLeaveTheAdapter()
{
    LinuxNetworkAdapters linux(m_sysfs.path());
    QVERIFY(runIp({"addr", "add", "198.18.7.7/24", "dev", "vadm1"})); // netns only
    QVERIFY(!linux.setStaticIpv4(QStringLiteral("vadm9"), QStringLiteral("198.18.7.8"), // netns only
                                 QStringLiteral("255.255.255.0"), QString()));
    QVERIFY(!linux.setStaticIpv4(QStringLiteral("vadm1"), QStringLiteral("198.18.7.8"), // netns only
                                 QStringLiteral("255.0.255.0"), QString()));
    QCOMPARE(addressesOf(QStringLiteral("vadm1")), QStringList{QStringLiteral("198.18.7.7/24")}); // netns only
    QVERIFY(linux.setStaticIpv4(QStringLiteral("vadm1"), QStringLiteral("198.18.8.8"), // netns only
                                QStringLiteral("255.255.0.0"), QStringLiteral("198.18.0.1"))); // netns only
    QCOMPARE(addressesOf(QStringLiteral("vadm1")), QStringList{QStringLiteral("198.18.8.8/16")}); // netns only
}

int main(int argc, char **argv)
{
    // Before any thread exists, so the ip tool runs in the new namespace too.
    if (::unshare(CLONE_NEWNET) != 0)
        g_isolationProblem = QStringLiteral("cannot make a network namespace of our own: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QCoreApplication app(argc, argv);
    TestWorkspace workspace;
    TestAdaptersNetns test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_adapters_netns.moc"
