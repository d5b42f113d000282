// The adapter layer without a window: IPv4 rules, the Windows listing and
// commands (through the recording process runner), the Linux listing, the
// automatic setup's decisions and the adapter dialog, all over the fake
// adapters. No adapter of the machine is touched.
#include "AdapterAutoSetup.h"
#include "FakeNetworkAdapters.h"
#include "FakeProcessRunner.h"
#include "Ipv4.h"
#include "LinuxNetworkAdapters.h"
#include "MessageAnswerer.h"
#include "TestSupport.h"
#include "WindowsNetworkAdapters.h"
#include "ZNNetworkInterfaceSettingWdg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {

// The box's default network; these addresses exist only inside the fake
// adapters and are never contacted.
const char *const BoxAddress = "192.168.1.21";   // not contacted
// The address autoSetup() expects an adapter to receive and dialogRows() expects in the dialog's
// address field. It lies in the same /24 as BoxAddress, so an adapter given it can reach the box
// directly.
const char *const GivenAddress = "192.168.1.20"; // not contacted
const char *const GivenGateway = "192.168.1.254"; // not contacted

// Gives the plain case. usableAdapters() passes one such adapter through unchanged and expects it
// to be listed, so a test that needs another kind changes single fields on the returned copy.
NetworkAdapter adapterWith(const QString &name, const QString &mac, const QStringList &ipv4)
{
    return FakeNetworkAdapters::ethernet(name, mac, ipv4);
}

// Null when the widget has no push button of that object name. Callers click the result without
// checking it, so the name must match the dialog's form.
QPushButton *button(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which Qt Test runs once per
// row. Tests that need adapters build their own fake on the stack, so no adapters or recorded
// calls carry over between them. The fake is not handed to the code under test, which reaches it
// through NetworkAdapters, so it has to exist before that code runs.
class TestAdapterSetup : public QObject
{
    Q_OBJECT

private slots:
    void ipv4Rules_data();
    void ipv4Rules();
    void nicListing_data();
    void nicListing();
    void windowsCommands();
    void ipAddrJson();
    void usableAdapters();
    void autoSetup_data();
    void autoSetup();
    void autoSetupExaminesEachAdapterOnce();
    void dialogRows();
    void dialogApply_data();
    void dialogApply();
    void dialogRefusesAddressInUse();
    void dialogCancelChangesNothing();
};

void TestAdapterSetup::ipv4Rules_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("gatewayRequired");
    // Holds the enum as an int, which needs no metatype registration; the rows and the final
    // comparison both cast to match.
    QTest::addColumn<int>("expected");
    // Private-range literals below are only checked as text (not contacted).
    QTest::newRow("valid") << "192.168.1.20" << "255.255.255.0" << "192.168.1.254" << true << int(Ipv4::Valid);
    // The third parts of address and gateway differ (2 and 0), so this passes only when the
    // comparison uses the /16 mask rather than assuming a /24.
    QTest::newRow("valid /16") << "10.1.2.3" << "255.255.0.0" << "10.1.0.1" << true << int(Ipv4::Valid);
    // This row and the next differ only in the required flag, so the flag alone must turn an empty
    // gateway from Valid into BadGateway.
    QTest::newRow("gateway optional") << "10.0.0.5" << "255.255.255.0" << "" << false << int(Ipv4::Valid);
    QTest::newRow("gateway required") << "10.0.0.5" << "255.255.255.0" << "" << true << int(Ipv4::BadGateway);
    QTest::newRow("three parts") << "192.168.1" << "255.255.255.0" << "192.168.1.1" << true << int(Ipv4::BadAddress);
    // The gateway is chosen so that reading the blank part as 0 would give a valid address in the
    // gateway's own /24. The row therefore passes only if blank parts are refused, not converted.
    QTest::newRow("empty part") << "1..2.3" << "255.255.255.0" << "1.0.2.1" << true << int(Ipv4::BadAddress);
    QTest::newRow("trailing dot") << "192.168.1." << "255.255.255.0" << "" << false << int(Ipv4::BadAddress);
    QTest::newRow("number too big") << "192.168.1.256" << "255.255.255.0" << "" << false << int(Ipv4::BadAddress);
    // Under a /24 the last part holds the host bits. All zeros (0) names the subnet itself and all
    // ones (255, the next row) is the broadcast, so neither can belong to an adapter.
    QTest::newRow("subnet address") << "192.168.1.0" << "255.255.255.0" << "" << false << int(Ipv4::BadAddress);
    QTest::newRow("broadcast") << "192.168.1.255" << "255.255.255.0" << "" << false << int(Ipv4::BadAddress);
    // The mask has ones again after zeros, so it has no prefix length. Address and gateway agree
    // under it, which leaves the mask as the only thing to refuse.
    QTest::newRow("holey mask") << "192.168.1.20" << "255.0.255.0" << "192.168.1.1" << true << int(Ipv4::BadMask);
    // This mask has no holes, its prefix length is simply 0, so it needs a check separate from the
    // one for contiguous bits.
    QTest::newRow("empty mask") << "192.168.1.20" << "0.0.0.0" << "192.168.1.1" << true << int(Ipv4::BadMask);
    // Masked with the /24, the third parts stay 1 and 2, so the networks differ. This has its own
    // result, apart from the BadGateway given to a gateway that is inside the network but
    // unusable, as in the two rows below.
    QTest::newRow("gateway outside") << "192.168.1.20" << "255.255.255.0" << "192.168.2.1" << true
                                     << int(Ipv4::GatewayOutside);
    QTest::newRow("gateway is the address") << "192.168.1.20" << "255.255.255.0" << "192.168.1.20" << true
                                            << int(Ipv4::BadGateway);
    QTest::newRow("gateway is broadcast") << "192.168.1.20" << "255.255.255.0" << "192.168.1.255" << true
                                          << int(Ipv4::BadGateway);
}

