#include "NetworkManager.h"

#include "BoxHttp.h"
#include "BoxTaskList.h"
#include "CompressParams.h"
#include "LibCurl.h"
#include "Logger.h"
#include "PlatformFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <type_traits>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

static_assert(std::is_same<curl_off_t, std::int64_t>::value, "progress callbacks take libcurl's offsets");

namespace {

// Read and write time-outs of the library are left at their defaults (5 s
// for each socket operation); the whole request has a deadline besides, so
// that a reply dripping a byte every few seconds cannot hold it for good.
constexpr int kHttplibConnectSeconds = 3;
constexpr int kHttplibConnectMicroseconds = 3;
constexpr int kHttplibTotalSeconds = 10;
// The box's replies are small JSON objects: a reply body beyond this fails
// the request instead of filling memory (both transports).
constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;
// Total limit of the multipart upload (the other requests have their own).
constexpr long kFormUploadTotalSeconds = 600;
constexpr int kDevicePort = 8080;
constexpr qint64 kHashPiece = 1048576;
// Larger pieces than the library's defaults for the bodies streamed between
// disk and socket: fewer system calls per byte, same bytes on the wire.
constexpr long kTransferBuffer = 512 * 1024;

struct DownloadProgress
{
    qint64 expected = 0;
    qint64 received = 0;
};

// The address of the box: written by setServer, read at the start of each request.
QMutex serverMutex;

// Running uploads: key -> cancel flag (0 go on, 1 abort).
QMutex uploadCancelMutex;
QMap<QString, int> uploadCancelTable;
// Cancelled running uploads: key -> when the cancel came. Guarded by
// uploadCancelMutex.
QMap<QString, std::chrono::steady_clock::time_point> uploadCancelTimes;
// How long a cancelled upload whose whole body has been sent still waits for
// the box's answer: the box has made its task by then, and only the answer
// names it, so that the caller can delete it rather than leave it on the box
// compressing for nobody. The answer follows the body at once.
const std::chrono::milliseconds kCancelledAnswerWait(500);

void forgetUploadCancelTime(const QString &key)
{
    QMutexLocker lock(&uploadCancelMutex);
    uploadCancelTimes.remove(key);
}

// Running downloads: progress key -> cancel flag (0 go on, 1 abort).
QMutex downloadCancelMutex;
QMap<QString, int> downloadCancelTable;

// Running and recent downloads: key -> expected size and bytes received.
QMutex downloadProgressMutex;
QMap<QString, DownloadProgress> downloadProgressTable;

// A reply of the box: the body parsed as UTF-8 JSON, members read by name;
// a missing member or one of another type reads as 0, false or empty text.
class Reply
{
public:
    bool parse(const QByteArray &body)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (document.isNull())
            return false;
        m_isObject = document.isObject();
        m_object = document.object();
        return true;
    }

    // The replies that carry "errCode" succeed only with it, reading as 0,
    // in an object: a reply without it ({}, an array, another shape) is
    // none the client can read, never a success.
    bool errCodeZero() const
    {
        return m_isObject && m_object.contains(QLatin1String("errCode")) && number("errCode") == 0;
    }

    // The connection test's reply: an object whose "errCode", when it
    // carries one, reads as 0 ({} is a box that answers).
    bool errCodeZeroOrAbsent() const { return m_isObject && number("errCode") == 0; }

    QString text(const char *name) const
    {
        const QJsonValue v = m_object.value(QLatin1String(name));
        // As the box sent it (the body is parsed as UTF-8).
        return v.isString() ? v.toString() : QString();
    }

    int number(const char *name) const
    {
        const QJsonValue v = m_object.value(QLatin1String(name));
        return v.isDouble() ? v.toInt(0) : 0;
    }

    qint64 size(const char *name) const
    {
        const QJsonValue v = m_object.value(QLatin1String(name));
        if (!v.isDouble())
            return 0;
        const double d = v.toDouble();
        if (!(d >= -9007199254740992.0 && d <= 9007199254740992.0) || std::trunc(d) != d)
            return 0;
        return static_cast<qint64>(d);
    }

    bool flag(const char *name) const
    {
        const QJsonValue v = m_object.value(QLatin1String(name));
        return v.isBool() && v.toBool();
    }

