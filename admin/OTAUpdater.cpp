#include "OTAUpdater.h"

OTAUpdater *OTAUpdater::getInstance()
{
    static OTAUpdater *instance = new OTAUpdater; // never destroyed
    return instance;
}

void OTAUpdater::setServerUrl(const QString &baseUrl)
{
    m_serverUrl = baseUrl;
}

QString OTAUpdater::serverUrl() const
{
    return m_serverUrl;
}
