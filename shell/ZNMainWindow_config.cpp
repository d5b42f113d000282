// Reading and repairing ./config.ini at start-up.
#include "ZNMainWindow.h"

#include "Logger.h"
#include "NetworkManager.h"
#include "OTAUpdater.h"

#include <QRegExp>

#include <climits>
#include <QSettings>

namespace {

const char *const DefaultServerIp = "192.168.1.21";
const int DefaultServerPort = 10048;

// The same pattern as the address fields' validator.
bool isDottedIpv4(const QString &text)
{
    static const QRegExp pattern(QStringLiteral(
        "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    return pattern.exactMatch(text);
}

// Reads an int key; outside [low, high] the replacement is used and written back.
int readIntRepaired(QSettings &settings, const QString &key, const QVariant &defaultValue, int low, int high,
                    int replacement)
{
    const int value = settings.value(key, defaultValue).toInt();
    if (value < low || value > high) {
        settings.setValue(key, replacement);
        return replacement;
    }
    return value;
}

} // namespace

QString ZNMainWindow::updateServerUrl(int znInner)
{
    return znInner == 1 ? QStringLiteral(VINTREL_UPDATE_URL_INNER) : QStringLiteral(VINTREL_UPDATE_URL_PUBLIC);
}

void ZNMainWindow::initConfig()
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);

    // The box's address must be a dotted IPv4 address and its port 1..65535;
    // anything else is repaired like every other key.
    QString serverIp = settings.value(QStringLiteral("config/serverIp")).toString();
    if (serverIp.isEmpty() || !isDottedIpv4(serverIp)) {
        serverIp = QString::fromLatin1(DefaultServerIp);
        settings.setValue(QStringLiteral("config/serverIp"), serverIp);
    }
    bool portOk = false;
    int serverPort = settings.value(QStringLiteral("config/serverPort")).toString().trimmed().toInt(&portOk);
    if (!portOk || serverPort < 1 || serverPort > 65535) {
        serverPort = DefaultServerPort;
        settings.setValue(QStringLiteral("config/serverPort"), serverPort);
    }
    ui.lineEdit_serverAddr->setText(serverIp);
    ui.lineEdit_serverPort->setText(QStringLiteral("10048"));
    NetworkManager::getInstance()->setServer(serverIp, serverPort);

    const int iFrameInterval = readIntRepaired(settings, QStringLiteral("detailSet/iFrameInterval"), QVariant(), 1, 999, 100);
    const int outFrameRate = readIntRepaired(settings, QStringLiteral("detailSet/outFrameRate"), QVariant(), 1, 99, 1000);
    QString controlType = settings.value(QStringLiteral("detailSet/controlType")).toString();
    if (controlType != QLatin1String("CBR") && controlType != QLatin1String("CQP") && controlType != QLatin1String("VBR")) {
        controlType = QStringLiteral("CQP");
        settings.setValue(QStringLiteral("detailSet/controlType"), controlType);
    }
    const int bitRate = readIntRepaired(settings, QStringLiteral("detailSet/bitRate"), QVariant(), 1, 10000, 500);
    const int qpMin = readIntRepaired(settings, QStringLiteral("detailSet/qp_min"), QVariant(), 1, 999, 32);
    const int qpMax = readIntRepaired(settings, QStringLiteral("detailSet/qp_max"), QVariant(), 1, 999, 34);
    const int videoType = readIntRepaired(settings, QStringLiteral("detailSet/videotype"), -1, 0, 1, 1);
    const int audioType = readIntRepaired(settings, QStringLiteral("detailSet/audiotype"), -1, 0, 4, 3);
    const int disableBFrame = readIntRepaired(settings, QStringLiteral("detailSet/disableBFrame"), -1, 0, 1, 0);
    const int dbPlayType = readIntRepaired(settings, QStringLiteral("appSet/dbplaytype"), QVariant(), 1, INT_MAX, 1);
    qlonglong promptTime = settings.value(QStringLiteral("appSet/PromptAppUpdateTimeSp")).toLongLong();
    if (promptTime < 1) {
        promptTime = 0;
        settings.setValue(QStringLiteral("appSet/PromptAppUpdateTimeSp"), promptTime);
    }
    const int znInner = readIntRepaired(settings, QStringLiteral("appSet/ZNInner"), -1, 1, 1, 0);

    OTAUpdater::getInstance()->setServerUrl(updateServerUrl(znInner));

    autoDirPath = settings.value(QStringLiteral("Auto/dirPath"), QString()).toString();
    autoSavePath = settings.value(QStringLiteral("Auto/save_path"), QString()).toString();
    autoCoverSave = settings.value(QStringLiteral("Auto/coverSave"), true).toBool();
    readIntRepaired(settings, QStringLiteral("Auto/easy_videotype"), -1, 0, 1, 1);
    autoStrategy = readIntRepaired(settings, QStringLiteral("Auto/easy_comTactics"), -1, 0, 2, 1);
    autoOutputMp4 = settings.value(QStringLiteral("Auto/output_format_mp4"), true).toBool();

    const int redundance = readIntRepaired(settings, QStringLiteral("appSet/redundanceTrasnload"), -1, 0, 6, 2);
    const int logLevel = readIntRepaired(settings, QStringLiteral("Log/log_level"), -1, 0, 4, 1);

    initLog(logLevel);
    loadAutoConfig();

    Logger::write(Logger::Debug, "============================================================");
    Logger::write(Logger::Debug, "==========================ZNVintrel running=============================");
    Logger::write(Logger::Debug, "============================================================");
    Logger::write(Logger::Debug, "==============================%s,%d==========================", AppVersion,
                  AppBuildNumber);
    Logger::write(Logger::Debug, "[RNMainWindow] initConfig deviceIp %s, port %d", serverIp.toUtf8().constData(),
                  serverPort);
    Logger::write(Logger::Debug,
                  "[RNMainWindow] initConfig iFrameInterval %d, outFrameRate %d, bitRateControlType %s, QP_min %d, "
                  "QP_max %d, outBitRate %d, videotype %d, audiotype %d, disableBFrame %d",
                  iFrameInterval, outFrameRate, controlType.toUtf8().constData(), qpMin, qpMax, bitRate, videoType,
                  audioType, disableBFrame);
    Logger::write(Logger::Debug,
                  "[RNMainWindow] initConfig dbplaytype %d, promptAppUpdateTimeSp %lld, znInner %d, log_level %d, "
                  "redundanceTrasnload %d",
                  dbPlayType, promptTime, znInner, logLevel, redundance);
}
