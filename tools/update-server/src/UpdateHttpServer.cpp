/*
 * Registers its routes with cpp-httplib in the constructor; after that listen() blocks its caller
 * until another thread calls stop(). Requests run on the library's worker threads, so the faults
 * and the log each have a lock. A file request takes one copy of the faults and works with it to
 * the end. config.json is answered in one piece, whereas other files are streamed by a callback
 * that runs after the handler has returned and plays cuts, pauses and false lengths block by
 * block.
 */
#include "UpdateHttpServer.h"

#include <httplib.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace {

// Also the step of the drip fault: with dripMs 100 at most ten blocks, 40960 bytes, leave per
// second.
const size_t BlockSize = 4096;

// Lets through only names of entries directly in the root. The dot test refuses ".." as well as
// hidden files, and the backslash is refused because it separates folders on Windows.
bool plainName(const std::string &name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The length test must come first: for a text shorter than the suffix the subtraction would wrap
// around and compare() would throw.
bool endsWith(const std::string &text, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

UpdateHttpServer::UpdateHttpServer(const QString &root, const QString &prefix, const QString &logPath)
    : m_root(root)
    , m_prefix(prefix.toStdString())
    , m_server(new httplib::Server)
{
    // Appends, so earlier runs stay in the log. If the file cannot be opened, m_log stays null and
    // log() does nothing.
    if (!logPath.isEmpty())
        m_log = std::fopen(logPath.toLocal8Bit().constData(), "a");
    setupRoutes();
}

// listen() must have returned before this runs, since a handler still at work would write to the
// closed log.
UpdateHttpServer::~UpdateHttpServer()
{
    if (m_log)
        std::fclose(m_log);
}

// Returns false when the address or port cannot be bound.
bool UpdateHttpServer::listen(const std::string &address, int port)
{
    return m_server->listen(address.c_str(), port);
}

void UpdateHttpServer::stop()
{
    m_server->stop();
}

void UpdateHttpServer::log(const std::string &method, const std::string &path, int status, const char *fault)
{
    if (!m_log)
        return;
    QJsonObject line{{"time", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                     {"method", QString::fromStdString(method)},
                     {"path", QString::fromStdString(path)},
                     {"status", status}};
    if (fault)
        line.insert(QStringLiteral("fault"), QString::fromLatin1(fault));
    // Keeps lines of concurrent requests from mixing. The flush lets a reader see each line at
    // once, and compact JSON escapes line breaks, so an entry stays on one line.
    std::lock_guard<std::mutex> lock(m_logMutex);
    std::fprintf(m_log, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(m_log);
}

void UpdateHttpServer::setupRoutes()
{
    m_server->Post("/__update/faults", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        QString error;
        if (!doc.isObject() || !m_faults.apply(doc.object(), &error)) {
            res.status = 400;
            // apply() sets error when it refuses a key or value; it is still empty when the body
            // was no JSON object at all.
            res.set_content(error.isEmpty() ? std::string("a JSON object is expected") : error.toStdString(),
                            "text/plain");
            return;
        }
        res.set_content(QJsonDocument(m_faults.toJson()).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
    });
    m_server->Get("/__update/state", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(QJsonDocument(m_faults.toJson()).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
    });

    // The prefix becomes part of a regular expression. The group takes exactly one path segment:
    // "/vintrel/a.bin" gives "a.bin", while "/vintrel/x/a.bin" does not match.
    const std::string pattern = m_prefix + "/([^/]+)";
    m_server->Get(pattern.c_str(), [this](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.matches[1];
        // Faults posted while a download runs therefore affect only later requests.
        const ServerFaults::Values faults = m_faults.values();
        const QString path = m_root + QLatin1Char('/') + QString::fromStdString(name);
        // This comes before the faults, so config.json must exist in the folder even when
        // configBody replaces its content.
        if (!plainName(name) || !QFileInfo(path).isFile()) {
            res.status = 404;
            res.set_content("<html><body>404 Not Found</body></html>", "text/html");
            log("GET", req.path, res.status, nullptr);
            return;
        }
        if (name == "config.json") {
            res.status = faults.configStatus;
            QByteArray body = faults.configBody;
            // The body is sent with an error status too, then labelled as HTML.
            if (body.isEmpty()) {
                QFile f(path);
                body = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }
            res.set_content(body.toStdString(), res.status == 200 ? "application/json" : "text/html");
            log("GET", req.path, res.status, faults.configStatus != 200 || !faults.configBody.isEmpty()
                                                 ? "config"
                                                 : nullptr);
            return;
        }
        if (faults.packageStatus != 200) {
            res.status = faults.packageStatus;
            res.set_content("<html><body>error</body></html>", "text/html");
            log("GET", req.path, res.status, "status");
            return;
        }

        // Shared because the provider outlives this handler and is stored in a std::function,
        // which has to be copyable, as a QFile is not.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            res.status = 500;
            log("GET", req.path, res.status, nullptr);
            return;
        }
        const bool flipSignature = faults.badSignature && endsWith(name, ".sig");
        // Writes the next block from offset; written is what went out (0 at
        // the end of the file). False cuts the connection.
        const auto provide = [file, faults, flipSignature](size_t offset, httplib::DataSink &sink,
                                                            size_t &written) {
            written = 0;
            // With truncateAfter 5000 the blocks are 4096 and 904 bytes, and the call at offset
            // 5000 cuts. Passing this test also keeps the subtraction below from wrapping around.
            if (faults.truncateAfter >= 0 && static_cast<long long>(offset) >= faults.truncateAfter)
                return false;
            if (faults.dripMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(faults.dripMs));
            size_t want = BlockSize;
            if (faults.truncateAfter >= 0)
                want = std::min<size_t>(want, static_cast<size_t>(faults.truncateAfter) - offset);
            // Shortens the block so that a later call starts exactly at stallAfter; the test for
            // equality below would otherwise miss it.
            if (faults.stallAfter >= 0 && static_cast<long long>(offset) < faults.stallAfter)
                want = std::min<size_t>(want, static_cast<size_t>(faults.stallAfter) - offset);
            if (faults.stallAfter >= 0 && static_cast<long long>(offset) == faults.stallAfter && faults.stallMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(faults.stallMs));
            // Without end: the file again and again.
            if (faults.endless && file->size() > 0)
                offset %= static_cast<size_t>(file->size());
            // The limits above count bytes sent, so the offset is turned into a file position only
            // after them. An endless file of 10000 bytes goes out as 4096, 4096 and 1808, and then
            // 10000 wraps to 0.
            if (!file->seek(static_cast<qint64>(offset)))
                return false;
            QByteArray block = file->read(static_cast<qint64>(want));
            if (block.isEmpty())
                return true;
            // Changes one bit and keeps the length, so the file looks whole but no longer matches.
            if (flipSignature && offset == 0)
                block[0] = static_cast<char>(block[0] ^ 0x01);
            written = static_cast<size_t>(block.size());
            return sink.write(block.constData(), written);
        };
        // Only the first match in this order is logged when several faults are on; noLength on its
        // own is not named.
        const char *fault = faults.endless               ? "endless"
                            : faults.claimLength >= 0   ? "claim-length"
                            : faults.truncateAfter >= 0 ? "truncate"
                            : faults.stallAfter >= 0    ? "stall"
                            : faults.dripMs > 0         ? "drip"
                            : flipSignature             ? "bad-signature"
                                                        : nullptr;
        if (faults.noLength || faults.endless) {
            // Counts the bytes sent across calls, since provide() needs the offset.
            auto sent = std::make_shared<size_t>(0);
            res.set_chunked_content_provider("application/octet-stream",
                                             [provide, sent](size_t, httplib::DataSink &sink) {
                                                 size_t written = 0;
                                                 if (!provide(*sent, sink, written))
                                                     return false;
                                                 // done() ends the chunked reply properly, whereas
                                                 // the false above breaks it off without an end.
                                                 if (written == 0)
                                                     sink.done();
                                                 *sent += written;
                                                 return true;
                                             });
        } else {
            // A claimed length the file does not fill ends in a cut.
            const size_t size = static_cast<size_t>(faults.claimLength >= 0 ? faults.claimLength : file->size());
            // Here a block of 0 bytes means failure, as the announced length is still owed. A
            // 5000-byte file with claimLength 9000 sends 4096 and 904 bytes and is then cut.
            res.set_content_provider(size, "application/octet-stream",
                                     [provide](size_t offset, size_t, httplib::DataSink &sink) {
                                         size_t written = 0;
                                         // A file that shrank under the reply ends it.
                                         return provide(offset, sink, written) && written > 0;
                                     });
        }
        // Written before the body goes out, so a download that is cut later also shows status 200,
        // with the fault beside it.
        log("GET", req.path, 200, fault);
    });
}
