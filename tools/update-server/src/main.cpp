// update-server: a stand-in for the update server. Serves config.json and the
// packages it names from a folder under a path prefix, over loopback, with
// faults switched on the command line or through POST /__update/faults.
// See README.md beside this folder.
#include "UpdateHttpServer.h"

#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <thread>

namespace {

// The defaults named here are set at the top of main() and must be changed with them.
const char *const kUsage =
    "usage: update-server --root DIR [options]\n"
    "  --root DIR          folder holding config.json and the packages\n"
    "  --address ADDR      address to listen on (127.0.0.1; loopback only)\n"
    "  --port PORT         port (18080)\n"
    "  --prefix PATH       path prefix of every file (/vintrel)\n"
    "  --log FILE          request log, one JSON object per line\n"
    "  --faults JSON       faults as accepted by POST /__update/faults\n"
    "  --exit-with-parent  end when the process that started the server ends\n";

int usageError(const char *message)
{
    std::fprintf(stderr, "update-server: %s\n%s", message, kUsage);
    return 2;
}

} // namespace

// Returns 2 for a wrong command line, 1 when the port cannot be opened and 0 after a stop by
// signal.
int main(int argc, char **argv)
{
    QString root;
    QString prefix = QStringLiteral("/vintrel");
    QString logPath;
    std::string address = "127.0.0.1";
    int port = 18080;
    QByteArray faultJson;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Tested before hasValue because it is the one option without a value and may stand last.
        if (arg == "--exit-with-parent") {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        } else if (!hasValue) {
            return usageError("missing value");
        } else if (arg == "--root") {
            root = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--address") {
            address = argv[++i];
        } else if (arg == "--port") {
            port = std::atoi(argv[++i]);
        } else if (arg == "--prefix") {
            prefix = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--log") {
            logPath = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--faults") {
            faultJson = QByteArray(argv[++i]);
        } else {
            return usageError("unknown option");
        }
    }
    if (root.isEmpty())
        return usageError("--root is required");
    if (address.rfind("127.", 0) != 0 && address != "::1" && address != "localhost")
        return usageError("listens on loopback only");
    // Also catches text that is no number, for which atoi() returns 0.
    if (port <= 0 || port > 65535)
        return usageError("bad port");

    UpdateHttpServer server(root, prefix, logPath);
    // Applied before listen(), so the first request already meets these faults.
    if (!faultJson.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(faultJson);
        QString error;
        if (!doc.isObject() || !server.faults().apply(doc.object(), &error))
            return usageError("bad --faults");
    }

    // TERM and INT end the server cleanly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Must precede the thread below and those listen() starts, which inherit the mask. Otherwise a
    // signal could reach one of them and end the process without stop().
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Detached because nothing wakes it when listen() fails: a join would then wait for a signal
    // that may not come.
    std::thread([&server, set]() {
        int sig = 0;
        sigwait(&set, &sig);
        server.stop();
    }).detach();

    // Printed before the attempt because listen() does not return while the server runs. A failure
    // shows as the second message and exit status 1.
    std::fprintf(stderr, "update-server: listening on %s:%d\n", address.c_str(), port);
    if (!server.listen(address, port)) {
        std::fprintf(stderr, "update-server: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    return 0;
}
