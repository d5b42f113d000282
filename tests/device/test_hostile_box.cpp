// The box client against a hostile server on this test's loopback address:
// a reply announced as 2.5 GB, endless bodies (chunked, or without any
// length until the connection closes) and a reply that drips one byte every
// two seconds. Every request fails within its limits, and the client reads
// no more than a few MB of any reply. A reply of about 1 MB still passes.
// A download stops as soon as its body passes the size the box announced,
// and leaves no file. Replies without "errCode" ({}, an array) are no
// success for the requests that read it.
#include "NetworkManager.h"
#include "CompressParams.h"
#include "StallClock.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Op { State, TaskStatus, Netcard, Reboot, Upload, Delete, LoadInfo, Version, Firmware, FormUpload, Download };
enum class Mode { Huge, Chunked, UntilClose, Drip, Big, EmptyObject, Array, ServerError };

const char *opName(Op op)
{
    switch (op) {
    case Op::State: return "State";
    case Op::TaskStatus: return "TaskStatus";
    case Op::Netcard: return "netcard";
    case Op::Reboot: return "reboot";
    case Op::Upload: return "upload";
    case Op::Delete: return "delete";
    case Op::LoadInfo: return "loadinfo";
    case Op::Version: return "version";
    case Op::Firmware: return "firmware";
    case Op::FormUpload: return "FileUpload";
    case Op::Download: return "FileDownload";
    }
    return "";
}

// Bounds of the server itself, whatever the client does.
constexpr qint64 kServerByteLimit = 256LL * 1024 * 1024;
constexpr int kServerConnectionMs = 40000;

// A JSON object that every request of the client reads as success (but the
// two that want "code" as text), padded to about padBytes.
std::string jsonReply(std::size_t padBytes)
{
    return R"({"errCode":0,"code":200,"success":true,"taskProcess":5,"currenttransload":1,"maxtransload":12,)"
           R"("freediskspace":9,"version":"v1","taskId":"7","pad":")"
           + std::string(padBytes, 'x') + "\"}";
}

// A loopback server on two ports (the box's main port and 8080) whose every
// reply is shaped by the mode in force. Each connection runs on a thread of
// its own and ends when the client goes, at stop() or at the bounds above.
class HostileServer
{
public:
    ~HostileServer() { stop(); }

    bool listenOn(const QString &host, int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return false;
        }
        m_listeners.push_back(fd);
        m_threads.emplace_back([this, fd] { acceptLoop(fd); });
        return true;
    }

    void setMode(Mode mode) { m_mode = mode; }

    // Waits (bounded) until every connection has ended; the most bytes sent
    // on one connection since the last call.
    qint64 takeMostBytesSent(int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (m_open.load() > 0 && t.elapsed() < timeoutMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_mostBytes.exchange(0);
    }
    int openConnections() const { return m_open.load(); }

    void stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads) {
            if (t.joinable())
                t.join();
        }
        m_threads.clear();
        for (int fd : m_listeners)
            ::close(fd);
        m_listeners.clear();
    }

