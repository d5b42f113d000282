// Discovery by ARP capture, for real: the test moves itself into a network
// namespace of its own (netns) before anything else runs, makes a veth pair
// there, captures on it and sends ARP frames from a raw socket. Nothing leaves
// that namespace. Without the rights for a namespace or for capturing, the
// capture cases skip themselves.
#include "NetworkManager.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <pcap.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

QString g_isolationProblem;

// Captured frames reach the handler in blocks, at the latest after the
// capture's read time-out of one second.
constexpr unsigned long kDeliveryMs = 1600;

// The veth pair and its addresses exist only inside this test's own network
// namespace (TEST-NET and link-local ranges, never reachable from here).
const char *const kCaptureEnd = "vdisc0";
const char *const kSenderEnd = "vdisc1";
const char *const kCaptureAddress = "198.18.0.1/24"; // netns only
const char *const kSenderAddress = "198.18.0.2/24";  // netns only

QByteArray arpFrame(const unsigned char sender[4], const unsigned char mac[6])
{
    unsigned char p[42] = {};
    std::memset(p, 0xff, 6);      // broadcast
    std::memcpy(p + 6, mac, 6);
    p[12] = 0x08;                 // ARP
    p[13] = 0x06;
    p[14] = 0x00; p[15] = 0x01;   // Ethernet
    p[16] = 0x08; p[17] = 0x00;   // IPv4
    p[18] = 6;
    p[19] = 4;
    p[20] = 0x00; p[21] = 0x01;   // request
    std::memcpy(p + 22, mac, 6);
    std::memcpy(p + 28, sender, 4);
    p[38] = 198; p[39] = 18; p[40] = 0; p[41] = 200; // an address nobody holds, so nothing answers (netns only)
    return QByteArray(reinterpret_cast<const char *>(p), sizeof p);
}

bool runIp(const QStringList &args)
{
    return TestSupport::runTool(QStringLiteral("ip"), args, nullptr, 10000);
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20); // no event loop: the one-second timer stays quiet
    }
    return true;
}

QStringList addressesOf(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameParser_data();
    void frameParser();
    void handlerIgnoresMissingData();
    void reportsEachSenderOnce();
    void secondStartAddsNoThreads();
    void endsAfterTenTicks();

private:
    bool requireCapture();
    void sendFrames(const QList<QByteArray> &frames);
    int adapterCount();

    bool m_captureReady = false;
    QString m_captureProblem;
    int m_ifIndex = 0;
};

void TestDiscovery::initTestCase()
{
    if (!g_isolationProblem.isEmpty()) {
        m_captureProblem = g_isolationProblem;
        return;
    }
    // A namespace of our own holds nothing but its loopback interface.
    QStringList present;
    if (struct if_nameindex *names = if_nameindex()) {
        for (struct if_nameindex *n = names; n->if_index != 0; ++n)
            present << QString::fromLocal8Bit(n->if_name);
        if_freenameindex(names);
    }
    if (present != QStringList{QStringLiteral("lo")}) {
        m_captureProblem = QStringLiteral("not in a network namespace of our own (interfaces: %1)")
                               .arg(present.join(QLatin1Char(' ')));
        return;
    }
    // No IPv6 chatter on the pair: only our own frames cross it.
    for (const char *path : {"/proc/sys/net/ipv6/conf/default/disable_ipv6", "/proc/sys/net/ipv6/conf/all/disable_ipv6"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::WriteOnly))
            f.write("1");
    }
    const QString a = QString::fromLatin1(kCaptureEnd);
    const QString b = QString::fromLatin1(kSenderEnd);
    if (!runIp({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("type"), QStringLiteral("veth"),
                QStringLiteral("peer"), QStringLiteral("name"), b})
        || !runIp({QStringLiteral("addr"), QStringLiteral("add"), QString::fromLatin1(kCaptureAddress),
                   QStringLiteral("dev"), a})
        || !runIp({QStringLiteral("addr"), QStringLiteral("add"), QString::fromLatin1(kSenderAddress),
                   QStringLiteral("dev"), b})
        || !runIp({QStringLiteral("link"), QStringLiteral("set"), a, QStringLiteral("up")})
        || !runIp({QStringLiteral("link"), QStringLiteral("set"), b, QStringLiteral("up")})) {
        m_captureProblem = QStringLiteral("cannot make the veth pair");
        return;
    }
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    pcap_t *probe = pcap_open_live(kCaptureEnd, 512, 1, 1000, errorBuffer);
    if (!probe) {
        m_captureProblem = QStringLiteral("no capture rights: %1").arg(QString::fromLocal8Bit(errorBuffer));
        return;
    }
    pcap_close(probe);
    m_ifIndex = static_cast<int>(if_nametoindex(kSenderEnd));
    m_captureReady = m_ifIndex > 0;
    if (!m_captureReady)
        m_captureProblem = QStringLiteral("sender end has no index");
}

