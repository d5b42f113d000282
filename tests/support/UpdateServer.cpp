/*
 * Runs a separate server process for a test and talks to it over HTTP. One temporary folder, kept
 * as long as the object, holds the served files, the request log and the server's error output, so
 * files can be put in before start() and the log read after stop(). start() returns true only once
 * the server has answered; setFaults() needs it running.
 */
#include "UpdateServer.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

UpdateServer::UpdateServer(const QString &host, int port, const QString &prefix)
    : m_host(host)
    , m_port(port)
    , m_prefix(prefix)
{
    QDir().mkpath(rootDir());
}

UpdateServer::~UpdateServer()
{
    // Runs before the members are destroyed, so the process has been told to end while its
    // temporary folder still exists.
    stop();
}

QString UpdateServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2%3").arg(m_host).arg(m_port).arg(m_prefix);
}

QString UpdateServer::rootDir() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

bool UpdateServer::putFile(const QString &name, const QByteArray &bytes)
{
    return TestSupport::writeFile(rootDir() + QLatin1Char('/') + name, bytes);
}

// Waits with the patience of a QTRY_ wait (TestPatience.h).
bool UpdateServer::start(const QJsonObject &faults, int timeoutMs)
{
    // A second start() replaces the running server; the files already put into the root folder
    // stay.
    stop();
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(TestSupport::binDir() + QStringLiteral("/update-server"));
    QStringList args{QStringLiteral("--root"), rootDir(), QStringLiteral("--address"), m_host,
                     QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--prefix"), m_prefix,
                     QStringLiteral("--log"), m_dir.filePath(QStringLiteral("requests.log")),
                     QStringLiteral("--exit-with-parent")};
    if (!faults.isEmpty())
        args << QStringLiteral("--faults") << QString::fromUtf8(QJsonDocument(faults).toJson(QJsonDocument::Compact));
    m_process->setArguments(args);
    // Sent to a file so that the text can still be read for m_error when the process ends early.
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
    m_process->start();
    if (!m_process->waitForStarted(TestPatience::limitMs(10000))) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_process->program(), m_process->errorString());
        m_process.reset();
        return false;
    }
    const QDeadlineTimer deadline(TestPatience::limitMs(timeoutMs));
    while (!deadline.hasExpired()) {
        // Serves both as the check for an early end and as the 30 ms pause between two probes.
        if (m_process->waitForFinished(30)) {
            m_error = QStringLiteral("the update server ended at start: %1")
                          .arg(QString::fromLocal8Bit(TestSupport::readFile(m_dir.filePath(QStringLiteral("server.err")))));
            m_process.reset();
            return false;
        }
        httplib::Client cli(m_host.toStdString(), m_port);
        cli.set_connection_timeout(1, 0);
        // Any HTTP answer counts, whatever its status: it shows that the port is being served.
        if (cli.Get("/__update/state"))
            return true;
    }
    m_error = QStringLiteral("the update server did not answer within %1 ms").arg(TestPatience::limitMs(timeoutMs));
    stop();
    return false;
}

void UpdateServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Asks first and kills after 3 s, so a server that ignores the request cannot hold up the
        // test for long.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

bool UpdateServer::setFaults(const QJsonObject &faults)
{
    httplib::Client cli(m_host.toStdString(), m_port);
    cli.set_connection_timeout(2, 0);
    const auto res = cli.Post("/__update/faults", QJsonDocument(faults).toJson(QJsonDocument::Compact).toStdString(),
                              "application/json");
    if (!res || res->status != 200) {
        // A refusal keeps the server's own reply text as the error.
        m_error = res ? QString::fromStdString(res->body) : QStringLiteral("no answer");
        return false;
    }
    return true;
}

QList<QJsonObject> UpdateServer::requests() const
{
    QList<QJsonObject> out;
    const QList<QByteArray> lines = TestSupport::readFile(m_dir.filePath(QStringLiteral("requests.log"))).split('\n');
    for (const QByteArray &line : lines) {
        // The piece after the last newline is empty and is skipped; a line that does not parse
        // still adds an empty object.
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}
