#pragma once

#include "NetworkInterfaceInfo.h"

#include <QMap>
#include <QString>

// Gives a newly seen ASIX adapter an address in the box's default network
// while the client still uses the box's default address and the box does
// not answer. Runs on the device monitor thread after every check.
class AdapterAutoSetup
{
public:
    static const char *const DefaultBoxAddress;  // "192.168.1.21"
    static const char *const BoxNetworkMask;     // "255.255.255.0"
    static const char *const AdapterAddress;     // "192.168.1.20"
    static const char *const AdapterGateway;     // "192.168.1.254"

    // One run. known: every adapter seen so far, by hardware address; an
    // adapter in it is never examined again. Only one adapter gets the
    // adapter address: not a second new one in the same run, and none while
    // another adapter of the machine already holds it.
    static void run(bool connected, const QString &serverIp, QMap<QString, NetworkInterfaceInfo> &known);

private:
    AdapterAutoSetup() = delete;
};
