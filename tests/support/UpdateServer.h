#pragma once

#include "TestSupport.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Runs the update server stand-in (tools/update-server) for one test: the
// files put into its folder are served under http://host:port/vintrel/.
//
//   UpdateServer server;                  // TestSupport::loopbackHost(2), 18080
//   server.putFile("config.json", R"({"code":35,"filename":"Vintrel_35.exe"})");
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   server.setFaults({{"truncateAfter", 1000}});
//
// Stopped by stop() or by the destructor.
class UpdateServer
{
public:
    explicit UpdateServer(const QString &host = TestSupport::loopbackHost(2), int port = 18080,
                          const QString &prefix = QStringLiteral("/vintrel"));
    ~UpdateServer();
    UpdateServer(const UpdateServer &) = delete;
    UpdateServer &operator=(const UpdateServer &) = delete;

    bool start(const QJsonObject &faults = QJsonObject(), int timeoutMs = 10000);
    void stop();
    QString errorString() const { return m_error; }

    // "http://host:port/vintrel": what the client takes as its base address.
    QString baseUrl() const;
    QString rootDir() const;
    // Writes a file into the served folder (at any time).
    bool putFile(const QString &name, const QByteArray &bytes);

    // Merges faults (see tools/update-server/README.md); {"clear": true} first
    // resets them.
    bool setFaults(const QJsonObject &faults);
    // The request log, one object per request: method, path, status, fault.
    QList<QJsonObject> requests() const;

private:
    QString m_host;
    int m_port;
    QString m_prefix;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
