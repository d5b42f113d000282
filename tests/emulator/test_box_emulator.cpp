// The box emulator, driven from outside with the curl tool as any HTTP client
// would: compression cycles with real ffmpeg, refusals, the fault switches,
// the fixed port, and the BoxEmulator test class itself.
#include "BoxEmulator.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Keeps curl's exit code apart from the HTTP status because the two fail independently. curl runs
// without -f, so a 404 gives exitCode 0 with status 404, while a refused connection gives exitCode
// 7 with status 0. An untouched Reply (-1, 0, no body) is what curl() returns when the tool itself
// did not start or end.
struct Reply
{
    int exitCode = -1;   // curl's own exit code (7 refused, 18 partial, 28 time-out, 52 empty reply)
    int status = 0;      // HTTP status
    QByteArray body;
    // A body that is no JSON object gives an empty object here, whose members then read as
    // undefined. Comparisons against a QJsonValue also cover the type, so the text "200" and the
    // number 200 are different results to the tests.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // A failed parse gives a null document. An empty object is still a document and counts as
    // JSON.
    bool isJson() const { return !QJsonDocument::fromJson(body).isNull(); }
};

// Runs curl with the given arguments; the reply body goes to bodyFile (or a
// scratch file) and the status is read from curl's -w output.
Reply curl(const QStringList &args, const QString &bodyFile = QString(), int maxSeconds = 60)
{
    // The counter runs on over the whole process, giving reply-1.bin, reply-2.bin and so on in the
    // current directory. With one shared name, a call that received nothing could read the body of
    // an earlier call as its own.
    static int serial = 0;
    const QString out = bodyFile.isEmpty() ? QStringLiteral("reply-%1.bin").arg(++serial) : bodyFile;
    QProcess p;
    // --noproxy * keeps proxy settings of the environment away from these loopback requests. The
    // body goes to a file through -o, which leaves standard output to the -w status code alone.
    // The caller's arguments come last and bring the URL.
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                                QStringLiteral("--max-time"), QString::number(maxSeconds),
                                                QStringLiteral("-o"), out, QStringLiteral("-w"),
                                                QStringLiteral("%{http_code}")}
                                        + args);
    Reply r;
    // The wait is 10 s longer than curl's own limit, so a slow request normally ends by curl
    // itself with exit code 28. With maxSeconds 1, curl gives up after 1 s and the process would
    // be killed only after 11 s.
    if (!p.waitForStarted(10000) || !p.waitForFinished((maxSeconds + 10) * 1000)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.exitCode = p.exitCode();
    // Without any HTTP response curl prints 000, which becomes status 0.
    r.status = p.readAllStandardOutput().trimmed().toInt();
    // curl may write no file when no body arrived. The open then fails and the body stays empty,
    // which is no error here.
    QFile f(out);
    if (f.open(QIODevice::ReadOnly))
        r.body = f.readAll();
    return r;
}

// Lower-case hex digest of the file, read through the device and not loaded whole. An unreadable
// file gives an empty string, which uploadQuery would send as an md5 without a value.
QString md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// A clip that compresses well: nearly lossless H.264 at 320x240.
QString makeSource(const QString &name, double seconds = 3.0, int width = 320, int height = 240)
{
    ClipOptions o;
    o.seconds = seconds;
    o.width = width;
    o.height = height;
    // A quantizer of 4 keeps the source large. compressCycle depends on this when it demands a
    // result smaller than its source.
    o.extraArgs = QStringList{QStringLiteral("-qp"), QStringLiteral("4")};
    // The name is resolved against the current directory at the time of the call. The absolute
    // path then serves ffmpeg, curl and the size checks alike.
    const QString path = QFileInfo(name).absoluteFilePath();
    return TestClips::make(path, o) ? path : QString();
}

// Builds the query in a fixed order; compressCycle compares the logged query with it character by
// character. Mind the swap: qpMin comes before qpMax in the parameters, but maxquality comes first
// in the text. uploadQuery(0, 2, 500, 32, 34, 0, "") gives bitrate=500, vcodectype=0,
// encodetype=2, maxquality=34, minquality=32, an empty md5 and disablebframe=0. The values are
// numbers and hex digits, so nothing needs escaping.
QString uploadQuery(int vcodec, int encodetype, int bitrate, int qpMin, int qpMax, int disableB, const QString &md5)
{
    return QStringLiteral("bitrate=%1&vcodectype=%2&acodectype=3&encodetype=%3&gopsize=50&maxquality=%4"
                          "&minquality=%5&fps=1000&md5=%6&disablebframe=%7")
        .arg(bitrate).arg(vcodec).arg(encodetype).arg(qpMax).arg(qpMin).arg(md5).arg(disableB);
}

// -X POST is needed because -T alone makes curl send a PUT. A refused upload still comes back with
// status 200, so callers must look at "code" or at the task id in the body, not at the status.
Reply upload(const BoxEmulator &box, const QString &file, const QString &query)
{
    // -T streams the file; the headers are those the client's transfer
    // library sends with a streamed POST body.
    return curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"), file, QStringLiteral("-H"),
                 QStringLiteral("Expect: 100-continue"), QStringLiteral("-H"),
                 QStringLiteral("Content-Type: application/x-www-form-urlencoded"),
                 box.baseUrl() + QStringLiteral("/upload/compress?") + query});
}

// Asks once and does not wait. For a task the box does not know, the tests expect a non-zero
// errCode, which is how they see that a delete or a reboot has removed it.
Reply taskStatus(const BoxEmulator &box, const QString &id)
{
    return curl({box.baseUrl() + QStringLiteral("/TaskStatus?taskId=") + id});
}

