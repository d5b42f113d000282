#pragma once

#include <QString>

// The box's address in "./config.ini" (group "config"), read afresh on
// every call so that each check sees what the user saved last.
class BoxAddressSettings
{
public:
    // The port every path of the settings page stores and uses.
    static const int BoxPort = 10048;

    struct Address
    {
        QString ip;
        int port = 0; // 0 when missing or not a number
    };
    static Address read();
    // Stores the address with the port 10048.
    static void store(const QString &ip);

private:
    BoxAddressSettings() = delete;
};
