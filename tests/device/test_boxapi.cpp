// Every request of the box client against the box emulator on this test's own
// loopback address: success replies, the failure forms of each endpoint,
// refused connections, time-outs, the missing address, and reply decoding.
#include "BoxEmulator.h"
#include "CompressParams.h"
#include "Logger.h"
#include "NetworkManager.h"
#include "StallClock.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// Each value stands for one request method of NetworkManager. opName() and call() both switch over
// it, so a new request needs a case in each, and then a place in the lists of withoutAddress(),
// refusedConnection_data() and the other data tables that should cover it.
enum class Op { State, Upload, TaskStatus, Download, Delete, LoadInfo, Netcard, Version, Reboot, Firmware, FormUpload };

// The text is the key of the endpoint in a fault object, the name of data rows and the path looked
// up in the box's log. The two requests on /version differ only in their HTTP method, so their
// names carry it; proxyIgnored() cuts it off again before it asks the log.
const char *opName(Op op)
{
    switch (op) {
    case Op::State: return "/State";
    case Op::Upload: return "/upload/compress";
    case Op::TaskStatus: return "/TaskStatus";
    case Op::Download: return "/FileDownload";
    case Op::Delete: return "/file";
    case Op::LoadInfo: return "/loadinfo";
    case Op::Netcard: return "/netcard";
    case Op::Version: return "GET /version";
    case Op::Reboot: return "/system/reboot";
    case Op::Firmware: return "POST /version";
    case Op::FormUpload: return "/FileUpload";
    }
    // The switch has no default, so a compiler that checks switches over enums can point out a
    // forgotten case. This return serves only a value outside the enumerators.
    return "";
}

// What one call returned: its result and the out-arguments it wrote.
struct Outcome
{
    // The starting values are ones that no reply in these tests produces. That lets a test tell an
    // argument the call left alone ("untouched", -7) from one it wrote as empty or 0.
    bool ok = false;
    QString text = QStringLiteral("untouched");
    int a = -7, b = -7, c = -7;
    qint64 size = -7;
    // Only the download case of call() sets this, so it stays false for the other requests and can
    // be checked whatever the request was.
    bool fileLeft = false;
};

// Wraps one fault in the object that setFaults() takes, keyed by opName(). A late connection test
// becomes {"clear":true,"endpoints":{"/State":{"delayMs":6000}}}.
QJsonObject endpointFault(Op op, const QJsonObject &fault)
{
    return QJsonObject{{QStringLiteral("clear"), true},
                       {QStringLiteral("endpoints"), QJsonObject{{QLatin1String(opName(op)), fault}}}};
}

// A fault that replaces the reply body. The body travels inside JSON as text, so it has to be
// valid UTF-8: other bytes would be replaced in the conversion. A status of 0 means that no status
// member is added.
QJsonObject rawBody(const QByteArray &body, int status = 0)
{
    QJsonObject o{{QStringLiteral("body"), QString::fromUtf8(body)}};
    if (status)
        o.insert(QStringLiteral("status"), status);
    return o;
}

// Fixed upload parameters. successReplies() spells these numbers out again in the query it
// expects, so a change here needs the same change there. Only the rate control varies, for
// encodeType().
CompressParams sampleParams(const QString &control = QStringLiteral("CQP"))
{
    CompressParams p;
    p.outBitRate = 500;
    p.video_type = 1;
    p.audio_type = 3;
    p.bitRateControlType = control;
    p.iFrameInterval = 100;
    p.qpMax = 34;
    p.qpMin = 32;
    p.outFrameRate = 1000;
    p.disableBFrame = 0;
    return p;
}

// Lower-case hex MD5 of the file, which is read into memory whole. A file that cannot be opened
// gives an empty text, and then the query comparison that uses it finds no match.
QString md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

// Whether the box logged a request of the path with exactly this query (log
// lines follow their replies by a moment).
bool hasQuery(const BoxEmulator &box, const QString &path, const QString &query)
{
    // The log is fetched anew on each round, at least once and then about every 50 ms, so a line
    // that arrives late is found by a later look. A query that was not sent costs the full 5
    // seconds before the answer is false.
    QElapsedTimer t;
    t.start();
    do {
        for (const QJsonObject &r : box.requests(path)) {
            if (r.value(QStringLiteral("query")).toString() == query)
                return true;
        }
        QThread::msleep(50);
    } while (t.elapsed() < 5000);
    return false;
}

} // namespace

// QTest::addColumn and QFETCH carry Op inside a QVariant, which needs this declaration. It has to
// stand at global scope and ahead of the first use as a column type.
Q_DECLARE_METATYPE(Op)

class TestBoxApi : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of their declaration. withoutAddress() has to stay the
    // first test: the NetworkManager is one shared instance, and the later tests give it an
    // address that stays set from then on.
    void initTestCase();
    void init();
    void withoutAddress();
    void setServerStoresChanges();
    void successReplies();
    void encodeType_data();
    void encodeType();
    void failureReplies_data();
    void failureReplies();
    void stateReplies_data();
    void stateReplies();
    void refusedConnection_data();
    void refusedConnection();
    void timeOuts_data();
    void timeOuts();
    void uploadReplies_data();
    void uploadReplies();
    void statusReplies_data();
    void statusReplies();
    void taskIdsArePercentEncoded();
    void emptyTaskIdSendsNothing_data();
    void emptyTaskIdSendsNothing();
    void proxyIgnored_data();
    void proxyIgnored();
    void rebootAndNetcard();

