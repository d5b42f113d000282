// Reading and repairing ./config.ini at start-up.
#include "ZNMainWindow.h"
#include "StartupMark.h"

#include "Logger.h"
#include "NetworkManager.h"
#include "OTAUpdater.h"
#include "SettingsFile.h"
#include "SettingsValue.h"

#include <QRegExp>

#include <climits>
#include <QSettings>

namespace {

// Loads the settings at start-up, puts defaults in place of unusable values and hands the results
// on. initConfig works through the keys in one pass, starting with the box address, which
// isDottedIpv4 checks. The address goes to NetworkManager, the URL picked by updateServerUrl goes
// to OTAUpdater, and several automatic-mode values stay in members of the window. Logging is set
// up after the reads because its level is itself a setting, so the values are logged together at
// the end.
const char *const DefaultServerIp = "192.168.1.21";
const int DefaultServerPort = 10048;

// The same pattern as the address fields' validator.
bool isDottedIpv4(const QString &text)
{
    static const QRegExp pattern(QStringLiteral(
        "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    return pattern.exactMatch(text);
}

} // namespace

// Only the exact value 1 picks the inner URL; 0 or any other number gives the public one.
QString ZNMainWindow::updateServerUrl(int znInner)
{
    return znInner == 1 ? QStringLiteral(VINTREL_UPDATE_URL_INNER) : QStringLiteral(VINTREL_UPDATE_URL_PUBLIC);
}

void ZNMainWindow::initConfig()
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);

    // The box's address must be a dotted IPv4 address and its port 1..65535;
    // anything else is repaired like every other key.
    QString serverIp = settings.value(QStringLiteral("config/serverIp")).toString();
    // A missing key reads as an empty string, so it also ends here and the default is stored.
    if (serverIp.isEmpty() || !isDottedIpv4(serverIp)) {
        serverIp = QString::fromLatin1(DefaultServerIp);
        settings.setValue(QStringLiteral("config/serverIp"), serverIp);
    }
    const int serverPort = SettingsValue::readInt(settings, QStringLiteral("config/serverPort"), 1, 65535,
                                                  DefaultServerPort);
    ui.lineEdit_serverAddr->setText(serverIp);
    ui.lineEdit_serverPort->setText(QStringLiteral("10048"));
    NetworkManager::getInstance()->setServer(serverIp, serverPort);

    const int iFrameInterval = SettingsValue::readInt(settings, QStringLiteral("detailSet/iFrameInterval"), 1, 999, 100);
    const int outFrameRate = SettingsValue::readInt(settings, QStringLiteral("detailSet/outFrameRate"), 1, 99, 1000);
    QString controlType = settings.value(QStringLiteral("detailSet/controlType")).toString();
    // The comparison is case-sensitive: cbr in the file is not CBR, so it is replaced by CQP and
    // stored that way.
    if (controlType != QLatin1String("CBR") && controlType != QLatin1String("CQP") && controlType != QLatin1String("VBR")) {
        controlType = QStringLiteral("CQP");
        settings.setValue(QStringLiteral("detailSet/controlType"), controlType);
    }
    const int bitRate = SettingsValue::readInt(settings, QStringLiteral("detailSet/bitRate"), 1, 10000, 500);
    const int qpMin = SettingsValue::readInt(settings, QStringLiteral("detailSet/qp_min"), 1, 999, 32);
    const int qpMax = SettingsValue::readInt(settings, QStringLiteral("detailSet/qp_max"), 1, 999, 34);
    const int videoType = SettingsValue::readInt(settings, QStringLiteral("detailSet/videotype"), 0, 1, 1);
    const int audioType = SettingsValue::readInt(settings, QStringLiteral("detailSet/audiotype"), 0, 4, 3);
    const int disableBFrame = SettingsValue::readInt(settings, QStringLiteral("detailSet/disableBFrame"), 0, 1, 0);
    const int dbPlayType = SettingsValue::readInt(settings, QStringLiteral("appSet/dbplaytype"), 1, INT_MAX, 1);
    const qlonglong promptTime = SettingsValue::readLongLong(settings, QStringLiteral("appSet/PromptAppUpdateTimeSp"),
                                                             1, LLONG_MAX, 0);
    // 1 is the one accepted value, so a stored 7 gives the fallback 0, which updateServerUrl turns
    // into the public URL.
    const int znInner = SettingsValue::readInt(settings, QStringLiteral("appSet/ZNInner"), 1, 1, 0);

    OTAUpdater::getInstance()->setServerUrl(updateServerUrl(znInner));

    autoDirPath = settings.value(QStringLiteral("Auto/dirPath"), QString()).toString();
    autoSavePath = settings.value(QStringLiteral("Auto/save_path"), QString()).toString();
    // QVariant takes empty text, 0 and false as false and other text as true, so the word no still
    // turns this on. A missing key means true and is not written back here.
    autoCoverSave = settings.value(QStringLiteral("Auto/coverSave"), true).toBool();
    SettingsValue::readInt(settings, QStringLiteral("Auto/easy_videotype"), 0, 1, 1);
    autoStrategy = SettingsValue::readInt(settings, QStringLiteral("Auto/easy_comTactics"), 0, 2, 1);
    autoOutputMp4 = settings.value(QStringLiteral("Auto/output_format_mp4"), true).toBool();

    const int redundance = SettingsValue::readInt(settings, QStringLiteral("appSet/redundanceTrasnload"), 0, 6, 2);
    const int logLevel = SettingsValue::readInt(settings, QStringLiteral("Log/log_level"), 0, 4, 1);

    startupMark("cfg-read");
    // Has to come before the Logger::write calls below, so that they run under the level from the
    // file.
    initLog(logLevel);
    startupMark("cfg-log");
    loadAutoConfig();
    startupMark("cfg-auto");

    Logger::write(Logger::Debug, "============================================================");
    Logger::write(Logger::Debug, "==========================ZNVintrel running=============================");
    Logger::write(Logger::Debug, "============================================================");
    Logger::write(Logger::Debug, "==============================%s,%d==========================", AppVersion,
                  AppBuildNumber);
    Logger::write(Logger::Debug, "[RNMainWindow] initConfig deviceIp %s, port %d", serverIp.toUtf8().constData(),
                  serverPort);
    // Values are matched to the format by position: bitRate is read before the QP limits but
    // printed after them. The toUtf8 temporary lives until the call returns, which keeps its
    // constData pointer valid.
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
