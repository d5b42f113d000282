#pragma once

#include "VersionInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>

// The client's link to the update server and keeper of the local update
// folder <Documents>/Vintrel/OTA: fetches config.json, keeps the last good
// record in VersionInfo.txt, finds the newest kept installer and firmware
// image (pruning the older ones) and names the package paths. One instance
// per process, made on first use and never destroyed.
class OTAUpdater : public QObject
{
    Q_OBJECT
public:
    static OTAUpdater *getInstance();

    // The update server's base address (no trailing slash) used by every
    // later update request.
    void setServerUrl(const QString &baseUrl);
    QString serverUrl() const;

    // Fetches <base>/config.json into out. True only for an HTTP 200 reply.
    bool getVersionInfo(QByteArray &out, int timeoutSeconds);
    // Fills info from the server (true) or, when the server gives no JSON
    // object, from the kept record with code -1 and no firmware version.
    bool requestVersionInfo(VersionInfo &info);
    // The newest kept installer (isApp: path, code) or firmware image (path,
    // deviceVersion); every other package of that kind, and the staged ones,
    // are deleted. Nothing is touched when the folder does not exist.
    void maxVersionFilePath(QString &path, int &code, QString &deviceVersion, bool isApp);
    // Where a package is kept (inTmp false) or staged (inTmp true); empty when
    // a folder cannot be made or the version forms no file name.
    QString getSaveFilePath(int code, const QString &deviceVersion, bool isApp, bool inTmp);
    bool saveVersionInfo(VersionInfo info);
    bool readVersionInfo(VersionInfo &info);

    // libcurl's write callback of getVersionInfo (userdata: a QByteArray).
    static size_t writeCallback(char *data, size_t size, size_t count, void *userdata);

    // The update folder and its staging folder.
    static QString otaDir();
    static QString tmpDir();
    // The detached signature kept beside a package.
    static QString signaturePath(const QString &packagePath);
    // Orders two firmware versions: numeric parts left to right ("10.0" is
    // newer than "9.0"); texts that are not dotted numbers compare as text.
    // Negative, 0 or positive like strcmp.
    static int compareVersions(const QString &a, const QString &b);

private:
    OTAUpdater() = default;
    QString m_serverUrl;
};
