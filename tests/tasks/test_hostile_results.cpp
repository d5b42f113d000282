// A box and a folder that lie, through the whole task engine: a box that
// gives no size (the result is taken when it lasts as long as what was
// sent), one whose download never ends after its size (stopped, "not
// received completely", no disk filled), one whose status replies carry no
// "errCode" (failed polls, given up after five), links and folders planted
// at the names the client writes (nobody else's file is written, the
// planted entry fails the step), and sources whose names are as long as
// the file system allows (their results are named within its limit). The
// check of a result without an announced size compares its duration with
// the uploaded file's.
#include "EngineRoadTestAccess.h"

#include "FileManagerItem.h"
#include "Logger.h"
#include "TaskFinishing.h"
#include "ZNUtil.h"

#include <QtTest>

using Access = EngineRoadTestAccess;

namespace {

QString endingOf(const QStringList &texts)
{
    return texts.isEmpty() ? QString() : texts.last().section(QStringLiteral("\n\n"), 1);
}

// A failure is told by a notice ending in its reason (a status poll given
// up), or, for a download or join, only by the failed row and its reason in
// the client's log.
bool failureTold(const QStringList &texts, const QString &log, const QString &reason)
{
    return endingOf(texts) == reason
           || TestSupport::readFile(log).contains(QByteArray("task failed: ") + reason.toUtf8() + ", ");
}

} // namespace

class TestHostileResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_clip = m_ws.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(TestClips::make(m_clip, road::busyClip()));
        QVERIFY(QDir().mkpath(m_ws.filePath(QStringLiteral("input"))));
        m_log = m_ws.filePath(QStringLiteral("client.log"));
    }

    void init()
    {
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();
    }

    void boxLies_data()
    {
        QTest::addColumn<QJsonObject>("faults");
        QTest::addColumn<QString>("reason"); // the failure's reason; empty: the task finishes
        QTest::newRow("no FileSize") << QJsonObject{{"noFileSize", true}} << QString();
        QTest::newRow("endless body after FileSize")
            << QJsonObject{{"endlessDownload", true}} << "The compressed file was not received completely";
        const QString giveUp = QStringLiteral("After 5 retries, the progress retrieval still fails, abandon this task");
        QTest::newRow("status {}") << statusBody("{}") << giveUp;
        QTest::newRow("status array") << statusBody("[{\"errCode\":0,\"taskProcess\":100}]") << giveUp;
    }

    void boxLies()
    {
        QFETCH(QJsonObject, faults);
        QFETCH(QString, reason);
        ZNMainWindow w;
        logToFile();
        BoxAnswerer answerer;
        const QString source = m_ws.filePath(QStringLiteral("input/%1.mp4").arg(QLatin1String(QTest::currentDataTag()))
                                                 .replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY(QFile::copy(m_clip, source));
        QVERIFY(m_box->setFaults(faults));

        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 90000);
        const TaskRecord row = road::record(t.selfTaskId);
        if (reason.isEmpty()) {
            QCOMPARE(row.status, 1);
            QVERIFY(TaskFinishing::checkResult(t.outPath, -1) == TaskFinishing::Sound);
            QCOMPARE(answerer.texts, QStringList());
        } else {
            QTRY_VERIFY(failureTold(answerer.texts, m_log, reason));
            QCOMPARE(row.status, 0);
            QVERIFY(!QFileInfo::exists(t.outPath));
        }
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
    }

    void plantedAtResultNames_data()
    {
        QTest::addColumn<QString>("planted"); // "link" or "folder"
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("atRemux"); // at the remux's staging name, else at the download's
        QTest::addColumn<QString>("reason");
        // The attempt does not start: the name holds what it did not make.
        QTest::newRow("link at the download's staging name") << "link" << "mp4" << false << "taken";
        QTest::newRow("folder at the download's staging name") << "folder" << "mp4" << false << "taken";
        // The remux cannot be put in place: the MP4 is kept as the result.
        QTest::newRow("link at the remux's staging name") << "link" << "mkv" << true << QString();
    }

    void plantedAtResultNames()
    {
        QFETCH(QString, planted);
        QFETCH(QString, format);
        QFETCH(bool, atRemux);
        QFETCH(QString, reason);
        ZNMainWindow w;
        logToFile();
        BoxAnswerer answerer;
        const QString source = m_ws.filePath(QStringLiteral("input/planted.mp4"));
        QFile::remove(source);
        QVERIFY(QFile::copy(m_clip, source));
        const QString other = m_ws.filePath(QStringLiteral("another user's file.mp4"));
        QVERIFY(TestSupport::writeFile(other, "another user's file"));

        const QString outPath = TaskUiTestAccess::manualOutputPath(source, format);
        QVERIFY(QDir().mkpath(QFileInfo(outPath).absolutePath()));
        const QString target = atRemux ? TaskFinishing::remuxStagingPath(outPath) : TaskFinishing::stagingPath(outPath);
        if (planted == QLatin1String("link"))
            QVERIFY(QFile::link(other, target));
        else
            QVERIFY(QDir().mkdir(target));

        const NetworkTaskStruct t =
            Access::createTask(w, source, format, road::smallParams(), -1, false, false, outPath);
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 90000);
        // Nothing written through the planted entry.
        QCOMPARE(TestSupport::readFile(other), QByteArray("another user's file"));
        const TaskRecord row = road::record(t.selfTaskId);
        if (reason.isEmpty()) {
            QCOMPARE(row.status, 1);
            QCOMPARE(row.outPath, TaskFinishing::mp4Path(outPath));
            QVERIFY(TaskFinishing::checkResult(row.outPath, -1) == TaskFinishing::Sound);
            QVERIFY(QFileInfo(target).isSymLink());
            QFile::remove(row.outPath);
        } else {
            if (reason == QLatin1String("taken"))
                reason = TaskFinishing::stagingNameTakenText(target);
            QTRY_VERIFY(failureTold(answerer.texts, m_log, reason));
            QCOMPARE(row.status, 0);
            QVERIFY(!QFileInfo::exists(outPath));
        }
        QFile::remove(target);
        QDir().rmdir(target);
    }

    // The check of a result when the box gave no size: it must last as long
    // as what was uploaded; a link is never taken for a result.
    void checkWithoutSize_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<qint64>("expectedSize"); // -2: the result's own size
        QTest::addColumn<int>("check");
        QTest::newRow("no size, same duration") << "same" << qint64(0) << int(TaskFinishing::Sound);
        QTest::newRow("no size, half the duration") << "half" << qint64(0) << int(TaskFinishing::SizeMismatch);
        QTest::newRow("no size, not a video") << "garbage" << qint64(0) << int(TaskFinishing::NotVideo);
        QTest::newRow("announced size") << "half" << qint64(-2) << int(TaskFinishing::Sound);
        QTest::newRow("a link to a sound result") << "link" << qint64(-2) << int(TaskFinishing::Missing);
    }

    void checkWithoutSize()
    {
        QFETCH(QString, result);
        QFETCH(qint64, expectedSize);
        QFETCH(int, check);
        const QString dir = m_ws.filePath(QStringLiteral("check"));
        QVERIFY(QDir().mkpath(dir));
        const QString half = dir + QStringLiteral("/half.mp4");
        if (!QFileInfo::exists(half))
            QVERIFY(TestClips::make(half, road::busyClip(1.0)));
        QString path = m_clip;
        if (result == QLatin1String("half")) {
            path = half;
        } else if (result == QLatin1String("garbage")) {
            path = dir + QStringLiteral("/garbage.mp4");
            QVERIFY(TestSupport::writeFile(path, QByteArray(5000, 'x')));
        } else if (result == QLatin1String("link")) {
            path = dir + QStringLiteral("/link.mp4");
            QFile::remove(path);
            QVERIFY(QFile::link(m_clip, path));
        }
        const qint64 size = expectedSize == -2 ? QFileInfo(path).size() : expectedSize;
        QCOMPARE(int(TaskFinishing::checkResult(path, size, m_clip)), check);
    }

    void longSourceNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("255 bytes") << QString(251, QLatin1Char('v')) + QStringLiteral(".mp4");
        QTest::newRow("83 CJK characters") << QString(83, QChar(0x89c6)) + QStringLiteral(".mp4");
    }

    // A source whose name is as long as the file system allows is compressed
    // and finished; its result's name, its staging names and its thumbnail
    // fit the limit, and the result is still told apart as a result.
    void longSourceNames()
    {
        QFETCH(QString, fileName);
        QVERIFY(fileName.toUtf8().size() <= ZNUtil::MaxNameBytes);
        ZNMainWindow w;
        BoxAnswerer answerer;
        const QString source = m_ws.filePath(QStringLiteral("input/") + fileName);
        QVERIFY(QFile::copy(m_clip, source));
        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mkv"), road::smallParams());
        QVERIFY(!t.outPath.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 90000);
        QCOMPARE(answerer.texts, QStringList());
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, t.outPath);
        QVERIFY(TaskFinishing::checkResult(row.outPath, -1) == TaskFinishing::Sound);
        const QFileInfo result(row.outPath);
        QVERIFY(result.fileName().toUtf8().size() <= ZNUtil::MaxNameBytes);
        QVERIFY(QRegularExpression(QStringLiteral("_KV\\d{6}_Vintrel$")).match(result.completeBaseName()).hasMatch());
        QVERIFY(!FileManagerItem::getThumbnailPath(row.outPath).isEmpty());
        QTRY_COMPARE(road::leftovers(m_ws.path()), QStringList());
    }

private:
    // The window configures the log from its settings: from here on it goes
    // to a file of the test's, every level.
    void logToFile()
    {
        LogConfig config;
        config.level = Logger::Debug;
        config.path = QFile::encodeName(m_log).toStdString();
        Logger::setConfig(config);
    }

    static QJsonObject statusBody(const char *body)
    {
        return QJsonObject{{"endpoints", QJsonObject{{"/TaskStatus", QJsonObject{{"body", QLatin1String(body)}}}}}};
    }

    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    QString m_clip;
    QString m_log;
};

QTEST_MAIN(TestHostileResults)
#include "test_hostile_results.moc"