    // "code" as a JSON text holding a decimal number.
    int codeText() const { return text("code").toInt(); }

private:
    QJsonObject m_object;
    bool m_isObject = false;
};

// Opens a local file for the transfer library with the full Unicode path.
FILE *openLocalFile(const QString &path, bool forWriting)
{
#ifdef Q_OS_WIN
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), forWriting ? L"wb" : L"rb");
#else
    return std::fopen(path.toUtf8().constData(), forWriting ? "wb" : "rb");
#endif
}

qint64 openFileSize(FILE *file)
{
#ifdef Q_OS_WIN
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0)
        return -1;
    return st.st_size;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return -1;
    return static_cast<qint64>(st.st_size);
#endif
}

int seekLocalFile(FILE *file, curl_off_t offset)
{
#ifdef Q_OS_WIN
    return _fseeki64(file, offset, SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Rewinds an upload body when the library needs to send it again.
int seekFileCallback(void *file, curl_off_t offset, int origin)
{
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return seekLocalFile(static_cast<FILE *>(file), offset) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// A new file of the client's own for a download (see PlatformFiles::openNewFile).
FILE *openDownloadTarget(const QString &path, bool replace)
{
    const int fd = replace ? PlatformFiles::openNewFile(path) : PlatformFiles::createNewFile(path);
    if (fd < 0)
        return nullptr;
#ifdef Q_OS_WIN
    FILE *file = _fdopen(fd, "wb");
    if (!file)
        _close(fd);
#else
    FILE *file = fdopen(fd, "wb");
    if (!file)
        ::close(fd);
#endif
    return file;
}

// Where a download's body goes, and how much of it may come: a body that
// passes the size the box announced (when it announced one) is not the
// result, and it stops at once rather than fill the disk.
struct DownloadTarget
{
    FILE *file = nullptr;
    qint64 limit = 0; // 0 or less: no size announced
    qint64 written = 0;
    bool overran = false;
    int writeError = 0; // the system's error of a write that fell short
};

std::size_t writeFileCallback(char *data, std::size_t size, std::size_t count, void *target)
{
    DownloadTarget *t = static_cast<DownloadTarget *>(target);
    const std::size_t n = size * count;
    if (t->limit > 0 && static_cast<qint64>(n) > t->limit - t->written) {
        t->overran = true;
        return 0;
    }
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, n, t->file);
    if (written != n)
        t->writeError = errno != 0 ? errno : EIO;
    t->written += static_cast<qint64>(written);
    return written;
}

// One libcurl easy handle with what it owns.
class CurlRequest
{
public:
    // The box is on the local link, never behind a proxy: the proxy
    // variables of the environment (http_proxy, ...) are not followed.
    CurlRequest() : m_handle((LibCurl::initialise(), curl_easy_init()))
    {
        if (m_handle)
            curl_easy_setopt(m_handle, CURLOPT_NOPROXY, "*");
    }
    ~CurlRequest()
    {
        if (m_headers)
            curl_slist_free_all(m_headers);
        if (m_handle)
            curl_easy_cleanup(m_handle);
        if (m_mime)
            curl_mime_free(m_mime);
    }
    CurlRequest(const CurlRequest &) = delete;
    CurlRequest &operator=(const CurlRequest &) = delete;

    CURL *handle() const { return m_handle; }
    curl_slist *addHeader(const char *line)
    {
        m_headers = curl_slist_append(m_headers, line);
        return m_headers;
    }
    curl_mime *mime()
    {
        if (!m_mime)
            m_mime = curl_mime_init(m_handle);
        return m_mime;
    }
    // The reply body goes to *body; connection and total time-outs in whole
    // seconds (a total of 0 sets no limit).
    void collectReply(QByteArray *body, long connectSeconds, long totalSeconds)
    {
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &NetworkManager::writeCallback);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, body);
        curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, connectSeconds);
        if (totalSeconds > 0)
            curl_easy_setopt(m_handle, CURLOPT_TIMEOUT, totalSeconds);
    }
    long responseCode() const
    {
        long code = 0;
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

private:
    CURL *m_handle;
    curl_slist *m_headers = nullptr;
    curl_mime *m_mime = nullptr;
};