// Polls until the task reaches 100 % or fails; the progress seen on the way
// goes to *seen. Returns the last reply.
Reply pollTask(const BoxEmulator &box, const QString &id, QList<int> *seen = nullptr, int timeoutMs = 90000)
{
    QElapsedTimer t;
    t.start();
    Reply r;
    while (t.elapsed() < TestPatience::limitMs(timeoutMs)) {
        r = taskStatus(box, id);
        const QJsonObject o = r.json();
        // The default of -1 makes a missing or non-numeric errCode count as a failure: a body of
        // {} ends the polling here. The failing reply is returned before its progress is read, so
        // it adds nothing to *seen.
        if (r.status != 200 || o.value(QLatin1String("errCode")).toInt(-1) != 0)
            return r;
        const int p = o.value(QLatin1String("taskProcess")).toInt();
        // Recorded before the check for 100, so a finished task leaves 100 as the last entry.
        if (seen)
            *seen << p;
        if (p >= 100)
            return r;
        QTest::qWait(100);
    }
    // Time ran out with the task still below 100. Nothing is reported here; it is the caller's
    // comparison with 100 or with an errCode that fails.
    return r;
}

// Reads one entry of the first video stream with ffprobe. The output format drops section marks
// and key names, so the result is the bare value, such as 0 for stream=has_b_frames. A failed run
// gives an empty string, which cannot pass for such a value.
QString probe(const QString &file, const QString &entry)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("v:0"), QStringLiteral("-show_entries"), entry, QStringLiteral("-of"),
                               QStringLiteral("default=noprint_wrappers=1:nokey=1"), file},
                              &out))
        return QString();
    return QString::fromUtf8(out.trimmed());
}

// The folders the box keeps for its tasks on disk. A missing tasks directory gives an empty list
// as well, the same answer as a box without tasks.
QStringList taskFolders(const BoxEmulator &box)
{
    return QDir(box.workDir() + QStringLiteral("/tasks")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// When the box, closed by a refusal, listened again by itself: its log's
// "listening" line after its "not-listening" one (null while there is none).
QDateTime listeningAgainAt(const BoxEmulator &box)
{
    QFile f(box.logPath());
    if (!f.open(QIODevice::ReadOnly))
        return QDateTime();
    // The box also logs "listening" when it first starts, so such lines count only after a
    // "not-listening" one. From listening, not-listening, listening the time of the third entry is
    // returned.
    bool closed = false;
    while (!f.atEnd()) {
        // The log may be read while it is still being written. A line that does not parse yet
        // gives an empty event name and is passed over; the caller simply asks again.
        const QJsonObject o = QJsonDocument::fromJson(f.readLine().trimmed()).object();
        const QString event = o.value(QLatin1String("event")).toString();
        if (event == QLatin1String("not-listening"))
            closed = true;
        else if (closed && event == QLatin1String("listening"))
            return QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    }
    return QDateTime();
}

// Wraps a fault for one endpoint the way setFaults() expects it: /State with a delay of 700
// becomes {"endpoints":{"/State":{"delayMs":700}}}. Switches for the whole box, such as refuse or
// cutDownloadAfterBytes, stand at the top level instead and do not go through here.
QJsonObject endpointFault(const QString &endpoint, const QJsonObject &fault)
{
    return QJsonObject{{QStringLiteral("endpoints"), QJsonObject{{endpoint, fault}}}};
}

} // namespace

// Every test builds its own workspace and its own box, so faults, tasks and logs do not carry over
// from one test or data row to the next. The workspace is declared before the box; locals are
// destroyed in reverse order, so the workspace outlives the box that was started in it.
class TestBoxEmulator : public QObject
{
    Q_OBJECT
private slots:
    void compressCycle_data();
    void compressCycle();
    void uploadRefused_data();
    void uploadRefused();
    void endpointFaults_data();
    void endpointFaults();
    void faultCountAndControlErrors();
    void refusals_data();
    void refusals();
    void cutTransfers();
    void taskFailsMidway();
    void taskNeverFinishes();
    void loadOfConcurrentTasks();
    void fixedPortVersionFirmwareReboot();
    void netcard_data();
    void netcard();
    void legacyFormUpload();
    void secondEmulatorOnSamePortFails();
};

// The rows pair the query's numbers with the codec ffprobe must find: vcodec 0 gives h264 and 1
// gives hevc. Encodetype is 2 for constant QP, 0 for CBR and 1 for VBR. Rows with disableB set to
// 1 get the extra check for B-frames.
void TestBoxEmulator::compressCycle_data()
{
    QTest::addColumn<int>("vcodec");
    QTest::addColumn<int>("encodetype");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<int>("disableB");
    QTest::addColumn<QString>("codec");

    QTest::newRow("H.264 constant QP") << 0 << 2 << 500 << 0 << "h264";
    QTest::newRow("H.264 CBR without B-frames") << 0 << 0 << 300 << 1 << "h264";
    QTest::newRow("H.265 VBR without B-frames") << 1 << 1 << 300 << 1 << "hevc";
}

// Takes one clip through upload, polling, download and delete, checking the box's answer at each
// step against the file on disk. The request log is read last, because its checks count on the
// requests made before, including the download that fails after the delete.
void TestBoxEmulator::compressCycle()
{
    QFETCH(int, vcodec);
    QFETCH(int, encodetype);
    QFETCH(int, bitrate);
    QFETCH(int, disableB);
    QFETCH(QString, codec);

    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString source = makeSource(QStringLiteral("source.mp4"));
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));

    // Kept in a variable because the log must show the same text later on. The digest is the true
    // one here; uploadRefused covers a wrong one.
    const QString query = uploadQuery(vcodec, encodetype, bitrate, 32, 34, disableB, md5Of(source));
    const Reply up = upload(box, source, query);
    QCOMPARE(up.exitCode, 0);
    QCOMPARE(up.status, 200);
    // "code" is the text "200", "taskid" a text.
    QCOMPARE(up.json().value(QLatin1String("code")), QJsonValue(QStringLiteral("200")));
    // The reply spells this member "taskid", while the form upload in legacyFormUpload answers
    // with "taskId".
    const QString id = up.json().value(QLatin1String("taskid")).toString();
    QVERIFY(!id.isEmpty());

    QList<int> seen;
    const Reply done = pollTask(box, id, &seen);
    QCOMPARE(done.json().value(QLatin1String("errCode")), QJsonValue(0));
    QCOMPARE(done.json().value(QLatin1String("taskProcess")), QJsonValue(100));
    // Equal neighbours are allowed, since several polls can meet the same percentage: 0, 40, 40,
    // 100 passes and 40, 30 does not. With fewer than two samples there is nothing to compare.
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i] >= seen[i - 1], "progress went back");
    // This size must agree with two other sources below: the length of the downloaded file and the
    // responseBytes the box logged.
    const int fileSize = done.json().value(QLatin1String("FileSize")).toInt();
    QVERIFY(fileSize > 0);

    const QString result = ws.filePath(QStringLiteral("result.mp4"));
    const Reply down = curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}, result);
    QCOMPARE(down.exitCode, 0);
    QCOMPARE(down.status, 200);
    QCOMPARE(QFileInfo(result).size(), qint64(fileSize));
    QVERIFY2(QFileInfo(result).size() < QFileInfo(source).size(),
             qPrintable(QStringLiteral("%1 >= %2").arg(QFileInfo(result).size()).arg(QFileInfo(source).size())));
    QCOMPARE(TestClips::videoCodecOf(result), codec);
    // The clip was made 3 s long, and the result may differ by less than 0.3 s: 2.8 s passes, 3.4
    // s fails.
    QVERIFY(qAbs(TestClips::durationOf(result) - 3.0) < 0.3);
    if (disableB)
        QCOMPARE(probe(result, QStringLiteral("stream=has_b_frames")), QStringLiteral("0"));

    // -X DELETE is needed because --data alone makes curl send a POST. Both the source and the
    // result are asked to go, and the empty task folder list below confirms it.
    const Reply del = curl({QStringLiteral("-X"), QStringLiteral("DELETE"), QStringLiteral("-H"),
                            QStringLiteral("Content-Type:application/json;charset=UTF-8"), QStringLiteral("--data"),
                            QStringLiteral("{\"cleanuploaddir\":false,\"compressfile\":true,\"originfile\":true,"
                                           "\"taskid\":\"%1\"}").arg(id),
                            box.baseUrl() + QStringLiteral("/file")});
    QCOMPARE(del.json().value(QLatin1String("code")), QJsonValue(QStringLiteral("200")));
    // toInt() gives 0 for a missing errCode, so this passes only if the box really sends a number
    // other than 0.
    QVERIFY(taskStatus(box, id).json().value(QLatin1String("errCode")).toInt() != 0);
    // This refused download is also the second /FileDownload request that the log check at the end
    // waits for.
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}).status, 404);
    QVERIFY(taskFolders(box).isEmpty());

    const QList<QJsonObject> log = box.waitForRequests(QStringLiteral("/upload/compress"), 1);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(log[0].value(QLatin1String("port")).toInt(), box.port());
    QCOMPARE(log[0].value(QLatin1String("query")).toString(), query);
    QCOMPARE(log[0].value(QLatin1String("status")).toInt(), 200);
    // Read as a double, the form JSON numbers have in Qt. The value must equal the file size
    // exactly, so it counts the body without the request's headers.
    QCOMPARE(log[0].value(QLatin1String("requestBytes")).toDouble(), double(QFileInfo(source).size()));
    // Two entries are expected, the good download and the 404 after the delete. Index 0 is the
    // good one, whose byte count must match FileSize.
    QCOMPARE(box.waitForRequests(QStringLiteral("/FileDownload"), 2)[0].value(QLatin1String("responseBytes")).toInt(),
             fileSize);
}

