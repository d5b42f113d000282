// Upload cancellation and download progress of the box client, against the
// box emulator on this test's own loopback address. The one-second tick is
// driven by hand: the test never runs an event loop while it checks reports.
#include "BoxEmulator.h"
#include "CompressParams.h"
#include "NetworkManager.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QJsonObject endpointFault(const char *endpoint, const QJsonObject &fault)
{
    return QJsonObject{{QStringLiteral("clear"), true},
                       {QStringLiteral("endpoints"), QJsonObject{{QLatin1String(endpoint), fault}}}};
}

QJsonObject downloadBody(int bytes, int status = 0)
{
    QJsonObject o{{QStringLiteral("body"), QString(bytes, QLatin1Char('v'))},
                  {QStringLiteral("contentType"), QStringLiteral("video/mp4")}};
    if (status)
        o.insert(QStringLiteral("status"), status);
    return o;
}

// The reports of one key, in order.
QList<int> percentsFor(const QSignalSpy &spy, const QString &key)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toString() == key)
            out << args.at(1).toInt();
    }
    return out;
}

} // namespace

class TestBoxTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cancelReachesTaskAndSegmentsOnly();
    void cancelBeforeRegistrationHasNoEffect();
    void cancelAfterWholeBodyTakesPromptAnswer();
    void downloadPercent_data();
    void downloadPercent();
    void twoDownloadsInKeyOrder();

private:
    bool download(const QString &key, int bodyBytes, qint64 expected, int status = 0);

    TestWorkspace m_workspace;
    BoxEmulator m_box;
    QString m_file;
};

void TestBoxTransfers::initTestCase()
{
    QVERIFY(m_workspace.isValid());
    // Larger than the socket buffers, so an upload is still in flight while
    // the box holds its reply back.
    m_file = m_workspace.filePath(QStringLiteral("upload.bin"));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, 'u');
    for (int i = 0; i < 8; ++i)
        f.write(block);
    f.close();
    QVERIFY2(m_box.start(), qPrintable(m_box.errorString()));
    NetworkManager::getInstance()->setServer(m_box.host(), m_box.port());
}

void TestBoxTransfers::init()
{
    QVERIFY(m_box.clearFaults());
}

void TestBoxTransfers::cancelReachesTaskAndSegmentsOnly()
{
    NetworkManager *nm = NetworkManager::getInstance();
    // Every reply comes 4 s after the body: the uploads wait for it in flight.
    QVERIFY(m_box.setFaults(endpointFault("/upload/compress", QJsonObject{{QStringLiteral("delayMs"), 4000}})));

    // Keys as the task engine makes them: a task's id, and the id, "_" and a
    // segment's name for each segment.
    const QString a = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString b = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList keys{a, a + QStringLiteral("_part001"), a + QStringLiteral("_part002"), b,
                           b + QStringLiteral("_part001")};
    std::vector<std::atomic<int>> results(keys.size());
    std::vector<std::atomic<qint64>> ended(keys.size());
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < keys.size(); ++i) {
        results[i] = -1;
        threads.emplace_back([&, i] {
            QString id;
            results[i] = nm->uploadCompress(keys[i], m_file, CompressParams(), id) ? 1 : 0;
            ended[i] = clock.elapsed();
        });
    }
    // All five bodies are with the box, and every upload waits for its reply.
    QThread::msleep(1500);
    nm->cancelUploads(QStringLiteral("nothing-matches"));
    nm->cancelUploads(a);
    const qint64 cancelledAt = clock.elapsed();
    for (std::thread &t : threads)
        t.join();

    // The task's whole-file upload and both segment uploads were aborted
    // within about a second; the other task's uploads went on to the box's answer.
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(results[i] == 0, qPrintable(keys[i]));
        QVERIFY2(ended[i] - cancelledAt < 2000, qPrintable(keys[i]));
    }
    for (int i = 3; i < 5; ++i) {
        QVERIFY2(results[i] == 1, qPrintable(keys[i]));
        QVERIFY2(ended[i] >= 4000, qPrintable(keys[i]));
    }
}

void TestBoxTransfers::cancelBeforeRegistrationHasNoEffect()
{
    NetworkManager *nm = NetworkManager::getInstance();
    nm->cancelUploads(QStringLiteral("late"));
    QString id;
    QVERIFY(nm->uploadCompress(QStringLiteral("late"), m_file, CompressParams(), id));
    QVERIFY(!id.isEmpty());
    // A finished upload leaves nothing behind: a later cancel touches no one.
    nm->cancelUploads(QStringLiteral("late"));
    QVERIFY(nm->uploadCompress(QStringLiteral("late"), m_file, CompressParams(), id));
}