// A local file closed when it goes.
class LocalFile
{
public:
    LocalFile(const QString &path, bool forWriting) : m_file(openLocalFile(path, forWriting)) {}
    explicit LocalFile(FILE *file) : m_file(file) {}
    ~LocalFile() { close(); }
    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;
    FILE *get() const { return m_file; }
    bool close()
    {
        if (!m_file)
            return true;
        const bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }

private:
    FILE *m_file;
};

// A transfer's entry in its cancel table (uploads or downloads), for as long
// as the transfer runs.
class CancelRegistration
{
public:
    CancelRegistration(QMutex &mutex, QMap<QString, int> &table, const QString &key)
        : m_mutex(mutex), m_table(table), m_key(key)
    {
        QMutexLocker lock(&m_mutex);
        m_table.insert(m_key, 0);
    }
    ~CancelRegistration()
    {
        QMutexLocker lock(&m_mutex);
        m_table.remove(m_key);
    }
    CancelRegistration(const CancelRegistration &) = delete;
    CancelRegistration &operator=(const CancelRegistration &) = delete;

private:
    QMutex &m_mutex;
    QMap<QString, int> &m_table;
    QString m_key;
};

// Marks every registered transfer whose key starts with prefix as cancelled.
void markCancelled(QMutex &mutex, QMap<QString, int> &table, const QString &prefix)
{
    QMutexLocker lock(&mutex);
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key().startsWith(prefix, Qt::CaseSensitive))
            it.value() = 1;
    }
}