void TestAdapterSetup::ipv4Rules()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(bool, gatewayRequired);
    QFETCH(int, expected);
    QCOMPARE(int(Ipv4::checkSettings(ip, mask, gateway, gatewayRequired)), expected);
}

void TestAdapterSetup::nicListing_data()
{
    QTest::addColumn<QString>("output");
    // The hardware addresses asked for; the parser reports on these and not on everything in the
    // listing.
    QTest::addColumn<QStringList>("macs");
    QTest::addColumn<QStringList>("expected"); // "mac=driver", sorted by mac
    // Imitates the tool's fixed-width table: a header, a row with no hardware address, a blank
    // line, names padded with spaces and lines ending in two carriage returns. The expected names
    // carry neither padding nor carriage returns, so both must be trimmed.
    const QString listing = QStringLiteral(
        "MacAddress         Name                                             \r\r\n"
        "                   WAN Miniport (IP)                                \r\r\n"
        "00:0E:C6:AA:BB:01  ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter \r\r\n"
        "\r\r\n"
        "3C:52:82:11:22:33  Intel(R) Ethernet Connection (7) I219-LM          \r\r\n");
    // The third address asked for is not in the listing and must get no entry, rather than one
    // with an empty name.
    QTest::newRow("two of three") << listing << QStringList{"00:0E:C6:AA:BB:01", "3C:52:82:11:22:33", "AA:AA:AA:AA:AA:AA"}
                                  << QStringList{"00:0E:C6:AA:BB:01=ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter",
                                                 "3C:52:82:11:22:33=Intel(R) Ethernet Connection (7) I219-LM"};
    QTest::newRow("unknown addresses") << listing << QStringList{"11:11:11:11:11:11"} << QStringList{};
    // An address with nothing after it also yields no entry. This listing uses bare newlines, so
    // the parser cannot depend on the carriage returns above.
    QTest::newRow("address without name") << QStringLiteral("MacAddress Name\n00:0E:C6:AA:BB:01\n")
                                          << QStringList{"00:0E:C6:AA:BB:01"} << QStringList{};
    QTest::newRow("empty output") << QString() << QStringList{"00:0E:C6:AA:BB:01"} << QStringList{};
}