// The box has the whole body, and so has made its task, when the cancel
// comes: an answer that follows at once is still taken, so that the caller
// learns the box's task and can delete it.
void TestBoxTransfers::cancelAfterWholeBodyTakesPromptAnswer()
{
    NetworkManager *nm = NetworkManager::getInstance();
    QVERIFY(m_box.setFaults(endpointFault("/upload/compress", QJsonObject{{QStringLiteral("delayMs"), 200}})));
    const int before = m_box.state().value(QLatin1String("tasks")).toArray().size();
    std::atomic<int> result{-1};
    QString id;
    std::thread upload(
        [&] { result = nm->uploadCompress(QStringLiteral("answered"), m_file, CompressParams(), id) ? 1 : 0; });
    // The box makes its task as soon as the body is in, before its answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_box.state().value(QLatin1String("tasks")).toArray().size(), before + 1, 10000);
    nm->cancelUploads(QStringLiteral("answered"));
    upload.join();
    QCOMPARE(result.load(), 1);
    QVERIFY(!id.isEmpty());
    QVERIFY(nm->deleteFile(id, true, true, false));
    QTRY_COMPARE(m_box.state().value(QLatin1String("tasks")).toArray().size(), before);
}

bool TestBoxTransfers::download(const QString &key, int bodyBytes, qint64 expected, int status)
{
    if (!m_box.setFaults(endpointFault("/FileDownload", downloadBody(bodyBytes, status))))
        return false;
    const QString target = m_workspace.filePath(key + QStringLiteral(".mp4"));
    const bool ok = NetworkManager::getInstance()->downloadFile(QStringLiteral("1"), target, expected, key);
    if (ok && QFile(target).size() != bodyBytes)
        return false;
    return ok;
}

void TestBoxTransfers::downloadPercent_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("firstTick");
    QTest::addColumn<QList<int>>("secondTick");
    QTest::addColumn<bool>("received");

    QTest::newRow("expected size 0") << 1000 << qint64(0) << 0 << QList<int>() << QList<int>() << true;
    QTest::newRow("999 of 1000") << 999 << qint64(1000) << 0 << QList<int>{99} << QList<int>() << true;
    QTest::newRow("half") << 500 << qint64(1000) << 0 << QList<int>{50} << QList<int>{50} << true;
    QTest::newRow("959 of 1000") << 959 << qint64(1000) << 0 << QList<int>{95} << QList<int>{95} << true;
    QTest::newRow("960 of 1000: the 96 % cut") << 960 << qint64(1000) << 0 << QList<int>{96} << QList<int>() << true;
    QTest::newRow("exactly all") << 1000 << qint64(1000) << 0 << QList<int>{100} << QList<int>() << true;
    QTest::newRow("expected above 2 GiB") << 1000 << qint64(3000000000) << 0 << QList<int>{0} << QList<int>{0}
                                          << true;
    // A failed download leaves no entry behind: an error page, and a body
    // past the announced size, which stops at once.
    QTest::newRow("error page") << 900 << qint64(1000) << 404 << QList<int>() << QList<int>() << false;
    QTest::newRow("more than expected") << 1500 << qint64(1000) << 0 << QList<int>() << QList<int>() << false;
}

void TestBoxTransfers::downloadPercent()
{
    QFETCH(int, bodyBytes);
    QFETCH(qint64, expected);
    QFETCH(int, status);
    QFETCH(QList<int>, firstTick);
    QFETCH(QList<int>, secondTick);
    QFETCH(bool, received);
    NetworkManager *nm = NetworkManager::getInstance();
    const QString key = QStringLiteral("pct-") + QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(download(key, bodyBytes, expected, status), received);
    QVERIFY(received || !QFileInfo::exists(m_workspace.filePath(key + QStringLiteral(".mp4"))));

    QSignalSpy spy(nm, &NetworkManager::sig_downloadProgress);
    nm->onTimerTick();
    QCOMPARE(percentsFor(spy, key), firstTick);
    spy.clear();
    nm->onTimerTick();
    QCOMPARE(percentsFor(spy, key), secondTick);
}

void TestBoxTransfers::twoDownloadsInKeyOrder()
{
    NetworkManager *nm = NetworkManager::getInstance();
    QVERIFY(m_box.setFaults(endpointFault("/FileDownload", downloadBody(1000))));
    // Two downloads at once, registered in the opposite order of their keys.
    std::atomic<int> okCount{0};
    std::thread second([&] {
        if (nm->downloadFile(QStringLiteral("1"), m_workspace.filePath(QStringLiteral("two-b.mp4")), 4000,
                             QStringLiteral("two-b")))
            ++okCount;
    });
    std::thread first([&] {
        if (nm->downloadFile(QStringLiteral("1"), m_workspace.filePath(QStringLiteral("two-a.mp4")), 2000,
                             QStringLiteral("two-a")))
            ++okCount;
    });
    second.join();
    first.join();
    QCOMPARE(okCount.load(), 2);

    QSignalSpy spy(nm, &NetworkManager::sig_downloadProgress);
    nm->onTimerTick();
    QStringList order;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toString().startsWith(QLatin1String("two-")))
            order << QStringLiteral("%1=%2").arg(args.at(0).toString()).arg(args.at(1).toInt());
    }
    QCOMPARE(order, (QStringList{QStringLiteral("two-a=50"), QStringLiteral("two-b=25")}));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestBoxTransfers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_boxtransfers.moc"
