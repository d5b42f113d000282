/*
 * Emulates a compression box over HTTP: it takes uploads, runs them as tasks, reports progress,
 * serves results, and plays faults on demand. Each box request passes preRoute, which may hold or
 * drop it, then a handler that asks the fault plan what to do before giving the real answer.
 * Handlers run on server threads and only set flags for anything that affects the ports; run, the
 * main loop, performs reboots and opens or closes the listeners. Settings and reboot state are
 * shared under m_mutex, open connections under m_inflightMutex. Call start first and run only if
 * it succeeded; quit ends run.
 */
#include "EmulatedBox.h"

#include "ConnectionCutter.h"
#include "FfmpegRunner.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char *const kNotJson = "<html><body><h1>502 Bad Gateway</h1></body></html>";

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Brings a 64-bit count into int range for JSON: 3000000000 becomes 2147483647 instead of turning
// into an unrelated number in the cast.
int clampToInt(long long v)
{
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

// inet_pton takes only the full form of four decimal parts, so host names, shortened addresses and
// empty strings are refused, as are JSON values that are not strings.
bool isIpv4(const QJsonValue &v)
{
    if (!v.isString())
        return false;
    in_addr a{};
    return inet_pton(AF_INET, v.toString().toStdString().c_str(), &a) == 1;
}

// Reads "# Version:..." from the start of a firmware image, up to the line end.
std::string versionInImage(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Only the first 1048576 bytes are searched. The buffer is then cut to what was really read,
    // so a short image leaves no zero padding and an unreadable one gives an empty string.
    std::string head(1 << 20, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const auto at = head.find("# Version:");
    if (at == std::string::npos)
        return std::string();
    // The marker stays in the result: a line "# Version:1.2" is returned whole, without its line
    // end. If no line end follows within the part read, everything up to its end is returned.
    const auto end = head.find_first_of("\r\n", at);
    return head.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

EmulatedBox::EmulatedBox(EmulatorSettings settings)
    : m_settings(std::move(settings))
{
}

EmulatedBox::~EmulatedBox()
{
    // Setting the quit flag first releases handlers that are waiting in a hold, a delay or a paced
    // download. The listeners may be null when start failed early. The task table goes last
    // because the handlers use it.
    quit();
    if (m_control)
        m_control->stop();
    if (m_main)
        m_main->stop();
    if (m_fixed)
        m_fixed->stop();
    m_tasks.reset();
}

EmulatorSettings EmulatedBox::settings() const
{
    // Callers get a copy, so they can work on one consistent set of values without holding the
    // lock. The mutex is not recursive: calling this while holding m_mutex would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

std::string EmulatedBox::tasksDir() const
{
    return m_settings.workDir + "/tasks"; // workDir never changes after start
}

// Prepares folders, log, ffmpeg and task table before any port opens, since a request may need
// them as soon as the listeners run. On failure it fills in the error and returns false; whatever
// was already started is stopped by the destructor.
bool EmulatedBox::start(std::string *error)
{
    std::error_code ec;
    fs::create_directories(m_settings.workDir + "/tasks", ec);
    fs::create_directories(m_settings.workDir + "/firmware", ec);
    if (ec || !fs::is_directory(m_settings.workDir)) {
        *error = "cannot create the work folder " + m_settings.workDir;
        return false;
    }
    // Made absolute once the folder exists, so the task and firmware paths built from it do not
    // depend on the current directory.
    m_settings.workDir = fs::absolute(m_settings.workDir).string();
    m_log.setEcho(m_settings.verbose);
    if (!m_log.open(m_settings.logPath, error))
        return false;
    const std::string ffmpeg = FfmpegRunner::locate(m_settings.ffmpegPath);
    if (ffmpeg.empty()) {
        *error = "ffmpeg not found (beside the emulator in ffmpeg/, on PATH, or --ffmpeg)";
        return false;
    }
    m_tasks = std::make_unique<TaskTable>(m_faults, ffmpeg, m_settings.preset);

    // When both port numbers are equal, one listener carries both sets of routes and m_fixed stays
    // null. That is why every use of m_fixed tests it first.
    const bool shared = m_settings.port == m_settings.fixedPort;
    m_main = std::make_unique<HttpListener>(m_settings.address, m_settings.port, [this, shared](httplib::Server &s) {
        setupBoxPort(s, true, shared);
    });
    if (!shared) {
        m_fixed = std::make_unique<HttpListener>(m_settings.address, m_settings.fixedPort,
                                                 [this](httplib::Server &s) { setupBoxPort(s, false, true); });
    }
    // With a control port of 0 or less there is no separate control listener, and the control
    // routes are reachable only through the main port, so not while that port is closed.
    if (m_settings.controlPort > 0) {
        m_control = std::make_unique<HttpListener>(m_settings.address, m_settings.controlPort,
                                                   [this](httplib::Server &s) { setupControl(s); });
    }
    // A refusal given on the command line keeps the box ports closed from
    // the start; they are still bound once to prove they are free.
    if (!m_main->start(error) || (m_fixed && !m_fixed->start(error)) || (m_control && !m_control->start(error)))
        return false;
    m_listening = true;
    m_log.event("start", m_settings.address + ":" + std::to_string(m_settings.port) + " and "
                             + std::to_string(m_settings.fixedPort));
    return true;
}

// Only sets the flag and wakes the loop; the ports are closed by run on its way out or by the
// destructor.
void EmulatedBox::quit()
{
    m_quit = true;
    m_wake.notify_all();
}

// Each pass first ends a reboot whose time is over, then picks up a new reboot request, then
// compares whether the ports should be open with whether they are. Reopening and closing thus
// happen on this one thread, never in a handler, which would be stopping the server it runs on.
void EmulatedBox::run()
{
    while (!m_quit) {
        bool doReboot = false;
        bool rebooting;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A new firmware version takes effect only here, when the reboot is over. With
            // keepVersion set the old version stays, but the pending one is dropped all the same,
            // so it can't appear after a later reboot.
            if (m_rebooting && std::chrono::steady_clock::now() >= m_rebootUntil) {
                m_rebooting = false;
                if (!m_pendingVersion.empty() && !m_settings.keepVersion)
                    m_settings.version = m_pendingVersion;
                m_pendingVersion.clear();
                m_log.event("reboot-done", m_settings.version);
            }
            // The request is taken and reset under the lock, while the slow work follows outside
            // it, because handlers need the same lock to read settings.
            if (m_rebootRequested) {
                m_rebootRequested = false;
                doReboot = true;
            }
            rebooting = m_rebooting;
        }
        if (doReboot) {
            // Let the reply to the reboot request leave first.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            int seconds;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The end time is fixed before the ports close, so closing counts as part of the
                // downtime: with rebootSeconds 10 the box is due back 10 seconds after this point,
                // however long goDown takes.
                m_rebooting = true;
                seconds = m_settings.rebootSeconds;
                m_rebootUntil = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            }
            // The ports close before the tasks are cleared, so no new connection can add a task to
            // the table being emptied. goDown also resets m_listening, so the next pass finds
            // nothing more to close and logs no second event.
            goDown();
            m_tasks->clear();
            m_log.event("reboot", "down for " + std::to_string(seconds) + " s");
            continue;
        }
        // Only the Refuse mode closes the ports. Close and Hang need a connection to act on, so
        // there the box goes on listening and preRoute plays them.
        const bool want = !rebooting && m_faults.refuse() != FaultPlan::Refuse::Refuse;
        if (want && !m_listening) {
            std::string error;
            if (m_main->start(&error) && (!m_fixed || m_fixed->start(&error))) {
                m_listening = true;
                m_log.event("listening", "");
            } else {
                // If either port fails to open, both are stopped, so the box is never half
                // reachable. m_listening stays false, and the next pass tries again.
                m_main->stop();
                if (m_fixed)
                    m_fixed->stop();
                std::fprintf(stderr, "box-emulator: %s\n", error.c_str());
            }
        } else if (!want && m_listening) {
            goDown();
            m_log.event("not-listening", rebooting ? "reboot" : "refuse");
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        // No condition is passed to the wait, since an early or spurious wake-up just runs the
        // checks again. The 25 ms limit lets the loop notice the end of a reboot, for which nobody
        // notifies it.
        m_wake.wait_for(lock, std::chrono::milliseconds(25));
    }
    // The control listener is stopped only here at the end, so faults and settings can be changed
    // while the box is rebooting or refusing.
    if (m_control)
        m_control->stop();
    goDown();
    m_tasks->clear();
    m_log.event("stop", "");
}

// Takes the box ports down abruptly. The order matters: the flag releases waiting handlers, the
// cuts make blocked reads and writes fail, and only then are the listeners stopped, so that a long
// transfer does not hold up the stop.
void EmulatedBox::goDown()
{
    m_listening = false; // ends held and delayed replies
    std::map<std::string, ConnectionCutter::Ends> inflight;
    {
        std::lock_guard<std::mutex> lock(m_inflightMutex);
        // The whole table is taken out in one step and the sockets are cut without the lock, so
        // finishing requests can still call track meanwhile. Their erase then finds no entry,
        // which does no harm.
        inflight.swap(m_inflight);
    }
    for (const auto &c : inflight)
        ConnectionCutter::cut(c.second);
    m_main->stop();
    if (m_fixed)
        m_fixed->stop();
}

// Records or removes one open request. Both calls build the key from the same four values, local
// address and port and remote address and port; with one request per connection, a key stands for
// one request.
void EmulatedBox::track(const httplib::Request &req, bool add)
{
    const std::string key = req.local_addr + ":" + std::to_string(req.local_port) + "-" + req.remote_addr + ":"
                            + std::to_string(req.remote_port);
    std::lock_guard<std::mutex> lock(m_inflightMutex);
    if (add)
        m_inflight[key] = ConnectionCutter::endsOf(req);
    else
        m_inflight.erase(key);
}

// ---------------------------------------------------------------------------
// Routing

void EmulatedBox::setupBoxPort(httplib::Server &s, bool mainRoutes, bool fixedRoutes)
{
    using namespace httplib;
    // One request per connection (the client opens one for each request), so
    // that stopping the port is never held up by an idle connection.
    s.set_keep_alive_max_count(1);
    // This handler runs before routing, so a request is already tracked while its body arrives and
    // goDown can cut an upload midway. Control requests are left out, so a refusal or reboot does
    // not cut the very request that caused it.
    s.set_pre_routing_handler([this](const Request &req, Response &res) {
        if (req.path.rfind("/__emulator/", 0) != 0)
            track(req, true);
        return preRoute(req, res);
    });
    // The library calls the logger once the reply has been written, so the entry covers the
    // sending of the reply as well. For untracked control requests the erase does nothing.
    s.set_logger([this](const Request &req, const Response &res) {
        track(req, false);
        m_log.write(req, res);
    });
    if (mainRoutes) {
        s.Get("/State", [this](const Request &req, Response &res) { handleState(req, res); });
        s.Get("/loadinfo", [this](const Request &req, Response &res) { handleLoadInfo(req, res); });
        s.Post("/upload/compress", [this](const Request &req, Response &res, const ContentReader &reader) {
            handleUpload(req, res, reader);
        });
        s.Post("/FileUpload", [this](const Request &req, Response &res, const ContentReader &reader) {
            handleFormUpload(req, res, reader);
        });
        s.Get("/TaskStatus", [this](const Request &req, Response &res) { handleTaskStatus(req, res); });
        s.Get("/FileDownload", [this](const Request &req, Response &res) { handleDownload(req, res); });
        s.Delete("/file", [this](const Request &req, Response &res) { handleDelete(req, res); });
        s.Post("/netcard", [this](const Request &req, Response &res) { handleNetcard(req, res); });
        // The control routes are on the main port too, so the emulator can be steered without a
        // separate control port.
        setupControlRoutes(s);
    }
    if (fixedRoutes) {
        s.Get("/version", [this](const Request &req, Response &res) { handleVersion(req, res); });
        s.Post("/version", [this](const Request &req, Response &res, const ContentReader &reader) {
            handleFirmware(req, res, reader);
        });
        // With a content reader the library does not wait for a body that a
        // PUT without Content-Length never sends.
        s.Put("/system/reboot",
              [this](const Request &req, Response &res, const ContentReader &) { handleReboot(req, res); });
    }
}

void EmulatedBox::setupControl(httplib::Server &s)
{
    using namespace httplib;
    // The control port serves nothing else; control requests are never
    // logged and never refused.
    s.set_pre_routing_handler([this](const Request &req, Response &res) { return preRoute(req, res); });
    setupControlRoutes(s);
}

void EmulatedBox::setupControlRoutes(httplib::Server &s)
{
    using namespace httplib;
    s.Get("/__emulator/state", [this](const Request &, Response &res) { sendJson(res, stateJson()); });
    s.Post("/__emulator/faults", [this](const Request &req, Response &res) { handleControlFaults(req, res); });
    s.Delete("/__emulator/faults", [this](const Request &, Response &res) {
        m_faults.clear();
        // Wakes run so that a port closed by a refusal is reopened without waiting for the next
        // poll.
        m_wake.notify_all();
        sendJson(res, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("faults"), m_faults.toJson()}});
    });
    s.Post("/__emulator/settings", [this](const Request &req, Response &res) { handleControlSettings(req, res); });
}

httplib::Server::HandlerResponse EmulatedBox::preRoute(const httplib::Request &req, httplib::Response &res)
{
    RequestLog::Notes &notes = RequestLog::current();
    // Clears the notes left by an earlier request before anything is recorded for this one;
    // otherwise its faults and byte counts would appear in the wrong log entry.
    notes = RequestLog::Notes();
    if (req.path.rfind("/__emulator/", 0) == 0) {
        // Control requests skip both the log and the refusal check, so a fault that blocks the box
        // can still be lifted over the same port.
        notes.skip = true;
        return httplib::Server::HandlerResponse::Unhandled;
    }
    FaultPlan::Refuse r = m_faults.refuse();
    if (r == FaultPlan::Refuse::Hang) {
        // Hold the request without an answer until the fault changes, the box
        // goes down or two minutes pass; then drop the connection.
        RequestLog::addFault("hang");
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!m_quit && m_listening && std::chrono::steady_clock::now() < until
               && m_faults.refuse() == FaultPlan::Refuse::Hang)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // However the wait ended, the connection is dropped: a held request is not answered late,
        // even if the fault was lifted in the meantime.
        r = FaultPlan::Refuse::Close;
    }
    // Refuse is handled here as well, because a connection may be accepted in the short time
    // before run has closed the port.
    if (r == FaultPlan::Refuse::Close || r == FaultPlan::Refuse::Refuse) {
        RequestLog::addFault("close");
        ConnectionCutter::cut(req);
        res.status = 503;
        // Handled keeps the route from running. With the socket shut down, the 503 is of use to
        // the log rather than to the client.
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// ---------------------------------------------------------------------------
// Replies and faults

void EmulatedBox::sendJson(httplib::Response &res, const QJsonObject &o, int status)
{
    res.status = status;
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Waits in steps of 10 ms, so a box going down ends the delay quickly. Leaving the loop before the
// time is up means just that, and the connection is then cut instead of letting the caller's reply
// through.
void EmulatedBox::pause(const httplib::Request &req, const EndpointFault &f)
{
    if (f.delayMs <= 0)
        return;
    RequestLog::addFault("delay");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.delayMs);
    // A box going down (reboot, refusal, end) does not finish its replies.
    while (!m_quit && m_listening && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() < until)
        ConnectionCutter::cut(req);
}

// Answers in place of the handler when the fault calls for it, and returns true if it did. A
// ready-made body goes before the non-JSON page, and that before an error in the endpoint's own
// format. A status given in the fault overrides the default in all three cases.
bool EmulatedBox::playFault(const httplib::Request &req, const EndpointFault &f, Convention convention,
                            httplib::Response &res)
{
    // Returns before any delay, so a handler that goes on to its real answer calls pause itself
    // and the delay is not applied twice.
    if (!f.replacesReply())
        return false;
    pause(req, f);
    if (f.hasBody) {
        RequestLog::addFault("body");
        res.status = f.status ? f.status : 200;
        res.set_content(f.body.toStdString(),
                        f.contentType.isEmpty() ? std::string("application/json") : f.contentType.toStdString());
        return true;
    }
    if (f.nonJson) {
        RequestLog::addFault("non-json");
        res.status = f.status ? f.status : 200;
        res.set_content(kNotJson, "text/html");
        return true;
    }
    RequestLog::addFault("error");
    const QString message = f.message.isEmpty() ? QStringLiteral("emulated error") : f.message;
    // The fault's code may be a number or text: 17 and "17" both give 17, while "abc" or a missing
    // code gives the fallback.
    const auto numberCode = [&](int fallback) {
        if (f.code.isDouble())
            return f.code.toInt();
        bool ok = false;
        const int v = f.code.toString().toInt(&ok);
        return ok ? v : fallback;
    };
    QJsonObject o;
    int status = 200;
    // The same fault looks different per endpoint. With no code set, ErrCode sends the number 1,
    // CodeText the string "500", and CodeNumber the number 500 with success false. Plain sends 1
    // too, but is the one convention that also defaults to HTTP status 500.
    switch (convention) {
    case Convention::ErrCode:
        o = {{QStringLiteral("errCode"), numberCode(1)}, {QStringLiteral("message"), message}};
        break;
    case Convention::CodeText:
        o = {{QStringLiteral("code"), QString::number(numberCode(500))}, {QStringLiteral("msg"), message}};
        break;
    case Convention::CodeNumber:
        o = {{QStringLiteral("code"), numberCode(500)},
             {QStringLiteral("success"), false},
             {QStringLiteral("msg"), message}};
        break;
    case Convention::Plain:
        o = {{QStringLiteral("errCode"), numberCode(1)}, {QStringLiteral("message"), message}};
        status = 500;
        break;
    }
    sendJson(res, o, f.status ? f.status : status);
    return true;
}

long long EmulatedBox::freeDiskMiB() const
{
    // A configured value of 0 or more is reported as it stands, so 0 plays a full disk. A negative
    // value means that the real file system is measured.
    const long long configured = settings().freeDiskMiB;
    if (configured >= 0)
        return configured;
    struct statvfs st{};
    if (statvfs(m_settings.workDir.c_str(), &st) != 0)
        return 0;
    // Counts the blocks open to ordinary users, in units of f_frsize: 2621440 blocks of 4096 bytes
    // give 10240 MiB.
    return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize) / (1024 * 1024);
}

QJsonObject EmulatedBox::loadJson() const
{
    // One copy of the settings serves both load values, so they belong together even if the
    // control API changes them meanwhile. extraLoad is added on top of the real tasks to make the
    // box look busy.
    const EmulatorSettings s = settings();
    return QJsonObject{{QStringLiteral("currenttransload"), m_tasks->load() + s.extraLoad},
                       {QStringLiteral("maxtransload"), s.maxLoad},
                       {QStringLiteral("freediskspace"), clampToInt(freeDiskMiB())}};
}

// ---------------------------------------------------------------------------
// Main port

void EmulatedBox::handleState(const httplib::Request &req, httplib::Response &res)
{
    // The handlers share this order: fetch the fault for the endpoint, let playFault answer in its
    // place, otherwise wait out the delay and give the real answer. With wrongTypes the keys stay
    // but the types change, here a text errCode and a numeric message.
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::ErrCode, res))
        return;
    pause(req, f);
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("errCode"), QStringLiteral("0")}, {QStringLiteral("message"), 0}},
                 f.status ? f.status : 200);
        return;
    }
    sendJson(res, {{QStringLiteral("errCode"), 0}, {QStringLiteral("message"), QStringLiteral("success")}});
}