void TestAdapterSetup::nicListing()
{
    QFETCH(QString, output);
    QFETCH(QStringList, macs);
    QFETCH(QStringList, expected);
    // A static function on text, so no process runner is needed here; windowsCommands() covers
    // running the command.
    const QMap<QString, QString> found = WindowsNetworkAdapters::parseNicListing(output, macs);
    QStringList got;
    // QMap iterates in ascending key order, which is why the expected lists are written sorted by
    // hardware address.
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        got << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(got, expected);
}

// Makes five calls in a fixed order, two to wmic and then three to netsh, and checks the recorded
// commands by index at the end. Adding or moving a call above shifts those indexes.
void TestAdapterSetup::windowsCommands()
{
    FakeProcessRunner runner;
    WindowsNetworkAdapters windows;

    ProcessResult listing;
    listing.started = true;
    listing.exitCode = 0;
    listing.standardOutput = "MacAddress         Name\r\n00:0E:C6:AA:BB:01  ASIX AX88772B\r\n";
    runner.setResult(QStringLiteral("wmic"), listing);
    QCOMPARE(windows.driverNames({QStringLiteral("00:0E:C6:AA:BB:01")}).value(QStringLiteral("00:0E:C6:AA:BB:01")),
             QStringLiteral("ASIX AX88772B"));

    // A failed or timed-out listing names nothing.
    listing.timedOut = true;
    // The output still holds the good row and the exit code is still 0. Only the timeout flag
    // changed, so an empty result shows that output from a listing cut short is not used.
    runner.setResult(QStringLiteral("wmic"), listing);
    QVERIFY(windows.driverNames({QStringLiteral("00:0E:C6:AA:BB:01")}).isEmpty());

    // No result has been set for netsh yet, so this call and the next rely on the runner's default
    // answer counting as success.
    QVERIFY(windows.setStaticIpv4(QStringLiteral("Ethernet 2"), QString::fromLatin1(GivenAddress),
                                  QStringLiteral("255.255.255.0"), QString::fromLatin1(GivenGateway)));
    QVERIFY(windows.setStaticIpv4(QStringLiteral("Ethernet 2"), QString::fromLatin1(GivenAddress),
                                  QStringLiteral("255.255.255.0"), QString()));
    // The process starts but exits with 1, so success has to depend on the exit code and not
    // merely on the program having run.
    ProcessResult refused;
    refused.started = true;
    refused.exitCode = 1;
    runner.setResult(QStringLiteral("netsh"), refused);
    QVERIFY(!windows.setStaticIpv4(QStringLiteral("Ethernet 2"), QString::fromLatin1(GivenAddress),
                                   QStringLiteral("255.255.255.0"), QString::fromLatin1(GivenGateway)));

    const QList<FakeProcessRunner::Call> calls = runner.calls();
    // Also rules out retries and extra commands: the timed-out listing and the refused change each
    // account for exactly one call.
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls[0].program, QStringLiteral("wmic"));
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split it into further macro arguments.
    QCOMPARE(calls[0].arguments, (QStringList{"nic", "get", "MacAddress,Name"}));
    QCOMPARE(calls[0].timeoutMs, 3000);
    QCOMPARE(calls[2].program, QStringLiteral("netsh"));
    // The adapter name is one argument, blanks and all; never a shell line.
    QCOMPARE(calls[2].arguments, (QStringList{"interface", "ip", "set", "address", "Ethernet 2", "static",
                                              GivenAddress, "255.255.255.0", GivenGateway}));
    QCOMPARE(calls[2].timeoutMs, 3000);
    // With an empty gateway the argument is left out altogether, giving eight arguments instead of
    // nine, not a blank ninth one.
    QCOMPARE(calls[3].arguments, (QStringList{"interface", "ip", "set", "address", "Ethernet 2", "static",
                                              GivenAddress, "255.255.255.0"}));
}

