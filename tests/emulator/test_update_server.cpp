// The update server stand-in: files, error replies and transfer faults.
#include "UpdateServer.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QTest>

namespace {

// Serves three files from an UpdateServer and fetches them over HTTP to check plain delivery,
// error replies and broken transfers. Two helpers open a new client per call: get takes the whole
// reply into a Got, while getAtMost streams the body and can stop early. All cases run in one test
// function against one server, so their order matters. Later fault sets pass clear so that cases
// do not mix, and the closing log check needs config.json to be the first request.
struct Got
{
    // Stays false when httplib yields no response, such as after a timeout; status 0 and the empty
    // body are then just defaults.
    bool answered = false;
    int status = 0;
    QByteArray body;
    bool hasLength = false;
};

Got get(const UpdateServer &server, const QString &path)
{
    const QUrl url(server.baseUrl());
    httplib::Client cli(url.host().toStdString(), url.port());
    cli.set_read_timeout(5, 0);
    Got got;
    const auto res = cli.Get((url.path() + path).toStdString().c_str());
    if (!res)
        return got;
    got.answered = true;
    got.status = res->status;
    got.body = QByteArray::fromStdString(res->body);
    got.hasLength = res->has_header("Content-Length");
    return got;
}

// Reads at most limit bytes of the body, then drops the connection.
QByteArray getAtMost(const UpdateServer &server, const QString &path, int limit, std::string *length)
{
    const QUrl url(server.baseUrl());
    httplib::Client cli(url.host().toStdString(), url.port());
    cli.set_read_timeout(5, 0);
    QByteArray body;
    // The result is ignored on purpose: a stopped or broken transfer counts as failed, yet the
    // bytes gathered so far are what the caller wants.
    cli.Get(
        (url.path() + path).toStdString().c_str(),
        [length](const httplib::Response &res) {
            *length = res.get_header_value("Content-Length");
            return true;
        },
        [&body, limit](const char *data, size_t size) {
            // The whole chunk is added before the check, so the body can end somewhat past limit.
            // Returning false makes httplib cancel the transfer.
            body.append(data, static_cast<int>(size));
            return body.size() < limit;
        });
    return body;
}

} // namespace

class TestUpdateServer : public QObject
{
    Q_OBJECT

private slots:
    void servesFilesAndFaults();
};

void TestUpdateServer::servesFilesAndFaults()
{
    UpdateServer server;
    const QByteArray config = R"({"code":35,"filename":"Vintrel_35.exe","version":"V2"})";
    QByteArray package(100000, 'p');
    // Gives a binary pattern that repeats every 256 bytes, so lost or shifted data shows up; index
    // 37 gives 259, stored as 3.
    for (int i = 0; i < package.size(); ++i)
        package[i] = char(i * 7);
    QVERIFY(server.putFile(QStringLiteral("config.json"), config));
    QVERIFY(server.putFile(QStringLiteral("Vintrel_35.exe"), package));
    QVERIFY(server.putFile(QStringLiteral("Vintrel_35.exe.sig"), "signature"));
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    Got got = get(server, QStringLiteral("/config.json"));
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body, config);
    got = get(server, QStringLiteral("/Vintrel_35.exe"));
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body, package);
    QVERIFY(got.hasLength);
    QCOMPARE(get(server, QStringLiteral("/missing.exe")).status, 404);
    // config.json does exist, so this 404 shows that the encoded slash does not lead to it.
    QCOMPARE(get(server, QStringLiteral("/..%2Fconfig.json")).status, 404);

    QVERIFY(server.setFaults({{"configStatus", 404}}));
    got = get(server, QStringLiteral("/config.json"));
    QCOMPARE(got.status, 404);
    QVERIFY(server.setFaults({{"clear", true}, {"configBody", "<html>not json</html>"}}));
    QCOMPARE(get(server, QStringLiteral("/config.json")).body, QByteArray("<html>not json</html>"));

    QVERIFY(server.setFaults({{"clear", true}, {"packageStatus", 500}}));
    QCOMPARE(get(server, QStringLiteral("/Vintrel_35.exe")).status, 500);

    // A cut transfer: the client sees the connection end before the length.
    QVERIFY(server.setFaults({{"clear", true}, {"truncateAfter", 10000}}));
    got = get(server, QStringLiteral("/Vintrel_35.exe"));
    // httplib may report a cut body as no response at all, so either outcome passes.
    QVERIFY(!got.answered || got.body.size() < package.size());

    QVERIFY(server.setFaults({{"clear", true}, {"noLength", true}}));
    got = get(server, QStringLiteral("/Vintrel_35.exe"));
    QCOMPARE(got.body, package);
    QVERIFY(!got.hasLength);

    QVERIFY(server.setFaults({{"clear", true}, {"stallAfter", 4096}, {"stallMs", 600}}));
    QElapsedTimer timer;
    timer.start();
    got = get(server, QStringLiteral("/Vintrel_35.exe"));
    QCOMPARE(got.body, package);
    // The bound sits below the 600 ms stall to allow for timer slack.
    QVERIFY(timer.elapsed() >= 500);

    QVERIFY(server.setFaults({{"clear", true}, {"badSignature", true}}));
    got = get(server, QStringLiteral("/Vintrel_35.exe.sig"));
    // Still nine bytes, as in "signature", so only the content gives the change away.
    QCOMPARE(got.body.size(), 9);
    QVERIFY(got.body != QByteArray("signature"));
    QCOMPARE(get(server, QStringLiteral("/Vintrel_35.exe")).body, package);

    // Lying about the size: a length the file does not fill, and a body
    // without end.
    std::string length;
    // 3.0 makes the product a double; 3221225472 would overflow a 32-bit int.
    QVERIFY(server.setFaults({{"clear", true}, {"claimLength", 3.0 * 1024 * 1024 * 1024}}));
    QCOMPARE(getAtMost(server, QStringLiteral("/Vintrel_35.exe"), 1 << 20, &length), package);
    QCOMPARE(length, std::string("3221225472"));
    QVERIFY(server.setFaults({{"clear", true}, {"endless", true}}));
    got.body = getAtMost(server, QStringLiteral("/Vintrel_35.exe"), 3 * package.size(), &length);
    QVERIFY(got.body.size() >= 3 * package.size());
    // 100000 is no multiple of 256, so the pattern breaks at the seam and this match proves the
    // file restarts from its first byte.
    QVERIFY(got.body.startsWith(package + package));
    // length still held 3221225472 from the previous case, so empty means a response came without
    // the header.
    QVERIFY(length.empty());

    QVERIFY(!server.setFaults({{"noSuchFault", 1}}));

    const QList<QJsonObject> log = server.requests();
    QVERIFY(log.size() >= 10);
    QCOMPARE(log.first().value(QLatin1String("path")).toString(), QStringLiteral("/vintrel/config.json"));
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here.
QTEST_MAIN(TestUpdateServer)
#include "test_update_server.moc"