private:
    Outcome call(Op op);
    QByteArray logText() const;
    QString uploadClip();
    QString finishedTask(qint64 *size);

    TestWorkspace m_workspace;
    BoxEmulator m_box;
    QString m_clip;
    QString m_firmware;
    // The id of a finished task and the size the box reported for it, set together by
    // finishedTask() and kept across tests so that not every row has to wait for a new encode. An
    // empty id means there is none.
    QString m_doneTask;
    qint64 m_doneSize = 0;
};

// A check that fails here makes Qt Test skip the test functions. setServer() is deliberately not
// called: withoutAddress() depends on an instance that has no address yet.
void TestBoxApi::initTestCase()
{
    QVERIFY(m_workspace.isValid());
    m_clip = m_workspace.filePath(QStringLiteral("clip 视频 é.mp4"));
    // One second of video keeps short the encode that finishedTask() waits for, which is repeated
    // after each reboot of the box.
    ClipOptions clip;
    clip.seconds = 1;
    QVERIFY(TestClips::make(m_clip, clip));
    m_firmware = m_workspace.filePath(QStringLiteral("固件 image.bin"));
    QFile fw(m_firmware);
    QVERIFY(fw.open(QIODevice::WriteOnly));
    // The content is filler and not a real image; the emulator accepts it, as successReplies()
    // shows.
    fw.write(QByteArray(4096, 'F'));
    fw.close();
    // The logger is set up before the first request, so that the lines the tests look for land in
    // this file. logText() opens the same name, and the two have to stay alike.
    LogConfig log;
    log.level = Logger::Debug;
    log.path = m_workspace.filePath(QStringLiteral("log.log")).toLocal8Bit().toStdString();
    Logger::setConfig(log);
    QVERIFY2(m_box.start(), qPrintable(m_box.errorString()));
    QVERIFY(m_box.setSettings(QJsonObject{{QStringLiteral("rebootSeconds"), 1}}));
}

void TestBoxApi::init()
{
    // This runs before each test function and before each data row. A failed check leaves its
    // function at once, so clearing here, and not at the end of a test, keeps a fault from
    // reaching the next row.
    QVERIFY(m_box.clearFaults());
}