QByteArray urlPart(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

QString baseUrl(const QString &ip, int port)
{
    return QStringLiteral("http://") + ip + QLatin1Char(':') + QString::number(port);
}

QString md5OfFile(const QString &path, qint64 piece)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer;
    buffer.resize(static_cast<int>(piece));
    for (;;) {
        const qint64 n = file.read(buffer.data(), piece);
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        hash.addData(buffer.constData(), static_cast<int>(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// What one request to the box may take, and which answers it reads.
struct HttpLimits
{
    int connectSeconds = kHttplibConnectSeconds;
    int connectMicroseconds = kHttplibConnectMicroseconds;
    int totalSeconds = kHttplibTotalSeconds;
    // Only a status of 200 brings a reply body; otherwise the body that
    // came with any status is the reply.
    bool onlyStatus200 = true;
};

// The box's load and firmware version queries: connection and total limits
// in whole seconds, and the body of any status read as the reply.
HttpLimits queryLimits(int seconds)
{
    HttpLimits limits;
    limits.connectSeconds = seconds;
    limits.connectMicroseconds = 0;
    limits.totalSeconds = seconds;
    limits.onlyStatus200 = false;
    return limits;
}

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The header the load and firmware version queries send.
const HttpHeaders &jsonQueryHeaders()
{
    static const HttpHeaders headers{{"Content-Type", "application/json;charset=UTF-8"}};
    return headers;
}

// One request over cpp-httplib (BoxHttp): the reply body, of at most
// kMaxReplyBytes, all within the total limit, and with status 200 unless
// the limits take any; false without one. `code`, when given, gets the
// library's result (0: an answer came).
bool httpExchange(const QString &host, int port, const char *method, const std::string &path,
                  const HttpHeaders &headers, const std::string &body, const char *contentType,
                  const HttpLimits &limits, std::string *replyBody, int *code = nullptr)
{
    BoxHttpRequest request;
    request.host = utf8(host);
    request.port = port;
    request.method = method;
    request.path = path;
    request.headers = headers;
    if (contentType)
        request.headers.emplace_back("Content-Type", contentType);
    request.body = body;
    request.connectSeconds = limits.connectSeconds;
    request.connectMicroseconds = limits.connectMicroseconds;
    request.totalSeconds = limits.totalSeconds;
    request.onlyStatus200 = limits.onlyStatus200;
    request.maxReplyBytes = kMaxReplyBytes;
    return BoxHttp::exchange(request, replyBody, code);
}

// One cpp-httplib request whose reply body is JSON (see httpExchange).
bool httpRequest(const QString &host, int port, const char *method, const std::string &path,
                 const HttpHeaders &headers, const std::string &body, const char *contentType, Reply *reply,
                 const HttpLimits &limits = HttpLimits())
{
    std::string replyBody;
    return httpExchange(host, port, method, path, headers, body, contentType, limits, &replyBody)
           && reply->parse(QByteArray::fromStdString(replyBody));
}

// "code" as the number 200, or "success" as true.
bool codeOrSuccess(const Reply &reply)
{
    return reply.number("code") == 200 || reply.flag("success");
}

} // namespace

NetworkManager *NetworkManager::getInstance()
{
    static NetworkManager *instance = new NetworkManager;
    return instance;
}

NetworkManager::NetworkManager()
{
    // libcurl is opened and initialised by the first request that uses it
    // (LibCurl::initialise), not here: the instance is made while the
    // window is built.
    tickTimer = new QTimer;
    connect(tickTimer, &QTimer::timeout, this, &NetworkManager::onTimerTick);
    tickTimer->start(1000);
}

NetworkManager::~NetworkManager()
{
    delete tickTimer;
}

void NetworkManager::setServer(const QString &ip, int port)
{
    QMutexLocker lock(&serverMutex);
    if (ip != serverIp || port != serverPort) {
        serverIp = ip;
        serverPort = port;
    }
}

NetworkManager::Server NetworkManager::server() const
{
    QMutexLocker lock(&serverMutex);
    Server s;
    s.ip = serverIp;
    s.port = serverPort;
    return s;
}

QString NetworkManager::serverAddress() const
{
    return server().ip;
}

int NetworkManager::serverPortNumber() const
{
    return server().port;
}

void NetworkManager::cancelUploads(const QString &prefix)
{
    markCancelled(uploadCancelMutex, uploadCancelTable, prefix);
    QMutexLocker lock(&uploadCancelMutex);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = uploadCancelTable.cbegin(); it != uploadCancelTable.cend(); ++it) {
        if (it.value() != 0 && !uploadCancelTimes.contains(it.key()))
            uploadCancelTimes.insert(it.key(), now);
    }
}

void NetworkManager::cancelDownloads(const QString &prefix)
{
    markCancelled(downloadCancelMutex, downloadCancelTable, prefix);
}

std::size_t NetworkManager::readFileCallback(char *buffer, std::size_t size, std::size_t count, void *file)
{
    FILE *f = static_cast<FILE *>(file);
    const std::size_t n = std::fread(buffer, 1, size * count, f);
    if (n == 0 && std::ferror(f))
        return CURL_READFUNC_ABORT;
    return n;
}

std::size_t NetworkManager::writeCallback(char *data, std::size_t size, std::size_t count, void *reply)
{
    const std::size_t n = size * count;
    QByteArray *buffer = static_cast<QByteArray *>(reply);
    // Beyond the limit of a reply the transfer fails (a write error).
    if (n > kMaxReplyBytes - static_cast<std::size_t>(buffer->size()))
        return 0;
    buffer->append(data, static_cast<int>(n));
    return n;
}

int NetworkManager::onUploadProgress(void *key, std::int64_t, std::int64_t, std::int64_t ulTotal, std::int64_t ulNow)
{
    const QString &k = *static_cast<const QString *>(key);
    QMutexLocker lock(&uploadCancelMutex);
    const int flag = uploadCancelTable.value(k, 0);
    if (flag != 0 && ulTotal > 0 && ulNow >= ulTotal) {
        const auto cancelled = uploadCancelTimes.constFind(k);
        if (cancelled != uploadCancelTimes.cend()
            && std::chrono::steady_clock::now() - cancelled.value() < kCancelledAnswerWait)
            return 0;
    }
    return flag;
}

int NetworkManager::onDownloadProgress(void *key, std::int64_t, std::int64_t dlNow, std::int64_t, std::int64_t)
{
    const QString &k = *static_cast<const QString *>(key);
    {
        QMutexLocker lock(&downloadProgressMutex);
        auto it = downloadProgressTable.find(k);
        if (it == downloadProgressTable.end())
            it = downloadProgressTable.insert(k, DownloadProgress());
        it->received = dlNow;
    }
    QMutexLocker lock(&downloadCancelMutex);
    return downloadCancelTable.value(k, 0);
}

void NetworkManager::onTimerTick()
{
    reportDownloads();
    if (discoveryRunning.load())
        discoveryTick();
}

void NetworkManager::reportDownloads()
{
    QMutexLocker lock(&downloadProgressMutex);
    for (auto it = downloadProgressTable.begin(); it != downloadProgressTable.end();) {
        if (it->expected <= 0) {
            it = downloadProgressTable.erase(it);
            continue;
        }
        int percent = static_cast<int>(std::min(static_cast<double>(it->received) / static_cast<double>(it->expected) * 100.0,
                                                1000.0));
        if (percent > 100)
            percent = 100;
        emit sig_downloadProgress(it.key(), percent);
        if (percent >= 96)
            it = downloadProgressTable.erase(it);
        else
            ++it;
    }
}

bool NetworkManager::getState()
{
    const Server s = server();
    if (s.ip.trimmed().isEmpty())
        return false;
    Reply reply;
    if (!httpRequest(s.ip, s.port, "GET", "/State", HttpHeaders(), std::string(), nullptr, &reply))
        return false;
    return reply.errCodeZeroOrAbsent();
}

bool NetworkManager::uploadCompress(const QString &key, const QString &filePath, const CompressParams &params,
                                    QString &result)
{
    const Server s = server();
    if (s.ip.isEmpty()) {
        emit sig_msgText(tr("Please check the service address settings"));
        return false;
    }
    if (!QFile::exists(filePath))
        return false;

    forgetUploadCancelTime(key);
    CancelRegistration registration(uploadCancelMutex, uploadCancelTable, key);
    const auto forgetCancel = qScopeGuard([&key]() { forgetUploadCancelTime(key); });
    const QString md5 = md5OfFile(filePath, kHashPiece);

    QString encodeType = QStringLiteral("2");
    if (params.bitRateControlType == QLatin1String("CBR"))
        encodeType = QStringLiteral("0");
    else if (params.bitRateControlType == QLatin1String("VBR"))
        encodeType = QStringLiteral("1");

    const QString url = baseUrl(s.ip, s.port) + QStringLiteral("/upload/compress?bitrate=")
                        + QString::number(params.outBitRate) + QStringLiteral("&vcodectype=")
                        + QString::number(params.video_type) + QStringLiteral("&acodectype=")
                        + QString::number(params.audio_type) + QStringLiteral("&encodetype=") + encodeType
                        + QStringLiteral("&gopsize=") + QString::number(params.iFrameInterval)
                        + QStringLiteral("&maxquality=") + QString::number(params.qpMax)
                        + QStringLiteral("&minquality=") + QString::number(params.qpMin) + QStringLiteral("&fps=")
                        + QString::number(params.outFrameRate) + QStringLiteral("&md5=") + md5
                        + QStringLiteral("&disablebframe=") + QString::number(params.disableBFrame);

    LocalFile file(filePath, false);
    if (!file.get())
        return false;
    const qint64 size = openFileSize(file.get());
    if (size < 0)
        return false;

    CurlRequest request;
    CURL *curl = request.handle();
    if (!curl)
        return false;
    const QByteArray urlBytes = url.toUtf8();
    QByteArray replyBody;
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &NetworkManager::readFileCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, file.get());
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &seekFileCallback);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, file.get());
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &NetworkManager::writeCallback);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &NetworkManager::onUploadProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<QString *>(&key));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &replyBody);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kTransferBuffer);

    Logger::write(Logger::Debug, "[NetworkManager] uploadCompress start %s, %s", utf8(filePath).c_str(),
                  urlBytes.constData());
    const CURLcode code = curl_easy_perform(curl);
    Logger::write(Logger::Debug, "[NetworkManager] uploadCompress end %d,%s,%s", static_cast<int>(code),
                  utf8(filePath).c_str(), replyBody.constData());
    if (code != CURLE_OK)
        return false;

    Reply reply;
    if (!reply.parse(replyBody))
        return false;
    if (reply.codeText() == 200) {
        const QString taskId = reply.text("taskid");
        if (!taskId.isEmpty()) {
            // Listed until the box has answered its deletion, so that a later
            // start deletes it should this run never get that far.
            BoxTaskList::record(s.ip, s.port, taskId, key);
            result = taskId;
            return true;
        }
    }
    result = reply.text("msg");
    return false;
}

