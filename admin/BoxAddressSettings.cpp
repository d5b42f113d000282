/*
 * Reads and writes the box's address through a short-lived QSettings object per call; both methods
 * must use the same two keys.
 */
#include "BoxAddressSettings.h"

#include "SettingsFile.h"

#include <QSettings>

BoxAddressSettings::Address BoxAddressSettings::read()
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    Address a;
    a.ip = settings.value(QStringLiteral("config/serverIp")).toString();
    a.port = settings.value(QStringLiteral("config/serverPort")).toString().trimmed().toInt();
    return a;
}

void BoxAddressSettings::store(const QString &ip)
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("config/serverIp"), ip);
    settings.setValue(QStringLiteral("config/serverPort"), BoxPort);
    // Writes the file now, so that a read following this call finds the new address.
    settings.sync();
}