void EmulatedBox::handleLoadInfo(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::Plain, res))
        return;
    pause(req, f);
    QJsonObject o = loadJson();
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        // Turns each number into text, so 3 becomes "3"; names and values stay right and only the
        // type is wrong.
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = QString::number(it.value().toInt());
    }
    sendJson(res, o, f.status ? f.status : 200);
}

// Streams a raw body to disk chunk by chunk, hashing on the way, so a large video is never held in
// memory. True means only that the whole body arrived; a storage failure is kept apart in
// writeFailed for startTask to report.
bool EmulatedBox::receiveBody(const httplib::Request &req, const httplib::ContentReader &reader, Upload *up)
{
    const long long cutAt = m_faults.cutUploadAfterBytes();
    std::FILE *out = std::fopen(up->source.c_str(), "wb");
    // The body is still read when the file can't be opened, so the client can finish sending and
    // get a proper error reply.
    up->writeFailed = !out;
    QCryptographicHash md5(QCryptographicHash::Md5);
    up->complete = reader([&](const char *data, size_t n) {
        // Tested before the chunk is stored, so the kept bytes never pass the limit. With a limit
        // of 100000 and chunks of 65536, the first is kept and the second, which would reach
        // 131072, triggers the cut. A limit of 0 cuts at the first data; a negative one turns the
        // fault off.
        if (cutAt >= 0 && up->bytes + static_cast<long long>(n) > cutAt) {
            up->cut = true;
            RequestLog::addFault("cut-upload");
            ConnectionCutter::cut(req);
            return false;
        }
        up->bytes += static_cast<long long>(n);
        md5.addData(data, static_cast<int>(n));
        if (out && std::fwrite(data, 1, n, out) != n)
            up->writeFailed = true;
        return true;
    });
    // Buffered data may reach the disk only on closing, so a full disk can first show up here.
    if (out && std::fclose(out) != 0)
        up->writeFailed = true;
    up->md5 = md5.result().toHex().toStdString();
    RequestLog::current().requestBytes = up->bytes;
    return up->complete && !up->cut;
}