bool TestDiscovery::requireCapture()
{
    return m_captureReady;
}

void TestDiscovery::sendFrames(const QList<QByteArray> &frames)
{
    const int s = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ARP));
    QVERIFY2(s >= 0, std::strerror(errno));
    sockaddr_ll to;
    std::memset(&to, 0, sizeof to);
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = m_ifIndex;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xff, 6);
    for (const QByteArray &f : frames) {
        const ssize_t n = ::sendto(s, f.constData(), static_cast<size_t>(f.size()), 0,
                                   reinterpret_cast<const sockaddr *>(&to), sizeof to);
        QCOMPARE(n, static_cast<ssize_t>(f.size()));
    }
    ::close(s);
}

int TestDiscovery::adapterCount()
{
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t *devices = nullptr;
    if (pcap_findalldevs(&devices, errorBuffer) == -1)
        return -1;
    int n = 0;
    for (pcap_if_t *d = devices; d; d = d->next)
        ++n;
    pcap_freealldevs(devices);
    return n;
}

void TestDiscovery::frameParser_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("address");

    const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x01};
    const unsigned char known[4] = {192, 168, 1, 21};
    const unsigned char probe[4] = {0, 0, 0, 0};
    const unsigned char high[4] = {255, 10, 0, 9};
    const QByteArray arp = arpFrame(known, mac);
    QByteArray ipv4 = arp;
    ipv4[13] = 0x00;
    QByteArray vlan = arp;
    vlan[12] = char(0x81);
    vlan[13] = 0x00;

    QTest::newRow("request") << arp << true << "192.168.1.21"; // not contacted: parsed frame bytes
    QTest::newRow("probe from 0.0.0.0") << arpFrame(probe, mac) << true << "0.0.0.0";
    QTest::newRow("no leading zeros") << arpFrame(high, mac) << true << "255.10.0.9"; // not contacted
    QTest::newRow("exactly 32 bytes") << arp.left(32) << true << "192.168.1.21"; // not contacted
    QTest::newRow("31 bytes") << arp.left(31) << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("IPv4 EtherType") << ipv4 << false << "";
    QTest::newRow("VLAN tag") << vlan << false << "";
}

void TestDiscovery::frameParser()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, accepted);
    QFETCH(QString, address);
    QString got;
    QCOMPARE(NetworkManager::arpSenderAddress(reinterpret_cast<const unsigned char *>(frame.constData()),
                                              static_cast<std::size_t>(frame.size()), &got),
             accepted);
    QCOMPARE(got, address);
}

void TestDiscovery::handlerIgnoresMissingData()
{
    // Neither call may crash; nothing is recorded by them.
    pcap_pkthdr header;
    std::memset(&header, 0, sizeof header);
    header.caplen = header.len = 42;
    NetworkManager::arpPacketHandler(nullptr, nullptr, nullptr);
    NetworkManager::arpPacketHandler(nullptr, &header, nullptr);
}