void TestAdapterSetup::ipAddrJson()
{
    const QByteArray json = R"([
 {"ifindex":1,"ifname":"lo","flags":["LOOPBACK","UP","LOWER_UP"],"link_type":"loopback",
  "address":"00:00:00:00:00:00","addr_info":[{"family":"inet","local":"127.0.0.1","prefixlen":8}]},
 {"ifindex":2,"ifname":"enx000ec6aabb01","flags":["BROADCAST","MULTICAST","UP","LOWER_UP"],"link_type":"ether",
  "address":"00:0e:c6:aa:bb:01","addr_info":[{"family":"inet6","local":"fe80::1","prefixlen":64},
  {"family":"inet","local":"169.254.7.7","prefixlen":16},{"family":"inet","local":"198.18.5.5","prefixlen":24}]},
 {"ifindex":3,"ifname":"tun0","flags":["POINTOPOINT","UP"],"link_type":"none","addr_info":[]},
 {"ifindex":4,"ifname":"eth1","flags":["BROADCAST","MULTICAST"],"link_type":"ether","address":"3c:52:82:11:22:33",
  "addr_info":[]}
])";
    const QList<NetworkAdapter> adapters = LinuxNetworkAdapters::parseIpAddrJson(json);
    // The parser keeps all four links, including loopback, tunnel and down ones, and only marks
    // them. Dropping the unusable ones is the job of getNetworkInterfaces(), tested in
    // usableAdapters().
    QCOMPARE(adapters.size(), 4);
    QVERIFY(adapters[0].loopback);
    QCOMPARE(adapters[1].name, QStringLiteral("enx000ec6aabb01"));
    // The input is lower case. Upper case is the form used for hardware addresses throughout these
    // tests, where they serve as lookup keys.
    QCOMPARE(adapters[1].mac, QStringLiteral("00:0E:C6:AA:BB:01"));
    QVERIFY(adapters[1].up && !adapters[1].virtualType && !adapters[1].loopback);
    // Three addresses are listed, but the inet6 one is skipped; the two inet ones keep their
    // order, as the next checks show.
    QCOMPARE(adapters[1].ipv4.size(), 2);
    QCOMPARE(adapters[1].ipv4[0].ip, QStringLiteral("169.254.7.7"));
    QCOMPARE(adapters[1].ipv4[1].prefixLength, 24);
    // tun0 has link type "none" and no "address" key at all, so a missing key must not make the
    // parser drop the link or fail.
    QVERIFY(adapters[2].virtualType);
    // eth1 has flags but no UP among them.
    QVERIFY(!adapters[3].up);
    QVERIFY(LinuxNetworkAdapters::parseIpAddrJson("not json").isEmpty());
}

// The rejected adapters each have their own reason to be dropped, so a filter that stops working
// shows up as an extra entry in the list.
void TestAdapterSetup::usableAdapters()
{
    FakeNetworkAdapters fake;
    NetworkAdapter down = adapterWith("eth1", "AA:00:00:00:00:01", {});
    down.up = false;
    NetworkAdapter loop = adapterWith("lo", "AA:00:00:00:00:02", {});
    loop.loopback = true;
    NetworkAdapter tunnel = adapterWith("tun0", "AA:00:00:00:00:03", {});
    tunnel.virtualType = true;
    NetworkAdapter vmware = adapterWith("vmnet1", "AA:00:00:00:00:04", {});
    // No flag is set on this one, so it has to be recognised by its naming.
    vmware.humanReadableName = QStringLiteral("VMware Network Adapter VMnet1");
    // Two blanks rather than an empty string, so the hardware address must be trimmed before it is
    // tested for being empty.
    NetworkAdapter noMac = adapterWith("eth5", "  ", {});
    const NetworkAdapter good = adapterWith("eth0", "AA:00:00:00:00:06", {});
    // The good adapter comes last, so a filter that stopped at the first unusable one would return
    // nothing.
    fake.setAdapters({down, loop, tunnel, vmware, noMac, good});
    const QList<NetworkAdapter> usable = NetworkAdapters::getNetworkInterfaces();
    QCOMPARE(usable.size(), 1);
    QCOMPARE(usable[0].name, QStringLiteral("eth0"));
}

