// The user closes the window while a task is on the box and an import is
// being copied: the client asks, the user confirms, the session ends with
// the import cut. The next start removes the cut import; the task table
// agrees with what the user sees; the box keeps nothing of the task; and
// nothing outside the workspace changed.
//
// Each language runs in a process of its own (the exit closes the
// process's import queue): "road:zh" or "road:en" on the command line.
#include "AcceptanceFixture.h"
#include "ExitTestSupport.h"

#include "ZNCopyFileOperate.h"

#include <condition_variable>
#include <mutex>

using namespace acceptance;

namespace {

// Holds the import's copy half-way until opened, as a copy cut by the end
// of the process leaves it; then gives up.
struct CutCopy
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool started = false;

    bool copy(const QString &from, const QString &partial)
    {
        const QByteArray bytes = TestSupport::readFile(from);
        TestSupport::writeFile(partial, bytes.left(bytes.size() / 2));
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        opened.wait(lock, [this]() { return open; });
        QFile::remove(partial);
        return false;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    bool hasStarted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
};

} // namespace

class TestRoadExit : public RoadTest
{
    Q_OBJECT

public:
    TestRoadExit()
        : RoadTest(QStringLiteral("exit"))
    {
    }
    // The cut copy is let go only once no window is left to hear of it, as
    // with the end of the process it stands for.
    ~TestRoadExit() override { m_cut->release(); }

private:
    std::shared_ptr<CutCopy> m_cut = std::make_shared<CutCopy>();

private slots:
    void road()
    {
        // The box never finishes the task: it is still there at the exit.
        ACCEPTANCE_START_ROAD({QStringLiteral("--stall-task"), QStringLiteral("30")});
        RoadWorld &r = *m_world;
        const QString source = r.ws.filePath(QStringLiteral("input/work.mp4"));
        QVERIFY(TestClips::make(source, road::busyClip(1.5)));
        const QByteArray sourceMd5 = road::md5Of(source);

        // The import comes from a folder of the user's, outside the workspace.
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString picked = outside.filePath(QStringLiteral("holiday.mp4"));
        QVERIFY(TestClips::make(picked, road::busyClip(1.0)));
        const QMap<QString, QByteArray> outsideBefore = snapshot(outside.path());

        std::shared_ptr<CutCopy> cut = m_cut;
        ZNCopyFileOperate::getInstance()->setCopyFunction(
            [cut](const QString &from, const QString &partial) { return cut->copy(from, partial); });

        ZNMainWindow &w = r.openWindow();
        QVERIFY(r.waitConnected());
        auto &ui = Page::ui(w);
        ScreenUser user;

        // A task on the box.
        QVERIFY(goToPage(w, 0));
        QTRY_VERIFY(tile(w, QStringLiteral("work.mp4")));
        clickTile(tile(w, QStringLiteral("work.mp4")));
        ui.btn_startTask->click();
        QVERIFY2(Road::tasks(w).size() == 1, qPrintable(user.texts.join(QLatin1String(" | "))));
        const QString id = Road::tasks(w).first().selfTaskId;
        QTRY_COMPARE_WITH_TIMEOUT(Road::task(w, id).status, int(NetworkTaskStruct::StatusCompressing), 20000);
        const QString deviceId = Road::task(w, id).taskId;

        // An import under way.
        QVERIFY(goToPage(w, 0));
        WorkspaceFileDialogs::setOpenFilesFunction(
            [picked](QWidget *, const QString &, const QString &, const QString &) { return QStringList{picked}; });
        ui.btn_addFiles->click();
        QTRY_VERIFY_WITH_TIMEOUT(cut->hasStarted(), 10000);
        QVERIFY(tile(w, QStringLiteral("holiday.mp4")) && tile(w, QStringLiteral("holiday.mp4"))->isCopying());
        const QString partial = ZNCopyFileOperate::partialPathFor(
            r.ws.filePath(QStringLiteral("input/holiday.mp4")),
            ZNCopyFileOperate::getInstance()->getTasks(true).first().taskId);
        QVERIFY(QFileInfo::exists(partial));
        QVERIFY(user.texts.isEmpty());

        // The close button: the question, confirmed; the session ends.
        r.box->clearLog();
        exittest::closeInEventLoop([&]() { ui.btn_close->click(); });
        QCOMPARE(user.texts,
                 QStringList{text(lang, "有任务还在进行中,确认退出软件吗?",
                                  "There are tasks still in progress, confirm to exit the software?")});
        QVERIFY(!w.isVisible());
        QCOMPARE(exittest::readUndel(r.ws.filePath(QStringLiteral("undel.txt"))), QJsonArray{partial});
        QCOMPARE(r.box->waitForRequests(QStringLiteral("/file"), 1, 10000).size(), 1);
        QVERIFY(r.box->requests(QStringLiteral("/file")).first().value(QLatin1String("status")).toInt() == 200);
        r.window.reset();

        // The next start.
        ZNMainWindow &next = r.openWindow();
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(!QFileInfo::exists(r.ws.filePath(QStringLiteral("input/holiday.mp4"))));
        QCOMPARE(QDir(r.ws.filePath(QStringLiteral("input"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("work.mp4")});
        QVERIFY(r.waitConnected());
        // The task the exit cut is a failed row, ready for a retry; its
        // source is untouched and no result or staged file exists.
        const QList<TaskRecord> rows = allRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().selfTaskId, id);
        QCOMPARE(rows.first().status, 0);
        QVERIFY(Road::tasks(next).isEmpty());
        QVERIFY(goToPage(next, 2));
        QCOMPARE(progressRows(next).keys(), QStringList{id});
        QCOMPARE(rowStatusText(progressRows(next).value(id)), text(lang, "任务异常", "Task abnormal"));
        QCOMPARE(road::md5Of(source), sourceMd5);
        QCOMPARE(QDir(r.ws.filePath(QStringLiteral("output"))).entryList(QDir::Files), QStringList());
        QCOMPARE(road::leftovers(r.ws.path()), QStringList());
        // Nothing of the task stays on the box; nothing outside changed.
        QVERIFY(!deviceId.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(r.box->state().value(QLatin1String("tasks")).toArray().size(), 0, 5000);
        QCOMPARE(snapshot(outside.path()), outsideBefore);
        QCOMPARE(user.texts.size(), 1);
    }
};

QTEST_MAIN(TestRoadExit)
#include "test_road_exit.moc"