void TestDiscovery::reportsEachSenderOnce()
{
    if (!requireCapture())
        QSKIP(qPrintable(m_captureProblem));
    NetworkManager *nm = NetworkManager::getInstance();
    QSignalSpy found(nm, &NetworkManager::sig_foundNewBoardCardIp);

    nm->startDiscovery();
    QVERIFY(waitFor([nm] { return nm->isDiscoveryRunning(); }, 5000));
    QThread::msleep(500); // every adapter's thread is capturing by now

    const unsigned char mac1[6] = {0x02, 0, 0, 0, 0, 0x11};
    const unsigned char mac2[6] = {0x02, 0, 0, 0, 0, 0x12};
    const unsigned char a[4] = {198, 18, 0, 77};   // netns only
    const unsigned char b[4] = {169, 254, 3, 4};   // netns only
    const unsigned char zero[4] = {0, 0, 0, 0};
    const QList<QByteArray> frames{arpFrame(a, mac1), arpFrame(b, mac2), arpFrame(zero, mac1), arpFrame(a, mac1),
                                   arpFrame(b, mac2)};
    sendFrames(frames);
    QThread::msleep(kDeliveryMs);
    nm->onTimerTick();
    QCOMPARE(addressesOf(found),
             (QStringList{QStringLiteral("0.0.0.0"), QStringLiteral("169.254.3.4"), QStringLiteral("198.18.0.77")}));

    // Seen again in the same discovery: not reported again.
    sendFrames(frames);
    QThread::msleep(kDeliveryMs);
    nm->onTimerTick();
    QCOMPARE(found.count(), 3);

    // Stopping breaks every capture loop; the threads end within the read
    // time-out of the capture.
    QElapsedTimer t;
    t.start();
    nm->stopDiscovery();
    QVERIFY(!nm->isDiscoveryRunning());
    QVERIFY2(waitFor([nm] { return nm->runningCaptureThreads() == 0; }, 2500),
             qPrintable(QStringLiteral("%1 threads still run").arg(nm->runningCaptureThreads())));
    qInfo("capture threads ended %lld ms after the stop", static_cast<long long>(t.elapsed()));

    // The addresses were forgotten: a new discovery reports them anew.
    found.clear();
    nm->startDiscovery();
    QVERIFY(waitFor([nm] { return nm->isDiscoveryRunning(); }, 5000));
    QThread::msleep(500);
    sendFrames({arpFrame(a, mac1)});
    QThread::msleep(kDeliveryMs);
    nm->onTimerTick();
    QCOMPARE(addressesOf(found), QStringList{QStringLiteral("198.18.0.77")});
    nm->stopDiscovery();
    QVERIFY(waitFor([nm] { return nm->runningCaptureThreads() == 0; }, 2500));
}

void TestDiscovery::secondStartAddsNoThreads()
{
    if (!requireCapture())
        QSKIP(qPrintable(m_captureProblem));
    NetworkManager *nm = NetworkManager::getInstance();
    const int adapters = adapterCount();
    QVERIFY(adapters > 0);

    // A second start right after the first, before any thread captures.
    nm->startDiscovery();
    nm->startDiscovery();
    QVERIFY(nm->runningCaptureThreads() <= adapters);
    QVERIFY(waitFor([nm] { return nm->isDiscoveryRunning(); }, 5000));
    const int running = nm->runningCaptureThreads();
    // And while it is active.
    nm->startDiscovery();
    QVERIFY(nm->runningCaptureThreads() <= running);

    nm->stopDiscovery();
    QVERIFY(waitFor([nm] { return nm->runningCaptureThreads() == 0; }, 2500));
}

void TestDiscovery::endsAfterTenTicks()
{
    if (!requireCapture())
        QSKIP(qPrintable(m_captureProblem));
    NetworkManager *nm = NetworkManager::getInstance();
    QSignalSpy found(nm, &NetworkManager::sig_foundNewBoardCardIp);
    const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x21};
    const unsigned char a[4] = {198, 18, 0, 99}; // netns only

    for (int round = 0; round < 2; ++round) {
        found.clear();
        nm->startDiscovery();
        QVERIFY(waitFor([nm] { return nm->isDiscoveryRunning(); }, 5000));
        QThread::msleep(500);
        sendFrames({arpFrame(a, mac)});
        QThread::msleep(kDeliveryMs);
        for (int tick = 1; tick <= 10; ++tick) {
            nm->onTimerTick();
            QVERIFY2(nm->isDiscoveryRunning(), qPrintable(QStringLiteral("ended at tick %1").arg(tick)));
        }
        nm->onTimerTick(); // the eleventh counted tick ends it
        QVERIFY(!nm->isDiscoveryRunning());
        QVERIFY(waitFor([nm] { return nm->runningCaptureThreads() == 0; }, 2500));
        // Reported once in each discovery.
        QCOMPARE(addressesOf(found), QStringList{QStringLiteral("198.18.0.99")});
    }
}

int main(int argc, char **argv)
{
    // Before any thread exists, so every later thread (the capture threads,
    // the ip tool) shares the new, empty network namespace.
    if (::unshare(CLONE_NEWNET) != 0)
        g_isolationProblem = QStringLiteral("cannot make a network namespace of our own: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QCoreApplication app(argc, argv);
    TestWorkspace workspace;
    TestDiscovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_discovery.moc"