void TestAdapterSetup::autoSetup_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("serverIp");
    QTest::addColumn<QStringList>("adapters");   // "name|mac|driver|ip,ip"
    QTest::addColumn<QStringList>("expectedSet"); // names given the adapter address
    // Counts lookup calls, not adapters: rows with two adapters still expect 1, because the
    // drivers of a whole batch are asked for together. 0 means the run stopped before looking at
    // drivers.
    QTest::addColumn<int>("lookups");

    // Every address here lives in the fake adapters only (not contacted).
    const QString asixLinkLocal = QStringLiteral("eth1|00:0E:C6:00:00:01|ASIX AX88179|169.254.3.3");
    const QString asixInNet = QStringLiteral("eth2|00:0E:C6:00:00:02|ASIX AX88772|192.168.1.100"); // not contacted
    // Comes first in the two-adapter row although its hardware address sorts after eth1's, so
    // picking by list order and picking by address would choose different adapters.
    const QString asixOther = QStringLiteral("eth3|00:0E:C6:00:00:03|ASIX AX88179|10.9.9.9");      // not contacted
    const QString intel = QStringLiteral("eth4|3C:52:82:00:00:04|Intel(R) I219-LM|");
    // The empty third field means the fake is given no driver for this adapter, so the lookup
    // finds nothing for it.
    const QString noDriver = QStringLiteral("eth5|3C:52:82:00:00:05||");
    const QString holder = QStringLiteral("eth6|3C:52:82:00:00:06|Realtek|192.168.1.20"); // not contacted

    QTest::newRow("other stored address") << false << "192.168.1.22" << QStringList{asixLinkLocal} // not contacted
                                          << QStringList{} << 0;
    // The blank alone is enough to stop the run: the stored text is compared as it stands, without
    // trimming.
    QTest::newRow("default address with blanks") << false << " 192.168.1.21" << QStringList{asixLinkLocal} // not contacted
                                                 << QStringList{} << 0;
    QTest::newRow("box answers") << true << BoxAddress << QStringList{asixLinkLocal} << QStringList{} << 0;
    // The driver is looked up, but the adapter already has an address in the box's /24 and is left
    // alone.
    QTest::newRow("asix already in the box network") << false << BoxAddress << QStringList{asixInNet}
                                                     << QStringList{} << 1;
    QTest::newRow("asix with link-local only") << false << BoxAddress << QStringList{asixLinkLocal}
                                               << QStringList{"eth1"} << 1;
    // Two new ASIX adapters outside the box network: only the first (in
    // order of hardware address) gets the address.
    QTest::newRow("two new asix adapters") << false << BoxAddress << QStringList{asixOther, asixLinkLocal}
                                           << QStringList{"eth1"} << 1;
    QTest::newRow("other drivers") << false << BoxAddress << QStringList{intel, noDriver} << QStringList{} << 1;
    // The ASIX adapter would qualify, yet a different adapter already holds the address to be
    // given. Setting it again would put the same address on two adapters, so nothing is set.
    QTest::newRow("address held elsewhere") << false << BoxAddress << QStringList{holder, asixLinkLocal}
                                            << QStringList{} << 1;
}