void TestBoxEmulator::uploadRefused_data()
{
    QTest::addColumn<QStringList>("emulatorArgs");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("emptyBody");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // An upload with an empty md5 is accepted elsewhere, for example in cutTransfers. Rows using
    // this query are therefore refused for their own reason and not for the missing digest.
    const QString plain = uploadQuery(0, 2, 500, 32, 34, 0, QString());
    // A well-formed digest of 32 hex digits that does not belong to the clip, so the comparison
    // fails and not the format.
    QTest::newRow("md5 mismatch") << QStringList()
                                  << uploadQuery(0, 2, 500, 32, 34, 0, QStringLiteral("0123456789abcdef0123456789abcdef"))
                                  << false << "400" << "md5 check failed";
    QTest::newRow("unknown codec") << QStringList() << uploadQuery(7, 2, 500, 32, 34, 0, QString()) << false << "400"
                                   << "unsupported vcodectype 7";
    QTest::newRow("empty body") << QStringList() << plain << true << "400" << "empty upload";
    QTest::newRow("disk full") << QStringList{QStringLiteral("--free-disk"), QStringLiteral("0")} << plain << false
                               << "500" << "insufficient disk space";
}

// A refusal is an ordinary HTTP 200 whose body carries the code as text and a message. The test
// also checks that the box keeps neither a task entry nor a folder for the refused upload.
void TestBoxEmulator::uploadRefused()
{
    QFETCH(QStringList, emulatorArgs);
    QFETCH(QString, query);
    QFETCH(bool, emptyBody);
    QFETCH(QString, code);
    QFETCH(QString, message);

    TestWorkspace ws;
    QString source = ws.filePath(QStringLiteral("empty.bin"));
    if (emptyBody) {
        QFile f(source);
        // Opening for writing is enough to create a file of zero bytes. The QFile closes at the
        // end of the block, before curl reads the path.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        source = makeSource(QStringLiteral("source.mp4"), 1.0);
        QVERIFY(!source.isEmpty());
    }
    BoxEmulator box;
    QVERIFY2(box.start(emulatorArgs), qPrintable(box.errorString()));
    const Reply r = upload(box, source, query);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json().value(QLatin1String("code")), QJsonValue(code));
    QCOMPARE(r.json().value(QLatin1String("msg")).toString(), message);
    QVERIFY(box.state().value(QLatin1String("tasks")).toArray().isEmpty());
    QVERIFY(taskFolders(box).isEmpty());
}

