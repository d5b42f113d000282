// The task engine inside the real main window: its scheduler thread runs the
// pass once a second and the task signals reach the GUI thread queued; a
// conversion running when the window goes neither crashes nor holds up the
// window, and is stopped without leaving a partial file.
#include "BoxEmulator.h"
#include "EngineFixture.h"
#include "StallClock.h"
#include "TasksTestAccess.h"
#include "TestSupport.h"

#include "NetworkManager.h"
#include "ZNUtil.h"

#include <QApplication>
#include <QThread>
#include <QtTest>

#include <memory>

using Access = TasksTestAccess;

namespace {

NetworkTaskStruct newTask(const QString &id, const QString &source, const QString &outPath)
{
    NetworkTaskStruct t;
    t.selfTaskId = id;
    t.intPath = source;
    t.outPath = outPath;
    t.status = NetworkTaskStruct::StatusNew;
    t.compressMode = 1;
    return t;
}

} // namespace

class TestEngineWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start(), qPrintable(m_box->errorString()));
        NetworkManager::getInstance()->setServer(m_box->host(), m_box->port());
        QVERIFY(TestSupport::writeFile(
            m_ws.filePath(QStringLiteral("config.ini")),
            QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n").arg(m_box->host()).arg(m_box->port()).toUtf8()));
        m_clip = m_ws.filePath(QStringLiteral("input/clip.mp4"));
        QVERIFY(TestClips::make(m_clip));
    }

    // A new task that the box takes goes 1 -> 4, stays whole (too short to
    // split) and is admitted for upload within a few passes of the thread;
    // its signals arrive on the GUI thread.
    void schedulerThreadRunsThePass()
    {
        auto w = std::make_unique<ZNMainWindow>();
        QThread *gui = QThread::currentThread();
        QList<int> statuses;
        QStringList times;
        bool allOnGui = true;
        NetworkTaskStruct t; // as the list held it when the upload was admitted
        connect(w.get(), &ZNMainWindow::sig_taskStatusChanged, this, [&](QString id, int status, bool) {
            allOnGui = allOnGui && QThread::currentThread() == gui;
            if (id != QLatin1String("w1"))
                return;
            statuses << status;
            if (statuses.size() == 2)
                t = Access::task(*w, id);
        });
        connect(w.get(), &ZNMainWindow::sig_taskTimeChanged, this, [&](QString, QString time) {
            allOnGui = allOnGui && QThread::currentThread() == gui;
            times << time;
        });
        Access::addTask(*w, newTask(QStringLiteral("w1"), m_clip, m_ws.filePath(QStringLiteral("output/w1.mp4"))));
        // 4 after the probe, 5 when the upload is admitted (later statuses
        // belong to the upload and download jobs).
        QTRY_VERIFY_WITH_TIMEOUT(statuses.size() >= 2, 60000);
        QCOMPARE(statuses.mid(0, 2), (QList<int>{4, 5}));
        QVERIFY(allOnGui);
        QCOMPARE(times.size(), 1);
        QCOMPARE(t.splitState, 0);
        QCOMPARE(t.uploadPath, m_clip);
        QCOMPARE(t.videoInfo.width, 320);
        QVERIFY(!t.time.isEmpty());
        QVERIFY(Access::deviceMaxLoad(*w) > 0);
    }

    void conversionWhenWindowGoes()
    {
        const QString source = m_ws.filePath(QStringLiteral("input/long.avi"));
        QVERIFY(TestClips::make(source, longConversionClip()));
        const QString copy = ZNUtil::getConvertMp4Path(source);

        auto w = std::make_unique<ZNMainWindow>();
        Access::addTask(*w, newTask(QStringLiteral("c1"), source, m_ws.filePath(QStringLiteral("output/c1.mp4"))));
        QTRY_VERIFY_WITH_TIMEOUT(conversionPartialExists(copy), 60000);
        QCOMPARE(Access::task(*w, QStringLiteral("c1")).status, 3);

        StallClock timer;
        w.reset();
        QVERIFY2(timer.countedMs() < 5000, qPrintable(timer.report()));
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::runFolders(QFileInfo(copy).path()), QStringList(), 5000);
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(copy));
    }

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    QString m_clip;
};

QTEST_MAIN(TestEngineWindow)
#include "test_engine_window.moc"