void TestAdapterSetup::autoSetup()
{
    QFETCH(bool, connected);
    QFETCH(QString, serverIp);
    QFETCH(QStringList, adapters);
    QFETCH(QStringList, expectedSet);
    QFETCH(int, lookups);

    FakeNetworkAdapters fake;
    QList<NetworkAdapter> list;
    for (const QString &spec : adapters) {
        // Blank fields survive the split, so "eth5|...||" still gives four parts and f[3] exists.
        const QStringList f = spec.split(QLatin1Char('|'));
        // Splitting an empty string gives a list with one empty string, not an empty list, so an
        // adapter without addresses needs its own case.
        list << adapterWith(f[0], f[1], f[3].isEmpty() ? QStringList() : f[3].split(QLatin1Char(',')));
        if (!f[2].isEmpty())
            fake.setDriver(f[1], f[2]);
    }
    fake.setAdapters(list);

    QMap<QString, NetworkInterfaceInfo> known;
    AdapterAutoSetup::run(connected, serverIp, known);

    QStringList setNames;
    for (const FakeNetworkAdapters::SetCall &call : fake.setCalls()) {
        setNames << call.name;
        QCOMPARE(call.ip, QString::fromLatin1(GivenAddress));
        QCOMPARE(call.mask, QStringLiteral("255.255.255.0"));
        QCOMPARE(call.gateway, QString::fromLatin1(GivenGateway));
    }
    QCOMPARE(setNames, expectedSet);
    QCOMPARE(fake.driverLookups().size(), lookups);
    // Once drivers have been looked up, every adapter must be recorded, including those with
    // another driver or none; otherwise they would be looked up again on the next run.
    if (lookups > 0)
        QCOMPARE(known.size(), adapters.size());
}

// The same map is passed to all three runs and is what remembers the adapters already examined.
// The fake's counters add up over the runs, so an unchanged count means that nothing happened.
void TestAdapterSetup::autoSetupExaminesEachAdapterOnce()
{
    FakeNetworkAdapters fake;
    fake.setSetResult(false); // the system refuses: the adapter is still not tried again
    fake.setAdapters({adapterWith("eth1", "00:0E:C6:00:00:01", {"169.254.3.3"})});
    fake.setDriver(QStringLiteral("00:0E:C6:00:00:01"), QStringLiteral("ASIX AX88179"));
    QMap<QString, NetworkInterfaceInfo> known;
    const QString box = QString::fromLatin1(BoxAddress);

    AdapterAutoSetup::run(false, box, known);
    QCOMPARE(fake.setCalls().size(), 1);
    QCOMPARE(known.value(QStringLiteral("00:0E:C6:00:00:01")).driverName, QStringLiteral("ASIX AX88179"));

    // Same adapter, same map: neither a second lookup nor a second attempt, even though the first
    // attempt was refused.
    AdapterAutoSetup::run(false, box, known);
    QCOMPARE(fake.driverLookups().size(), 1);
    QCOMPARE(fake.setCalls().size(), 1);

    // A second adapter plugged in later is examined at the next failed check.
    fake.setSetResult(true);
    fake.setAdapters({adapterWith("eth1", "00:0E:C6:00:00:01", {"169.254.3.3"}),
                      adapterWith("eth7", "00:0E:C6:00:00:07", {})});
    fake.setDriver(QStringLiteral("00:0E:C6:00:00:07"), QStringLiteral("ASIX AX88772"));
    AdapterAutoSetup::run(false, box, known);
    QCOMPARE(fake.driverLookups().size(), 2);
    // Only the new hardware address is asked for, not the full list again.
    QCOMPARE(fake.driverLookups().last(), QStringList{QStringLiteral("00:0E:C6:00:00:07")});
    // One refused attempt for eth1 plus one for eth7. The system would accept a change by now, but
    // eth1 is still not retried.
    QCOMPARE(fake.setCalls().size(), 2);
    QCOMPARE(fake.setCalls().last().name, QStringLiteral("eth7"));
}