// Each row gives a fault, a request and the one member that shows the fault at work. The last
// element of "request" must be the path, because the test takes it off and puts the host and port
// in front. Expected values carry their JSON type: an error code is a number on /State and
// /netcard but text on /upload/compress and /file.
void TestBoxEmulator::endpointFaults_data()
{
    QTest::addColumn<QString>("endpoint");   // key of the fault
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QStringList>("request"); // curl arguments after the URL's base
    QTest::addColumn<bool>("fixedPort");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("member");     // "" : the body must not be JSON
    QTest::addColumn<QJsonValue>("value");   // compared with its JSON type
    QTest::addColumn<QString>("logFault");

    const QStringList getState{QStringLiteral("/State")};
    const QStringList deleteFile{QStringLiteral("-X"), QStringLiteral("DELETE"), QStringLiteral("--data"),
                                 QStringLiteral("{\"taskid\":\"1\",\"originfile\":true,\"compressfile\":true}"),
                                 QStringLiteral("/file")};
    const QStringList netcard{QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                              QStringLiteral("--data"),
                              QStringLiteral("{\"gateway\":\"127.0.0.1\",\"ip\":\"127.0.0.2\",\"mask\":\"255.0.0.0\"}"),
                              QStringLiteral("/netcard")};
    const QStringList reboot{QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("/system/reboot")};

    QTest::newRow("/State error, errCode as a number")
        << "/State" << QJsonObject{{"error", true}, {"code", 5}, {"message", "busy"}} << getState << false << 200
        << "errCode" << QJsonValue(5) << "error";
    // Only a status is given, yet the body is expected to turn into an error as well: errCode 1,
    // with "error" in the log.
    QTest::newRow("/State HTTP status") << "/State" << QJsonObject{{"status", 503}} << getState << false << 503
                                        << "errCode" << QJsonValue(1) << "error";
    // Wrong types keep the value and change its JSON type: 0 becomes the text "0", and further
    // down 12 becomes "12" and true becomes "true". The version goes the other way, from a text to
    // the number 100.
    QTest::newRow("/State wrong types") << "/State" << QJsonObject{{"wrongTypes", true}} << getState << false << 200
                                        << "errCode" << QJsonValue(QStringLiteral("0")) << "wrong-types";
    QTest::newRow("/State not JSON") << "/State" << QJsonObject{{"nonJson", true}} << getState << false << 200 << ""
                                     << QJsonValue() << "non-json";
    QTest::newRow("/State delayed") << "/State" << QJsonObject{{"delayMs", 700}} << getState << false << 200
                                    << "errCode" << QJsonValue(0) << "delay";
    QTest::newRow("/loadinfo wrong types") << "/loadinfo" << QJsonObject{{"wrongTypes", true}}
                                           << QStringList{QStringLiteral("/loadinfo")} << false << 200
                                           << "maxtransload" << QJsonValue(QStringLiteral("12")) << "wrong-types";
    // Unlike /State, whose error fault leaves the status at 200, this endpoint reports it with
    // status 500.
    QTest::newRow("/loadinfo error status") << "/loadinfo" << QJsonObject{{"error", true}}
                                            << QStringList{QStringLiteral("/loadinfo")} << false << 500 << "errCode"
                                            << QJsonValue(1) << "error";
    QTest::newRow("/TaskStatus error") << "/TaskStatus" << QJsonObject{{"error", true}, {"code", 9}}
                                       << QStringList{QStringLiteral("/TaskStatus?taskId=1")} << false << 200
                                       << "errCode" << QJsonValue(9) << "error";
    QTest::newRow("/upload/compress error, code as a text")
        << "/upload/compress" << QJsonObject{{"error", true}, {"message", "box full"}}
        << QStringList{QStringLiteral("--data-binary"), QStringLiteral("abc"),
                       QStringLiteral("/upload/compress?vcodectype=0")}
        << false << 200 << "code" << QJsonValue(QStringLiteral("500")) << "error";
    QTest::newRow("/file error, code as a text") << "/file" << QJsonObject{{"error", true}, {"code", 404}}
                                                 << deleteFile << false << 200 << "code"
                                                 << QJsonValue(QStringLiteral("404")) << "error";
    // A new box has no task 1, so the answer is its ordinary refusal with the text "404". The log
    // accordingly names no fault for this row.
    QTest::newRow("/file wrong types") << "/file" << QJsonObject{{"wrongTypes", true}} << deleteFile << false << 200
                                       << "code" << QJsonValue(QStringLiteral("404")) << "";
    QTest::newRow("/netcard error, code as a number") << "/netcard" << QJsonObject{{"error", true}} << netcard
                                                      << false << 200 << "code" << QJsonValue(500) << "error";
    QTest::newRow("/netcard wrong types") << "/netcard" << QJsonObject{{"wrongTypes", true}} << netcard << false
                                          << 200 << "success" << QJsonValue(QStringLiteral("true")) << "wrong-types";
    QTest::newRow("reboot error") << "/system/reboot" << QJsonObject{{"error", true}} << reboot << true << 200
                                  << "success" << QJsonValue(false) << "error";
    // The fault's key may name the method with the path, as here, or the path alone, as in the
    // next row.
    QTest::newRow("version not JSON") << "GET /version" << QJsonObject{{"nonJson", true}}
                                      << QStringList{QStringLiteral("/version")} << true << 200 << ""
                                      << QJsonValue() << "non-json";
    QTest::newRow("version wrong types") << "/version" << QJsonObject{{"wrongTypes", true}}
                                         << QStringList{QStringLiteral("/version")} << true << 200 << "version"
                                         << QJsonValue(100) << "wrong-types";
    // The key * reaches an endpoint that is not named, here /State. The given body is sent as it
    // stands, which the extra member x proves.
    QTest::newRow("raw body") << "*" << QJsonObject{{"body", "{\"errCode\":0,\"x\":1}"}} << getState << false << 200
                              << "x" << QJsonValue(1) << "body";
}