// Reads a multipart form in one pass: the first callback announces a part, the second delivers its
// data in one or more pieces. The part named filePart goes to the target file, the others are
// gathered as text in fields. The result means the same as for receiveBody.
bool EmulatedBox::receiveForm(const httplib::Request &req, const httplib::ContentReader &reader,
                              const std::string &filePart, const std::string &target, Upload *up,
                              std::map<std::string, std::string> *fields)
{
    const long long cutAt = m_faults.cutUploadAfterBytes();
    std::FILE *out = nullptr;
    bool sawFile = false;
    std::string current;
    QCryptographicHash md5(QCryptographicHash::Md5);
    long long total = 0;
    up->complete = reader(
        [&](const httplib::MultipartFormData &part) {
            current = part.name;
            // The file is opened once only; opening it again with "wb" for a repeated part would
            // erase what is already stored.
            if (current == filePart && !sawFile) {
                sawFile = true;
                out = std::fopen(target.c_str(), "wb");
                up->writeFailed = !out;
            }
            return true;
        },
        [&](const char *data, size_t n) {
            // The limit counts the data of all parts together, whereas up->bytes counts the file
            // part alone, as that is what the size checks and the task need.
            if (cutAt >= 0 && total + static_cast<long long>(n) > cutAt) {
                up->cut = true;
                RequestLog::addFault("cut-upload");
                ConnectionCutter::cut(req);
                return false;
            }
            total += static_cast<long long>(n);
            // Other fields stop growing once they hold 4096 bytes, so a client can't fill the
            // memory with them. The size is tested before appending, so the last piece may take a
            // field past that.
            if (current == filePart) {
                up->bytes += static_cast<long long>(n);
                md5.addData(data, static_cast<int>(n));
                if (out && std::fwrite(data, 1, n, out) != n)
                    up->writeFailed = true;
            } else if ((*fields)[current].size() < 4096) {
                (*fields)[current].append(data, n);
            }
            return true;
        });
    if (out && std::fclose(out) != 0)
        up->writeFailed = true;
    up->md5 = md5.result().toHex().toStdString();
    RequestLog::current().requestBytes = total;
    // Without a file part there was nothing to store. Callers then see 0 bytes and report an empty
    // or missing file rather than a storage failure.
    if (!sawFile)
        up->writeFailed = false;
    return up->complete && !up->cut;
}

