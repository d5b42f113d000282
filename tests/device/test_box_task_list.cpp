// The list of the box's tasks that the client made and has not seen deleted:
// an upload lists its id with the box's address, an answered deletion drops
// it, anything else keeps it; a new start hands out the entries of the run
// before once; and a kill in the middle of a rewrite leaves a whole list.
#include "BoxEmulator.h"
#include "BoxTaskIds.h"
#include "TestSupport.h"

#include "AppPaths.h"
#include "BoxTaskList.h"
#include "CompressParams.h"
#include "NetworkManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QJsonObject endpointFault(const char *endpoint, const QJsonObject &fault)
{
    return QJsonObject{{QStringLiteral("clear"), true},
                       {QStringLiteral("endpoints"), QJsonObject{{QLatin1String(endpoint), fault}}}};
}

} // namespace

class TestBoxTaskList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void uploadListsAndDeletionForgets();
    void deletionAnswer_data();
    void deletionAnswer();
    void earlierRunHandedOutOnce();
    void listSurvivesKillMidWrite_data();
    void listSurvivesKillMidWrite();

private:
    QString upload(const QString &key);

    TestWorkspace m_ws;
    BoxEmulator m_box;
    QString m_file;
};

void TestBoxTaskList::initTestCase()
{
    QVERIFY(m_ws.isValid());
    m_file = m_ws.filePath(QStringLiteral("upload.bin"));
    QVERIFY(TestSupport::writeFile(m_file, QByteArray(64 * 1024, 'u')));
    QVERIFY2(m_box.start(), qPrintable(m_box.errorString()));
    NetworkManager::getInstance()->setServer(m_box.host(), m_box.port());
}

void TestBoxTaskList::init()
{
    QFile::remove(BoxTaskList::filePath());
    BoxTaskList::reload();
    QVERIFY(m_box.clearFaults());
}

QString TestBoxTaskList::upload(const QString &key)
{
    QString id;
    if (!NetworkManager::getInstance()->uploadCompress(key, m_file, CompressParams(), id))
        return QString();
    return id;
}

void TestBoxTaskList::uploadListsAndDeletionForgets()
{
    const QString whole = upload(QStringLiteral("task-1"));
    const QString segment = upload(QStringLiteral("task-2_000"));
    QVERIFY(!whole.isEmpty() && !segment.isEmpty());

    const QList<BoxTaskList::Entry> listed = BoxTaskList::entries();
    QCOMPARE(boxTaskIds(listed), QStringList({whole, segment}));
    QCOMPARE(listed.at(0).ip, m_box.host());
    QCOMPARE(listed.at(0).port, m_box.port());
    QCOMPARE(listed.at(1).key, QStringLiteral("task-2_000"));
    // On the disk as in memory: what a kill now leaves for the next start.
    const QJsonArray onDisk = QJsonDocument::fromJson(TestSupport::readFile(BoxTaskList::filePath())).array();
    QCOMPARE(onDisk.size(), 2);
    QCOMPARE(onDisk.at(1).toObject().value(QStringLiteral("taskid")).toString(), segment);

    QVERIFY(NetworkManager::getInstance()->deleteFile(whole, true, true, false));
    QCOMPARE(boxTaskIds(BoxTaskList::entries()), QStringList{segment});
    QVERIFY(NetworkManager::getInstance()->deleteFile(segment, true, true, false));
    QVERIFY(BoxTaskList::entries().isEmpty());
    QVERIFY(!QFileInfo::exists(BoxTaskList::filePath()));
}

void TestBoxTaskList::deletionAnswer_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("knownToBox");
    QTest::addColumn<bool>("answering");
    QTest::addColumn<bool>("forgotten");

    QTest::newRow("deleted") << QJsonObject() << true << true << true;
    QTest::newRow("box holds no such task") << QJsonObject() << false << true << true;
    QTest::newRow("box reports an error")
        << endpointFault("/file", QJsonObject{{QStringLiteral("error"), true}}) << true << true << false;
    QTest::newRow("error page") << endpointFault("/file", QJsonObject{{QStringLiteral("status"), 500}}) << true << true
                                << false;
    QTest::newRow("box does not answer") << QJsonObject() << true << false << false;
}