void TestBoxEmulator::endpointFaults()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, fault);
    QFETCH(QStringList, request);
    QFETCH(bool, fixedPort);
    QFETCH(int, status);
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QString, logFault);

    TestWorkspace ws;
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));
    QVERIFY2(box.setFaults(endpointFault(endpoint, fault)), qPrintable(box.errorString()));

    QStringList args = request;
    // Splits the path from curl's options. The reboot row {-X, PUT, /system/reboot} becomes -X PUT
    // and the fixed port's URL with /system/reboot at its end.
    const QString path = args.takeLast();
    args << (fixedPort ? box.fixedUrl() : box.baseUrl()) + path;
    QElapsedTimer t;
    t.start();
    const Reply r = curl(args);
    // The faults of this table change the reply and not the connection, so curl itself succeeds
    // even for a status of 503.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.status, status);
    if (member.isEmpty()) {
        QVERIFY2(!r.isJson(), r.body.constData());
    } else {
        QVERIFY2(r.json().contains(member), r.body.constData());
        QCOMPARE(r.json().value(member), value);
    }
    // Only a lower bound is checked. The measured time includes starting curl and can be much
    // longer on a busy machine.
    if (fault.contains(QLatin1String("delayMs")))
        QVERIFY(t.elapsed() >= fault.value(QLatin1String("delayMs")).toInt());
    // The reboot's error reply means no reboot.
    QVERIFY(box.state().value(QLatin1String("listening")).toBool());

    // The log keeps path and query apart, so /TaskStatus?taskId=1 has to be looked up as
    // /TaskStatus.
    const QString logPath = path.section(QLatin1Char('?'), 0, 0);
    const QList<QJsonObject> log = box.waitForRequests(logPath, 1);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].value(QLatin1String("status")).toInt(), status);
    QCOMPARE(log[0].value(QLatin1String("port")).toInt(), fixedPort ? box.fixedPort() : box.port());
    QCOMPARE(log[0].value(QLatin1String("fault")).toString(), logFault);
}

// Checks that faults from the command line work, that a counted fault runs out, that bad control
// JSON is turned down as a whole, and that clearFaults() also removes what the command line had
// set.
void TestBoxEmulator::faultCountAndControlErrors()
{
    TestWorkspace ws;
    BoxEmulator box;
    // Faults given on the command line, one of them for two requests only.
    QVERIFY2(box.start({QStringLiteral("--faults"),
                        QStringLiteral("{\"endpoints\":{\"/loadinfo\":{\"error\":true,\"times\":2}}}"),
                        QStringLiteral("--error"), QStringLiteral("/TaskStatus=4:gone"), QStringLiteral("--delay"),
                        QStringLiteral("/State=8000")}),
             qPrintable(box.errorString()));
    // Whatever start() does to find out that the box is up must leave no entry in the log, or
    // counts in other tests would be off.
    QVERIFY(box.requests().isEmpty());
    const QString load = box.baseUrl() + QStringLiteral("/loadinfo");
    QCOMPARE(curl({load}).status, 500);
    QCOMPARE(curl({load}).status, 500);
    // "times" was 2, so the first two requests used the fault up and the third gets the normal
    // answer.
    QCOMPARE(curl({load}).status, 200);
    const QJsonObject status = taskStatus(box, QStringLiteral("1")).json();
    QCOMPARE(status.value(QLatin1String("errCode")), QJsonValue(4));
    QCOMPARE(status.value(QLatin1String("message")), QJsonValue(QStringLiteral("gone")));

    // Mistakes in the control JSON are refused and change nothing.
    QVERIFY(!box.setFaults(endpointFault(QStringLiteral("/nothing"), QJsonObject{{"error", true}})));
    QVERIFY(box.errorString().contains(QLatin1String("/nothing")));
    QVERIFY(!box.setFaults(QJsonObject{{"refuse", "sometimes"}}));
    QVERIFY(!box.setSettings(QJsonObject{{"maxLoad", "many"}}));
    // The bad "refuse" value did not stick: the switch still has its initial value.
    QCOMPARE(box.state().value(QLatin1String("faults")).toObject().value(QLatin1String("refuse")).toString(),
             QStringLiteral("off"));

    QVERIFY(box.clearFaults());
    // The fault's errCode 4 is gone, and the box gives its own answer for an unknown task, errCode
    // 1.
    QCOMPARE(taskStatus(box, QStringLiteral("1")).json().value(QLatin1String("errCode")), QJsonValue(1));
    // Control requests are not in the request log.
    for (const QJsonObject &line : box.requests())
        QVERIFY(!line.value(QLatin1String("path")).toString().startsWith(QLatin1String("/__emulator")));
}

// The exit codes tell the modes apart: 7 when no connection is possible, 52 when the connection
// closes without a reply, 28 when nothing comes before curl's time limit. A refuseMs of 0 means
// the fault lasts until it is cleared.
void TestBoxEmulator::refusals_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("refuseMs");
    QTest::addColumn<int>("curlExit");

    QTest::newRow("refuse") << "refuse" << 0 << 7;
    QTest::newRow("refuse for a while") << "refuse" << 4000 << 7;
    QTest::newRow("close at once") << "close" << 0 << 52;
    QTest::newRow("hang") << "hang" << 0 << 28;
}

void TestBoxEmulator::refusals()
{
    QFETCH(QString, mode);
    QFETCH(int, refuseMs);
    QFETCH(int, curlExit);

    TestWorkspace ws;
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));
    QJsonObject fault{{"refuse", mode}};
    // With 0 the member is left out entirely, so that the refusal has no end of its own.
    if (refuseMs)
        fault.insert(QStringLiteral("refuseMs"), refuseMs);
    // Taken before the fault is set, so the span measured below can only be longer than the
    // refusal itself. It is a wall-clock time because it is compared with a time stamp from the
    // box's log.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    QVERIFY(box.setFaults(fault));
    // Only this mode takes the box off its ports. With "close" and "hang" it still accepts
    // connections, so there is no going down to wait for.
    if (mode == QLatin1String("refuse"))
        QVERIFY(box.waitUntilDown());
    // Only a held request needs curl's limit to end.
    const int maxSeconds = mode == QLatin1String("hang") ? 1 : 60;
    // The switch is not tied to an endpoint or a port, so both the main and the fixed port must
    // show it.
    for (const QString &url : {box.baseUrl() + QStringLiteral("/State"), box.fixedUrl() + QStringLiteral("/version")}) {
        const Reply reply = curl({url}, QString(), maxSeconds);
        // A busy machine may send the request after a timed refusal is over:
        // an answer then, and only then, is right.
        if (refuseMs && reply.exitCode == 0 && !listeningAgainAt(box).isNull())
            continue;
        QCOMPARE(reply.exitCode, curlExit);
    }
    if (refuseMs) {
        // It ends by itself, and not before its time. The box may answer a
        // moment before it has logged that it listens again: the record is
        // what is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!listeningAgainAt(box).isNull(), TestPatience::limitMs(refuseMs + 5000));
        QVERIFY(box.waitUntilAnswering());
        const QDateTime back = listeningAgainAt(box);
        // For a refusal of 4000 ms, a box listening again 4050 ms after the request passes and one
        // back after 3900 ms fails.
        QVERIFY2(asked.msecsTo(back) >= refuseMs, qPrintable(QStringLiteral("listening again %1 ms after the refusal was asked for")
                                                                .arg(asked.msecsTo(back))));
    } else {
        QVERIFY(box.clearFaults());
        QVERIFY(box.waitUntilAnswering());
    }
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/State")}).status, 200);
}

