#pragma once

#include <QString>

// One local network adapter as the adapter setup (automatic and by hand)
// knows it. A plain value; every field is empty until filled.
struct NetworkInterfaceInfo
{
    QString mac;               // hardware address, blanks simplified
    QString driverName;        // adapter description ("ASIX ..."), empty until looked up
    QString name;              // system name, the one handed to the address command
    QString humanReadableName; // name shown to users, blanks simplified
    QString ipv4;              // first IPv4 address, or empty
};