// Reads the whole log on each call and gives an empty text when it cannot be opened, so a
// contains() check then fails. The tests do not empty the log between them, so a match may also
// come from an earlier test.
QByteArray TestBoxApi::logText() const
{
    QFile f(m_workspace.filePath(QStringLiteral("log.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The result of the upload is not looked at; callers check the id instead. A refused or missing
// connection leaves the argument unwritten, so the id stays empty.
QString TestBoxApi::uploadClip()
{
    QString id;
    NetworkManager::getInstance()->uploadCompress(QStringLiteral("clip"), m_clip, sampleParams(), id);
    return id;
}

// A task the box has finished, made again when the box has forgotten it
// (a reboot ends every task).
QString TestBoxApi::finishedTask(qint64 *size)
{
    // Asks the box about the remembered task before handing it out. A failed poll or a progress
    // below 100 drops the id, and the block below uploads again. Since this polls and may upload,
    // call it before setting a fault on either endpoint.
    if (!m_doneTask.isEmpty()) {
        QString message;
        int progress = 0;
        qint64 bytes = 0;
        if (!NetworkManager::getInstance()->getTaskStatus(m_doneTask, message, progress, bytes) || progress < 100)
            m_doneTask.clear();
    }
    if (m_doneTask.isEmpty()) {
        const QString id = uploadClip();
        if (id.isEmpty())
            return QString();
        QElapsedTimer t;
        t.start();
        // Polls every 100 ms for up to a minute. A failed poll is simply tried again. When the
        // time runs out m_doneTask is still empty, and the caller sees that as an empty result.
        while (t.elapsed() < 60000) {
            QString message;
            int progress = 0;
            qint64 bytes = 0;
            if (NetworkManager::getInstance()->getTaskStatus(id, message, progress, bytes) && progress >= 100) {
                m_doneTask = id;
                m_doneSize = bytes;
                break;
            }
            QThread::msleep(100);
        }
    }
    // Callers that only need the task to exist pass nullptr. The size has a meaning only together
    // with an id that is not empty.
    if (size)
        *size = m_doneSize;
    return m_doneTask;
}

// Runs one request with fixed arguments and collects what it returned. It sets neither address nor
// fault, so the caller prepares both first. For a download that should succeed, finishedTask()
// must have run too, because the id and the size come from its members.
Outcome TestBoxApi::call(Op op)
{
    NetworkManager *nm = NetworkManager::getInstance();
    Outcome o;
    const QString saved = m_workspace.filePath(QStringLiteral("下载 result.mp4"));
    // A file from an earlier download would otherwise be taken for one that this call left behind.
    QFile::remove(saved);
    switch (op) {
    case Op::State:
        o.ok = nm->getState();
        break;
    case Op::Upload:
        // The same argument receives the task id on success and the box's message on failure,
        // which is why the failure rows can expect "busy" in it.
        o.ok = nm->uploadCompress(QStringLiteral("api"), m_clip, sampleParams(), o.text);
        break;
    case Op::TaskStatus:
        // Without a finished task a made-up id stands in. It must not be empty, because the client
        // sends nothing for an empty id and the request itself would go untested.
        o.ok = nm->getTaskStatus(m_doneTask.isEmpty() ? QStringLiteral("1") : m_doneTask, o.text, o.a, o.size);
        break;
    case Op::Download:
        o.ok = nm->downloadFile(m_doneTask.isEmpty() ? QStringLiteral("1") : m_doneTask, saved, m_doneSize,
                                QStringLiteral("api-download"));
        o.fileLeft = QFile::exists(saved);
        break;
    case Op::Delete: {
        // A task of its own, when the box can be reached at all.
        QString id;
        // Deleting a fresh upload spares the remembered task, which other rows still need. With no
        // address the upload is left out, because it would raise a notice of its own and
        // withoutAddress() expects exactly one for a deletion.
        if (!nm->serverAddress().isEmpty())
            id = uploadClip();
        // Used when no upload was possible, so that the deletion is still attempted with an id
        // that is not blank. withoutAddress() looks for this very number in the log.
        if (id.isEmpty())
            id = QStringLiteral("4242");
        o.ok = nm->deleteFile(id, true, true, false);
        break;
    }
        break;
    case Op::LoadInfo:
        // The three numbers are the current load, the maximum and the free value, in that order.
        o.ok = nm->getLoadInfo(o.a, o.b, o.c);
        break;
    case Op::Netcard:
        // Values only: nothing is ever sent to these (netns-free) test addresses.
        o.ok = nm->setNetcard(QStringLiteral("198.18.0.9"), QStringLiteral("255.255.255.0"),
                              QStringLiteral("198.18.0.1"));
        break;
    case Op::Version:
        o.ok = nm->getDeviceVersion(o.text);
        break;
    case Op::Reboot:
        o.ok = nm->rebootDevice();
        break;
    case Op::Firmware:
        o.ok = nm->uploadFirmware(m_firmware);
        break;
    case Op::FormUpload:
        o.ok = nm->uploadFile(m_clip, sampleParams(), o.text);
        break;
    }
    return o;
}

void TestBoxApi::withoutAddress()
{
    // Runs first: nothing has called setServer yet.
    NetworkManager *nm = NetworkManager::getInstance();
    // Emptied once at the start, so that the count of 0 near the end covers all the calls of this
    // test, those with the blank address included.
    m_box.clearLog();
    QCOMPARE(nm->serverAddress(), QString());
    QCOMPARE(nm->serverPortNumber(), 0);
    QSignalSpy notices(nm, &NetworkManager::sig_msgText);
    // These four report the missing address through sig_msgText, once per call. The other seven
    // fail without a notice.
    const QList<Op> noticed{Op::Upload, Op::Delete, Op::Firmware, Op::FormUpload};
    const QList<Op> all{Op::State,   Op::Upload,  Op::TaskStatus, Op::Download, Op::Delete,    Op::LoadInfo,
                        Op::Netcard, Op::Version, Op::Reboot,     Op::Firmware, Op::FormUpload};
    for (Op op : all) {
        // Cleared for each request, so that the count below belongs to this one alone.
        notices.clear();
        StallClock t;
        const Outcome o = call(op);
        QVERIFY2(!o.ok, opName(op));
        // The bound lies below the 5 second read limit of the short requests and far below the 30
        // seconds of the deletion: without an address a call has to give up at once and not wait
        // for a time limit.
        QVERIFY2(t.countedMs() < 3000, qPrintable(QStringLiteral("%1: %2").arg(opName(op), t.report())));
        QCOMPARE(notices.count(), noticed.contains(op) ? 1 : 0);
        if (notices.count())
            QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Please check the service address settings"));
    }
    // A blank address counts as none for the short requests.
    nm->setServer(QStringLiteral("   "), m_box.port());
    QVERIFY(!nm->getState());
    QVERIFY(!nm->rebootDevice());
    QCOMPARE(m_box.requests().size(), 0);
    // The deletion logs its start even without an address.
    QVERIFY(logText().contains("[NetworkManager] deleteFile start 4242,\n"));
}

void TestBoxApi::setServerStoresChanges()
{
    NetworkManager *nm = NetworkManager::getInstance();
    // The first two calls differ only in the port, so a client that compared just the host would
    // keep port 1 and fail here. The last call repeats the stored values and has to leave them as
    // they are.
    nm->setServer(m_box.host(), 1);
    nm->setServer(m_box.host(), m_box.port());
    QCOMPARE(nm->serverAddress(), m_box.host());
    QCOMPARE(nm->serverPortNumber(), m_box.port());
    nm->setServer(m_box.host(), m_box.port());
    QCOMPARE(nm->serverPortNumber(), m_box.port());
}

void TestBoxApi::successReplies()
{
    NetworkManager *nm = NetworkManager::getInstance();
    // Each test sets the address itself, because the shared instance still holds whatever the test
    // before left, such as the address of refusedConnection() where nothing listens.
    nm->setServer(m_box.host(), m_box.port());
    QVERIFY(nm->getState());

    // Starting at -1 makes an argument that was not written fail the checks below.
    int current = -1, maximum = -1, free = -1;
    QVERIFY(nm->getLoadInfo(current, maximum, free));
    QCOMPARE(maximum, 12);
    QVERIFY(current >= 0);
    QVERIFY(free > 0);

    QString version;
    QVERIFY(nm->getDeviceVersion(version));
    QCOMPARE(version, QStringLiteral("# Version:1.0.0-q300-noserver"));

    // Upload from a path with non-ASCII characters; the query carries the
    // parameters in their order and the file's MD5.
    m_doneTask.clear();
    qint64 size = 0;
    // The remembered id was just dropped, so this has to upload again, and the query and log lines
    // checked below come from a real upload of the clip.
    const QString id = finishedTask(&size);
    QVERIFY(!id.isEmpty());
    QVERIFY(size > 0);
    // The whole query is compared, so a missing, added or moved parameter fails. The values are
    // those of sampleParams(): 500 is the bit rate, 100 the key frame interval, 34 and 32 the
    // quality limits, and encodetype=2 stands for "CQP".
    QVERIFY(hasQuery(m_box, QStringLiteral("/upload/compress"),
                     QStringLiteral("bitrate=500&vcodectype=1&acodectype=3&encodetype=2&gopsize=100&maxquality=34"
                                    "&minquality=32&fps=1000&md5=%1&disablebframe=0")
                         .arg(md5Of(m_clip))));
    QVERIFY(logText().contains("[NetworkManager] uploadCompress start " + m_clip.toUtf8() + ", http://"));
    QVERIFY(logText().contains("[NetworkManager] uploadCompress end 0," + m_clip.toUtf8() + ",{"));

    // Download into a path with non-ASCII characters: the compressed video.
    const QString saved = m_workspace.filePath(QStringLiteral("结果 é.mp4"));
    QVERIFY(nm->downloadFile(id, saved, size, QStringLiteral("success-download")));
    // The size the box gave in its task status has to be the number of bytes that arrived.
    QCOMPARE(QFileInfo(saved).size(), size);
    // A codec can be read only from a real video, so a reply text saved under this name would not
    // pass.
    QVERIFY(!TestClips::videoCodecOf(saved).isEmpty());

    QVERIFY(nm->uploadFirmware(m_firmware));
    QString legacyId;
    QVERIFY(nm->uploadFile(m_clip, sampleParams(), legacyId));
    QVERIFY(!legacyId.isEmpty());
    // The log line can follow the reply, hence the wait. The log is not cleared in this test, so a
    // count of 1 also requires that no earlier test has reached this endpoint.
    QCOMPARE(m_box.waitForRequests(QStringLiteral("/FileUpload"), 1).size(), 1);

    // Deleting removes the task's files on the box.
    const QString doomed = uploadClip();
    QVERIFY(!doomed.isEmpty());
    QVERIFY(nm->deleteFile(doomed, true, true, false));
    QString message;
    int progress = -1;
    qint64 bytes = -1;
    // The box knew this id until the deletion, so a failed poll now shows that the task is gone.
    QVERIFY(!nm->getTaskStatus(doomed, message, progress, bytes));
}

// Only the exact texts "CBR" and "VBR" have numbers of their own. Anything else, an empty text or
// another letter case included, becomes 2, so "cbr" is sent as 2 and not as 0.
void TestBoxApi::encodeType_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("encodeType");
    QTest::newRow("CBR") << "CBR" << "0";
    QTest::newRow("VBR") << "VBR" << "1";
    QTest::newRow("CQP") << "CQP" << "2";
    QTest::newRow("cbr in lower case") << "cbr" << "2";
    QTest::newRow("empty") << "" << "2";
}

void TestBoxApi::encodeType()
{
    QFETCH(QString, control);
    QFETCH(QString, encodeType);
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    // A canned reply spares the box an encode, since only the query matters here. Both members are
    // texts because the client accepts neither of them as a number, see uploadReplies_data().
    QVERIFY(m_box.setFaults(endpointFault(Op::Upload, rawBody(R"({"code":"200","taskid":"7"})"))));
    m_box.clearLog();
    QString id;
    QVERIFY(nm->uploadCompress(QStringLiteral("enc"), m_clip, sampleParams(control), id));
    const QList<QJsonObject> log = m_box.waitForRequests(QStringLiteral("/upload/compress"), 1);
    QCOMPARE(log.size(), 1);
    // With an & on both sides the value has to match in full: "&encodetype=2&" is not found in a
    // query that holds "&encodetype=20&".
    QVERIFY(log.first().value(QStringLiteral("query")).toString().contains(QStringLiteral("&encodetype=") + encodeType + QLatin1Char('&')));
}

void TestBoxApi::failureReplies_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("ok");
    // What the text argument holds after the call: an id, a message, an empty text, or "untouched"
    // when the call did not write it. Requests without such an argument keep "untouched" in any
    // case.
    QTest::addColumn<QString>("text");

    const QJsonObject error{{QStringLiteral("error"), true}, {QStringLiteral("code"), 3},
                            {QStringLiteral("message"), QStringLiteral("busy")}};
    const QJsonObject wrong{{QStringLiteral("wrongTypes"), true}};
    const QJsonObject nonJson{{QStringLiteral("nonJson"), true}};
    const QString same = QStringLiteral("untouched");

    // The endpoint's own error convention.
    QTest::newRow("State error") << Op::State << error << false << same;
    QTest::newRow("upload error") << Op::Upload << error << false << "busy";
    QTest::newRow("TaskStatus error") << Op::TaskStatus << error << false << "busy";
    QTest::newRow("download error page") << Op::Download << error << false << same;
    QTest::newRow("delete error") << Op::Delete << error << false << same;
    QTest::newRow("netcard error") << Op::Netcard << error << false << same;
    QTest::newRow("reboot error") << Op::Reboot << error << false << same;
    QTest::newRow("firmware error") << Op::Firmware << error << false << same;
    QTest::newRow("FileUpload error") << Op::FormUpload << error << false << "busy";
    // Load and version read no status member: any JSON object is an answer.
    QTest::newRow("loadinfo error object") << Op::LoadInfo << error << true << same;
    QTest::newRow("version error object") << Op::Version << error << true << "";

    // Members of other JSON types read as 0, false or empty text.
    QTest::newRow("State errCode as text") << Op::State << wrong << true << same;
    // The upload wants its code as the text "200", so a number fails it. The message is read all
    // the same, and the caller gets "success" along with a false result.
    QTest::newRow("upload code as number") << Op::Upload << wrong << false << "success";
    // The member "errCode" is present and its text reads as 0, which is the success value, so the
    // poll passes. Progress and size read as 0 as well, which failureReplies() checks.
    QTest::newRow("TaskStatus texts for numbers") << Op::TaskStatus << wrong << true << same;
    QTest::newRow("delete code as number") << Op::Delete << wrong << false << same;
    QTest::newRow("loadinfo texts for numbers") << Op::LoadInfo << wrong << true << same;
    // Reading as 0 or false helps only where 0 means success. This request looks for a code of 200
    // or a true value, so the same rule that lets the connection test pass makes this one fail.
    QTest::newRow("netcard code and success as texts") << Op::Netcard << wrong << false << same;
    QTest::newRow("version as number") << Op::Version << wrong << true << "";
    QTest::newRow("reboot code and success as texts") << Op::Reboot << wrong << false << same;
    QTest::newRow("firmware code as text") << Op::Firmware << wrong << false << same;
    QTest::newRow("FileUpload errCode as text") << Op::FormUpload << wrong << true << "";

    // A reply that should carry "errCode" and does not ({}, an array, another
    // object) is no success: a failed upload (the polls in statusReplies;
    // the connection test in stateReplies).
    QTest::newRow("State array") << Op::State << rawBody("[0]") << false << same;
    // The id in the reply is not handed out: the argument is written, but as an empty text.
    QTest::newRow("FileUpload without errCode") << Op::FormUpload << rawBody(R"({"taskId":"7"})") << false << "";

    // A body that is not JSON.
    for (Op op : {Op::State, Op::Upload, Op::TaskStatus, Op::Delete, Op::LoadInfo, Op::Netcard, Op::Version,
                  Op::Reboot, Op::Firmware, Op::FormUpload})
        QTest::newRow(qPrintable(QStringLiteral("%1 not JSON").arg(QLatin1String(opName(op))))) << op << nonJson
                                                                                                   << false << same;

    // The short requests need status 200; the others read the body whatever
    // the status, except the download, which must be a 200.
    QTest::newRow("State status 500") << Op::State << rawBody(R"({"errCode":0})", 500) << false << same;
    // The body alone would be a good answer with progress 5, so only the status can make this row
    // fail.
    QTest::newRow("TaskStatus status 500")
        << Op::TaskStatus << rawBody(R"({"errCode":0,"taskProcess":5})", 500) << false << same;
    QTest::newRow("netcard status 500") << Op::Netcard << rawBody(R"({"code":200})", 500) << false << same;
    QTest::newRow("reboot status 500") << Op::Reboot << rawBody(R"({"success":true})", 500) << false << same;
    // The same status with an empty object passes here, and the three values come out as 0.
    QTest::newRow("loadinfo status 500") << Op::LoadInfo << rawBody("{}", 500) << true << same;
    QTest::newRow("download status 404") << Op::Download << rawBody("not found", 404) << false << same;
    // 204 is a success status too, but it brings no file, so accepting the whole 2xx range would
    // be wrong for the download.
    QTest::newRow("download status 204") << Op::Download << rawBody("", 204) << false << same;
}

void TestBoxApi::failureReplies()
{
    QFETCH(Op, op);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    NetworkManager::getInstance()->setServer(m_box.host(), m_box.port());
    // The finished task has to be there before the fault is set: a fault on the upload or the task
    // status would otherwise hit its preparation instead of the call under test.
    QVERIFY(!finishedTask(nullptr).isEmpty());
    QVERIFY2(m_box.setFaults(endpointFault(op, fault)), qPrintable(m_box.errorString()));
    const Outcome o = call(op);
    QCOMPARE(o.ok, ok);
    QCOMPARE(o.text, text);
    if (op == Op::Download)
        QVERIFY2(!o.fileLeft, "a failed download leaves no file");
    // Zeros instead of -7 show that the call wrote its arguments, although the reply held no
    // usable number.
    if (op == Op::LoadInfo && ok) {
        QCOMPARE(o.a, 0);
        QCOMPARE(o.b, 0);
        QCOMPARE(o.c, 0);
    }
    if (op == Op::TaskStatus && ok) {
        QCOMPARE(o.a, 0);
        QCOMPARE(o.size, qint64(0));
    }
    // The client reports a failure, but the box goes down regardless. Waiting for it to leave and
    // come back keeps the next row from meeting a box in the middle of a reboot. The remembered
    // task is lost with it, and finishedTask() makes a new one when asked.
    if (op == Op::Reboot && fault.contains(QLatin1String("wrongTypes"))) {
        // The box took that request and reboots.
        QVERIFY(m_box.waitUntilDown());
        QVERIFY(m_box.waitUntilAnswering());
    }
}

// The connection test: a JSON object with a status of 200 whose "errCode",
// if it has one, reads as 0 is a box that answers, {} included. The task
// status and the form upload still need "errCode": without it the poll
// would never end and the upload would take an empty task id.
void TestBoxApi::stateReplies_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");

    QTest::newRow("State {}") << Op::State << QByteArray("{}") << 200 << true;
    QTest::newRow("State { } with blanks") << Op::State << QByteArray(" { }\n") << 200 << true;
    QTest::newRow("State errCode 0") << Op::State << QByteArray(R"({"errCode":0})") << 200 << true;
    QTest::newRow("State other members") << Op::State << QByteArray(R"({"status":"idle","message":"ok"})") << 200
                                         << true;
    QTest::newRow("State errCode 1") << Op::State << QByteArray(R"({"errCode":1,"message":"busy"})") << 200 << false;
    QTest::newRow("State errCode -1") << Op::State << QByteArray(R"({"errCode":-1})") << 200 << false;
    // This row and the next two are valid JSON without being an object, so a client that only
    // tested whether the text parses would wrongly accept them.
    QTest::newRow("State []") << Op::State << QByteArray("[]") << 200 << false;
    QTest::newRow("State null") << Op::State << QByteArray("null") << 200 << false;
    QTest::newRow("State number") << Op::State << QByteArray("0") << 200 << false;
    QTest::newRow("State empty body") << Op::State << QByteArray() << 200 << false;
    QTest::newRow("State not JSON") << Op::State << QByteArray("<html>ok</html>") << 200 << false;
    // The same body passes with status 200 above, so this row and the next isolate the status.
    QTest::newRow("State {} with 404") << Op::State << QByteArray("{}") << 404 << false;
    QTest::newRow("State {} with 500") << Op::State << QByteArray("{}") << 500 << false;
    QTest::newRow("TaskStatus {}") << Op::TaskStatus << QByteArray("{}") << 200 << false;
    QTest::newRow("TaskStatus without errCode")
        << Op::TaskStatus << QByteArray(R"({"taskProcess":100,"FileSize":10})") << 200 << false;
    QTest::newRow("FileUpload {}") << Op::FormUpload << QByteArray("{}") << 200 << false;
    QTest::newRow("FileUpload without errCode") << Op::FormUpload << QByteArray(R"({"taskId":"7"})") << 200 << false;
}

void TestBoxApi::stateReplies()
{
    QFETCH(Op, op);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, ok);
    NetworkManager::getInstance()->setServer(m_box.host(), m_box.port());
    // No finished task is needed: the replies are canned, so it does not matter which id the poll
    // asks about.
    QVERIFY(m_box.setFaults(endpointFault(op, rawBody(body, status))));
    QCOMPARE(call(op).ok, ok);
}