// Checks a received upload and turns it into a running task; returns its id, or an empty string
// with the reason in errorText. The first failing check decides the message. errorText must be
// empty on entry, because any text in it counts as a failure.
std::string EmulatedBox::startTask(Upload &up, const TaskParams &params, std::string *errorText)
{
    std::error_code ec;
    std::string md5 = params.md5;
    // The computed checksum is in lower-case hex, so the client's is lowered to match; an empty
    // one skips the check.
    std::transform(md5.begin(), md5.end(), md5.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const EmulatorSettings s = settings();
    if (up.writeFailed)
        *errorText = "cannot store the upload";
    else if (up.bytes == 0)
        *errorText = "empty upload";
    else if (!md5.empty() && md5 != up.md5)
        *errorText = "md5 check failed";
    else if (s.freeDiskMiB >= 0 && up.bytes > s.freeDiskMiB * 1024 * 1024)
        *errorText = "insufficient disk space";
    if (!errorText->empty()) {
        // A refused upload leaves nothing behind, so callers must not use its folder after a
        // failure.
        fs::remove_all(up.dir, ec);
        return std::string();
    }
    auto task = std::make_shared<CompressTask>(up.id, up.dir, up.source, up.bytes, params);
    m_tasks->start(task, s.realtime);
    return up.id;
}

void EmulatedBox::handleUpload(const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &reader)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    TaskParams params;
    std::string paramError;
    // The parameters are in the query and so known before the body, but a mistake in them is
    // reported only after the body was read, when the client is ready for a reply.
    const bool paramsOk = params.read(
        [&](const std::string &name, std::string *value) {
            if (!req.has_param(name.c_str()))
                return false;
            *value = req.get_param_value(name.c_str());
            return true;
        },
        TaskParams::queryNames(), &paramError);

    if (req.is_multipart_form_data()) {
        // The file is the raw body; a form is read to its end and refused.
        reader([](const httplib::MultipartFormData &) { return true; }, [](const char *, size_t) { return true; });
        if (playFault(req, f, Convention::CodeText, res))
            return;
        pause(req, f);
        sendJson(res, {{QStringLiteral("code"), QStringLiteral("400")},
                       {QStringLiteral("msg"), QStringLiteral("raw body expected")}});
        return;
    }
    Upload up;
    // Every upload gets its own id and folder, so parallel uploads can't overwrite each other and
    // one remove_all undoes a failed one.
    up.id = m_tasks->newId();
    up.dir = tasksDir() + "/" + up.id;
    up.source = up.dir + "/source.bin";
    std::error_code ec;
    fs::create_directories(up.dir, ec);
    const bool received = receiveBody(req, reader, &up);
    // No task is made when a fault replaces the reply, as the client would never learn its id. The
    // folder goes before any delay, so it does not take up space during the wait.
    if (!received || f.replacesReply() || !paramsOk) {
        fs::remove_all(up.dir, ec);
        // The connection is already cut, so neither a fault reply nor a delay makes sense; the
        // status is left for the log.
        if (up.cut) {
            res.status = 500;
            return;
        }
        if (playFault(req, f, Convention::CodeText, res))
            return;
        pause(req, f);
        // Past playFault only two reasons remain: the body was incomplete, or it arrived and the
        // parameters were wrong.
        sendJson(res, {{QStringLiteral("code"), QStringLiteral("400")},
                       {QStringLiteral("msg"), qs(received ? paramError : "upload incomplete")}});
        return;
    }
    std::string errorText;
    const std::string id = startTask(up, params, &errorText);
    // The task is already running during this delay: with 5000 ms it may have made up to 5 seconds
    // of progress before the client learns its id.
    pause(req, f);
    if (id.empty()) {
        // Trouble on the box's side is reported as "500", a mistake in the upload itself as "400".
        // The choice compares message texts, so these must match startTask word for word.
        const QString code = errorText == "insufficient disk space" || errorText == "cannot store the upload"
                                 ? QStringLiteral("500")
                                 : QStringLiteral("400");
        sendJson(res, {{QStringLiteral("code"), code}, {QStringLiteral("msg"), qs(errorText)}});
        return;
    }
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        // Sends code and task id as numbers instead of text. The ids must stay numeric for this,
        // since stod throws on other text.
        sendJson(res, {{QStringLiteral("code"), 200},
                       {QStringLiteral("msg"), QStringLiteral("success")},
                       {QStringLiteral("taskid"), std::stod(id)}},
                 f.status ? f.status : 200);
        return;
    }
    sendJson(res, {{QStringLiteral("code"), QStringLiteral("200")},
                   {QStringLiteral("msg"), QStringLiteral("success")},
                   {QStringLiteral("taskid"), qs(id)}});
}

