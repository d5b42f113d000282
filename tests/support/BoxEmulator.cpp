/*
 * Runs a box emulator as a child process, steers it over HTTP and reads back the requests it
 * logged. The box port answers as the box would, while a separate control port takes faults and
 * settings as JSON and reports the emulator's state. start() has to succeed before the control
 * calls or the waits for an answer can work, and it polls both ports before it returns. Requests
 * come from a log file in the temporary folder, which also holds the work folder and the process
 * output. Failed starts and control calls leave their text in m_error.
 */
#include "BoxEmulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <httplib.h>

BoxEmulator::BoxEmulator(const QString &host, int port)
    : m_host(host)
    , m_port(port)
    , m_controlPort(port + 1)
{
}

BoxEmulator::~BoxEmulator()
{
    stop();
}

// The process gets this port only at start(), but control() uses it at once, so set it while no
// emulator runs.
void BoxEmulator::setControlPort(int port)
{
    m_controlPort = port;
}

QString BoxEmulator::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_host).arg(m_port);
}

QString BoxEmulator::fixedUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_host).arg(fixedPort());
}

QString BoxEmulator::workDir() const
{
    return m_dir.filePath(QStringLiteral("box"));
}

QString BoxEmulator::logPath() const
{
    return m_dir.filePath(QStringLiteral("requests.jsonl"));
}

bool BoxEmulator::isRunning() const
{
    // An emulator that ended by itself still has its QProcess object, so the pointer alone would
    // not tell.
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString BoxEmulator::errorString() const
{
    QString text = m_error;
    // The file outlives the process, so the stderr of an emulator that ended during start() can
    // still be read after m_process is reset.
    QFile err(m_dir.filePath(QStringLiteral("emulator.err")));
    if (err.open(QIODevice::ReadOnly)) {
        const QByteArray tail = err.readAll().right(4000).trimmed();
        if (!tail.isEmpty())
            text += QStringLiteral("\nemulator stderr: ") + QString::fromUtf8(tail);
    }
    return text;
}

// Every wait and limit here gets the patience of a QTRY_ wait
// (TestPatience.h): it ends, at four times the limit written, only when what
// it waits for never comes.
bool BoxEmulator::start(const QStringList &extraArgs, int timeoutMs)
{
    // A second start() is a restart: the old process must be gone before the new one binds the
    // same ports and writes the same log.
    stop();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (m_controlPort == m_port || m_controlPort == fixedPort()) {
        m_error = QStringLiteral("the control port must differ from the box's ports");
        return false;
    }
    // Otherwise requests() would return entries of the run before.
    QFile::remove(logPath());
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(TestSupport::boxEmulatorPath());
    m_process->setArguments(QStringList{QStringLiteral("--address"), m_host, QStringLiteral("--port"),
                                        QString::number(m_port), QStringLiteral("--control-port"),
                                        QString::number(m_controlPort), QStringLiteral("--work-dir"), workDir(),
                                        QStringLiteral("--log"), logPath(), QStringLiteral("--exit-with-parent")}
                            + extraArgs);
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("emulator.out")));
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("emulator.err")));
    m_process->start();
    if (!m_process->waitForStarted(TestPatience::limitMs(10000))) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_process->program(), m_process->errorString());
        m_process.reset();
        return false;
    }

    const QDeadlineTimer deadline(TestPatience::limitMs(timeoutMs));
    while (!deadline.hasExpired()) {
        // waitForFinished doubles as the pause between tries and notices an
        // emulator that gave up (a port in use, a bad switch).
        if (m_process->waitForFinished(30)) {
            m_error = QStringLiteral("the emulator ended at start (exit code %1)").arg(m_process->exitCode());
            m_process.reset();
            return false;
        }
        // Empty while the control port does not answer yet, which just means another try. Such
        // tries also write m_error, so success is told by the return value alone.
        const QJsonObject s = state();
        if (s.isEmpty())
            continue;
        const QJsonObject faults = s.value(QLatin1String("faults")).toObject();
        const QJsonObject endpoints = faults.value(QLatin1String("endpoints")).toObject();
        const bool open = s.value(QLatin1String("listening")).toBool()
                          && faults.value(QLatin1String("refuse")).toString() == QLatin1String("off");
        // Closed ports, or a /State that is meant to misbehave: the control
        // port's answer is enough (the box ports are bound before it).
        if (!open || endpoints.contains(QLatin1String("/State")) || endpoints.contains(QLatin1String("*")))
            return true;
        if (stateAnswers()) {
            // The log starts empty: the probe's own line goes.
            waitForRequests(QStringLiteral("/State"), 1, 2000);
            // Done only after the wait above: a probe line written after the clearing would count
            // as a request of the test.
            clearLog();
            return true;
        }
    }
    m_error = QStringLiteral("the emulator did not answer within %1 ms").arg(TestPatience::limitMs(timeoutMs));
    stop();
    return false;
}