bool NetworkManager::getTaskStatus(const QString &deviceTaskId, QString &message, int &progress, qint64 &outputSize)
{
    const Server s = server();
    if (s.ip.trimmed().isEmpty())
        return false;
    // No task, no request (the box would read an empty id as it likes).
    if (deviceTaskId.simplified().isEmpty())
        return false;
    const std::string path = "/TaskStatus?taskId=" + urlPart(deviceTaskId).toStdString();
    Reply reply;
    if (!httpRequest(s.ip, s.port, "GET", path, HttpHeaders(), std::string(), nullptr, &reply))
        return false;
    if (reply.errCodeZero()) {
        progress = reply.number("taskProcess");
        outputSize = reply.size("FileSize");
        return true;
    }
    message = reply.text("message");
    return false;
}

bool NetworkManager::downloadFile(const QString &deviceTaskId, const QString &savePath, qint64 expectedSize,
                                  const QString &key, bool *overran, bool *diskFull, QString *madeIdentity,
                                  ExistingFile existing)
{
    if (overran)
        *overran = false;
    if (diskFull)
        *diskFull = false;
    if (madeIdentity)
        madeIdentity->clear();
    const Server s = server();
    if (deviceTaskId.simplified().isEmpty())
        return false;
    CurlRequest request;
    CURL *curl = request.handle();
    if (!curl)
        return false;
    LocalFile file(openDownloadTarget(savePath, existing == ReplaceFile));
    if (!file.get()) {
        Logger::write(Logger::Debug, "[NetworkManager] downloadFile: %s cannot be made new", utf8(savePath).c_str());
        return false;
    }
#ifdef Q_OS_WIN
    const QString identity = PlatformFiles::fileIdentity(_fileno(file.get()));
#else
    const QString identity = PlatformFiles::fileIdentity(fileno(file.get()));
#endif
    if (madeIdentity)
        *madeIdentity = identity;
    CancelRegistration registration(downloadCancelMutex, downloadCancelTable, key);
    DownloadTarget target;
    target.file = file.get();
    target.limit = expectedSize;

    const QByteArray url =
        (baseUrl(s.ip, s.port) + QStringLiteral("/FileDownload?taskId=")).toUtf8() + urlPart(deviceTaskId);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeFileCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &NetworkManager::onDownloadProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<QString *>(&key));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kTransferBuffer);

    {
        QMutexLocker lock(&downloadProgressMutex);
        DownloadProgress entry;
        entry.expected = expectedSize;
        downloadProgressTable.insert(key, entry);
    }
    const CURLcode code = curl_easy_perform(curl);
    const long status = request.responseCode();
    errno = 0;
    const bool closed = file.close();
    if (!closed && target.writeError == 0)
        target.writeError = errno != 0 ? errno : EIO;
    if (code == CURLE_OK && status == 200 && closed)
        return true;
    if (target.writeError != 0) {
        Logger::write(Logger::Debug, "[NetworkManager] downloadFile: write failed (%d), %s", target.writeError,
                      utf8(savePath).c_str());
        if (diskFull)
            *diskFull = PlatformFiles::isDiskFull(target.writeError);
    }
    if (target.overran) {
        Logger::write(Logger::Debug, "[NetworkManager] downloadFile: body past the announced %lld bytes, stopped, %s",
                      static_cast<long long>(expectedSize), utf8(savePath).c_str());
        if (overran)
            *overran = true;
    }

    // A failed transfer or an error page is not the compressed video: the
    // file goes (only while the name still holds the file made here), and
    // so does the download's progress entry.
    if (!identity.isEmpty() && PlatformFiles::isPlainFile(savePath)
        && PlatformFiles::fileIdentity(savePath) == identity)
        QFile::remove(savePath);
    QMutexLocker lock(&downloadProgressMutex);
    downloadProgressTable.remove(key);
    return false;
}