void TestBoxApi::refusedConnection_data()
{
    QTest::addColumn<Op>("op");
    for (Op op : {Op::State, Op::Upload, Op::TaskStatus, Op::Download, Op::Delete, Op::LoadInfo, Op::Netcard,
                  Op::Version, Op::Reboot, Op::Firmware, Op::FormUpload})
        QTest::newRow(opName(op)) << op;
}

void TestBoxApi::refusedConnection()
{
    QFETCH(Op, op);
    // Nothing listens on this test's second loopback address.
    NetworkManager::getInstance()->setServer(TestSupport::loopbackHost(2), m_box.port());
    StallClock t;
    const Outcome o = call(op);
    QVERIFY(!o.ok);
    QVERIFY2(t.countedMs() < 3000, qPrintable(t.report()));
    QCOMPARE(o.text, QStringLiteral("untouched"));
    QVERIFY(!o.fileLeft);
}

void TestBoxApi::timeOuts_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("ok");
    // Past the library's 5 s read limit of the short requests, past the 3 s
    // of the load query, the 2 s of the version and the 30 s of the deletion.
    QTest::newRow("State late") << Op::State << 6000 << false;
    QTest::newRow("TaskStatus late") << Op::TaskStatus << 6000 << false;
    QTest::newRow("netcard late") << Op::Netcard << 6000 << false;
    QTest::newRow("loadinfo late") << Op::LoadInfo << 3600 << false;
    QTest::newRow("version late") << Op::Version << 2600 << false;
    QTest::newRow("delete late") << Op::Delete << 31000 << false;
    // Within the limits.
    QTest::newRow("State in time") << Op::State << 1500 << true;
    QTest::newRow("loadinfo in time") << Op::LoadInfo << 1500 << true;
    QTest::newRow("version in time") << Op::Version << 1000 << true;
    // Last: the box reboots once the delay is over.
    QTest::newRow("reboot late") << Op::Reboot << 6000 << false;
}