void TestBoxTaskList::deletionAnswer()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, knownToBox);
    QFETCH(bool, answering);
    QFETCH(bool, forgotten);

    QString id = upload(QStringLiteral("task"));
    QVERIFY(!id.isEmpty());
    if (!knownToBox) {
        QVERIFY(NetworkManager::getInstance()->deleteFile(id, true, true, false));
        BoxTaskList::record(m_box.host(), m_box.port(), id, QStringLiteral("task"));
    }
    if (!fault.isEmpty())
        QVERIFY(m_box.setFaults(fault));
    // A box that does not answer: the same list entry, asked of a port that
    // nothing listens on.
    const int port = answering ? m_box.port() : m_box.port() + 7;
    if (!answering)
        BoxTaskList::record(m_box.host(), port, id, QStringLiteral("task"));

    // Only a deletion is reported as one.
    QCOMPARE(NetworkManager::getInstance()->deleteFileAt(m_box.host(), port, id, true, true, false),
             knownToBox && answering && fault.isEmpty());
    bool listed = false;
    for (const BoxTaskList::Entry &e : BoxTaskList::entries())
        listed = listed || (e.port == port && e.taskId == id);
    QCOMPARE(listed, !forgotten);
}

void TestBoxTaskList::earlierRunHandedOutOnce()
{
    BoxTaskList::record(m_box.host(), m_box.port(), QStringLiteral("11"), QStringLiteral("a"));
    BoxTaskList::record(m_box.host(), m_box.port(), QStringLiteral("12"), QStringLiteral("b_000"));
    BoxTaskList::record(QStringLiteral("127.0.0.9"), m_box.port(), QStringLiteral("13"), QStringLiteral("c"));
    // This run's own entries are never handed out.
    QVERIFY(BoxTaskList::takeEarlier(m_box.host(), m_box.port()).isEmpty());

    BoxTaskList::reload(); // as the next start reads it
    BoxTaskList::record(m_box.host(), m_box.port(), QStringLiteral("14"), QStringLiteral("d"));
    // The box gave id 12 anew in this run: it is this run's now.
    BoxTaskList::record(m_box.host(), m_box.port(), QStringLiteral("12"), QStringLiteral("e"));
    const QList<BoxTaskList::Entry> taken = BoxTaskList::takeEarlier(m_box.host(), m_box.port());
    QCOMPARE(boxTaskIds(taken), QStringList{"11"});
    QVERIFY(BoxTaskList::takeEarlier(m_box.host(), m_box.port()).isEmpty());
    BoxTaskList::giveBack(taken);
    QCOMPARE(boxTaskIds(BoxTaskList::takeEarlier(m_box.host(), m_box.port())), QStringList{"11"});
    QCOMPARE(boxTaskIds(BoxTaskList::takeEarlier(QStringLiteral("127.0.0.9"), m_box.port())), QStringList{"13"});
    QCOMPARE(boxTaskIds(BoxTaskList::entries()), QStringList({"11", "13", "14", "12"}));
}

void TestBoxTaskList::listSurvivesKillMidWrite_data()
{
    QTest::addColumn<int>("listed");
    QTest::newRow("after the first entry") << 1;
    QTest::newRow("after 30 entries") << 30;
    QTest::newRow("after 150 entries") << 150;
}

// A client killed at whatever point of its rewrites leaves the list as it
// was before or after one: every entry it had reported listed is there.
void TestBoxTaskList::listSurvivesKillMidWrite()
{
    QFETCH(int, listed);
    const QString appDir = m_ws.filePath(QStringLiteral("killed%1").arg(listed));
    QVERIFY(QDir().mkpath(appDir));

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(BOX_LIST_HELPER), {appDir});
    QVERIFY(client.waitForStarted());
    int last = -1;
    QByteArray pending;
    while (last + 1 < listed && client.waitForReadyRead(30000)) {
        pending += client.readAll();
        const int end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        const QList<QByteArray> lines = pending.left(end).split('\n');
        last = lines.last().toInt();
        pending = pending.mid(end + 1);
    }
    client.kill();
    QVERIFY(client.waitForFinished(10000));
    QVERIFY(last + 1 >= listed);

    QFile file(appDir + QStringLiteral("/undel-box.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray array = document.array();
    QVERIFY(array.size() >= last + 1);
    for (int i = 0; i < array.size(); ++i)
        QCOMPARE(array.at(i).toObject().value(QStringLiteral("taskid")).toString(), QString::number(i));
}

QTEST_GUILESS_MAIN(TestBoxTaskList)
#include "test_box_task_list.moc"
