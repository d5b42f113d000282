/*
 * Turns dotted IPv4 texts into 32-bit numbers and back, and checks address settings on those
 * numbers. Texts enter through parse, which puts the first part into the top byte, so masks and
 * subnets become plain bit operations. checkSettings builds on parse and prefixLength and reports
 * the first rule that fails. Nothing here keeps state or touches the system.
 */
#include "Ipv4.h"

#include <QStringList>

bool Ipv4::parse(const QString &text, quint32 *value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 result = 0;
    for (const QString &part : parts) {
        // At most three digits, so toUInt cannot overflow; leading zeros pass and read as decimal,
        // "010" being 10.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const uint n = part.toUInt();
        if (n > 255)
            return false;
        result = (result << 8) | n;
    }
    if (value)
        *value = result;
    return true;
}

QString Ipv4::toString(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 24) & 0xff)
        .arg((value >> 16) & 0xff)
        .arg((value >> 8) & 0xff)
        .arg(value & 0xff);
}

int Ipv4::prefixLength(const QString &mask)
{
    quint32 m = 0;
    if (!parse(mask, &m) || m == 0)
        return -1;
    const quint32 inverted = ~m;
    // Contiguous: the host part is a run of ones at the bottom.
    if ((inverted & (inverted + 1)) != 0)
        return -1;
    int prefix = 0;
    for (quint32 bit = 0x80000000u; bit != 0 && (m & bit); bit >>= 1)
        ++prefix;
    return prefix;
}

QString Ipv4::maskFromPrefix(int prefixLength)
{
    // Handled apart because shifting a 32-bit value by 32 is undefined.
    if (prefixLength <= 0)
        return toString(0);
    if (prefixLength >= 32)
        return toString(0xffffffffu);
    return toString(0xffffffffu << (32 - prefixLength));
}

bool Ipv4::sameSubnet(const QString &a, const QString &b, const QString &mask)
{
    quint32 x = 0, y = 0, m = 0;
    if (!parse(a, &x) || !parse(b, &y) || !parse(mask, &m))
        return false;
    return (x & m) == (y & m);
}

Ipv4::Check Ipv4::checkSettings(const QString &ip, const QString &mask, const QString &gateway, bool gatewayRequired)
{
    quint32 address = 0;
    if (!parse(ip, &address) || address == 0)
        return BadAddress;
    const int prefix = prefixLength(mask);
    if (prefix < 0)
        return BadMask;
    quint32 m = 0;
    // Cannot fail: prefixLength has already parsed the same text.
    parse(mask, &m);
    // In subnets with room for hosts, the subnet's own and its broadcast
    // address belong to no interface.
    const auto isHost = [prefix, m](quint32 a) { return prefix > 30 || ((a & ~m) != 0 && (a & ~m) != ~m); };
    if (!isHost(address))
        return BadAddress;
    if (gateway.isEmpty())
        return gatewayRequired ? BadGateway : Valid;
    quint32 gw = 0;
    if (!parse(gateway, &gw) || gw == address)
        return BadGateway;
    if ((gw & m) != (address & m))
        return GatewayOutside;
    if (!isHost(gw))
        return BadGateway;
    return Valid;
}