void TestBoxApi::timeOuts()
{
    QFETCH(Op, op);
    QFETCH(int, delayMs);
    QFETCH(bool, ok);
    NetworkManager::getInstance()->setServer(m_box.host(), m_box.port());
    // Made before the delay is set, because a delayed task status would also slow down the poll in
    // finishedTask().
    QVERIFY(!finishedTask(nullptr).isEmpty());
    QVERIFY(m_box.setFaults(endpointFault(op, QJsonObject{{QStringLiteral("delayMs"), delayMs}})));
    StallClock t;
    const Outcome o = call(op);
    QCOMPARE(o.ok, ok);
    // The call has to end before the delay does, which shows that it stopped at its own limit and
    // did not wait for the reply. The delays exceed the limits by 600 ms to 1 second, for example
    // 3600 ms against 3 seconds, and that margin is all the time the call has to return.
    if (!ok)
        QVERIFY2(t.countedMs() < delayMs, qPrintable(t.report()));
    QVERIFY(m_box.clearFaults());
    // The client gave up after 5 seconds, but the box still acts on the request once its 6 seconds
    // are over. It therefore goes down about a second after the call returned, and the wait has to
    // span that gap.
    if (op == Op::Reboot) {
        QVERIFY(m_box.waitUntilDown(5000));
        QVERIFY(m_box.waitUntilAnswering());
    }
}

