// Discovery of devices on the local segments: every adapter is captured with
// the filter "arp" for about ten seconds, and each IPv4 address that sends an
// ARP frame is reported once through sig_foundNewBoardCardIp.
#include "NetworkManager.h"

#include <QDebug>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <pcap.h>

#ifndef Q_OS_WIN
#include <net/if.h>
#endif

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kSnapshotLength = 512;
constexpr int kReadTimeoutMs = 1000;
constexpr int kDiscoveryTicks = 10;

// Addresses seen in the running discovery (address -> reported) and the open
// capture handles, both under one mutex.
QMutex foundAddressMutex;
QMap<QString, bool> foundAddressTable;
std::vector<pcap_t *> captureHandleList;

// An IPv4 address in network byte order, as dotted decimal text.
QString dotted(bpf_u_int32 networkOrder)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&networkOrder);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

pcap_t *openAdapter(const std::string &device, char *errorBuffer)
{
    return pcap_open_live(device.c_str(), kSnapshotLength, 1, kReadTimeoutMs, errorBuffer);
}

// On Linux the capture library also lists pseudo-devices (netfilter logs and
// queues, D-Bus, Bluetooth and USB monitors, "any"), which carry no Ethernet
// frames and some of which can block while they are opened: only the
// system's network interfaces are captured. On Windows every listed adapter is one.
bool isNetworkAdapter(const char *name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return true;
#else
    return if_nametoindex(name) != 0;
#endif
}

} // namespace

bool NetworkManager::arpSenderAddress(const unsigned char *frame, std::size_t length, QString *address)
{
    // Ethernet header of 14 bytes, then the ARP body whose sender protocol
    // address sits at bytes 14 to 17 of the body.
    if (!frame || length < 32)
        return false;
    const int etherType = (frame[12] << 8) | frame[13];
    if (etherType != 0x0806)
        return false;
    if (address)
        *address = QStringLiteral("%1.%2.%3.%4").arg(frame[28]).arg(frame[29]).arg(frame[30]).arg(frame[31]);
    return true;
}

void NetworkManager::arpPacketHandler(unsigned char *, const pcap_pkthdr *header, const unsigned char *bytes)
{
    if (!header || !bytes)
        return;
    QString address;
    if (!arpSenderAddress(bytes, header->caplen, &address))
        return;
    QMutexLocker lock(&foundAddressMutex);
    if (!foundAddressTable.contains(address))
        foundAddressTable.insert(address, false);
}

void NetworkManager::startDiscovery()
{
    // One set of capture threads at a time: a start while a discovery is
    // active, or still starting up, is ignored.
    if (discoveryRunning.load())
        return;
    if (discoveryStarted.exchange(true))
        return;
    discoveryTicks = 0;
    quint64 generation = 0;
    {
        QMutexLocker lock(&foundAddressMutex);
        generation = ++discoveryGeneration;
    }

    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t *devices = nullptr;
    if (pcap_findalldevs(&devices, errorBuffer) == -1) {
        qDebug().noquote() << (QStringLiteral("Error in pcap_findalldevs: ") + QString::fromLocal8Bit(errorBuffer));
        discoveryStarted = false;
        return;
    }
    // Each thread keeps its own copy of the adapter's name; the list goes.
    std::vector<std::string> names;
    for (pcap_if_t *d = devices; d; d = d->next) {
        if (d->name && isNetworkAdapter(d->name))
            names.emplace_back(d->name);
    }
    pcap_freealldevs(devices);

    if (names.empty()) {
        discoveryStarted = false;
        return;
    }
    for (const std::string &name : names) {
        ++captureThreads;
        std::thread(&NetworkManager::captureThread, name, this, generation).detach();
    }
}

void NetworkManager::stopDiscovery()
{
    endDiscovery();
}

bool NetworkManager::isDiscoveryRunning() const
{
    return discoveryRunning.load();
}