void TestAdapterSetup::dialogRows()
{
    FakeNetworkAdapters fake;
    NetworkAdapter usb = adapterWith("eth1", "00:0E:C6:00:00:01", {"169.254.3.3"});
    // Two blanks in the name; the combo box is expected to show just one.
    usb.humanReadableName = QStringLiteral("Ethernet  2");
    NetworkAdapter onboard = adapterWith("eth0", "3C:52:82:00:00:04", {"198.18.0.9"});
    onboard.humanReadableName = QStringLiteral("Ethernet");
    NetworkAdapter wifi = adapterWith("wlan0", "3C:52:82:00:00:05", {});
    wifi.humanReadableName = QStringLiteral("Wi-Fi");
    fake.setAdapters({onboard, usb, wifi});
    fake.setDriver(QStringLiteral("00:0E:C6:00:00:01"), QStringLiteral("ASIX AX88179"));
    fake.setDriver(QStringLiteral("3C:52:82:00:00:04"), QStringLiteral("<b>Intel</b> I219"));

    // Built after the fake is filled, because the dialog reads the adapters while it is
    // constructed; it is not shown in this test.
    ZNNetworkInterfaceSettingWdg dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox_network"));
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("Ethernet(198.18.0.9)"));
    // The ASIX adapter is labelled as recommended, and its link-local address does not appear,
    // unlike the ordinary address in row 0.
    QCOMPARE(combo->itemText(1), QStringLiteral("Ethernet 2(%1)").arg(ZNNetworkInterfaceSettingWdg::tr("Recommend")));
    QCOMPARE(combo->itemText(2), QStringLiteral("Wi-Fi"));
    // The recommended row is preselected although it is not the first.
    QCOMPARE(combo->currentIndex(), 1);
    // The label is made for reading, so the system name is kept as item data; that is the name
    // dialogApply() expects to see in the command.
    QCOMPARE(combo->itemData(1, Qt::UserRole + 1).toString(), QStringLiteral("eth1"));
    QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("%1:ASIX AX88179").arg(ZNNetworkInterfaceSettingWdg::tr("Device Driver Name")));
    // A description that looks like markup is shown as written.
    const QString tip = combo->itemData(0, Qt::ToolTipRole).toString();
    // Qt renders a tooltip that looks like rich text as such, so the driver's description has to
    // be escaped to appear literally.
    QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;Intel&lt;/b&gt;")), qPrintable(tip));
    // With no known driver the role is left unset, so no empty tooltip text is stored.
    QVERIFY(!combo->itemData(2, Qt::ToolTipRole).isValid());
    QCOMPARE(fake.driverLookups().size(), 1);
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_IP"))->text(), QString::fromLatin1(GivenAddress));
}

void TestAdapterSetup::dialogApply_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("systemAccepts");
    QTest::addColumn<bool>("withAdapters");
    QTest::addColumn<QString>("expectedGateway"); // "-": no command run
    QTest::addColumn<QString>("expectedMessage");
    QTest::addColumn<bool>("closes");

    // The expected texts go through the dialog's own translation context, so they match in
    // whatever language the test runs.
    const QString ok = ZNNetworkInterfaceSettingWdg::tr("Setting successful");
    const QString failed = ZNNetworkInterfaceSettingWdg::tr("Setting failed");
    const QString invalid = ZNNetworkInterfaceSettingWdg::tr("Invalid IP, please check your IP settings");
    // Every address is handed to the fake adapters only (not contacted).
    QTest::newRow("initial address") << "192.168.1.20" << true << true << "192.168.1.254" << ok << true; // not contacted
    QTest::newRow("other network") << "10.0.0.5" << true << true << "10.0.0.254" << ok << true; // not contacted
    QTest::newRow("system refuses") << "10.0.0.5" << false << true << "10.0.0.254" << failed << true; // not contacted
    // The derived gateway would equal the adapter's own address, so the change goes ahead without
    // one.
    QTest::newRow("gateway's own address") << "10.0.0.254" << true << true << "" << ok << true; // not contacted
    // Invalid input leaves the dialog open for correction. Refusal by the system or a missing
    // adapter closes it, as the rows marked failed show.
    QTest::newRow("trailing dot") << "192.168.1." << true << true << "-" << invalid << false;
    QTest::newRow("two parts") << "192.168" << true << true << "-" << invalid << false;
    QTest::newRow("subnet address") << "10.0.0.0" << true << true << "-" << invalid << false; // not contacted
    QTest::newRow("broadcast") << "10.0.0.255" << true << true << "-" << invalid << false; // not contacted
    QTest::newRow("no adapter") << "10.0.0.5" << true << false << "-" << failed << true; // not contacted
}