void TestBoxApi::uploadReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // The content of the one text argument: the id on success, the box's message on failure, and
    // an empty text when the reply has neither.
    QTest::addColumn<QString>("result");

    QTest::newRow("id") << QByteArray(R"({"code":"200","taskid":"42","msg":"success"})") << true << "42";
    QTest::newRow("Latin-1 id") << QByteArray(R"({"code":"200","taskid":"tâche-1"})") << true
                                << QStringLiteral("tâche-1");
    // A code of "200" is not enough: without a usable id the task could not be polled, so this row
    // and the next two count as failed.
    QTest::newRow("empty id") << QByteArray(R"({"code":"200","taskid":""})") << false << "";
    QTest::newRow("no id") << QByteArray(R"({"code":"200"})") << false << "";
    QTest::newRow("id as number") << QByteArray(R"({"code":"200","taskid":42})") << false << "";
    QTest::newRow("code as number") << QByteArray(R"({"code":200,"taskid":"42"})") << false << "";
    QTest::newRow("code as number with msg") << QByteArray(R"({"code":200,"taskid":"42","msg":"ok"})") << false
                                             << "ok";
    QTest::newRow("code 500") << QByteArray(R"({"code":"500","msg":"disk full"})") << false << "disk full";
    QTest::newRow("Latin-1 message") << QByteArray(R"({"code":"500","msg":"échec"})") << false
                                     << QStringLiteral("échec");
    // Texts of the box are shown as it sent them (UTF-8), whatever the script.
    QTest::newRow("Chinese message") << QByteArray(R"({"code":"500","msg":"磁盘已满 é"})") << false
                                     << QStringLiteral("磁盘已满 é");
    QTest::newRow("emoji message") << QByteArray(R"({"code":"500","msg":"x😀y"})") << false
                                   << QStringLiteral("x😀y");
    QTest::newRow("escaped Chinese message") << QByteArray(R"({"code":"500","msg":"\u78c1\u76d8"})") << false
                                             << QStringLiteral("磁盘");
    QTest::newRow("Chinese id") << QByteArray(R"({"code":"200","taskid":"任务-7"})") << true
                                << QStringLiteral("任务-7");
    // Text that does not parse leaves the argument alone, while the array in the next row does
    // parse and is read like an object without members, so there the argument becomes empty.
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << "untouched";
    QTest::newRow("array") << QByteArray("[1,2]") << false << "";
}