// Makes one complete task first, then cuts a download and a second upload, and finally repeats the
// download without faults. The first task must come through the cut upload unharmed, since the
// last download still needs it.
void TestBoxEmulator::cutTransfers()
{
    TestWorkspace ws;
    const QString source = makeSource(QStringLiteral("source.mp4"), 2.0);
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));
    const QString id = upload(box, source, uploadQuery(0, 2, 500, 30, 30, 0, QString()))
                           .json().value(QLatin1String("taskid")).toString();
    QVERIFY(!id.isEmpty());
    const int size = pollTask(box, id).json().value(QLatin1String("FileSize")).toInt();
    // The download is cut after 4000 bytes, so the result must be larger or there would be nothing
    // to cut.
    QVERIFY(size > 4000);

    // The upload's cut works only while the source is larger than 65536 bytes. A shorter or more
    // strongly compressed clip could slip through whole.
    QVERIFY(box.setFaults({{"cutDownloadAfterBytes", 4000}, {"cutUploadAfterBytes", 65536}}));
    const QString partial = ws.filePath(QStringLiteral("partial.mp4"));
    const Reply down = curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}, partial);
    QCOMPARE(down.exitCode, 18); // transfer closed with data outstanding
    QCOMPARE(QFileInfo(partial).size(), qint64(4000));

    const Reply up = upload(box, source, uploadQuery(0, 2, 500, 30, 30, 0, QString()));
    // No particular exit code is asked for, because the error curl reports depends on the moment
    // it notices the closed connection.
    QVERIFY2(up.exitCode != 0, up.body.constData());
    // The client sees the cut before the box has dropped the half upload:
    // wait for the box to log the request, then for its clean-up.
    QCOMPARE(box.waitForRequests(QStringLiteral("/FileDownload"), 1)[0].value(QLatin1String("fault")).toString(),
             QStringLiteral("cut-download"));
    // Index 1 is the cut upload; index 0 is the complete one that made the task.
    QCOMPARE(box.waitForRequests(QStringLiteral("/upload/compress"), 2)[1].value(QLatin1String("fault")).toString(),
             QStringLiteral("cut-upload"));
    // The one entry left is the first task. The half upload must vanish both from the state and,
    // below, from the disk.
    QTRY_COMPARE_WITH_TIMEOUT(box.state().value(QLatin1String("tasks")).toArray().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(taskFolders(box).size(), 1, 10000);

    // Without the faults the same transfers go through.
    QVERIFY(box.setFaults({{"cutDownloadAfterBytes", -1}, {"cutUploadAfterBytes", QJsonValue()}}));
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}, partial).exitCode, 0);
    QCOMPARE(QFileInfo(partial).size(), qint64(size));
}

void TestBoxEmulator::taskFailsMidway()
{
    TestWorkspace ws;
    const QString source = makeSource(QStringLiteral("source.mp4"), 3.0);
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    // At the source's own pace, so that the progress passes through 40 %.
    QVERIFY2(box.start({QStringLiteral("--realtime"), QStringLiteral("--fail-task"), QStringLiteral("40")}),
             qPrintable(box.errorString()));
    const QString id = upload(box, source, uploadQuery(0, 2, 500, 30, 30, 0, md5Of(source)))
                           .json().value(QLatin1String("taskid")).toString();
    QVERIFY(!id.isEmpty());
    QList<int> seen;
    // pollTask returns as soon as errCode is not 0, so this is the reply that reports the failure.
    const QJsonObject last = pollTask(box, id, &seen).json();
    QCOMPARE(last.value(QLatin1String("errCode")), QJsonValue(2));
    QCOMPARE(last.value(QLatin1String("message")).toString(), QStringLiteral("compress failed"));
    // The list is empty if the very first poll already met the failure. Otherwise its last entry
    // shows that the task was not reported as finished.
    QVERIFY(seen.isEmpty() || seen.last() < 100);
    // 409 is for a task that exists but has no result to give; an unknown task gets 404, as
    // compressCycle checks after its delete.
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}).status, 409);
    // A failed task must give its share of the load back. No extra load was set, so the figure
    // returns to 0.
    QCOMPARE(box.state().value(QLatin1String("load")).toObject().value(QLatin1String("currenttransload")).toInt(), 0);
}

// Compares two views of one task: box.state() tells that the encoding is done, while the client's
// status query stays at 30 %. To a client this looks like a task that is still running.
void TestBoxEmulator::taskNeverFinishes()
{
    TestWorkspace ws;
    const QString source = makeSource(QStringLiteral("source.mp4"), 1.0);
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    QVERIFY2(box.start({QStringLiteral("--stall-task"), QStringLiteral("30")}), qPrintable(box.errorString()));
    const QString id = upload(box, source, uploadQuery(0, 2, 500, 30, 30, 0, QString()))
                           .json().value(QLatin1String("taskid")).toString();
    QVERIFY(!id.isEmpty());
    // The encoding ends on the box, yet the task is never reported finished.
    QTRY_COMPARE_WITH_TIMEOUT(box.state().value(QLatin1String("tasks")).toArray().at(0).toObject()
                                  .value(QLatin1String("state")).toString(),
                              QStringLiteral("done"), 60000);
    const QJsonObject stalled = taskStatus(box, id).json();
    QCOMPARE(stalled.value(QLatin1String("errCode")), QJsonValue(0));
    // Progress stands at 30 with errCode 0 and no file size, so a client can tell the stall only
    // by time.
    QCOMPARE(stalled.value(QLatin1String("taskProcess")), QJsonValue(30));
    QCOMPARE(stalled.value(QLatin1String("FileSize")), QJsonValue(0));
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}).status, 409);

    QVERIFY(box.setFaults({{"stallTaskAtPercent", -1}}));
    // The encoding had finished long before, so one query after lifting the stall is enough and no
    // polling is needed.
    QCOMPARE(taskStatus(box, id).json().value(QLatin1String("taskProcess")), QJsonValue(100));
}