bool NetworkManager::deleteFile(const QString &deviceTaskId, bool originFile, bool compressFile, bool cleanUploadDir)
{
    const Server s = server();
    return deleteFileAt(s.ip, s.port, deviceTaskId, originFile, compressFile, cleanUploadDir);
}

bool NetworkManager::deleteFileAt(const QString &ip, int port, const QString &deviceTaskId, bool originFile,
                                  bool compressFile, bool cleanUploadDir)
{
    Server s;
    s.ip = ip;
    s.port = port;
    Logger::write(Logger::Debug, "[NetworkManager] deleteFile start %s,%s", utf8(deviceTaskId).c_str(),
                  utf8(s.ip).c_str());
    if (s.ip.isEmpty()) {
        emit sig_msgText(tr("Please check the service address settings"));
        return false;
    }
    // An empty id with "originfile"/"compressfile" true might read as every
    // task to a box: nothing is sent.
    if (deviceTaskId.simplified().isEmpty())
        return false;
    CurlRequest request;
    CURL *curl = request.handle();
    if (!curl)
        return false;

    QJsonObject body;
    body.insert(QStringLiteral("taskid"), deviceTaskId);
    body.insert(QStringLiteral("originfile"), originFile);
    body.insert(QStringLiteral("compressfile"), compressFile);
    body.insert(QStringLiteral("cleanuploaddir"), cleanUploadDir);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray url = (baseUrl(s.ip, s.port) + QStringLiteral("/file")).toUtf8();
    QByteArray replyBody;

    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.addHeader("Content-Type:application/json;charset=UTF-8"));
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    curl_easy_setopt(curl, CURLOPT_POST, 0L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
    request.collectReply(&replyBody, 3L, 30L);

    const CURLcode code = curl_easy_perform(curl);
    Logger::write(Logger::Debug, "[NetworkManager] deleteFile end %d,%s,%s, %s", static_cast<int>(code),
                  utf8(deviceTaskId).c_str(), replyBody.constData(), url.constData());
    if (code != CURLE_OK)
        return false;
    Reply reply;
    if (!reply.parse(replyBody))
        return false;
    // Deleted, or the box holds no task of that id ("404"): either way the
    // box has nothing left of it.
    const int answer = reply.codeText();
    if (answer == 200 || answer == 404)
        BoxTaskList::forget(s.ip, s.port, deviceTaskId);
    return answer == 200;
}