void TestBoxApi::uploadReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    QVERIFY(m_box.setFaults(endpointFault(Op::Upload, rawBody(body))));
    QString text = QStringLiteral("untouched");
    QCOMPARE(nm->uploadCompress(QStringLiteral("replies"), m_clip, sampleParams(), text), ok);
    QCOMPARE(text, result);
}

void TestBoxApi::statusReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("progress");
    QTest::addColumn<qint64>("size");

    // A successful poll does not write the message. The missing "FileSize" reads as 0.
    QTest::newRow("running") << QByteArray(R"({"errCode":0,"taskProcess":55})") << true << "untouched" << 55
                             << qint64(0);
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so the size has to stay 64
    // bits wide all the way from the reply to the argument.
    QTest::newRow("size above 2 GiB") << QByteArray(R"({"errCode":0,"taskProcess":100,"FileSize":3000000000})")
                                      << true << "untouched" << 100 << qint64(3000000000);
    // A reply without "errCode" is no answer the client can read: a failed
    // poll, which counts towards giving the task up.
    QTest::newRow("no errCode") << QByteArray(R"({"taskProcess":7,"FileSize":10})") << false << "" << -7
                                << qint64(-7);
    QTest::newRow("empty object") << QByteArray("{}") << false << "" << -7 << qint64(-7);
    QTest::newRow("array") << QByteArray(R"([{"errCode":0,"taskProcess":100}])") << false << "" << -7 << qint64(-7);
    // A failed poll hands out the message but leaves progress and size as they were, so a caller
    // must not use the two after a false result.
    QTest::newRow("error") << QByteArray(R"({"errCode":1,"message":"任务 gone"})") << false
                           << QStringLiteral("任务 gone") << -7 << qint64(-7);
    // The text "55" is not converted to a number: it reads as 0, and the poll still succeeds.
    QTest::newRow("progress as text") << QByteArray(R"({"errCode":0,"taskProcess":"55","FileSize":"9"})") << true
                                      << "untouched" << 0 << qint64(0);
}

void TestBoxApi::statusReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(int, progress);
    QFETCH(qint64, size);
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    QVERIFY(m_box.setFaults(endpointFault(Op::TaskStatus, rawBody(body))));
    QString text = QStringLiteral("untouched");
    int percent = -7;
    qint64 bytes = -7;
    // The id is arbitrary because the reply is canned. It only must not be blank, or no request
    // would be sent.
    QCOMPARE(nm->getTaskStatus(QStringLiteral("1"), text, percent, bytes), ok);
    QCOMPARE(text, message);
    QCOMPARE(percent, progress);
    QCOMPARE(bytes, size);
}

void TestBoxApi::taskIdsArePercentEncoded()
{
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    qint64 size = 0;
    const QString id = finishedTask(&size);
    QVERIFY(!id.isEmpty());
    // An id with query syntax in it stays one value: the box finds no such task.
    const QString odd = id + QStringLiteral("&x=1 #");
    m_box.clearLog();
    QString message;
    int progress = -1;
    qint64 bytes = -1;
    QVERIFY(!nm->getTaskStatus(odd, message, progress, bytes));
    // If the & had split the query, the box would have seen the real id before it and answered for
    // the finished task. This message shows that it looked for the whole odd text.
    QCOMPARE(message, QStringLiteral("task not exist"));
    const QString saved = m_workspace.filePath(QStringLiteral("odd.mp4"));
    QVERIFY(!nm->downloadFile(odd, saved, size, QStringLiteral("odd")));
    QVERIFY(!QFile::exists(saved));
    // Traced through the encoding: & becomes %26, = becomes %3D, the blank %20 and # becomes %23,
    // while x and 1 stay. An unencoded # would have cut the rest off as a fragment.
    const QString encoded = QStringLiteral("taskId=") + id + QStringLiteral("%26x%3D1%20%23");
    QVERIFY(hasQuery(m_box, QStringLiteral("/TaskStatus"), encoded));
    QVERIFY(hasQuery(m_box, QStringLiteral("/FileDownload"), encoded));
    // The real id still works.
    QVERIFY(nm->getTaskStatus(id, message, progress, bytes));
}