void TestBoxEmulator::loadOfConcurrentTasks()
{
    TestWorkspace ws;
    const QString source = makeSource(QStringLiteral("source.mp4"), 4.0);
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    // The extra load of 1 counts on top of the box's own tasks: 1 when idle, 1 + 2 = 3 with two
    // tasks running, and 1 again at the end.
    QVERIFY2(box.start({QStringLiteral("--realtime"), QStringLiteral("--max-load"), QStringLiteral("7"),
                        QStringLiteral("--free-disk"), QStringLiteral("4321"), QStringLiteral("--extra-load"),
                        QStringLiteral("1")}),
             qPrintable(box.errorString()));
    const QString load = box.baseUrl() + QStringLiteral("/loadinfo");
    const QJsonObject idle = curl({load}).json();
    QCOMPARE(idle.value(QLatin1String("currenttransload")), QJsonValue(1));
    QCOMPARE(idle.value(QLatin1String("maxtransload")), QJsonValue(7));
    QCOMPARE(idle.value(QLatin1String("freediskspace")), QJsonValue(4321));

    // Two uploads at once.
    QList<QProcess *> uploads;
    for (int i = 0; i < 2; ++i) {
        // Started directly because curl() waits for its process to end, which would put the
        // uploads one after the other. The parent owns the process if a failed check returns
        // before the delete below.
        auto *p = new QProcess(this);
        // The loop index serves as the codec number, so one task is H.264 and the other H.265.
        p->start(QStringLiteral("curl"),
                 {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-X"),
                  QStringLiteral("POST"), QStringLiteral("-T"), source,
                  box.baseUrl() + QStringLiteral("/upload/compress?") + uploadQuery(i, 2, 500, 30, 30, 0, QString())});
        uploads << p;
    }
    QStringList ids;
    for (QProcess *p : uploads) {
        QVERIFY(p->waitForFinished(30000));
        ids << QJsonDocument::fromJson(p->readAllStandardOutput()).object().value(QLatin1String("taskid")).toString();
        delete p;
    }
    QCOMPARE(ids.size(), 2);
    QVERIFY(!ids[0].isEmpty() && !ids[1].isEmpty() && ids[0] != ids[1]);
    // Each 320x240 task is one unit while it runs.
    const QJsonObject busy = curl({load}).json();
    // Holds only while both tasks are still running. The 4 s source encoded at its own pace leaves
    // the time to ask.
    QCOMPARE(busy.value(QLatin1String("currenttransload")), QJsonValue(3));
    for (const QString &id : ids)
        QCOMPARE(pollTask(box, id).json().value(QLatin1String("taskProcess")), QJsonValue(100));
    QCOMPARE(curl({load}).json().value(QLatin1String("currenttransload")), QJsonValue(1));
}

// Follows one box through a reboot: the version before, a task and a firmware image sent in, a
// reply caught by the reboot, both ports refusing, and then the new version with the old task
// gone.
void TestBoxEmulator::fixedPortVersionFirmwareReboot()
{
    TestWorkspace ws;
    const QString source = makeSource(QStringLiteral("source.mp4"), 1.0);
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    // Down long enough for the checks below on a busy machine.
    QVERIFY2(box.start({QStringLiteral("--reboot-seconds"), QStringLiteral("6")}), qPrintable(box.errorString()));
    // Captures what stands between the two fixed parts: "# Version:1.0.0-q300-noserver" gives
    // 1.0.0. Without a match the capture is empty and the comparison fails.
    const QRegularExpression pattern(QStringLiteral("# Version:(.*)-q300-noserver"));

    const QJsonObject before = curl({box.fixedUrl() + QStringLiteral("/version")}).json();
    QCOMPARE(pattern.match(before.value(QLatin1String("version")).toString()).captured(1), QStringLiteral("1.0.0"));
    // The box's API is not on the fixed port, nor the version on the main one.
    QCOMPARE(curl({box.fixedUrl() + QStringLiteral("/State")}).status, 404);
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/version")}).status, 404);

    // Nobody polls this task. It exists only so that there is something for the reboot to forget.
    const QString id = upload(box, source, uploadQuery(0, 2, 500, 30, 30, 0, QString()))
                           .json().value(QLatin1String("taskid")).toString();
    QVERIFY(!id.isEmpty());

    const QString image = ws.filePath(QStringLiteral("firmware.img"));
    QFile img(image);
    QVERIFY(img.open(QIODevice::WriteOnly));
    // The first line has the form the version reply uses; after the reboot the box must report
    // this 2.3.4. The bytes that follow are filler.
    img.write("# Version:2.3.4-q300-noserver\n");
    img.write(QByteArray(100000, '\x5a'));
    // Writes out what is still buffered before curl reads the file by its path.
    img.close();
    const Reply fw = curl({QStringLiteral("-F"), QStringLiteral("file=@") + image,
                           box.fixedUrl() + QStringLiteral("/version")});
    // On the fixed port "code" is a number, not the text that /upload/compress sends.
    QCOMPARE(fw.json().value(QLatin1String("code")), QJsonValue(200));
    QCOMPARE(fw.json().value(QLatin1String("success")), QJsonValue(true));

    // A reply held back when the box goes down never comes.
    QVERIFY(box.setFaults(endpointFault(QStringLiteral("/State"), QJsonObject{{"delayMs", 30000}})));
    // Runs in the background, since curl() would wait for the very reply that is being held back.
    QProcess held;
    held.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                        box.baseUrl() + QStringLiteral("/State")});
    QVERIFY(held.waitForStarted());
    // The box must have the request in hand before the reboot. If the reboot came first, curl
    // would be refused with exit code 7 instead of getting an empty reply.
    QTRY_COMPARE_WITH_TIMEOUT(box.state().value(QLatin1String("inflight")).toInt(), 1, 10000);

    const Reply reboot = curl({QStringLiteral("-X"), QStringLiteral("PUT"), box.fixedUrl()
                                                                               + QStringLiteral("/system/reboot")});
    QCOMPARE(reboot.json().value(QLatin1String("code")), QJsonValue(200));
    QVERIFY(box.waitUntilDown());
    // The reply was due after 30 s, so ending within 5 s shows that the box closed the connection
    // and did not answer early.
    QVERIFY(held.waitForFinished(5000));
    QCOMPARE(held.exitCode(), 52); // empty reply
    // The control requests still work while both ports are down. The 30 s delay on /State has to
    // go before that address is expected to answer again.
    QVERIFY(box.clearFaults());
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/State")}).exitCode, 7);
    QCOMPARE(curl({box.fixedUrl() + QStringLiteral("/version")}).exitCode, 7);
    QVERIFY(box.waitUntilAnswering(20000));

    const QJsonObject after = curl({box.fixedUrl() + QStringLiteral("/version")}).json();
    QCOMPARE(pattern.match(after.value(QLatin1String("version")).toString()).captured(1), QStringLiteral("2.3.4"));
    // A reboot forgets the tasks.
    QCOMPARE(taskStatus(box, id).json().value(QLatin1String("errCode")), QJsonValue(1));
    QVERIFY(taskFolders(box).isEmpty());
}