private:
    void acceptLoop(int listener)
    {
        while (!m_stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_open;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connectionThreads.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
                --m_open;
            });
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread &t : m_connectionThreads) {
            if (t.joinable())
                t.join();
        }
        m_connectionThreads.clear();
    }

    bool timeUp(const QElapsedTimer &t) const { return m_stop || t.elapsed() > kServerConnectionMs; }

    // Sends all of data (false when the client has gone or a bound is hit).
    bool sendAll(int fd, const char *data, std::size_t size, const QElapsedTimer &t, qint64 *sent)
    {
        while (size > 0) {
            if (timeUp(t) || *sent >= kServerByteLimit)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP))
                return false;
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
            *sent += n;
        }
        return true;
    }

    // Reads the request: its head and as many body bytes as it announces.
    bool readRequest(int fd, const QElapsedTimer &t)
    {
        std::string head;
        char buffer[65536];
        std::size_t end = std::string::npos;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            if (timeUp(t) || head.size() > 1024 * 1024)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::string lower = head.substr(0, end);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        long long length = 0;
        const std::size_t at = lower.find("\r\ncontent-length:");
        if (at != std::string::npos)
            length = std::atoll(lower.c_str() + at + 17);
        if (lower.find("\r\nexpect: 100-continue") != std::string::npos) {
            qint64 ignored = 0;
            const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendAll(fd, cont, sizeof cont - 1, t, &ignored))
                return false;
        }
        long long got = static_cast<long long>(head.size() - end - 4);
        while (got < length) {
            if (timeUp(t))
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }

    void serve(int fd)
    {
        QElapsedTimer t;
        t.start();
        qint64 sent = 0;
        if (readRequest(fd, t))
            reply(fd, t, &sent);
        qint64 most = m_mostBytes.load();
        while (sent > most && !m_mostBytes.compare_exchange_weak(most, sent)) {
        }
    }

    void reply(int fd, const QElapsedTimer &t, qint64 *sent)
    {
        const std::string start = jsonReply(0);
        const std::string opening = start.substr(0, start.size() - 2); // ... "pad":"  (still open)
        const std::string block(65536, 'x');
        switch (m_mode.load()) {
        case Mode::Big: {
            const std::string body = jsonReply(1000 * 1000);
            const std::string all = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            sendAll(fd, all.data(), all.size(), t, sent);
            return;
        }
        case Mode::Huge: {
            const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                        "Content-Length: 2684354560\r\nConnection: close\r\n\r\n"
                                        + opening;
            if (!sendAll(fd, headers.data(), headers.size(), t, sent))
                return;
            while (sendAll(fd, block.data(), block.size(), t, sent)) {
            }
            return;
        }
        case Mode::UntilClose: {
            const std::string headers =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + opening;
            if (!sendAll(fd, headers.data(), headers.size(), t, sent))
                return;
            while (sendAll(fd, block.data(), block.size(), t, sent)) {
            }
            return;
        }
        case Mode::Chunked: {
            const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            if (!sendAll(fd, headers.data(), headers.size(), t, sent))
                return;
            const std::string chunk = "10000\r\n" + block + "\r\n";
            while (sendAll(fd, chunk.data(), chunk.size(), t, sent)) {
            }
            return;
        }
        case Mode::EmptyObject:
        case Mode::Array: {
            const std::string body = m_mode.load() == Mode::Array ? "[0]" : "{}";
            const std::string all = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            sendAll(fd, all.data(), all.size(), t, sent);
            return;
        }
        case Mode::ServerError: {
            const std::string body = jsonReply(0);
            const std::string all = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
                                    "Content-Length: "
                                    + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            sendAll(fd, all.data(), all.size(), t, sent);
            return;
        }
        case Mode::Drip: {
            // The whole reply, status line included, one byte every 2 s.
            const std::string body = jsonReply(0);
            const std::string all = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                    + std::to_string(body.size()) + "\r\n\r\n" + body;
            for (char c : all) {
                if (!sendAll(fd, &c, 1, t, sent))
                    return;
                for (int i = 0; i < 20 && !timeUp(t); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return;
        }
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<Mode> m_mode{Mode::Big};
    std::atomic<int> m_open{0};
    std::atomic<qint64> m_mostBytes{0};
    std::mutex m_mutex;
    std::vector<int> m_listeners;
    std::vector<std::thread> m_threads;
    std::vector<std::thread> m_connectionThreads;
};

CompressParams sampleParams()
{
    CompressParams p;
    p.outBitRate = 500;
    p.video_type = 1;
    p.audio_type = 3;
    p.bitRateControlType = QStringLiteral("CQP");
    p.iFrameInterval = 100;
    p.qpMax = 34;
    p.qpMin = 32;
    p.outFrameRate = 1000;
    return p;
}

} // namespace

Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Mode)

class TestHostileBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void replies_data();
    void replies();

private:
    bool call(Op op);
    QString downloadTarget() const { return m_workspace.filePath(QStringLiteral("hostile_kvtmp.mp4")); }

    TestWorkspace m_workspace;
    HostileServer m_server;
    QString m_file;
    int m_port = 10048;
    bool m_overran = false;
};

void TestHostileBox::initTestCase()
{
    QVERIFY(m_workspace.isValid());
    m_file = m_workspace.filePath(QStringLiteral("small.mp4"));
    QVERIFY(TestSupport::writeFile(m_file, QByteArray(1024, 'v')));
    const QString host = TestSupport::loopbackHost(1);
    QVERIFY(m_server.listenOn(host, m_port));
    QVERIFY(m_server.listenOn(host, 8080));
    NetworkManager::getInstance()->setServer(host, m_port);
}

void TestHostileBox::cleanupTestCase()
{
    m_server.stop();
}

bool TestHostileBox::call(Op op)
{
    NetworkManager *nm = NetworkManager::getInstance();
    QString text;
    int a = 0, b = 0, c = 0;
    qint64 size = 0;
    switch (op) {
    case Op::State: return nm->getState();
    case Op::TaskStatus: return nm->getTaskStatus(QStringLiteral("1"), text, a, size);
    case Op::Netcard:
        return nm->setNetcard(QStringLiteral("198.18.0.9"), QStringLiteral("255.255.255.0"),
                              QStringLiteral("198.18.0.1"));
    case Op::Reboot: return nm->rebootDevice();
    case Op::Upload: return nm->uploadCompress(QStringLiteral("hostile"), m_file, sampleParams(), text);
    case Op::Delete: return nm->deleteFile(QStringLiteral("1"), true, true, false);
    case Op::LoadInfo: return nm->getLoadInfo(a, b, c);
    case Op::Version: return nm->getDeviceVersion(text);
    case Op::Firmware: return nm->uploadFirmware(m_file);
    case Op::FormUpload: return nm->uploadFile(m_file, sampleParams(), text);
    case Op::Download:
        // The box announced 100000 bytes.
        return nm->downloadFile(QStringLiteral("1"), downloadTarget(), 100000, QStringLiteral("hostile"), &m_overran);
    }
    return false;
}