bool NetworkManager::getLoadInfo(int &currentLoad, int &maxLoad, int &freeDiskSpace)
{
    // Over cpp-httplib, like the connection test beside which it runs at
    // start-up: an idle client does not load libcurl and all it pulls in.
    const Server s = server();
    if (s.ip.trimmed().isEmpty())
        return false;
    Reply reply;
    if (!httpRequest(s.ip, s.port, "GET", "/loadinfo", jsonQueryHeaders(), std::string(), nullptr, &reply,
                     queryLimits(3)))
        return false;
    currentLoad = reply.number("currenttransload");
    maxLoad = reply.number("maxtransload");
    freeDiskSpace = reply.number("freediskspace");
    return true;
}

bool NetworkManager::setNetcard(const QString &ip, const QString &mask, const QString &gateway)
{
    const Server s = server();
    if (s.ip.trimmed().isEmpty())
        return false;
    QJsonObject object;
    object.insert(QStringLiteral("ip"), ip);
    object.insert(QStringLiteral("mask"), mask);
    object.insert(QStringLiteral("gateway"), gateway);
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Indented);

    const HttpHeaders headers{{"Content-Type", "application/json"}};
    Reply reply;
    if (!httpRequest(s.ip, s.port, "POST", "/netcard", headers, body.toStdString(), "application/json", &reply))
        return false;
    return codeOrSuccess(reply);
}

bool NetworkManager::getDeviceVersion(QString &version, QString *askedIp)
{
    // Over cpp-httplib, as the load query (see there).
    const Server s = server();
    if (askedIp)
        *askedIp = s.ip;
    std::string replyBody;
    int code = -1;
    const bool answered = !s.ip.trimmed().isEmpty()
                          && httpExchange(s.ip, kDevicePort, "GET", "/version", jsonQueryHeaders(), std::string(),
                                          nullptr, queryLimits(2), &replyBody, &code);
    Logger::write(Logger::Debug, "[NetworkManager] getDeviceVersion end %d,%s", code, replyBody.c_str());
    if (!answered)
        return false;
    Reply reply;
    if (!reply.parse(QByteArray::fromStdString(replyBody)))
        return false;
    version = reply.text("version");
    return true;
}

bool NetworkManager::rebootDevice()
{
    const Server s = server();
    if (s.ip.trimmed().isEmpty())
        return false;
    Reply reply;
    if (!httpRequest(s.ip, kDevicePort, "PUT", "/system/reboot", HttpHeaders(), std::string(), nullptr, &reply))
        return false;
    return codeOrSuccess(reply);
}

