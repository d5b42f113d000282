#pragma once

#include "TestSupport.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs the box emulator (tools/box-emulator) for one test: the box's API on
// host:port and host:8080, a control port (port + 1 unless set) through which
// faults are switched, a private work folder and a request log. See
// tools/box-emulator/README.md for the fault and settings JSON.
//
//   BoxEmulator box;                       // TestSupport::loopbackHost(1), 10048
//   QVERIFY2(box.start(), qPrintable(box.errorString()));
//   box.setFaults({{"endpoints", QJsonObject{{"/State", QJsonObject{{"error", true}}}}}});
//   ... point the client at box.host() / box.port() ...
//   QCOMPARE(box.requests("/State").size(), 1);
//
// Stopped by stop() or by the destructor. Not thread-safe: use it from the
// test's thread.
class BoxEmulator
{
public:
    explicit BoxEmulator(const QString &host = TestSupport::loopbackHost(1), int port = 10048);
    ~BoxEmulator();
    BoxEmulator(const BoxEmulator &) = delete;
    BoxEmulator &operator=(const BoxEmulator &) = delete;

    // Before start(): the control port (default port + 1; it must differ from
    // the box's ports).
    void setControlPort(int port);

    // Starts the emulator with extra command-line switches (faults, settings,
    // e.g. {"--max-load", "4"}) and waits until it answers: /State on the main
    // port, or only the control port when the switches close the box ports or
    // set a fault for /State. False (see errorString()) when it does not
    // within timeoutMs.
    // The request log is empty when it returns.
    bool start(const QStringList &extraArgs = QStringList(), int timeoutMs = 15000);
    // Ends the emulator (TERM, then KILL) and its ffmpeg runs. Idempotent.
    void stop();
    bool isRunning() const;
    // Why start() or a control call failed, with the emulator's own stderr.
    QString errorString() const;

    QString host() const { return m_host; }
    int port() const { return m_port; }
    int fixedPort() const { return 8080; }
    int controlPort() const { return m_controlPort; }
    QString baseUrl() const;     // "http://host:port"
    QString fixedUrl() const;    // "http://host:8080"
    QString workDir() const;
    QString logPath() const;

    // Control API. setFaults() merges into the faults in force (send
    // {"clear": true, ...} to start from none); false when the emulator
    // refuses the JSON or does not answer.
    bool setFaults(const QJsonObject &faults);
    bool clearFaults();
    bool setSettings(const QJsonObject &settings);
    // GET /__emulator/state: settings, faults, load, tasks ({} on failure).
    QJsonObject state() const;
    // Waits until /State on the main port answers with any HTTP reply (after
    // a refusal or a reboot); false after timeoutMs. Its probes are logged.
    bool waitUntilAnswering(int timeoutMs = 10000) const;
    // Waits until the box ports are closed (a reboot or refusal has begun).
    bool waitUntilDown(int timeoutMs = 5000) const;

    // The request log, one object per request in arrival order of their
    // replies: time, method, port, path, query, status, requestBytes,
    // responseBytes, ms and, when a fault shaped the reply, fault. Lifecycle
    // lines (start, reboot, ...) are left out. With a path, only its requests.
    QList<QJsonObject> requests(const QString &path = QString()) const;
    // A line is written just after its reply has left, so a client may see
    // the reply a moment before the line exists; and a client may send a
    // request a while after what the test awaited (a deletion after a task's
    // end). This waits, with the calling thread's events handled, until at
    // least count lines for the path are there, and returns them; the limit
    // only ends a wait for a request that never comes.
    QList<QJsonObject> waitForRequests(const QString &path, int count, int timeoutMs = 60000) const;
    // Empties the log, so that later checks see only later requests.
    void clearLog();

private:
    bool control(const char *method, const QString &path, const QJsonObject &body, QJsonObject *reply) const;
    bool stateAnswers() const;

    QString m_host;
    int m_port;
    int m_controlPort;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable QString m_error;
};
