#pragma once

#include <QMetaType>
#include <QString>

// What the update server offers: the client installer and the box's firmware.
struct VersionInfo
{
    int code = -1;              // build number of the installer; -1: the server offers nothing now
    QString version;            // version text of the offered client
    QString desc;               // description of the offered client
    QString downloadUrl;        // full URL of the installer
    QString device_version;     // version text of the offered firmware image
    QString device_downloadUrl; // full URL of the firmware image
};

Q_DECLARE_METATYPE(VersionInfo)