namespace {

const char *filePartContentType(const QString &suffix)
{
    static const struct
    {
        const char *suffix;
        const char *type;
    } known[] = {{"gif", "image/gif"},      {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"},
                 {"png", "image/png"},      {"svg", "image/svg+xml"},  {"txt", "text/plain"},
                 {"htm", "text/html"},      {"html", "text/html"},     {"pdf", "application/pdf"},
                 {"xml", "application/xml"}};
    const QByteArray lower = suffix.toLower().toLatin1();
    for (const auto &k : known) {
        if (lower == k.suffix)
            return k.type;
    }
    return "application/octet-stream";
}

// A multipart part whose content the library reads from an open local file.
bool addFilePart(curl_mime *mime, const char *name, FILE *file, const QString &path)
{
    const qint64 size = openFileSize(file);
    if (size < 0)
        return false;
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data_cb(part, static_cast<curl_off_t>(size), &NetworkManager::readFileCallback, &seekFileCallback,
                      nullptr, file);
    // As for a file part: the base name, and the content type the library
    // gives a file part (from a few known suffixes, otherwise
    // application/octet-stream).
    const QFileInfo info(path);
    curl_mime_filename(part, info.fileName().toUtf8().constData());
    curl_mime_type(part, filePartContentType(info.suffix()));
    return true;
}

void addTextPart(curl_mime *mime, const char *name, const QByteArray &value)
{
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, value.constData(), static_cast<size_t>(value.size()));
}

} // namespace

bool NetworkManager::uploadFirmware(const QString &imagePath)
{
    const Server s = server();
    if (s.ip.isEmpty()) {
        emit sig_msgText(tr("Please check the service address settings"));
        return false;
    }
    if (!QFile::exists(imagePath))
        return false;
    CurlRequest request;
    CURL *curl = request.handle();
    if (!curl)
        return false;
    LocalFile file(imagePath, false);
    if (!file.get())
        return false;
    curl_mime *form = request.mime();
    if (!form || !addFilePart(form, "file", file.get(), imagePath))
        return false;

    const QByteArray url = (baseUrl(s.ip, kDevicePort) + QStringLiteral("/version")).toUtf8();
    QByteArray replyBody;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    request.collectReply(&replyBody, 3L, 600L);
    if (curl_easy_perform(curl) != CURLE_OK)
        return false;
    Reply reply;
    if (!reply.parse(replyBody))
        return false;
    return reply.number("code") == 200;
}

bool NetworkManager::uploadFile(const QString &filePath, const CompressParams &params, QString &result)
{
    const Server s = server();
    if (s.ip.isEmpty()) {
        emit sig_msgText(tr("Please check the service address settings"));
        return false;
    }
    if (!QFile::exists(filePath))
        return false;
    const QString md5 = md5OfFile(filePath, 8192);

    CurlRequest request;
    CURL *curl = request.handle();
    if (!curl)
        return false;
    LocalFile file(filePath, false);
    if (!file.get())
        return false;
    curl_mime *form = request.mime();
    if (!form)
        return false;
    addTextPart(form, "MD5", md5.toUtf8());
    addTextPart(form, "taskMethod", "1");
    addTextPart(form, "vCodec", "HEVC");
    addTextPart(form, "aCodec", "0");
    addTextPart(form, "interva", QByteArray::number(params.iFrameInterval));
    addTextPart(form, "outFrameRate", QByteArray::number(params.outFrameRate));
    addTextPart(form, "KbpsControlMethod", params.bitRateControlType.toUtf8());
    addTextPart(form, "outBitRate", QByteArray::number(params.outBitRate));
    addTextPart(form, "QPMin", QByteArray::number(params.qpMin));
    addTextPart(form, "QPMax", QByteArray::number(params.qpMax));
    if (!addFilePart(form, "file", file.get(), filePath))
        return false;

    const QByteArray url = (baseUrl(s.ip, s.port) + QStringLiteral("/FileUpload")).toUtf8();
    QByteArray replyBody;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    request.collectReply(&replyBody, 3L, kFormUploadTotalSeconds);
    if (curl_easy_perform(curl) != CURLE_OK)
        return false;
    Reply reply;
    if (!reply.parse(replyBody))
        return false;
    if (reply.errCodeZero()) {
        result = reply.text("taskId");
        return true;
    }
    result = reply.text("message");
    return false;
}
