#pragma once

#include <QString>

// IPv4 texts and the rules every address setting of the client checks
// before anything is applied.
class Ipv4
{
public:
    enum Check {
        Valid,
        BadAddress,     // not four numbers 0..255, or the subnet's own or broadcast address
        BadMask,        // not a contiguous, non-empty mask
        BadGateway,     // missing where required, malformed, or the address itself
        GatewayOutside, // not inside the address's subnet
    };

    // Strict dotted quad: four decimal numbers 0..255, nothing else.
    static bool parse(const QString &text, quint32 *value = nullptr);
    static QString toString(quint32 value);
    // Prefix length of a contiguous mask (1..32), -1 for anything else.
    static int prefixLength(const QString &mask);
    static QString maskFromPrefix(int prefixLength);
    // True when both addresses lie in the same subnet of this mask.
    static bool sameSubnet(const QString &a, const QString &b, const QString &mask);

    // Address, mask and gateway of one interface. An empty gateway passes
    // only when it is not required.
    static Check checkSettings(const QString &ip, const QString &mask, const QString &gateway, bool gatewayRequired);

private:
    Ipv4() = delete;
};