// Offers the upload as a form with its own field names. Once the body is in, the fields are
// translated to the names of the raw upload's query, so both ways share the same parameter checks
// and startTask.
void EmulatedBox::handleFormUpload(const httplib::Request &req, httplib::Response &res,
                                   const httplib::ContentReader &reader)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    Upload up;
    up.id = m_tasks->newId();
    up.dir = tasksDir() + "/" + up.id;
    up.source = up.dir + "/source.bin";
    std::error_code ec;
    fs::create_directories(up.dir, ec);
    std::map<std::string, std::string> fields;
    bool received = false;
    if (req.is_multipart_form_data()) {
        received = receiveForm(req, reader, "file", up.source, &up, &fields);
    } else {
        reader([](const char *, size_t) { return true; });
    }
    // Ends the request with an error: the folder is removed first, then the delay is played and
    // the reply sent. Use it only before startTask, which removes the folder itself when it fails.
    const auto fail = [&](const QString &message) {
        fs::remove_all(up.dir, ec);
        pause(req, f);
        sendJson(res, {{QStringLiteral("errCode"), 1}, {QStringLiteral("message"), message}});
    };
    if (up.cut) {
        fs::remove_all(up.dir, ec);
        res.status = 500;
        return;
    }
    // replacesReply is already known to be true, so playFault is sure to answer here and its
    // result need not be tested.
    if (f.replacesReply()) {
        fs::remove_all(up.dir, ec);
        playFault(req, f, Convention::ErrCode, res);
        return;
    }
    if (!req.is_multipart_form_data())
        return fail(QStringLiteral("multipart form expected"));
    if (!received)
        return fail(QStringLiteral("upload incomplete"));

    // The form's own names and spellings, mapped onto the upload's query.
    std::map<std::string, std::string> q;
    const auto field = [&](const char *name) {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    const std::string codec = field("vCodec");
    // The comparison is exact: "HEVC", "H265" and "1" choose "1", while anything else, including
    // "hevc" or a missing field, gives "0".
    q["vcodectype"] = codec == "HEVC" || codec == "H265" || codec == "1" ? "1" : "0";
    const std::string control = field("KbpsControlMethod");
    // CBR gives "0" and VBR "1"; any other text or a missing field gives "2".
    q["encodetype"] = control == "CBR" ? "0" : control == "VBR" ? "1" : "2";
    // A field missing from the form is still entered in q, as an empty string. The lookup below
    // therefore reports it as present but empty, unlike the raw upload, where a missing name is
    // reported as absent.
    q["bitrate"] = field("outBitRate");
    q["gopsize"] = field("interva");
    q["fps"] = field("outFrameRate");
    q["minquality"] = field("QPMin");
    q["maxquality"] = field("QPMax");
    q["md5"] = field("MD5");
    TaskParams params;
    std::string paramError;
    if (!params.read(
            [&](const std::string &name, std::string *value) {
                const auto it = q.find(name);
                if (it == q.end())
                    return false;
                *value = it->second;
                return true;
            },
            TaskParams::queryNames(), &paramError))
        return fail(qs(paramError));
    std::string errorText;
    const std::string id = startTask(up, params, &errorText);
    if (id.empty()) {
        pause(req, f);
        sendJson(res, {{QStringLiteral("errCode"), 1}, {QStringLiteral("message"), qs(errorText)}});
        return;
    }
    pause(req, f);
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("errCode"), QStringLiteral("0")}, {QStringLiteral("taskId"), std::stod(id)}},
                 f.status ? f.status : 200);
        return;
    }
    sendJson(res, {{QStringLiteral("errCode"), 0},
                   {QStringLiteral("message"), QStringLiteral("success")},
                   {QStringLiteral("taskId"), qs(id)}});
}

