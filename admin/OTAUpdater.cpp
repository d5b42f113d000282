/*
 * Talks to the update server through libcurl and manages the update folder on disk.
 * requestVersionInfo is the main path: getVersionInfo collects config.json through writeCallback,
 * the JSON is turned into a VersionInfo, and a good one is saved for the times when the server
 * gives none. The package methods share one naming scheme, so that a file named by getSaveFilePath
 * is recognised again by maxVersionFilePath. The server address must be set before a request, as
 * each URL is built from it.
 */
#include "OTAUpdater.h"

#include "LibCurl.h"
#include "Logger.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <curl/curl.h>


namespace {

// config.json is a few hundred bytes; anything larger is not ours.
const int MaxConfigBytes = 1024 * 1024;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The whole path: a user without a Documents folder still gets updates.
bool makeDir(const QString &path)
{
    return QDir(path).exists() || QDir().mkpath(path);
}

// Removes a plain file of the update folder: never a link, never anything
// outside the folder.
void removePackage(const QString &dir, const QFileInfo &info)
{
    if (info.isSymLink() || !info.isFile())
        return;
    // Canonical paths have their links resolved, so comparing them shows where the file really
    // lies. An empty one means that the folder does not exist.
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    if (canonicalDir.isEmpty() || QFileInfo(info.canonicalFilePath()).absolutePath() != canonicalDir)
        return;
    QFile::remove(info.absoluteFilePath());
    QFile::remove(OTAUpdater::signaturePath(info.absoluteFilePath()));
}

QFileInfoList packagesOf(const QString &dir, const QString &wildcard)
{
    // QDir::System makes Unix list broken links too, so callers have to check for links
    // themselves.
    return QDir(dir).entryInfoList(QStringList{wildcard}, QDir::Files | QDir::System);
}

// The build number of "Vintrel_<n>.exe" (what follows the number does not
// matter), or false.
bool installerBuild(const QString &fileName, int &build)
{
    static const QRegularExpression pattern(QStringLiteral("^Vintrel_([+-]?\\d+)"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    // "Vintrel_57.exe" gives 57. A number too large for an int makes toInt fail, and the file does
    // not count as an installer.
    build = m.captured(1).toInt(&ok);
    return ok;
}

// Splits "v1.10.2" into 1, 10 and 2; "1..2" and "1.2b" are refused. On false, parts may already
// hold the leading pieces and must not be used.
bool dottedNumbers(const QString &text, QList<qlonglong> &parts)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        t.remove(0, 1);
    if (t.isEmpty())
        return false;
    for (const QString &piece : t.split(QLatin1Char('.'))) {
        bool ok = false;
        const qlonglong n = piece.toLongLong(&ok);
        if (!ok || n < 0 || piece.startsWith(QLatin1Char('+')))
            return false;
        parts << n;
    }
    return true;
}

} // namespace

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

QString OTAUpdater::otaDir()
{
    return ZNUtil::getDocumentsPath() + QStringLiteral("/OTA");
}

QString OTAUpdater::tmpDir()
{
    return otaDir() + QStringLiteral("/tmp");
}

QString OTAUpdater::signaturePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

int OTAUpdater::compareVersions(const QString &a, const QString &b)
{
    QList<qlonglong> pa;
    QList<qlonglong> pb;
    // One text that is no dotted number is enough to have both compared as text, since there are
    // no matching parts to compare.
    if (!dottedNumbers(a, pa) || !dottedNumbers(b, pb))
        return QString::compare(a, b, Qt::CaseSensitive);
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        // Missing parts count as 0, so "1.2" equals "1.2.0". For "1.10" against "1.9" the second
        // parts decide, 10 over 9, and the result is 1.
        const qlonglong x = i < pa.size() ? pa[i] : 0;
        const qlonglong y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

size_t OTAUpdater::writeCallback(char *data, size_t size, size_t count, void *userdata)
{
    auto *out = static_cast<QByteArray *>(userdata);
    const size_t bytes = size * count;
    // The limit holds for the whole body, not one chunk: with 1,048,000 bytes held, 1,000 more
    // would pass 1,048,576 and are refused. getVersionInfo then returns false.
    if (out->size() + static_cast<qint64>(bytes) > MaxConfigBytes)
        return 0; // libcurl aborts the transfer
    out->append(data, static_cast<int>(bytes));
    return bytes;
}

bool OTAUpdater::getVersionInfo(QByteArray &out, int timeoutSeconds)
{
    LibCurl::initialise();
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    const QByteArray url = utf8(QStringLiteral("%1/config.json").arg(m_serverUrl));
    // libcurl does not copy this list, so it must live until the transfer is over and is freed
    // after it.
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type:application/json;charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OTAUpdater::writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
    // This limit covers the whole transfer including the connect, so the two limits do not add up.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    out.clear();
    const CURLcode res = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // After a failed transfer out may hold part of a body, so callers have to look at the result
    // first.
    if (res != CURLE_OK)
        return false;
    Logger::write(Logger::Debug, "[OTAUpdater] getVersionInfo url %s, res %s", url.constData(), out.constData());
    // An error page is no version file.
    return status == 200;
}

bool OTAUpdater::requestVersionInfo(VersionInfo &info)
{
    QByteArray body;
    const bool fetched = getVersionInfo(body, 2);
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (fetched && doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue code = o.value(QLatin1String("code"));
        const double number = code.isDouble() ? code.toDouble() : 0.0;
        // Only a whole JSON number counts as a build: 57 stays 57, while 57.5 and the text "57"
        // both become 0.
        info.code = (number == static_cast<int>(number)) ? static_cast<int>(number) : 0;
        info.version = o.value(QLatin1String("version")).toString();
        info.desc = o.value(QLatin1String("desc")).toString();
        // Without a file name in the reply this is still the base address and a slash, so a
        // non-empty URL does not prove that a package is offered.
        info.downloadUrl =
            QStringLiteral("%1/%2").arg(m_serverUrl, o.value(QLatin1String("filename")).toString());
        info.device_version = o.value(QLatin1String("device_version")).toString();
        info.device_downloadUrl =
            QStringLiteral("%1/%2").arg(m_serverUrl, o.value(QLatin1String("device_filename")).toString());
        // The result is not used: the fetched data is valid even if it could not be kept.
        saveVersionInfo(info);
        return true;
    }
    // If no record can be read, the texts stay as the caller passed them. The code is overwritten
    // afterwards, so that a kept build number is not taken for the server's answer.
    readVersionInfo(info);
    info.code = -1;
    info.device_version.clear();
    return false;
}

void OTAUpdater::maxVersionFilePath(QString &path, int &code, QString &deviceVersion, bool isApp)
{
    path.clear();
    const QString dir = otaDir();
    if (!QDir(dir).exists())
        return;
    const QString wildcard = isApp ? QStringLiteral("*.exe") : QStringLiteral("*.img");
    const QFileInfoList files = packagesOf(dir, wildcard);
    if (isApp) {
        // Starting at -1 lets build 0 win and leaves negative numbers out. With no installer
        // found, code stays -1 and path empty.
        code = -1;
        for (const QFileInfo &f : files) {
            int build = 0;
            if (!f.isSymLink() && installerBuild(f.fileName(), build) && build > code) {
                code = build;
                path = f.absoluteFilePath();
            }
        }
    } else {
        deviceVersion.clear();
        static const QRegularExpression pattern(QStringLiteral("device_(.*).img"));
        for (const QFileInfo &f : files) {
            const QRegularExpressionMatch m = pattern.match(f.fileName());
            if (f.isSymLink() || !m.hasMatch())
                continue;
            const QString version = m.captured(1);
            // The first comparison is against an empty text, which is no dotted number, so the
            // text order applies and a non-empty version wins. From then on "1.10" replaces "1.9".
            if (compareVersions(version, deviceVersion) > 0) {
                deviceVersion = version;
                path = f.absoluteFilePath();
            }
        }
    }
    // Deleting waits until the choice is final. With path still empty, no package of this kind is
    // spared, including those whose names did not fit the pattern.
    for (const QFileInfo &f : files) {
        if (f.absoluteFilePath() != path)
            removePackage(dir, f);
    }
    // Staged packages are deleted whatever their version, so this method must not run while one is
    // being downloaded there.
    for (const QFileInfo &f : packagesOf(dir + QStringLiteral("/tmp"), wildcard))
        removePackage(dir + QStringLiteral("/tmp"), f);
    // Signatures whose package is gone go too.
    for (const QFileInfo &sig : packagesOf(dir, wildcard + QStringLiteral(".sig"))) {
        // Cutting the four characters of ".sig" gives the package's path: "Vintrel_57.exe.sig"
        // belongs to "Vintrel_57.exe".
        if (!QFileInfo::exists(sig.absoluteFilePath().chopped(4)) && !sig.isSymLink())
            QFile::remove(sig.absoluteFilePath());
    }
    Logger::write(Logger::Debug, "[OTAUpdater] maxVersionFilePath %s", utf8(path).constData());
}

QString OTAUpdater::getSaveFilePath(int code, const QString &deviceVersion, bool isApp, bool inTmp)
{
    QString dir = otaDir();
    if (!makeDir(dir)) {
        Logger::write(Logger::Debug, "[OTAUpdater] getSaveFilePath:failed to create dir %s", utf8(dir).constData());
        return QString();
    }
    if (inTmp) {
        dir += QStringLiteral("/tmp");
        if (!makeDir(dir)) {
            Logger::write(Logger::Debug, "[OTAUpdater] getSaveFilePath:failed to create dir %s",
                          utf8(dir).constData());
            return QString();
        }
    }
    // Build 57 becomes "Vintrel_57.exe", the form installerBuild reads back. Only a number goes
    // into the name, so it needs no check.
    if (isApp)
        return dir + QStringLiteral("/%1_%2.exe").arg(QStringLiteral("Vintrel")).arg(code);
    // The version text becomes part of a file name; a separator, a colon or ".." in it could lead
    // out of the update folder.
    if (deviceVersion.contains(QLatin1Char('/')) || deviceVersion.contains(QLatin1Char('\\'))
        || deviceVersion.contains(QLatin1Char(':')) || deviceVersion.contains(QLatin1String("..")))
        return QString();
    return dir + QStringLiteral("/%1_%2.img").arg(QStringLiteral("device"), deviceVersion);
}

bool OTAUpdater::saveVersionInfo(VersionInfo info)
{
    const QString dir = otaDir();
    if (!makeDir(dir)) {
        Logger::write(Logger::Debug, "[OTAUpdater] saveVersionInfo:failed to create dir %s", utf8(dir).constData());
        return false;
    }
    const QString path = dir + QStringLiteral("/VersionInfo.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        Logger::write(Logger::Debug, "[OTAUpdater] saveVersionInfo:failed to open file %s", utf8(path).constData());
        return false;
    }
    // readVersionInfo looks up these same keys. They differ from the server's: whole URLs are kept
    // here, not file names.
    const QJsonObject o{{"code", info.code},
                        {"version", info.version},
                        {"desc", info.desc},
                        {"downloadUrl", info.downloadUrl},
                        {"device_version", info.device_version},
                        {"device_downloadUrl", info.device_downloadUrl}};
    QTextStream stream(&file);
    stream << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
    // The text stream has a buffer of its own, which must reach the file before it is closed.
    stream.flush();
    file.close();
    return file.error() == QFile::NoError;
}

bool OTAUpdater::readVersionInfo(VersionInfo &info)
{
    const QString dir = otaDir();
    if (!makeDir(dir)) {
        Logger::write(Logger::Debug, "[OTAUpdater] readVersionInfo:failed to create dir %s", utf8(dir).constData());
        return false;
    }
    const QString path = dir + QStringLiteral("/VersionInfo.txt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Logger::write(Logger::Debug, "[OTAUpdater] readVersionInfo:failed to open file %s", utf8(path).constData());
        return false;
    }
    QTextStream stream(&file);
    const QJsonDocument doc = QJsonDocument::fromJson(stream.readAll().toUtf8());
    // Text that is no JSON leaves info untouched. In a record that parses, a missing field becomes
    // 0 or an empty text.
    if (doc.isNull())
        return false;
    const QJsonObject o = doc.object();
    info.code = o.value(QLatin1String("code")).toInt();
    info.version = o.value(QLatin1String("version")).toString();
    info.desc = o.value(QLatin1String("desc")).toString();
    info.downloadUrl = o.value(QLatin1String("downloadUrl")).toString();
    info.device_version = o.value(QLatin1String("device_version")).toString();
    info.device_downloadUrl = o.value(QLatin1String("device_downloadUrl")).toString();
    return true;
}
