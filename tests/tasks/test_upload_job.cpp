// The upload job against the box emulator: stored parameters sent as they
// are and the box's id kept; a quality-first task under 5 Mbit/s refused
// before anything is sent (with its segment folders removed); nothing sent
// for a task that has gone; the box's task deleted at once when the task
// went while its upload succeeded; failures named in a notice.
#include "EngineRoadTestAccess.h"
#include "TaskUiTestAccess.h"

#include "ZNToastWidget.h"
#include "ZNUtil.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

using Access = EngineRoadTestAccess;

class TestUploadJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerRecordMetaTypes();
        QVERIFY(m_ws.isValid());
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start(road::fastBox()), qPrintable(m_box->errorString()));
        QVERIFY(road::pointClientAt(m_ws, *m_box));
        m_source = m_ws.filePath(QStringLiteral("input/up.mp4"));
        QVERIFY(TestClips::make(m_source, road::busyClip()));
        m_window.reset(new ZNMainWindow);
        Access::stopScheduler(*m_window);
    }

    void init()
    {
        QVERIFY(m_box->clearFaults());
        // Each case starts with an empty box.
        for (const QJsonValue &task : m_box->state().value("tasks").toArray())
            NetworkManager::getInstance()->deleteFile(task.toObject().value("taskId").toString(), true, true, false);
        QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
        m_box->clearLog();
        TaskUiTestAccess::clearTasks(*m_window);
    }

    void cleanupTestCase() { m_window.reset(); }

    // Custom parameters go as stored; the box's id lands in the task, which
    // moves to 6.
    void customParametersSentAsStored()
    {
        ZNMainWindow &w = *m_window;
        NetworkTaskStruct t = uploadingTask();
        QSignalSpy spy(&w, &ZNMainWindow::sig_taskStatusChanged);
        Access::uploadJob(w, t);
        const NetworkTaskStruct after = Access::task(w, t.selfTaskId);
        QCOMPARE(after.status, 6);
        QVERIFY(!after.taskId.isEmpty());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(1).toInt(), 6);
        const QList<QJsonObject> uploads = m_box->waitForRequests(QStringLiteral("/upload/compress"), 1);
        QCOMPARE(uploads.size(), 1);
        const QString query = uploads.first().value("query").toString();
        QVERIFY2(query.startsWith(QStringLiteral("bitrate=150&vcodectype=0&acodectype=3&encodetype=0&gopsize=25")),
                 qPrintable(query));
        QVERIFY(query.contains(QStringLiteral("md5=") + road::md5Of(m_source)));
    }

    // Quality first under 5 Mbit/s: nothing sent; task and row gone; the
    // toast names the file; an automatic source is skipped from now on; a
    // split task's segment folders go.
    void lowBitRateRefused_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("whole") << false;
        QTest::newRow("split") << true;
    }

    void lowBitRateRefused()
    {
        QFETCH(bool, split);
        ZNMainWindow &w = *m_window;
        CompressParams params = road::smallParams();
        const NetworkTaskStruct created =
            Access::createTask(w, m_source, QStringLiteral("mp4"), params, 2, true, false,
                               m_ws.filePath(QStringLiteral("output/low.mp4")));
        NetworkTaskStruct t = created;
        t.uploadPath = m_source;
        t.status = 5;
        t.splitState = split ? 1 : 0;
        QString inDir;
        QString outDir;
        if (split) {
            inDir = ZNUtil::getSliceInDir(t.intPath, t.selfTaskId);
            outDir = ZNUtil::getSliceOutDir(t.outPath, t.selfTaskId);
            QVERIFY(TestSupport::writeFile(inDir + QStringLiteral("/000.mp4"), "x"));
            SegmentTask s;
            s.subSelfTaskId = t.selfTaskId + QStringLiteral("_000");
            s.path = inDir + QStringLiteral("/000.mp4");
            s.status = 5;
            t.segments << s;
        }
        TaskUiTestAccess::setTasks(w, {t});
        QSignalSpy spy(&w, &ZNMainWindow::sig_taskStatusChanged);
        if (split)
            Access::uploadJob(w, t, t.segments.first().path, t.segments.first().subSelfTaskId);
        else
            Access::uploadJob(w, t);

        QVERIFY(!Access::hasTask(w, t.selfTaskId));
        QVERIFY(road::record(t.selfTaskId).selfTaskId.isEmpty());
        QCOMPARE(spy.size(), 0);
        QTRY_VERIFY(Access::autoSkippedFiles(w).contains(m_source));
        bool toastSeen = false;
        for (ZNToastWidget *toast : w.findChildren<ZNToastWidget *>()) {
            const QLabel *label = toast->findChild<QLabel *>(QStringLiteral("label_msg"));
            toastSeen = toastSeen || (label && label->text().startsWith(QStringLiteral("[up.mp4] The bit rate")));
        }
        QVERIFY(toastSeen);
        if (split)
            QTRY_VERIFY(!QFileInfo::exists(inDir) && !QFileInfo::exists(outDir));
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 0);
        QCOMPARE(m_box->requests(QStringLiteral("/file")).size(), 0);
    }

    void nothingSentForTaskGone()
    {
        Access::uploadJob(*m_window, uploadingTask(false));
        QTest::qWait(100);
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 0);
    }

    // The task leaves the list while the box answers the upload: the box's
    // new task is deleted at once, nothing is stored and nothing emitted.
    void taskGoneWhileUploadSucceeded()
    {
        ZNMainWindow &w = *m_window;
        QVERIFY(m_box->setFaults(
            QJsonObject{{"endpoints", QJsonObject{{"/upload/compress", QJsonObject{{"delayMs", 1500}}}}}}));
        const NetworkTaskStruct t = uploadingTask();
        QSignalSpy spy(&w, &ZNMainWindow::sig_taskStatusChanged);
        std::thread job([&]() { Access::uploadJob(w, t); });
        QTRY_COMPARE(int(m_box->state().value("inflight").toDouble()), 1);
        TaskUiTestAccess::setTasks(w, {});
        job.join();
        QCOMPARE(spy.size(), 0);
        const QList<QJsonObject> deletes = m_box->waitForRequests(QStringLiteral("/file"), 1);
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().value("status").toInt(), 200);
        QTRY_COMPARE(m_box->state().value("tasks").toArray().size(), 0);
    }

    // A failed upload fails the task and says why: the box's own message as
    // plain text, or the interface exception when there was none.
    void failureNotice_data()
    {
        QTest::addColumn<QJsonObject>("faults");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut upload") << QJsonObject{{"cutUploadAfterBytes", 4096}}
                                    << "Task start failed. Interface exception";
        QTest::newRow("box message")
            << QJsonObject{{"endpoints",
                            QJsonObject{{"/upload/compress", QJsonObject{{"error", true}, {"code", 500},
                                                                         {"message", "<b>disk</b> full"}}}}}}
            << "<b>disk</b> full";
    }

    void failureNotice()
    {
        QFETCH(QJsonObject, faults);
        QFETCH(QString, reason);
        ZNMainWindow &w = *m_window;
        QVERIFY(m_box->setFaults(faults));
        const NetworkTaskStruct t = uploadingTask();
        QSignalSpy spy(&w, &ZNMainWindow::sig_taskStatusChanged);
        BoxAnswerer answerer;
        Access::uploadJob(w, t);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(1).toInt(), 0);
        QTRY_COMPARE(answerer.texts, QStringList{QStringLiteral("Task file:up.mp4\n\n") + reason});
        QTRY_VERIFY(!Access::hasTask(w, t.selfTaskId));
        QVERIFY(QString::fromUtf8(TestSupport::readFile(m_ws.filePath(QStringLiteral("log.log"))))
                    .contains(QStringLiteral("%1, taskStatus Failing, uploadCompress fail").arg(t.selfTaskId)));
    }

private:
    // A whole task in status 5 with custom parameters, in the list or not.
    NetworkTaskStruct uploadingTask(bool listed = true)
    {
        NetworkTaskStruct t = Access::createTask(*m_window, m_source, QStringLiteral("mp4"), road::smallParams());
        t.uploadPath = m_source;
        t.status = 5;
        t.splitState = 0;
        TaskUiTestAccess::setTasks(*m_window, listed ? QList<NetworkTaskStruct>{t} : QList<NetworkTaskStruct>{});
        return t;
    }

    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
    QString m_source;
};

QTEST_MAIN(TestUploadJob)
#include "test_upload_job.moc"