void EmulatedBox::handleTaskStatus(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::ErrCode, res))
        return;
    pause(req, f);
    const std::string id = req.get_param_value("taskId");
    // The shared pointer keeps the task alive for this handler, even if it is taken out of the
    // table meanwhile. All values come from one snapshot, so state, percent and size belong
    // together.
    const std::shared_ptr<CompressTask> task = m_tasks->find(id);
    const CompressTask::Snapshot snap = task ? task->snapshot() : CompressTask::Snapshot();
    // A default snapshot says Running, so the null test is what catches an unknown id. A cancelled
    // task is answered the same way, as if it had never existed.
    if (!task || snap.state == CompressTask::State::Cancelled) {
        sendJson(res, {{QStringLiteral("errCode"), 1}, {QStringLiteral("message"), QStringLiteral("task not exist")}});
        return;
    }
    if (snap.state == CompressTask::State::Failed) {
        sendJson(res, {{QStringLiteral("errCode"), 2}, {QStringLiteral("message"), qs(snap.error)}});
        return;
    }
    int percent = snap.state == CompressTask::State::Done ? 100 : snap.percent;
    // A stall holds even a finished task below 100: with 60 it reports 60 and size 0, and with 100
    // it reports 99. A running task still below the limit shows its real progress.
    const int stallAt = m_faults.stallTaskAtPercent();
    if (stallAt >= 0)
        percent = std::min(percent, std::min(stallAt, 99));
    const long long size = percent == 100 ? snap.resultBytes : 0;
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("errCode"), QStringLiteral("0")},
                       {QStringLiteral("taskProcess"), QString::number(percent)},
                       {QStringLiteral("FileSize"), QString::number(size)}},
                 f.status ? f.status : 200);
        return;
    }
    QJsonObject reply{{QStringLiteral("errCode"), 0},
                      {QStringLiteral("message"), QStringLiteral("success")},
                      {QStringLiteral("taskId"), qs(id)},
                      {QStringLiteral("taskProcess"), percent},
                      {QStringLiteral("FileSize"), clampToInt(size)}};
    if (m_faults.noFileSize()) {
        RequestLog::addFault("no-file-size");
        reply.remove(QStringLiteral("FileSize"));
    }
    sendJson(res, reply);
}