// Does nothing without a process. Asks the process to end first and kills it only after 10
// seconds, so the call can block for about 15 seconds at worst.
void BoxEmulator::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

// Any method other than GET and DELETE goes out as a POST, and only a POST carries the body. The
// reply is filled for error statuses too, but stays untouched when no answer came. Only status 200
// counts as success.
bool BoxEmulator::control(const char *method, const QString &path, const QJsonObject &body, QJsonObject *reply) const
{
    httplib::Client cli(m_host.toStdString(), m_controlPort);
    cli.set_connection_timeout(2, 0);
    // httplib takes whole seconds here, so a limit of 40000 ms becomes 40.
    cli.set_read_timeout(TestPatience::limitMs(10000) / 1000, 0);
    cli.set_write_timeout(TestPatience::limitMs(10000) / 1000, 0);
    const std::string p = path.toStdString();
    httplib::Result res = std::string(method) == "GET" ? cli.Get(p.c_str())
                          : std::string(method) == "DELETE"
                              ? cli.Delete(p.c_str())
                              : cli.Post(p.c_str(), QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                         "application/json");
    if (!res) {
        m_error = QStringLiteral("control %1 %2: no answer (%3)")
                      .arg(QLatin1String(method), path, QString::fromStdString(httplib::to_string(res.error())));
        return false;
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    if (reply)
        *reply = o;
    if (res->status != 200) {
        m_error = QStringLiteral("control %1 %2: %3 %4")
                      .arg(QLatin1String(method), path)
                      .arg(res->status)
                      .arg(o.value(QLatin1String("error")).toString());
        return false;
    }
    return true;
}

bool BoxEmulator::setFaults(const QJsonObject &faults)
{
    return control("POST", QStringLiteral("/__emulator/faults"), faults, nullptr);
}

bool BoxEmulator::clearFaults()
{
    return control("DELETE", QStringLiteral("/__emulator/faults"), QJsonObject(), nullptr);
}

bool BoxEmulator::setSettings(const QJsonObject &settings)
{
    return control("POST", QStringLiteral("/__emulator/settings"), settings, nullptr);
}

QJsonObject BoxEmulator::state() const
{
    QJsonObject o;
    if (!control("GET", QStringLiteral("/__emulator/state"), QJsonObject(), &o))
        return QJsonObject();
    return o;
}

// Any HTTP response counts, even an error status; only a failed connection or a missing answer
// gives false.
bool BoxEmulator::stateAnswers() const
{
    httplib::Client cli(m_host.toStdString(), m_port);
    cli.set_connection_timeout(1, 0);
    cli.set_read_timeout(5, 0);
    return static_cast<bool>(cli.Get("/State"));
}

bool BoxEmulator::waitUntilAnswering(int timeoutMs) const
{
    // The body runs before the deadline is checked, so even a timeout of 0 gets one try. A try
    // under way is not cut short by the deadline.
    const QDeadlineTimer deadline(TestPatience::limitMs(timeoutMs));
    do {
        if (stateAnswers())
            return true;
        QThread::msleep(30);
    } while (!deadline.hasExpired());
    return false;
}

bool BoxEmulator::waitUntilDown(int timeoutMs) const
{
    const QDeadlineTimer deadline(TestPatience::limitMs(timeoutMs));
    do {
        // The default of true matters: when the control call fails, state() is empty and the box
        // counts as still listening. Only an explicit false from the emulator means down.
        if (!state().value(QLatin1String("listening")).toBool(true))
            return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

// Reads the whole log anew on each call, in the order written. An empty path matches every
// request; otherwise the path must be equal.
QList<QJsonObject> BoxEmulator::requests(const QString &path) const
{
    QList<QJsonObject> out;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // A line still being written does not parse and gives an empty object, so it is skipped
        // now and found whole by a later call.
        if (o.isEmpty() || o.contains(QLatin1String("event")))
            continue;
        if (path.isEmpty() || o.value(QLatin1String("path")).toString() == path)
            out << o;
    }
    return out;
}

// May return fewer than count entries after the timeout, so callers check the size. qWaitFor keeps
// the event loop running, which lets a client in the test's own thread send the awaited requests
// meanwhile.
QList<QJsonObject> BoxEmulator::waitForRequests(const QString &path, int count, int timeoutMs) const
{
    QList<QJsonObject> found = requests(path);
    if (found.size() < count) {
        (void)QTest::qWaitFor(
            [&]() {
                found = requests(path);
                return found.size() >= count;
            },
            TestPatience::limitMs(timeoutMs));
    }
    return found;
}

// Empties the log in place instead of deleting it, so a process that has it open goes on writing
// to the file requests() reads.
void BoxEmulator::clearLog()
{
    QFile f(logPath());
    if (f.exists())
        f.resize(0);
}
