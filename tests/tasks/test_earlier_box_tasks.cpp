// The box tasks that a killed run left listed are deleted at the next start
// once the box answers (the device monitor), kept while it does not, kept
// when a task of the list uses them, and kept when the program folder's lock
// could not be made (another client may be working with them).
#include "BoxEmulator.h"
#include "BoxTaskIds.h"
#include "EngineRoadTestAccess.h"

#include "BoxTaskList.h"
#include "CompressParams.h"
#include "DatabaseColumns.h"
#include "JobExecutor.h"
#include "NetworkManager.h"
#include "SingleInstance.h"

#include <QtTest>

#include <memory>
#include <unistd.h>

class TestEarlierBoxTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void deletedOnceTheBoxAnswers();
    void keptForTasksOfTheList_data();
    void keptForTasksOfTheList();
    void keptWithoutTheFolderLock();

private:
    // Uploads as a run that is then killed: the ids stay listed, and the
    // list is read as the next start reads it.
    QStringList uploadsOfAKilledRun(int count);

    TestWorkspace m_ws;
    BoxEmulator m_box;
    QString m_file;
};

void TestEarlierBoxTasks::initTestCase()
{
    QVERIFY(m_ws.isValid());
    initDatabaseColumns();
    m_file = m_ws.filePath(QStringLiteral("upload.bin"));
    QVERIFY(TestSupport::writeFile(m_file, QByteArray(64 * 1024, 'u')));
    QVERIFY2(m_box.start(), qPrintable(m_box.errorString()));
    QVERIFY(road::pointClientAt(m_ws, m_box));
}

void TestEarlierBoxTasks::init()
{
    QFile::remove(BoxTaskList::filePath());
    BoxTaskList::reload();
    QVERIFY(m_box.clearFaults());
    NetworkManager::getInstance()->setServer(m_box.host(), m_box.port());
}

QStringList TestEarlierBoxTasks::uploadsOfAKilledRun(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        QString id;
        if (NetworkManager::getInstance()->uploadCompress(QStringLiteral("killed-%1").arg(i), m_file,
                                                          CompressParams(), id))
            ids << id;
    }
    BoxTaskList::reload();
    m_box.clearLog();
    return ids;
}

void TestEarlierBoxTasks::deletedOnceTheBoxAnswers()
{
    const QStringList ids = uploadsOfAKilledRun(2);
    QCOMPARE(ids.size(), 2);
    QVERIFY(m_box.setFaults(QJsonObject{{QStringLiteral("endpoints"),
                                         QJsonObject{{QStringLiteral("/State"),
                                                      QJsonObject{{QStringLiteral("error"), true}}}}}}));

    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    window->show();
    // The monitor starts once the window is painted.
    QTRY_VERIFY(TasksTestAccess::startupDone(*window));
    // The monitor has asked and the box did not answer: nothing is deleted.
    QVERIFY(!m_box.waitForRequests(QStringLiteral("/State"), 2, 30000).isEmpty());
    // Posted events first (the window posts its start-up sweep), then every
    // clean-up job.
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QCOMPARE(boxTaskIds(BoxTaskList::entries()), ids);
    QVERIFY(m_box.requests(QStringLiteral("/file")).isEmpty());

    QVERIFY(m_box.clearFaults());
    QTRY_VERIFY_WITH_TIMEOUT(BoxTaskList::entries().isEmpty(), 30000);
    QCOMPARE(m_box.requests(QStringLiteral("/file")).size(), 2);
    QVERIFY(!QFileInfo::exists(BoxTaskList::filePath()));
    TaskUiTestAccess::stopBackgroundThreads(*window);
}

void TestEarlierBoxTasks::keptForTasksOfTheList_data()
{
    QTest::addColumn<bool>("split");
    QTest::newRow("whole task") << false;
    QTest::newRow("segment of a split task") << true;
}

void TestEarlierBoxTasks::keptForTasksOfTheList()
{
    QFETCH(bool, split);
    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    ZNMainWindow &w = *window;
    TaskUiTestAccess::stopBackgroundThreads(w);
    const QStringList ids = uploadsOfAKilledRun(2);
    QCOMPARE(ids.size(), 2);

    NetworkTaskStruct task;
    task.selfTaskId = QStringLiteral("running");
    task.status = NetworkTaskStruct::StatusCompressing;
    if (split) {
        task.splitState = 1;
        SegmentTask segment;
        segment.subSelfTaskId = QStringLiteral("running_000");
        segment.subTaskId = ids.at(0);
        task.segments << segment;
    } else {
        task.splitState = 0;
        task.taskId = ids.at(0);
    }
    TasksTestAccess::addTask(w, task);

    TasksTestAccess::deleteEarlierBoxTasks(w);
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QCOMPARE(boxTaskIds(BoxTaskList::entries()), QStringList{ids.at(0)});
    QCOMPARE(m_box.requests(QStringLiteral("/file")).size(), 1);
    // Handed out once a run: a second answer of the box asks nothing more.
    TasksTestAccess::deleteEarlierBoxTasks(w);
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QCOMPARE(m_box.requests(QStringLiteral("/file")).size(), 1);
    TaskUiTestAccess::setTasks(w, {});
}

void TestEarlierBoxTasks::keptWithoutTheFolderLock()
{
    // No lock file, and none can be made in the program folder (immutable
    // for the check: root writes into a read-only folder): the check lets
    // the client run, and the box's tasks of earlier runs are left alone.
    const QString folder = QFileInfo(SingleInstance::folderLockPath()).absolutePath();
    const QFile::Permissions rights = QFile::permissions(folder);
    const bool immutable = geteuid() == 0;
    if (immutable ? !TestSupport::setImmutable(folder, true)
                  : !QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        QSKIP("the program folder cannot be made read-only here");
    qputenv("VINTREL_INSTANCE_KEY", QStringLiteral("vintrel-box-%1").arg(getpid()).toUtf8());
    qputenv("XDG_CACHE_HOME", m_ws.filePath(QStringLiteral("cache")).toUtf8());
    const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
    if (immutable)
        TestSupport::setImmutable(folder, false);
    QFile::setPermissions(folder, rights);
    QVERIFY(!another);
    QVERIFY(!SingleInstance::mayClearLeftovers());
    QVERIFY(!QFileInfo::exists(SingleInstance::folderLockPath()));

    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    ZNMainWindow &w = *window;
    TaskUiTestAccess::stopBackgroundThreads(w);
    const QStringList ids = uploadsOfAKilledRun(2);
    QCOMPARE(ids.size(), 2);
    TasksTestAccess::deleteEarlierBoxTasks(w);
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QCOMPARE(boxTaskIds(BoxTaskList::entries()), ids);
    QVERIFY(m_box.requests(QStringLiteral("/file")).isEmpty());

    window.reset();
    SingleInstance::release();
    qunsetenv("VINTREL_INSTANCE_KEY");
}

QTEST_MAIN(TestEarlierBoxTasks)
#include "test_earlier_box_tasks.moc"