void EmulatedBox::handleDownload(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::Plain, res))
        return;
    pause(req, f);
    const std::string id = req.get_param_value("taskId");
    const std::shared_ptr<CompressTask> task = m_tasks->find(id);
    const CompressTask::Snapshot snap = task ? task->snapshot() : CompressTask::Snapshot();
    if (!task || snap.state == CompressTask::State::Cancelled) {
        sendJson(res, {{QStringLiteral("errCode"), 1}, {QStringLiteral("message"), QStringLiteral("task not exist")}},
                 404);
        return;
    }
    // A stalled task is refused here too, even when its result is ready, so the download agrees
    // with the progress that handleTaskStatus reports.
    if (snap.state != CompressTask::State::Done || m_faults.stallTaskAtPercent() >= 0) {
        sendJson(res, {{QStringLiteral("errCode"), 3}, {QStringLiteral("message"), QStringLiteral("task not finished")}},
                 409);
        return;
    }
    // The providers below run after this handler has returned, so the stream must live on with
    // them. It is shared because a provider has to be copyable and a stream is not.
    auto file = std::make_shared<std::ifstream>(task->resultPath(), std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(task->resultPath(), ec);
    if (!*file || ec) {
        sendJson(res, {{QStringLiteral("errCode"), 1}, {QStringLiteral("message"), QStringLiteral("file not exist")}},
                 404);
        return;
    }
    // Limit and rate are read once, so changing these faults does not affect a download already
    // under way. The connection's ends are copied for the same reason as the stream: the provider
    // uses them later.
    const long long cutAt = m_faults.cutDownloadAfterBytes();
    const long long rate = m_faults.downloadBytesPerSecond();
    const ConnectionCutter::Ends ends = ConnectionCutter::endsOf(req);
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"" + id + ".mp4\"");
    if (m_faults.endlessDownload()) {
        // The result, then filler for as long as the client reads.
        RequestLog::addFault("endless-download");
        // Chunked sending announces no total length, so the client can't tell from the headers
        // that the data never ends.
        res.set_chunked_content_provider("video/mp4", [this, file](size_t offset, httplib::DataSink &sink) {
            char buf[65536];
            std::streamsize got = 0;
            if (*file) {
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(buf, sizeof buf);
                got = file->gcount();
            }
            if (got <= 0) {
                // Once the file is used up the stream is marked failed, so later calls go straight
                // to the filler without seeking again.
                file->setstate(std::ios::failbit);
                std::memset(buf, 'x', sizeof buf);
                got = sizeof buf;
            }
            // The only ways out: the emulator ends or the write fails, as it does when the client
            // leaves or goDown cuts the connection.
            if (m_quit || !sink.write(buf, static_cast<size_t>(got)))
                return false;
            RequestLog::current().responseBytes += got;
            return true;
        });
        return;
    }
    // The library calls this provider again and again, with the current offset and the length
    // still to send, until the announced size is reached. Each call sends one piece; returning
    // false breaks the transfer off.
    res.set_content_provider(
        static_cast<size_t>(size), "video/mp4",
        [this, file, cutAt, rate, ends](size_t offset, size_t length, httplib::DataSink &sink) {
            // The pieces below are trimmed to end exactly at the limit. With 100000 the client
            // gets 65536 bytes, then 34464, and the next call cuts. A limit at or above the end of
            // the file is never reached, so that download completes.
            if (cutAt >= 0 && static_cast<long long>(offset) >= cutAt) {
                RequestLog::addFault("cut-download");
                ConnectionCutter::cut(ends);
                return false;
            }
            char buf[65536];
            size_t n = std::min(length, sizeof buf);
            if (cutAt >= 0)
                n = std::min(n, static_cast<size_t>(cutAt - static_cast<long long>(offset)));
            if (rate > 0) {
                // Small pieces at the set pace (about 20 a second).
                n = std::min(n, static_cast<size_t>(std::max(1LL, rate / 20)));
                // The wait matches the piece: at 1000000 bytes a second, 50000 bytes take 50 ms.
                // Very low rates still move, as a piece has at least one byte: at 5 bytes a
                // second, one byte every 200 ms.
                const auto until = std::chrono::steady_clock::now()
                                   + std::chrono::microseconds(static_cast<long long>(n) * 1000000LL / rate);
                while (!m_quit && m_listening && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buf, static_cast<std::streamsize>(n));
            const std::streamsize got = file->gcount();
            // The announced length can no longer be met if the file turns out shorter, so the
            // transfer is broken off.
            if (got <= 0)
                return false;
            if (!sink.write(buf, static_cast<size_t>(got)))
                return false;
            RequestLog::current().responseBytes += got;
            return true;
        });
}

void EmulatedBox::handleDelete(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::CodeText, res))
        return;
    pause(req, f);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    const QJsonObject o = doc.object();
    // Sends any code with its message, so the success reply at the end uses it too.
    const auto refuse = [&](const char *code, const QString &message) {
        sendJson(res, {{QStringLiteral("code"), QLatin1String(code)}, {QStringLiteral("msg"), message}});
    };
    if (!doc.isObject())
        return refuse("400", QStringLiteral("invalid JSON"));
    const QJsonValue id = o.value(QLatin1String("taskid"));
    // The id must be text; a numeric taskid is treated like a missing one.
    if (!id.isString() || id.toString().isEmpty())
        return refuse("400", QStringLiteral("taskid missing"));
    // A flag that is absent or not a JSON boolean counts as false, so files are named for removal
    // only by an explicit true.
    if (!m_tasks->removeFiles(id.toString().toStdString(), o.value(QLatin1String("originfile")).toBool(),
                              o.value(QLatin1String("compressfile")).toBool(),
                              o.value(QLatin1String("cleanuploaddir")).toBool()))
        return refuse("404", QStringLiteral("task not exist"));
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("code"), 200}, {QStringLiteral("msg"), QStringLiteral("success")}},
                 f.status ? f.status : 200);
        return;
    }
    refuse("200", QStringLiteral("success"));
}

void EmulatedBox::handleNetcard(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::CodeNumber, res))
        return;
    pause(req, f);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    const QJsonObject o = doc.object();
    // All three addresses must be valid, otherwise nothing is stored and the earlier settings
    // stay. Only these three keys are kept; others in the request are dropped.
    if (!doc.isObject() || !isIpv4(o.value(QLatin1String("ip"))) || !isIpv4(o.value(QLatin1String("mask")))
        || !isIpv4(o.value(QLatin1String("gateway")))) {
        sendJson(res, {{QStringLiteral("code"), 400},
                       {QStringLiteral("success"), false},
                       {QStringLiteral("msg"), QStringLiteral("invalid network settings")}});
        return;
    }
    {
        // Kept for the control API; the emulator goes on listening where it was.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_netcard = QJsonObject{{QStringLiteral("ip"), o.value(QLatin1String("ip"))},
                                {QStringLiteral("mask"), o.value(QLatin1String("mask"))},
                                {QStringLiteral("gateway"), o.value(QLatin1String("gateway"))}};
    }
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("code"), QStringLiteral("200")}, {QStringLiteral("success"), QStringLiteral("true")}},
                 f.status ? f.status : 200);
        return;
    }
    sendJson(res, {{QStringLiteral("code"), 200},
                   {QStringLiteral("success"), true},
                   {QStringLiteral("msg"), QStringLiteral("success")}});
}

