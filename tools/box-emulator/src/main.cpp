// box-emulator: a stand-in for the compression box. It answers the box's
// HTTP API on a main port and on the fixed port 8080, compresses every upload
// with ffmpeg, and plays faults chosen on the command line or through its
// control API. See README.md beside this folder.
#include "EmulatedBox.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <pthread.h>
#include <sys/prctl.h>
#include <string>
#include <thread>

namespace {

// --help prints this text to stdout, a usage error prints it to stderr. The defaults in brackets
// are only text: a field whose option is missing keeps what EmulatorSettings gives it, so the two
// must be changed together.
const char *const kUsage =
    "usage: box-emulator [options]\n"
    "  --address ADDR            address to listen on (127.0.0.1)\n"
    "  --port PORT               main port (10048)\n"
    "  --fixed-port PORT         port of /version and /system/reboot (8080)\n"
    "  --control-port PORT       extra port serving only the control API (none)\n"
    "  --work-dir DIR            uploads, results and firmware images (./box-emulator-work)\n"
    "  --log FILE                request log, one JSON object per line\n"
    "  --ffmpeg PATH             ffmpeg to use (default: <exe dir>/ffmpeg/ffmpeg, else PATH)\n"
    "  --preset NAME             x264/x265 preset (veryfast for H.264, ultrafast for H.265)\n"
    "  --max-load N              maxtransload in 1920x1080 units (12)\n"
    "  --extra-load N            load added to that of the running tasks (0)\n"
    "  --free-disk MIB           freediskspace in MiB (default: real free space of the work dir)\n"
    "  --reboot-seconds N        downtime of a reboot (3)\n"
    "  --version TEXT            firmware version text (\"# Version:1.0.0-q300-noserver\")\n"
    "  --keep-version            a reboot ignores an uploaded firmware image (the old version stays)\n"
    "  --realtime                encode at the source's pace (progress is visible on short clips)\n"
    "  --verbose                 also print the request log to stderr\n"
    "  --exit-with-parent        end when the process that started the emulator ends\n"
    "faults (KEY is an endpoint such as /State, /TaskStatus or \"POST /version\", or *):\n"
    "  --faults JSON             faults as accepted by POST /__emulator/faults\n"
    "  --refuse MODE             refuse | close | hang | off\n"
    "  --delay KEY=MS            delay the replies of KEY\n"
    "  --error KEY[=CODE[:MSG]]  answer KEY with an error in its reply convention\n"
    "  --http-status KEY=STATUS  answer KEY with an error and this HTTP status\n"
    "  --wrong-types KEY         success replies of KEY with wrong JSON member types\n"
    "  --non-json KEY            answer KEY with a body that is not JSON\n"
    "  --cut-upload BYTES        cut uploads after BYTES bytes\n"
    "  --cut-download BYTES      cut downloads after BYTES bytes\n"
    "  --throttle-download BPS   send download bodies at BPS bytes per second\n"
    "  --fail-task PERCENT       tasks fail when their progress reaches PERCENT\n"
    "  --stall-task PERCENT      tasks never finish; progress stays at most PERCENT\n"
    "  --first-audio-only        results keep only the first audio track of their source\n";

// Accepts a decimal number within min..max, both included; *out is left alone on failure. Empty
// text fails because strtoll stops where it began, "12x" because it stops before the end. A number
// too big for long long is clamped by strtoll to its largest value, which the range test refuses
// as long as max is smaller than that.
bool toInt(const char *text, long long min, long long max, long long *out)
{
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!end || *end || end == text || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Gives main() the exit status 2, which tells a wrong command line from a failed start, where
// main() returns 1.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "box-emulator: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

// Works in a fixed order: the options fill settings and faults, the signals are blocked, and only
// then is the box built, given its faults and started.
int main(int argc, char **argv)
{
    EmulatorSettings settings;
    QJsonObject faults;
    QJsonObject endpoints;
    // Gives the entry collected so far for a key, or an empty object for a new one. The reference
    // leads to one scratch object that the next call overwrites, and changing it does not change
    // endpoints: callers copy it, add their member and hand it back through setEndpoint. So
    // --delay /State=500 followed by --error /State=3 leaves delayMs 500, error true and code "3"
    // in one entry.
    const auto endpoint = [&](const std::string &key) -> QJsonObject & {
        static QJsonObject scratch;
        scratch = endpoints.value(QString::fromStdString(key)).toObject();
        return scratch;
    };
    const auto setEndpoint = [&](const std::string &key, const QJsonObject &o) {
        endpoints.insert(QString::fromStdString(key), o);
    };

    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Options without a value are handled before a value is demanded below, so they may stand
        // last on the command line.
        if (opt == "--realtime") {
            settings.realtime = true;
            continue;
        }
        if (opt == "--keep-version") {
            settings.keepVersion = true;
            continue;
        }
        if (opt == "--verbose") {
            settings.verbose = true;
            continue;
        }
        if (opt == "--first-audio-only") {
            faults.insert(QStringLiteral("audioTracks"), 1.0);
            continue;
        }
        if (opt == "--exit-with-parent") {
            // A test that is killed must not leave its box listening.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            continue;
        }
        if (i + 1 >= argc)
            return usageError("missing value after " + opt);
        // The next argument is taken as the value whatever it looks like: --log --verbose logs to
        // a file named --verbose.
        const char *value = argv[++i];
        long long n = 0;
        // Ends the program with status 2 when the value is not a number in the range, so the chain
        // below needs no error path of its own. Leaving through exit() works here because no
        // thread or server has been started yet.
        const auto number = [&](long long min, long long max) {
            if (!toInt(value, min, max, &n)) {
                std::fprintf(stderr, "box-emulator: bad value \"%s\" for %s\n", value, opt.c_str());
                std::exit(2);
            }
            return n;
        };
        // Splits at the first '=' only. "POST /version=500" gives the key "POST /version" and the
        // rest "500"; without '=' the whole text is the key and the rest is empty.
        const auto keyValue = [&](std::string *key, std::string *rest) {
            const std::string v = value;
            const auto eq = v.find('=');
            *key = v.substr(0, eq);
            *rest = eq == std::string::npos ? std::string() : v.substr(eq + 1);
        };
        if (opt == "--address") settings.address = value;
        else if (opt == "--port") settings.port = static_cast<int>(number(1, 65535));
        else if (opt == "--fixed-port") settings.fixedPort = static_cast<int>(number(1, 65535));
        else if (opt == "--control-port") settings.controlPort = static_cast<int>(number(0, 65535));
        else if (opt == "--work-dir") settings.workDir = value;
        else if (opt == "--log") settings.logPath = value;
        else if (opt == "--ffmpeg") settings.ffmpegPath = value;
        else if (opt == "--preset") settings.preset = value;
        else if (opt == "--max-load") settings.maxLoad = static_cast<int>(number(-1000, 100000));
        else if (opt == "--extra-load") settings.extraLoad = static_cast<int>(number(-1000, 100000));
        else if (opt == "--free-disk") settings.freeDiskMiB = number(-1, 2147483647LL);
        else if (opt == "--reboot-seconds") settings.rebootSeconds = static_cast<int>(number(0, 3600));
        else if (opt == "--version") settings.version = value;
        else if (opt == "--faults") {
            QJsonParseError pe{};
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value), &pe);
            if (!doc.isObject())
                return usageError("--faults needs a JSON object: " + pe.errorString().toStdString());
            const QJsonObject given = doc.object();
            // Top-level members overwrite those of earlier options, while endpoints are entered
            // key by key, so entries of other keys stay. An entry here replaces the whole entry of
            // its key: a --delay for /State given before it is lost, one given after it is added.
            for (auto it = given.begin(); it != given.end(); ++it) {
                if (it.key() == QLatin1String("endpoints")) {
                    const QJsonObject eo = it.value().toObject();
                    for (auto e = eo.begin(); e != eo.end(); ++e)
                        endpoints.insert(e.key(), e.value());
                } else {
                    faults.insert(it.key(), it.value());
                }
            }
        } else if (opt == "--refuse") faults.insert(QStringLiteral("refuse"), QString::fromUtf8(value));
        else if (opt == "--cut-upload") faults.insert(QStringLiteral("cutUploadAfterBytes"), double(number(0, 1LL << 50)));
        else if (opt == "--cut-download") faults.insert(QStringLiteral("cutDownloadAfterBytes"), double(number(0, 1LL << 50)));
        else if (opt == "--throttle-download") faults.insert(QStringLiteral("downloadBytesPerSecond"), double(number(1, 1LL << 40)));
        else if (opt == "--fail-task") faults.insert(QStringLiteral("failTaskAtPercent"), double(number(0, 100)));
        else if (opt == "--stall-task") faults.insert(QStringLiteral("stallTaskAtPercent"), double(number(0, 100)));
        else if (opt == "--delay" || opt == "--http-status") {
            std::string key, rest;
            keyValue(&key, &rest);
            long long v = 0;
            // A missing "=MS" or "=STATUS" ends here too, since toInt() refuses the empty rest.
            if (!toInt(rest.c_str(), 0, opt == "--delay" ? 600000 : 599, &v))
                return usageError("bad value for " + opt + ": " + value);
            QJsonObject o = endpoint(key);
            o.insert(opt == "--delay" ? QStringLiteral("delayMs") : QStringLiteral("status"), double(v));
            setEndpoint(key, o);
        } else if (opt == "--error") {
            std::string key, rest;
            keyValue(&key, &rest);
            QJsonObject o = endpoint(key);
            o.insert(QStringLiteral("error"), true);
            // A bare KEY sets only error. "/State=5:busy" gives code "5" and message "busy"; the
            // code stays a string, and the message may hold further colons because only the first
            // one splits.
            if (!rest.empty()) {
                const auto colon = rest.find(':');
                o.insert(QStringLiteral("code"), QString::fromStdString(rest.substr(0, colon)));
                if (colon != std::string::npos)
                    o.insert(QStringLiteral("message"), QString::fromStdString(rest.substr(colon + 1)));
            }
            setEndpoint(key, o);
        } else if (opt == "--wrong-types" || opt == "--non-json") {
            QJsonObject o = endpoint(value);
            o.insert(opt == "--wrong-types" ? QStringLiteral("wrongTypes") : QStringLiteral("nonJson"), true);
            setEndpoint(value, o);
        } else {
            return usageError("unknown option " + opt);
        }
    }
    // Inserted after the loop because several options, --faults among them, add to the same
    // object.
    if (!endpoints.isEmpty())
        faults.insert(QStringLiteral("endpoints"), endpoints);

    // Signals are taken by one thread; every other thread (servers, tasks)
    // starts with them blocked. Writes to closed sockets must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGHUP);
    // Must come before the box is built, since a thread inherits the mask of its creator. A signal
    // reaching a thread that had it unblocked would end the process at once instead of going
    // through quit().
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    EmulatedBox box(settings);
    QString faultError;
    if (!faults.isEmpty() && !box.faults().merge(faults, &faultError)) {
        std::fprintf(stderr, "box-emulator: %s\n", faultError.toStdString().c_str());
        return 2;
    }
    std::string error;
    // The last early return. The signal thread is created only after it, because destroying a
    // std::thread that is still joinable terminates the program.
    if (!box.start(&error)) {
        std::fprintf(stderr, "box-emulator: %s\n", error.c_str());
        return 1;
    }
    // Printed once start() has succeeded, so a parent process can wait for this line. Without the
    // flush it would stay in the buffer when stdout is a pipe.
    std::printf("box-emulator listening on %s:%d and %s:%d\n", settings.address.c_str(), settings.port,
                settings.address.c_str(), settings.fixedPort);
    std::fflush(stdout);

    // Turns one signal into quit(), which lets run() below return. Capturing box by reference
    // holds because the thread is joined before box goes out of scope.
    std::thread signalThread([&box, quitSignals] {
        int sig = 0;
        sigwait(&quitSignals, &sig);
        box.quit();
    });
    box.run();
    // run() returns only after quit(); if that came from elsewhere, wake the
    // signal thread so that it can end.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    // The wake-up is not lost if the thread has yet to reach sigwait(): a blocked signal stays
    // pending. The woken thread calls quit() as well, so quit() must bear a call after run() has
    // returned.
    signalThread.join();
    return 0;
}
