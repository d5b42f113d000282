#pragma once

#include "ServerFaults.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

// Serves the files of one folder under a path prefix (config.json and the
// packages it names), plays the faults in force, and writes a request log.
class UpdateHttpServer
{
public:
    UpdateHttpServer(const QString &root, const QString &prefix, const QString &logPath);
    ~UpdateHttpServer();

    ServerFaults &faults() { return m_faults; }
    // Blocks until stop().
    bool listen(const std::string &address, int port);
    void stop();

private:
    void setupRoutes();
    void log(const std::string &method, const std::string &path, int status, const char *fault);

    QString m_root;
    std::string m_prefix;
    std::unique_ptr<httplib::Server> m_server;
    ServerFaults m_faults;
    std::mutex m_logMutex;
    std::FILE *m_log = nullptr;
};