int NetworkManager::runningCaptureThreads() const
{
    return captureThreads.load();
}

void NetworkManager::endDiscovery()
{
    QMutexLocker lock(&foundAddressMutex);
    discoveryTicks = 0;
    discoveryRunning = false;
    discoveryStarted = false;
    // Threads of this discovery that have not started capturing yet see the
    // new generation and end without capturing.
    ++discoveryGeneration;
    for (pcap_t *handle : captureHandleList)
        pcap_breakloop(handle);
    foundAddressTable.clear();
}

void NetworkManager::discoveryTick()
{
    QStringList fresh;
    {
        QMutexLocker lock(&foundAddressMutex);
        for (auto it = foundAddressTable.begin(); it != foundAddressTable.end(); ++it) {
            if (!it.value()) {
                fresh.append(it.key());
                it.value() = true;
            }
        }
    }
    for (const QString &address : qAsConst(fresh))
        emit sig_foundNewBoardCardIp(address);

    if (++discoveryTicks <= kDiscoveryTicks)
        return;
    endDiscovery();
}

void NetworkManager::captureThread(std::string device, NetworkManager *manager, quint64 generation)
{
    const QString name = QString::fromLocal8Bit(device.c_str());
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};

    auto finish = [manager]() {
        QMutexLocker lock(&foundAddressMutex);
        if (--manager->captureThreads == 0 && !manager->discoveryRunning.load())
            manager->discoveryStarted = false;
    };

    if (pcap_t *probe = openAdapter(device, errorBuffer)) {
        qDebug().noquote() << (QStringLiteral("Device ") + name + QStringLiteral(" is connected."));
        pcap_close(probe);
    } else {
        qDebug().noquote() << (QStringLiteral("Device ") + name + QStringLiteral(" is not connected or cannot be opened."));
    }

    bpf_u_int32 net = 0;
    bpf_u_int32 mask = 0;
    if (pcap_lookupnet(device.c_str(), &net, &mask, errorBuffer) == -1) {
        qDebug().noquote() << (QStringLiteral("Can't get netmask for device ") + name);
        finish();
        return;
    }
    std::printf("Net: %s\n", dotted(net).toLatin1().constData());
    std::printf("Mask: %s\n", dotted(mask).toLatin1().constData());
    std::fflush(stdout);

    pcap_t *handle = openAdapter(device, errorBuffer);
    if (!handle) {
        finish();
        return;
    }
    bpf_program filter;
    if (pcap_compile(handle, &filter, "arp", 1, mask) == -1) {
        qDebug().noquote() << (QStringLiteral("Couldn't parse filter arp ") + QString::fromLocal8Bit(pcap_geterr(handle)));
        pcap_close(handle);
        finish();
        return;
    }
    const int installed = pcap_setfilter(handle, &filter);
    pcap_freecode(&filter);
    if (installed == -1) {
        qDebug().noquote() << (QStringLiteral("Couldn't install filter arp ") + QString::fromLocal8Bit(pcap_geterr(handle)));
        pcap_close(handle);
        finish();
        return;
    }

    {
        QMutexLocker lock(&foundAddressMutex);
        if (generation != manager->discoveryGeneration.load()) {
            // The discovery this thread belongs to has ended already.
            lock.unlock();
            pcap_close(handle);
            finish();
            return;
        }
        manager->discoveryRunning = true;
        captureHandleList.push_back(handle);
    }

    if (pcap_loop(handle, -1, &NetworkManager::arpPacketHandler, nullptr) < 0)
        std::fprintf(stderr, "pcap_loop:%s\n", pcap_geterr(handle));

    // Leave the list before the handle goes: the tick and the stop break the
    // loop of every listed handle.
    {
        QMutexLocker lock(&foundAddressMutex);
        captureHandleList.erase(std::remove(captureHandleList.begin(), captureHandleList.end(), handle),
                                captureHandleList.end());
    }
    pcap_close(handle);
    finish();
}