// ---------------------------------------------------------------------------
// Fixed port

void EmulatedBox::handleVersion(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::Plain, res))
        return;
    pause(req, f);
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("version"), 100}}, f.status ? f.status : 200);
        return;
    }
    // Shows the version in effect: an uploaded image changes it only after the next reboot has
    // ended.
    sendJson(res, {{QStringLiteral("version"), qs(settings().version)}});
}

void EmulatedBox::handleFirmware(const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    int serial;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbered under the lock, so simultaneous uploads write to different files. Failed
        // attempts use up a number as well, so the count shown by the control API is of attempts.
        serial = ++m_firmwareImages;
    }
    const std::string image = m_settings.workDir + "/firmware/image-" + std::to_string(serial) + ".img";
    Upload up;
    std::map<std::string, std::string> fields;
    bool received = false;
    if (req.is_multipart_form_data())
        received = receiveForm(req, reader, "file", image, &up, &fields);
    else
        reader([](const char *, size_t) { return true; });
    std::error_code ec;
    if (up.cut) {
        fs::remove(image, ec);
        res.status = 500;
        return;
    }
    // The fault is played only after the body was read, and the image is deleted with it, so a
    // faked failure leaves no pending version.
    if (playFault(req, f, Convention::CodeNumber, res)) {
        fs::remove(image, ec);
        return;
    }
    pause(req, f);
    if (!received || up.bytes == 0 || up.writeFailed) {
        fs::remove(image, ec);
        sendJson(res, {{QStringLiteral("code"), 400},
                       {QStringLiteral("success"), false},
                       {QStringLiteral("msg"), QStringLiteral("no firmware image in the form field \"file\"")}});
        return;
    }
    // The image is read before taking the lock, so a slow disk does not block other handlers.
    const std::string version = versionInImage(image);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An image without a version line is accepted too, but leaves an earlier pending version
        // as it was.
        if (!version.empty())
            m_pendingVersion = version;
    }
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("code"), QStringLiteral("200")}, {QStringLiteral("success"), true}},
                 f.status ? f.status : 200);
        return;
    }
    sendJson(res, {{QStringLiteral("code"), 200},
                   {QStringLiteral("success"), true},
                   {QStringLiteral("msg"), QStringLiteral("success")}});
}

void EmulatedBox::handleReboot(const httplib::Request &req, httplib::Response &res)
{
    const EndpointFault f = m_faults.take(req.method, req.path);
    if (playFault(req, f, Convention::CodeNumber, res))
        return;
    pause(req, f);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a request: run takes the box down, and waits 150 ms first so that this reply can
        // leave. The delay above comes before the flag, so it postpones the reboot too.
        m_rebootRequested = true;
    }
    m_wake.notify_all();
    if (f.wrongTypes) {
        RequestLog::addFault("wrong-types");
        sendJson(res, {{QStringLiteral("code"), QStringLiteral("200")}, {QStringLiteral("success"), QStringLiteral("true")}},
                 f.status ? f.status : 200);
        return;
    }
    sendJson(res, {{QStringLiteral("code"), 200},
                   {QStringLiteral("success"), true},
                   {QStringLiteral("msg"), QStringLiteral("rebooting")}});
}

// ---------------------------------------------------------------------------
// Control API

void EmulatedBox::handleControlFaults(const httplib::Request &req, httplib::Response &res)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &pe);
    QString error;
    if (!doc.isObject())
        error = QStringLiteral("a JSON object is expected: ") + pe.errorString();
    else
        m_faults.merge(doc.object(), &error);
    // Lets run act on a new refusal mode at once instead of at its next poll.
    m_wake.notify_all();
    if (!error.isEmpty()) {
        sendJson(res, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}, 400);
        return;
    }
    sendJson(res, {{QStringLiteral("ok"), true}, {QStringLiteral("faults"), m_faults.toJson()}});
}

void EmulatedBox::handleControlSettings(const httplib::Request &req, httplib::Response &res)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    std::string error = doc.isObject() ? std::string() : "a JSON object is expected";
    QJsonObject now;
    if (error.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings.merge(doc.object(), &error);
        // Copied under the same lock as the merge, so the reply shows the settings right after
        // this change and not those of a parallel request.
        now = m_settings.toJson();
    }
    if (!error.empty()) {
        sendJson(res, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), qs(error)}}, 400);
        return;
    }
    sendJson(res, {{QStringLiteral("ok"), true}, {QStringLiteral("settings"), now}});
}

QJsonObject EmulatedBox::stateJson() const
{
    QJsonObject o;
    {
        // The lock covers only this block. loadJson below calls settings, which takes the same
        // mutex, so calling it in here would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        o.insert(QStringLiteral("settings"), m_settings.toJson());
        o.insert(QStringLiteral("rebooting"), m_rebooting || m_rebootRequested);
        o.insert(QStringLiteral("netcard"), m_netcard);
        o.insert(QStringLiteral("pendingVersion"), qs(m_pendingVersion));
        o.insert(QStringLiteral("firmwareUploads"), m_firmwareImages);
    }
    o.insert(QStringLiteral("listening"), m_listening.load());
    {
        std::lock_guard<std::mutex> lock(m_inflightMutex);
        o.insert(QStringLiteral("inflight"), static_cast<int>(m_inflight.size()));
    }
    o.insert(QStringLiteral("faults"), m_faults.toJson());
    o.insert(QStringLiteral("load"), loadJson());
    o.insert(QStringLiteral("tasks"), m_tasks->toJson());
    return o;
}