void TestBoxApi::emptyTaskIdSendsNothing_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("id");
    const QList<Op> ops{Op::TaskStatus, Op::Download, Op::Delete};
    // An id made only of blanks, tabs and line ends has to be treated like an empty one, so each
    // request gets a row for both.
    for (Op op : ops) {
        QTest::newRow(qPrintable(QStringLiteral("%1 empty").arg(QLatin1String(opName(op))))) << op << QString();
        QTest::newRow(qPrintable(QStringLiteral("%1 blanks").arg(QLatin1String(opName(op)))))
            << op << QStringLiteral(" \t\n ");
    }
}

void TestBoxApi::emptyTaskIdSendsNothing()
{
    QFETCH(Op, op);
    QFETCH(QString, id);
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    m_box.clearLog();
    const QString saved = m_workspace.filePath(QStringLiteral("empty id.mp4"));
    QFile::remove(saved);
    QString message = QStringLiteral("untouched");
    int progress = -7;
    qint64 bytes = -7;
    StallClock t;
    // Starts as true, so that a request added to the data table without a case below fails the
    // test instead of passing unasked.
    bool ok = true;
    switch (op) {
    case Op::TaskStatus: ok = nm->getTaskStatus(id, message, progress, bytes); break;
    case Op::Download: ok = nm->downloadFile(id, saved, 100, QStringLiteral("empty-id")); break;
    case Op::Delete: ok = nm->deleteFile(id, true, true, false); break;
    default: break;
    }
    QVERIFY(!ok);
    // Nothing is sent, so no network wait may show up in the time.
    QVERIFY2(t.countedMs() < 1000, qPrintable(t.report()));
    QCOMPARE(message, QStringLiteral("untouched"));
    QCOMPARE(progress, -7);
    QVERIFY(!QFile::exists(saved));
    // A later request shows that the log has caught up: nothing came before it.
    QVERIFY(nm->getState());
    QCOMPARE(m_box.waitForRequests(QStringLiteral("/State"), 1).size(), 1);
    // opName() gives a plain path for the three requests used here, so it can be looked up in the
    // log as it is.
    QCOMPARE(m_box.requests(QLatin1String(opName(op))).size(), 0);
}

void TestBoxApi::proxyIgnored_data()
{
    QTest::addColumn<Op>("op");
    // The libcurl requests; the cpp-httplib ones never read the environment.
    const QList<Op> ops{Op::Upload, Op::Download, Op::Delete, Op::LoadInfo, Op::Version, Op::Firmware,
                        Op::FormUpload, Op::State, Op::TaskStatus};
    for (Op op : ops)
        QTest::newRow(opName(op)) << op;
}

void TestBoxApi::proxyIgnored()
{
    QFETCH(Op, op);
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    // Done before the environment changes, so that only the call under test runs with the proxy
    // set.
    QVERIFY(!finishedTask(nullptr).isEmpty());
    // A proxy where nothing listens: a request sent to it would fail.
    const QByteArray proxy = "http://" + TestSupport::loopbackHost(2).toUtf8() + ":" + QByteArray::number(m_box.port());
    // Both spellings are set because libraries differ in which of them they read.
    const char *names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char *name : names)
        qputenv(name, proxy);
    // An exception list that happens to name the box's address would let the request pass without
    // showing that the proxy is ignored.
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    m_box.clearLog();
    const Outcome o = call(op);
    // Removed before the checks, because a failed check returns at once and would leave the dead
    // proxy to the tests that follow. The variables are deleted and not restored to earlier
    // values.
    for (const char *name : names)
        qunsetenv(name);
    QVERIFY(o.ok);
    // The log is searched by path alone, so the last word of the name is taken: "GET /version"
    // becomes "/version", and "/State", which has no blank, stays whole.
    QVERIFY(!m_box.waitForRequests(QString::fromLatin1(opName(op)).split(QLatin1Char(' ')).last(), 1).isEmpty());
}

void TestBoxApi::rebootAndNetcard()
{
    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(m_box.host(), m_box.port());
    m_box.clearLog();
    QVERIFY(nm->setNetcard(QStringLiteral("198.18.0.9"), QStringLiteral("255.255.255.0"),
                           QStringLiteral("198.18.0.1")));
    // Asking the box for its own state shows that the values arrived in the right members, which
    // the true result alone would not.
    const QJsonObject netcard = m_box.state().value(QStringLiteral("netcard")).toObject();
    QCOMPARE(netcard.value(QStringLiteral("ip")).toString(), QStringLiteral("198.18.0.9"));
    QCOMPARE(netcard.value(QStringLiteral("gateway")).toString(), QStringLiteral("198.18.0.1"));
    QVERIFY(nm->rebootDevice());
    // The box can still answer for a moment after it accepts the reboot, so the failing request
    // below is only certain once it is seen to be down.
    QVERIFY(m_box.waitUntilDown());
    QVERIFY(!nm->getState());
    QVERIFY(m_box.waitUntilAnswering());
    QVERIFY(nm->getState());
}

// The test object is made after the application object and destroyed before it, so its Qt members
// live only while the application does. The arguments go on to Qt Test, which lets single test
// functions be chosen by name; that works because the functions after withoutAddress() set the
// address themselves.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestBoxApi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_boxapi.moc"