void TestAdapterSetup::dialogApply()
{
    QFETCH(QString, address);
    QFETCH(bool, systemAccepts);
    QFETCH(bool, withAdapters);
    QFETCH(QString, expectedGateway);
    QFETCH(QString, expectedMessage);
    QFETCH(bool, closes);

    FakeNetworkAdapters fake;
    if (withAdapters)
        fake.setAdapters({adapterWith("eth1", "00:0E:C6:00:00:01", {"169.254.3.3"})});
    fake.setSetResult(systemAccepts);

    ZNNetworkInterfaceSettingWdg dialog;
    dialog.show();
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_IP"))->setText(address);
    // Has to exist before the click, since the click runs the whole apply step, message included,
    // before it returns.
    MessageAnswerer answerer;
    button(&dialog, "btn_sure")->click();

    QCOMPARE(answerer.texts, QStringList{expectedMessage});
    QCOMPARE(dialog.isVisible(), !closes);
    // The result is Accepted even when the setting failed; the message is what tells the two
    // apart.
    if (closes)
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    if (expectedGateway == QLatin1String("-")) {
        QVERIFY(fake.setCalls().isEmpty());
    } else {
        QCOMPARE(fake.setCalls().size(), 1);
        QCOMPARE(fake.setCalls()[0].name, QStringLiteral("eth1"));
        QCOMPARE(fake.setCalls()[0].ip, address);
        QCOMPARE(fake.setCalls()[0].mask, QStringLiteral("255.255.255.0"));
        QCOMPARE(fake.setCalls()[0].gateway, expectedGateway);
    }
}

void TestAdapterSetup::dialogRefusesAddressInUse()
{
    FakeNetworkAdapters fake;
    NetworkAdapter other = adapterWith("eth0", "3C:52:82:00:00:04", {"10.0.0.5"}); // not contacted
    other.humanReadableName = QStringLiteral("Ethernet");
    fake.setAdapters({adapterWith("eth1", "00:0E:C6:00:00:01", {"169.254.3.3"}), other});
    // The driver makes eth1 the recommended and so the preselected adapter, which leaves eth0 as
    // the other holder of the address.
    fake.setDriver(QStringLiteral("00:0E:C6:00:00:01"), QStringLiteral("ASIX AX88179"));

    ZNNetworkInterfaceSettingWdg dialog;
    dialog.show();
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_IP"));
    edit->setText(QStringLiteral("10.0.0.5")); // not contacted
    {
        // The block ends this answerer before the second one is made, so each sees only its own
        // message.
        MessageAnswerer answerer;
        button(&dialog, "btn_sure")->click();
        QCOMPARE(answerer.texts.size(), 1);
        // The message has to name both the address and the adapter that holds it, so the user
        // knows where the conflict is.
        QVERIFY2(answerer.texts[0].contains(QStringLiteral("10.0.0.5")) && answerer.texts[0].contains("Ethernet"),
                 qPrintable(answerer.texts[0]));
    }
    QVERIFY(dialog.isVisible());
    QVERIFY(fake.setCalls().isEmpty());

    // The chosen adapter may keep an address it already holds.
    edit->setText(QStringLiteral("169.254.3.3"));
    MessageAnswerer answerer;
    button(&dialog, "btn_sure")->click();
    QCOMPARE(answerer.texts, QStringList{ZNNetworkInterfaceSettingWdg::tr("Setting successful")});
    QCOMPARE(fake.setCalls().size(), 1);
}

void TestAdapterSetup::dialogCancelChangesNothing()
{
    FakeNetworkAdapters fake;
    fake.setAdapters({adapterWith("eth1", "00:0E:C6:00:00:01", {})});
    // A fresh dialog for each button, because the first click closes the one it belongs to.
    for (const char *name : {"btn_cancel", "btn_close"}) {
        ZNNetworkInterfaceSettingWdg dialog;
        dialog.show();
        button(&dialog, name)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QVERIFY(fake.setCalls().isEmpty());
}

// Creates the QApplication that the dialog tests need. The include after it brings in the moc
// output, required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAdapterSetup)
#include "test_adapter_setup.moc"