// The valid row is spread over several lines on purpose, to show that white space in the JSON does
// no harm. The other two must be refused, one for a bad address and one for not being JSON at all.
void TestBoxEmulator::netcard_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("success");

    QTest::newRow("valid") << "{\n    \"gateway\": \"127.0.0.1\",\n    \"ip\": \"127.0.0.9\",\n    \"mask\": "
                              "\"255.255.255.0\"\n}\n"
                           << 200 << true;
    QTest::newRow("address not IPv4") << "{\"gateway\":\"127.0.0.1\",\"ip\":\"box\",\"mask\":\"255.0.0.0\"}" << 400
                                      << false;
    QTest::newRow("not JSON") << "ip=127.0.0.9" << 400 << false;
}

void TestBoxEmulator::netcard()
{
    QFETCH(QString, body);
    QFETCH(int, code);
    QFETCH(bool, success);

    TestWorkspace ws;
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));
    const Reply r = curl({QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                          body, box.baseUrl() + QStringLiteral("/netcard")});
    QCOMPARE(r.json().value(QLatin1String("code")), QJsonValue(code));
    QCOMPARE(r.json().value(QLatin1String("success")), QJsonValue(success));
    const QJsonObject stored = box.state().value(QLatin1String("netcard")).toObject();
    // A refused request must leave nothing stored. A missing "ip" reads as an empty string, which
    // equals the QString() expected here.
    QCOMPARE(stored.value(QLatin1String("ip")).toString(), success ? QStringLiteral("127.0.0.9") : QString());
    // The emulator stays where it is.
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/State")}).status, 200);
}

// The form upload has field names of its own and gives the codec by name, but the task it makes is
// polled and downloaded like one from /upload/compress.
void TestBoxEmulator::legacyFormUpload()
{
    TestWorkspace ws;
    const QString source = makeSource(QStringLiteral("source.mp4"), 1.0);
    QVERIFY(!source.isEmpty());
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));
    QStringList args;
    const QList<QPair<QString, QString>> fields{
        {"MD5", md5Of(source)}, {"taskMethod", "1"},      {"vCodec", "HEVC"},   {"aCodec", "0"},
        {"interva", "50"},      {"outFrameRate", "25"},   {"KbpsControlMethod", "CQP"},
        {"outBitRate", "500"},  {"QPMin", "30"},          {"QPMax", "34"}};
    // Each pair becomes one form part, such as -F vCodec=HEVC.
    for (const auto &f : fields)
        args << QStringLiteral("-F") << f.first + QLatin1Char('=') + f.second;
    // The @ makes curl send the content of the file as the part, not its path as text.
    args << QStringLiteral("-F") << QStringLiteral("file=@") + source << box.baseUrl() + QStringLiteral("/FileUpload");
    const QJsonObject reply = curl(args).json();
    QCOMPARE(reply.value(QLatin1String("errCode")), QJsonValue(0));
    const QString id = reply.value(QLatin1String("taskId")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(pollTask(box, id).json().value(QLatin1String("taskProcess")), QJsonValue(100));
    const QString result = ws.filePath(QStringLiteral("result.mp4"));
    QCOMPARE(curl({box.baseUrl() + QStringLiteral("/FileDownload?taskId=") + id}, result).status, 200);
    QCOMPARE(TestClips::videoCodecOf(result), QStringLiteral("hevc"));
}

void TestBoxEmulator::secondEmulatorOnSamePortFails()
{
    TestWorkspace ws;
    BoxEmulator first;
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    BoxEmulator second;
    second.setControlPort(first.port() + 2);
    QVERIFY(!second.start(QStringList(), 5000));
    // The message is checked as well, so a start that failed for some other reason does not pass.
    QVERIFY2(second.errorString().contains(QLatin1String("cannot listen")), qPrintable(second.errorString()));
    // Another host of the test's own network is free.
    BoxEmulator other(TestSupport::loopbackHost(2));
    // The first box is still running here. Ports are bound per address, so a box on another
    // loopback host does not collide with it.
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    QCOMPARE(curl({other.baseUrl() + QStringLiteral("/State")}).status, 200);
}

// Gives the tests a QCoreApplication, which needs no display; the event loop behind qWait and the
// QTRY macros comes with it.
QTEST_GUILESS_MAIN(TestBoxEmulator)
#include "test_box_emulator.moc"
