#pragma once

#include <QObject>
#include <QString>

// The client's link to the update server and keeper of the local update
// folder. One instance per process, made on first use and never destroyed.
class OTAUpdater : public QObject
{
    Q_OBJECT
public:
    static OTAUpdater *getInstance();

    // The update server's base address (no trailing slash) used by every
    // later update request.
    void setServerUrl(const QString &baseUrl);
    QString serverUrl() const;

private:
    OTAUpdater() = default;
    QString m_serverUrl;
};
