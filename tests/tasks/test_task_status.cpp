// Status, progress and the box lost, through the main window's handlers:
// changes of a task are applied in the order they were emitted, also while
// the worker pool is busy; a task leaves the list at 8 or 0 with its
// leftovers; download percents reach the task; the box lost fails every
// open task at once, without a box per task and without touching a source.
#include "EngineRoadTestAccess.h"

#include "ThreadPool.h"
#include "ZNUtil.h"

#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using Access = EngineRoadTestAccess;

namespace {

NetworkTaskStruct listedTask(const QString &id, int status, const QString &source = QString())
{
    NetworkTaskStruct t;
    t.selfTaskId = id;
    t.status = status;
    t.intPath = source.isEmpty() ? QStringLiteral("/nonexistent/%1.mp4").arg(id) : source;
    t.uploadPath = t.intPath;
    t.outPath = QStringLiteral("/nonexistent/out/%1.mp4").arg(id);
    return t;
}

// Holds every worker of the pool until it goes. The held jobs share their
// state with it: a worker that wakes after the BusyPool has gone (a loaded
// machine) still finds its mutex and flag, never the test's old stack frame.
class BusyPool
{
public:
    explicit BusyPool(int workers = 10)
        : m_state(std::make_shared<State>())
    {
        for (int i = 0; i < workers; ++i) {
            ThreadPool::getInstance()->enqueue([state = m_state]() {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->condition.wait(lock, [&state]() { return state->released; });
            });
        }
    }
    ~BusyPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->condition.notify_all();
    }
    BusyPool(const BusyPool &) = delete;
    BusyPool &operator=(const BusyPool &) = delete;

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

int countLines(const QString &path, const QString &text)
{
    return QString::fromUtf8(TestSupport::readFile(path)).count(text);
}

} // namespace

class TestTaskStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void init() { m_window.reset(new ZNMainWindow); }
    void cleanup() { m_window.reset(); }

    // Pairs of changes emitted back to back for many tasks while every pool
    // worker is busy: each task ends in the later status of its pair.
    void changesApplyInEmittedOrder()
    {
        ZNMainWindow &w = *m_window;
        Access::stopScheduler(w);
        const int n = 60;
        for (int i = 0; i < n; ++i)
            Access::addTask(w, listedTask(QStringLiteral("o%1").arg(i), i % 2 ? 2 : 4));
        BusyPool busy;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < n; ++i) {
                const QString id = QStringLiteral("o%1").arg(i);
                emit w.sig_taskStatusChanged(id, i % 2 ? 3 : 5, false);
                emit w.sig_taskStatusChanged(id, i % 2 ? 4 : 6, false);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::status()->pending()), 0, 10000);
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::status()->pending()), 0, 10000);
        for (const NetworkTaskStruct &t : Access::tasks(w))
            QCOMPARE(t.status, t.selfTaskId.mid(1).toInt() % 2 ? 4 : 6);
    }

    void progressOnStatusChange_data()
    {
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("progress");
        QTest::newRow("6 then 6 keeps") << 6 << 40;
        QTest::newRow("6 then 7 resets") << 7 << 0;
    }

    void progressOnStatusChange()
    {
        QFETCH(int, next);
        QFETCH(int, progress);
        ZNMainWindow &w = *m_window;
        Access::stopScheduler(w);
        NetworkTaskStruct t = listedTask(QStringLiteral("p"), 6);
        t.progress = 40;
        Access::addTask(w, t);
        emit w.sig_taskStatusChanged(t.selfTaskId, next, false);
        QTRY_COMPARE(Access::task(w, t.selfTaskId).status, next);
        QCOMPARE(Access::task(w, t.selfTaskId).progress, progress);
    }

    // The converted copy is found by its built name; only a finished
    // automatic task deletes it.
    void convertedCopyAtEnd_data()
    {
        QTest::addColumn<bool>("isAuto");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("auto done") << true << 8 << false;
        QTest::newRow("manual done") << false << 8 << true;
        QTest::newRow("auto failed") << true << 0 << true;
    }

    void convertedCopyAtEnd()
    {
        QFETCH(bool, isAuto);
        QFETCH(int, status);
        QFETCH(bool, kept);
        ZNMainWindow &w = *m_window;
        Access::stopScheduler(w);
        const QString source = m_ws.filePath(QStringLiteral("input/conv/clip.avi"));
        QVERIFY(TestSupport::writeFile(source, "avi"));
        const QString copy = ZNUtil::getConvertMp4Path(source);
        QVERIFY(TestSupport::writeFile(copy, "mp4"));
        NetworkTaskStruct t = listedTask(QStringLiteral("c"), 7, source);
        t.isAuto = isAuto;
        t.uploadPath = copy;
        Access::addTask(w, t);
        emit w.sig_taskStatusChanged(t.selfTaskId, status, false);
        QTRY_VERIFY(!Access::hasTask(w, t.selfTaskId));
        QCOMPARE(QFileInfo::exists(copy), kept);
        QVERIFY(QFileInfo::exists(source));
        QFile::remove(copy);
    }

    // A finished split task takes both segment folders with it and deletes
    // the box's task of every uploaded segment; a whole task removes no
    // folder and deletes its one box task.
    void leftoversAtEnd_data()
    {
        QTest::addColumn<int>("splitState");
        QTest::addColumn<int>("deletes");
        QTest::newRow("split") << 1 << 2;
        QTest::newRow("whole") << 0 << 1;
    }

    void leftoversAtEnd()
    {
        QFETCH(int, splitState);
        QFETCH(int, deletes);
        ZNMainWindow &w = *m_window;
        Access::stopScheduler(w);
        NetworkTaskStruct t = listedTask(QStringLiteral("s%1").arg(splitState), 7,
                                         m_ws.filePath(QStringLiteral("input/s.mp4")));
        t.outPath = m_ws.filePath(QStringLiteral("output/s.mp4"));
        t.splitState = splitState;
        const QString inDir = ZNUtil::getSliceInDir(t.intPath, t.selfTaskId);
        const QString outDir = ZNUtil::getSliceOutDir(t.outPath, t.selfTaskId);
        QVERIFY(TestSupport::writeFile(inDir + QStringLiteral("/000.mp4"), "x"));
        QVERIFY(TestSupport::writeFile(outDir + QStringLiteral("/000_compress.mp4"), "x"));
        if (splitState == 1) {
            for (const QString &device : {QStringLiteral("9001"), QStringLiteral("9002"), QString()}) {
                SegmentTask s;
                s.subSelfTaskId = t.selfTaskId + QStringLiteral("_00") + QString::number(t.segments.size());
                s.subTaskId = device;
                s.status = 8;
                t.segments << s;
            }
        } else {
            t.taskId = QStringLiteral("9003");
        }
        m_box->clearLog();
        Access::addTask(w, t);
        emit w.sig_taskStatusChanged(t.selfTaskId, 8, false);
        QTRY_VERIFY(!Access::hasTask(w, t.selfTaskId));
        QCOMPARE(m_box->waitForRequests(QStringLiteral("/file"), deletes).size(), deletes);
        if (splitState == 1) {
            QTRY_VERIFY(!QFileInfo::exists(inDir) && !QFileInfo::exists(outDir));
        } else {
            QTest::qWait(200);
            QVERIFY(QFileInfo::exists(inDir) && QFileInfo::exists(outDir));
            QDir(inDir).removeRecursively();
            QDir(outDir).removeRecursively();
        }
        QCOMPARE(m_box->requests(QStringLiteral("/file")).size(), deletes);
    }

    void downloadPercentReachesTask()
    {
        ZNMainWindow &w = *m_window;
        Access::stopScheduler(w);
        Access::addTask(w, listedTask(QStringLiteral("d"), 7));
        // The signal comes from the status worker: received on this thread
        // (a QSignalSpy would append on the worker while the test reads).
        QList<NetworkTaskStruct> reached;
        QObject receiver;
        connect(&w, &ZNMainWindow::sig_taskProgress, &receiver,
                [&reached](NetworkTaskStruct t) { reached << t; }, Qt::QueuedConnection);
        Access::downloadProgress(w, QStringLiteral("d"), 37);
        Access::downloadProgress(w, QStringLiteral("d_000"), 90); // a segment's key reaches no task
        QTRY_COMPARE(reached.size(), 1);
        QCOMPARE(reached.first().progress, 37);
        QCOMPARE(Access::task(w, QStringLiteral("d")).progress, 37);
    }

    // The box lost with four open tasks (compressing, uploading, waiting):
    // four status-0 signals, no box per task, none left in a middle state,
    // the sources untouched, four failed rows after the rebuild.
    void boxLostFailsEveryOpenTask()
    {
        ZNMainWindow &w = *m_window;
        TaskUiTestAccess::clearTasks(w);
        BoxAnswerer answerer;
        QVERIFY(m_box->setFaults(QJsonObject{{"clear", true}, {"stallTaskAtPercent", 20}}));
        QStringList ids;
        QList<QByteArray> sums;
        QStringList sources;
        for (int i = 0; i < 4; ++i) {
            const QString source = m_ws.filePath(QStringLiteral("input/lost%1.mp4").arg(i));
            QVERIFY(TestClips::make(source, road::busyClip()));
            sources << source;
            sums << road::md5Of(source);
            ids << Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams()).selfTaskId;
        }
        const auto compressing = [&]() {
            int n = 0;
            for (const NetworkTaskStruct &t : Access::tasks(w))
                n += t.status == 6 ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(compressing() >= 2, 30000);

        QList<QString> failed;
        connect(&w, &ZNMainWindow::sig_taskStatusChanged, this, [&](QString id, int status, bool) {
            if (status == 0)
                failed << id;
        });
        QVERIFY(m_box->setFaults(QJsonObject{{"refuse", "refuse"}}));
        emit w.sigDeviceConnectFail();
        QTRY_VERIFY_WITH_TIMEOUT(Access::tasks(w).isEmpty(), 10000);
        QCOMPARE(failed.size(), 4);
        for (const QString &id : qAsConst(ids)) {
            QVERIFY(failed.contains(id));
            const TaskRecord row = road::record(id);
            QCOMPARE(row.status, 0);
            QVERIFY(row.end_time.isEmpty());
            QCOMPARE(countLines(m_ws.filePath(QStringLiteral("log.log")),
                                QStringLiteral("%1, taskStatus Failing, deviceConnect fail").arg(id)),
                     1);
        }
        // Nothing comes later either: no poll gives up with a box of its own.
        QTest::qWait(1500);
        QCOMPARE(answerer.texts, QStringList());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(road::md5Of(sources.at(i)), sums.at(i));
        QCOMPARE(road::leftovers(m_ws.path()), QStringList());

        Access::refresh(w);
        QListWidget *list = TaskUiTestAccess::ui(w).listWidget_task;
        QCOMPARE(list->count(), 4);
        for (const QString &id : qAsConst(ids))
            QCOMPARE(Access::row(w, id)->getStatus(), 0);
        QVERIFY(m_box->setFaults(QJsonObject{{"clear", true}}));
        QVERIFY(m_box->waitUntilAnswering());
    }

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
};

QTEST_MAIN(TestTaskStatus)
#include "test_task_status.moc"