void TestHostileBox::replies_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("maxMs");

    const QList<Op> all{Op::State,  Op::TaskStatus, Op::Netcard, Op::Reboot,   Op::Upload,
                        Op::Delete, Op::LoadInfo,   Op::Version, Op::Firmware, Op::FormUpload};
    // Bodies beyond the limit fail at once (well before any time-out; the
    // shortest is the version's 2 s), after a few MB.
    for (Op op : all) {
        QTest::newRow(qPrintable(QStringLiteral("%1 2.5 GB announced").arg(QLatin1String(opName(op)))))
            << op << Mode::Huge << false << 1500;
        QTest::newRow(qPrintable(QStringLiteral("%1 endless chunked").arg(QLatin1String(opName(op)))))
            << op << Mode::Chunked << false << 1500;
        QTest::newRow(qPrintable(QStringLiteral("%1 endless until close").arg(QLatin1String(opName(op)))))
            << op << Mode::UntilClose << false << 1500;
    }
    // A download whose body passes the announced size stops at once.
    QTest::newRow("download past its size, 2.5 GB announced") << Op::Download << Mode::Huge << false << 1500;
    QTest::newRow("download past its size, endless chunked") << Op::Download << Mode::Chunked << false << 1500;
    QTest::newRow("download past its size, endless until close")
        << Op::Download << Mode::UntilClose << false << 1500;
    // Without "errCode" there is no success to read, but for the
    // connection test: a box that answers {} is there.
    for (Op op : {Op::State, Op::TaskStatus, Op::FormUpload}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 {}").arg(QLatin1String(opName(op)))))
            << op << Mode::EmptyObject << (op == Op::State) << 5000;
        QTest::newRow(qPrintable(QStringLiteral("%1 array").arg(QLatin1String(opName(op))))) << op << Mode::Array
                                                                                              << false << 5000;
    }
    // About 1 MB of JSON is still a reply.
    const QList<Op> readers{Op::State, Op::TaskStatus, Op::Netcard, Op::Reboot, Op::LoadInfo, Op::Version};
    for (Op op : readers)
        QTest::newRow(qPrintable(QStringLiteral("%1 1 MB reply").arg(QLatin1String(opName(op)))))
            << op << Mode::Big << true << 5000;
    // A status other than 200: the connection test, the task status, the
    // network settings and the reboot want 200; the load and version
    // queries read the body that came with any status.
    for (Op op : readers) {
        const bool read = op == Op::LoadInfo || op == Op::Version;
        QTest::newRow(qPrintable(QStringLiteral("%1 status 500").arg(QLatin1String(opName(op)))))
            << op << Mode::ServerError << read << 5000;
    }
    // A drip: the connection test, the task status, the network settings
    // and the reboot end at their 10 s deadline, the load and version
    // queries at their own total limits (3 s and 2 s).
    QTest::newRow("State drip") << Op::State << Mode::Drip << false << 12000;
    QTest::newRow("TaskStatus drip") << Op::TaskStatus << Mode::Drip << false << 12000;
    QTest::newRow("netcard drip") << Op::Netcard << Mode::Drip << false << 12000;
    QTest::newRow("reboot drip") << Op::Reboot << Mode::Drip << false << 12000;
    QTest::newRow("loadinfo drip") << Op::LoadInfo << Mode::Drip << false << 4500;
    QTest::newRow("version drip") << Op::Version << Mode::Drip << false << 3500;
}

void TestHostileBox::replies()
{
    QFETCH(Op, op);
    QFETCH(Mode, mode);
    QFETCH(bool, ok);
    QFETCH(int, maxMs);
    m_server.takeMostBytesSent();
    m_server.setMode(mode);
    StallClock t;
    QCOMPARE(call(op), ok);
    QVERIFY2(t.countedMs() < maxMs, qPrintable(t.report()));
    // The client left the connection after a few MB (the rest of what was
    // sent sits in the socket buffers).
    const qint64 sent = m_server.takeMostBytesSent();
    QCOMPARE(m_server.openConnections(), 0);
    QVERIFY2(sent < 48LL * 1024 * 1024, qPrintable(QString::number(sent)));
    if (op == Op::Download) {
        // Told as past its size, and nothing of it kept.
        QVERIFY(m_overran);
        QVERIFY(!QFileInfo::exists(downloadTarget()));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestHostileBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostile_box.moc"
