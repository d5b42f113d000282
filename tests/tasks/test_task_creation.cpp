// Task creation from the tiles selected on "My files": what is gathered,
// when the settings dialog offers Times mode, the rows and tasks written,
// output names, and the refusals (no box, files being copied, nothing
// selected, dialog cancelled).
#include "TaskUiTestAccess.h"
#include "TestSupport.h"

#include "AppPaths.h"
#include "DatabaseHold.h"
#include "BoxEmulator.h"
#include "FileManagerItem.h"
#include "SqlOperate.h"
#include "ZNCompressModeSettingWdg.h"
#include "ZNCopyFileOperate.h"

#include <QDir>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using Access = TaskUiTestAccess;

namespace {

// Answers the settings dialog with a chosen action and every message box
// with OK; remembers what it saw.
class ModalAnswerer : public QObject
{
public:
    // Polling is needed because a modal dialog runs its own event loop inside the call that opened
    // it: the test stands still there, while this timer keeps ticking every 10 ms and can press
    // the buttons.
    ModalAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { answer(); });
        m_timer.start(10);
    }
    // When set, the callback has to close the dialog itself, as no button is pressed after it.
    // When empty, the dialog is accepted with its default settings.
    std::function<void(ZNCompressModeSettingWdg &)> onDialog;
    // Counted from the object's creation; init() makes a new object, so each case starts from
    // zero.
    int dialogs = 0;
    // Read before onDialog runs, so it shows the state the dialog opened with, not what a callback
    // changed.
    bool timesOffered = false;
    QString warning; // the Times tab's warning line
    // Texts in the order in which the boxes were answered.
    QStringList notices;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        // Marked before any button is pressed: a click can open another modal loop in which the
        // timer ticks again, and a widget that is still closing must not be counted or clicked
        // twice.
        modal->setProperty("answered", true);
        if (auto *dialog = qobject_cast<ZNCompressModeSettingWdg *>(modal)) {
            ++dialogs;
            timesOffered = dialog->findChild<QSlider *>(QStringLiteral("slider_times"))->isEnabled();
            warning = dialog->findChild<QLabel *>(QStringLiteral("label_16"))->text();
            if (onDialog)
                onDialog(*dialog);
            else
                dialog->findChild<QPushButton *>(QStringLiteral("btn_sure"))->click();
        } else if (auto *box = qobject_cast<MyMessageBox *>(modal)) {
            // The text is taken before the click, which closes the box.
            notices << box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
        }
    }
    QTimer m_timer;
};

// Looks the child up as QAbstractButton, so one helper serves push buttons and radio buttons
// alike.
void click(ZNCompressModeSettingWdg &dialog, const char *name)
{
    dialog.findChild<QAbstractButton *>(QLatin1String(name))->click();
}

// Kept as UTF-8 bytes, hence compared through QString::fromUtf8; the other text is plain ASCII and
// can go through fromLatin1.
const char *const kSeveralFiles = "该模式仅支持单个视频文件压缩";
const char *const kLowRate =
    "The selected video does not meet the requirements (the bit rate should not be lower than 1M)";

} // namespace

// All cases but schedulerTakesNewTask() and outputNames() work on one window, whose background
// threads are stopped. init() puts its task list, connection state and page back before each case,
// and a case that adds files or swaps tools undoes that itself.
class TestTaskCreation : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the workspace outlives the window and the answerer
    // that work in it.
    TestWorkspace m_ws;
    std::unique_ptr<ZNMainWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
    QString m_input;

    ZNMainWindow &w() { return *m_window; }

    // Finds a tile by its shown name in the folder the grid holds now, so showFolder() must have
    // run for that folder. Returns null when no tile has the name.
    FileManagerItem *tile(const QString &name)
    {
        QListWidget *grid = Access::ui(w()).listWidget;
        for (int i = 0; i < grid->count(); ++i) {
            auto *t = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(i)));
            if (t && t->getName() == name)
                return t;
        }
        return nullptr;
    }

    // Shows the input folder first, since tile() only finds what the grid holds. An empty list
    // leaves nothing selected. A failing QVERIFY2 leaves only this helper: the failure is
    // recorded, but the calling case runs on.
    void select(const QStringList &names)
    {
        Access::showFolder(w(), m_input);
        for (const QString &name : names) {
            FileManagerItem *t = tile(name);
            QVERIFY2(t, qPrintable(name));
            t->setSelected(true);
        }
    }

    // The selected names in grid order, as the visit meets them.
    QStringList gridOrder(const QStringList &names)
    {
        QStringList ordered;
        QListWidget *grid = Access::ui(w()).listWidget;
        for (int i = 0; i < grid->count(); ++i) {
            auto *t = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(i)));
            if (t && names.contains(t->getName()))
                ordered << t->getName();
        }
        return ordered;
    }

    // Keeps the order of the window's task list, so comparisons check order as well as content.
    QStringList taskSources()
    {
        QStringList sources;
        for (const NetworkTaskStruct &t : Access::tasks(w()))
            sources << t.intPath;
        return sources;
    }

    // Counts the rows of status 0 in the database itself, so a case can tell what was written
    // apart from what the window holds in memory.
    static int unfinishedRows()
    {
        QList<TaskRecord> rows;
        SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
        return rows.size();
    }

    QString in(const QString &relative) const { return m_input + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        // Written before the window is built, so that the address it finds at start is a loopback
        // one.
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n")
                                           .arg(TestSupport::loopbackHost(1))
                                           .toUtf8()));
        m_input = AppPaths::appDir() + QStringLiteral("/input");
        // Folder A mixes what must be taken (a1.mp4, a2.txt) with what must not (a hidden file, a
        // file one level deeper and, below, a link). The contents are 2000 equal bytes, so no
        // probe can read them as video.
        for (const char *file : {"A/a1.mp4", "A/a2.txt", "A/.hidden.mp4", "A/sub/deep.mp4", "Single/only.mp4",
                                 "one.mp4", "two.avi", "Clip.MOV"})
            QVERIFY(TestSupport::writeFile(in(QLatin1String(file)), QByteArray(2000, 'v')));
        QVERIFY(QDir().mkpath(in(QStringLiteral("Empty"))));
        // A link in a selected folder is never taken as a source.
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("elsewhere.mp4")), QByteArray(2000, 'e')));
        // QFile::link takes the target first and does not create folders; A exists by now because
        // writeFile made the files in it.
        QVERIFY(QFile::link(m_ws.filePath(QStringLiteral("elsewhere.mp4")), in(QStringLiteral("A/link.mp4"))));
        m_window.reset(new ZNMainWindow);
        // With a running scheduler a new task would soon leave StatusNew, and the checks on
        // untouched tasks would depend on timing.
        Access::stopBackgroundThreads(w());
        m_window->show();
        m_answerer.reset(new ModalAnswerer);
    }

    // Qt Test calls this before each test function and again before each data row. The cases
    // compare exact task and row counts, so anything left from the case before would fail them.
    void init()
    {
        Access::clearTasks(w());
        Access::setConnected(w(), true);
        w().switchPage(0);
        Access::showFolder(w(), m_input);
        // A new answerer also drops the onDialog callback of the previous case, which returns the
        // dialog to its default answer.
        m_answerer.reset(new ModalAnswerer);
    }

    void cleanupTestCase()
    {
        // The answerer goes first, so its timer no longer looks at modal widgets while the window
        // is torn down.
        m_answerer.reset();
        m_window.reset();
    }

    // Two folders (one empty) and a file: each plain file directly in the
    // folder, whatever its suffix, then the file; Times mode is not offered.
    void foldersAndFileBecomeTasks()
    {
        const QStringList names{"A", "Empty", "one.mp4"};
        select(names);
        w().slot_action_startTask();

        QCOMPARE(m_answerer->dialogs, 1);
        QVERIFY(!m_answerer->timesOffered);
        QCOMPARE(m_answerer->warning, QString::fromUtf8(kSeveralFiles));
        QStringList expected;
        // The expected list is built in grid order, not in the order of names, because that is the
        // order in which the tiles are visited.
        for (const QString &name : gridOrder(names)) {
            if (name == QLatin1String("A")) {
                // QDir::Files without QDir::Hidden drops .hidden.mp4 and the folder sub, and
                // NoSymLinks drops link.mp4, which leaves a1.mp4 and a2.txt. NoSort keeps the
                // order of the directory listing, and the tasks must follow the same order.
                for (const QFileInfo &f : QDir(in(name)).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort))
                    expected << f.absoluteFilePath();
            } else if (name == QLatin1String("one.mp4")) {
                expected << in(name);
            }
        }
        // Two files from A, none from Empty and one.mp4 itself make 3. The check also keeps the
        // comparison below from passing on two empty lists.
        QCOMPARE(expected.size(), 3);
        QVERIFY(expected.contains(in(QStringLiteral("A/a2.txt"))));
        QCOMPARE(taskSources(), expected);
        QCOMPARE(unfinishedRows(), 3);

        // The folder is escaped because a path may hold characters that mean something in a
        // pattern, such as a dot. The number has six digits and no leading zero, and a2.txt also
        // gets the suffix mp4, as the default output format decides it.
        const QRegularExpression name(QStringLiteral("^%1/output/(a1|a2|one)_KV[1-9][0-9]{5}_Vintrel\\.mp4$")
                                          .arg(QRegularExpression::escape(AppPaths::appDir())));
        for (const NetworkTaskStruct &t : Access::tasks(w())) {
            QCOMPARE(t.status, int(NetworkTaskStruct::StatusNew));
            QCOMPARE(t.splitState, -1);
            QVERIFY(t.taskId.isEmpty());
            QVERIFY(t.uploadPath.isEmpty());
            QCOMPARE(t.compressMode, 1);
            QCOMPARE(t.params.bitRateControlType, QStringLiteral("CQP"));
            QCOMPARE(t.params.video_type, 1);
            QCOMPARE(t.output_format, QStringLiteral("mp4"));
            QVERIFY(!t.isAuto);
            QVERIFY2(name.match(t.outPath).hasMatch(), qPrintable(t.outPath));
            // The row is fetched by the task's own id, so this proves that list and database
            // describe the same task, not merely equally many.
            TaskRecord row;
            SqlOperate::getInstance()->selectTaskById(t.selfTaskId, row);
            QCOMPARE(row.intPath, t.intPath);
            QCOMPARE(row.outPath, t.outPath);
            QCOMPARE(row.time, t.time);
            QCOMPARE(row.compressMode, 1);
            QCOMPARE(row.params.outBitRate, 500);
            QCOMPARE(row.status, 0);
        }

        // The page shows them at once; the tiles were deselected.
        QCOMPARE(Access::ui(w()).stackedWidget->currentIndex(), 2);
        QCOMPARE(Access::ui(w()).listWidget_task->count(), 3);
        // The start moved the window to the task page, so the folder is shown again before its
        // tiles are looked up.
        Access::showFolder(w(), m_input);
        for (const QString &n : names)
            QVERIFY(!tile(n)->isSelected());
    }

    void singleFileMode_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("single");
        QTest::newRow("one file") << QStringList{"one.mp4"} << true;
        // Only one file would be gathered here, yet single is false: a selected folder counts as
        // several files whatever it holds.
        QTest::newRow("folder with one file") << QStringList{"Single"} << false;
        QTest::newRow("two files") << QStringList{"one.mp4", "two.avi"} << false;
    }

    // Single-file mode probes the file (these are no real videos, so the
    // bit-rate warning shows); otherwise the several-files line stays.
    void singleFileMode()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, single);
        select(names);
        // Cancel is pressed through the callback, since the default answer would accept the dialog
        // and create the task.
        m_answerer->onDialog = [](ZNCompressModeSettingWdg &d) { click(d, "btn_cancel"); };
        w().slot_action_startTask();
        QCOMPARE(m_answerer->dialogs, 1);
        QCOMPARE(m_answerer->warning, single ? QString::fromLatin1(kLowRate) : QString::fromUtf8(kSeveralFiles));
        // Cancelled: nothing written, the tiles stay selected.
        QVERIFY(Access::tasks(w()).isEmpty());
        QCOMPARE(unfinishedRows(), 0);
        for (const QString &n : names)
            QVERIFY(tile(n)->isSelected());
    }

    // Own container on a source named in capitals, quality strategy.
    void ownContainerKeepsCapitals()
    {
        select({"Clip.MOV"});
        m_answerer->onDialog = [](ZNCompressModeSettingWdg &d) {
            // These choices show up below as compressMode 2, both QP bounds 0 and video_type 0,
            // where the untouched dialog of foldersAndFileBecomeTasks() gives compressMode 1 and
            // video_type 1.
            click(d, "btn_cps_quality");
            click(d, "radioButton_0");
            click(d, "radioButton_5");
            click(d, "btn_sure");
        };
        w().slot_action_startTask();
        const QList<NetworkTaskStruct> tasks = Access::tasks(w());
        QCOMPARE(tasks.size(), 1);
        // The comparison is case sensitive: "mov" would fail, so the suffix must come from the
        // source name unchanged.
        QCOMPARE(tasks.first().output_format, QStringLiteral("MOV"));
        QVERIFY(tasks.first().outPath.endsWith(QStringLiteral("_Vintrel.MOV")));
        QVERIFY(QFileInfo(tasks.first().outPath).fileName().startsWith(QStringLiteral("Clip_KV")));
        QCOMPARE(tasks.first().compressMode, 2);
        QCOMPARE(tasks.first().params.qpMin, 0);
        QCOMPARE(tasks.first().params.qpMax, 0);
        QCOMPARE(tasks.first().params.video_type, 0);
        TaskRecord row;
        SqlOperate::getInstance()->selectTaskById(tasks.first().selfTaskId, row);
        QCOMPARE(row.output_format, QStringLiteral("MOV"));
        QCOMPARE(row.compressMode, 2);
    }

    // A file whose result cannot be named within the file system's limit
    // (its own container's suffix leaves no room) is refused with a plain
    // notice before anything is sent; the other files become tasks.
    void nameThatCannotBeMade()
    {
        // The name has 242 bytes and is valid as a source. Its suffix with the dot takes 241, and
        // "_KV", six digits and "_Vintrel" take 17 more: 258 bytes before a single character of
        // the base, over the limit of 255.
        const QString tooLong = QStringLiteral("a.") + QString(240, QLatin1Char('x'));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("Long/") + tooLong), QByteArray(2000, 'v')));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("Long/fine.mp4")), QByteArray(2000, 'v')));
        select({"Long"});
        m_answerer->onDialog = [](ZNCompressModeSettingWdg &d) {
            click(d, "radioButton_5");
            click(d, "btn_sure");
        };
        w().slot_action_startTask();
        // Retried rather than compared once, as the notice may appear only after the slot has
        // returned.
        QTRY_COMPARE(m_answerer->notices,
                     QStringList{QStringLiteral("The file name is too long to name the compressed file. Please "
                                                "shorten it:\n%1")
                                     .arg(tooLong)});
        QCOMPARE(taskSources(), QStringList{in(QStringLiteral("Long/fine.mp4"))});
        QCOMPARE(unfinishedRows(), 1);
        // Removed so that the input folder is again the one initTestCase() built.
        QVERIFY(QDir(in(QStringLiteral("Long"))).removeRecursively());
    }

    // The task database takes no row (another process holds it): no task
    // starts without its row (nothing could keep its result), and the user
    // is told once for the whole start.
    void rowCannotBeWritten()
    {
        // Two files, so that one notice for the whole start can be told from one notice per file.
        select({"one.mp4", "Clip.MOV"});
        {
            DatabaseHold hold(SqlOperate::getInstance()->databasePath());
            QVERIFY(hold.isHeld());
            w().slot_action_startTask();
            // Waited for inside the block, so that the lock is still held when the start gives up;
            // the rows are counted only after the release.
            QTRY_COMPARE(m_answerer->notices.size(), 1);
            QVERIFY(hold.release());
        }
        QVERIFY2(m_answerer->notices.first().contains(
                     QLatin1String("The task could not be recorded in the task list, so it was not started")),
                 qPrintable(m_answerer->notices.first()));
        QCOMPARE(taskSources(), QStringList());
        QCOMPARE(unfinishedRows(), 0);
    }

    // Times mode for one file whose probe states 8000 kbit/s.
    void timesMode()
    {
        const QString link = m_ws.filePath(QStringLiteral("ffmpeg"));
        // Remembered so that the real tools can be linked again after the start.
        const QString realTools = QFile::symLinkTarget(link);
        const QString fake = m_ws.filePath(QStringLiteral("faketools"));
        // The script answers by its arguments: a query for the stream entries gets
        // bit_rate=8192000, and 8192000 / 1024 = 8000 kbit/s; a query for the duration gets 5.0
        // seconds. Other queries get no output.
        QVERIFY(TestSupport::writeFile(fake + QStringLiteral("/ffprobe"),
                                       "#!/bin/sh\ncase \"$*\" in *stream=codec_name,width*) "
                                       "echo bit_rate=8192000;; *format=duration*) echo 5.0;; esac\n"));
        // A script needs both rights: execute to be started and read for the shell that interprets
        // it.
        QFile(fake + QStringLiteral("/ffprobe")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // QFile::link does not replace an existing entry, so the old link has to go first.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(fake, link));

        select({"one.mp4"});
        m_answerer->onDialog = [](ZNCompressModeSettingWdg &d) {
            d.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
            click(d, "btn_sure");
        };
        w().slot_action_startTask();
        // The real tools come back before the first check, because a failing check returns at once
        // and would leave the false probe to the cases that follow.
        QFile::remove(link);
        QFile::link(realTools, link);

        QVERIFY(m_answerer->timesOffered);
        const QList<NetworkTaskStruct> tasks = Access::tasks(w());
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first().compressMode, -1);
        QCOMPARE(tasks.first().params.bitRateControlType, QStringLiteral("VBR"));
        QCOMPARE(tasks.first().params.outBitRate, 2000);
        QCOMPARE(tasks.first().params.qpMin, 32);
        QCOMPARE(tasks.first().params.qpMax, 34);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("notice");
        QTest::newRow("box not connected") << QStringList{"one.mp4"} << false << "The device is not connected";
        // With no names, select() only shows the folder, so the start meets a grid without a
        // selected tile.
        QTest::newRow("nothing selected") << QStringList() << true
                                          << "No video file is selected or there is no video file in the selected folder";
        QTest::newRow("only an empty folder") << QStringList{"Empty"} << true
                                              << "No video file is selected or there is no video file in the selected folder";
    }

    void refusals()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, connected);
        QFETCH(QString, notice);
        select(names);
        // Set after init(), which connects the window before every row; only the first row takes
        // the connection away again.
        Access::setConnected(w(), connected);
        w().slot_action_startTask();
        QTRY_COMPARE(m_answerer->notices, QStringList{notice});
        // The refusal comes before the settings dialog, so the user is not asked for settings that
        // cannot be used.
        QCOMPARE(m_answerer->dialogs, 0);
        QVERIFY(Access::tasks(w()).isEmpty());
    }

    // A selected file that an import writes, or a folder a move writes into:
    // nothing is created, even when other selected tiles are fine.
    void busyWithCopies_data()
    {
        // An empty destDir stands for the input folder itself and makes the job an import
        // (operation 0); a folder name makes it a move into that folder (operation 1).
        QTest::addColumn<QString>("destDir");
        QTest::addColumn<QString>("destName");
        QTest::newRow("file is an import's target") << QString() << "one.mp4";
        QTest::newRow("folder is a move's target") << "A" << "moved.mp4";
    }

    void busyWithCopies()
    {
        QFETCH(QString, destDir);
        QFETCH(QString, destName);
        // Atomic because the copy function may poll it from another thread while the test thread
        // sets it.
        std::atomic<bool> release{false};
        ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
        // Holds the copy open until release is set, so the job is surely unfinished when the start
        // is tried. It then returns false, which leads to the "Add failed" notice awaited below.
        copier->setCopyFunction([&release](const QString &, const QString &) {
            while (!release)
                QThread::msleep(10);
            return false;
        });
        CopyFileTaskItemDetail job;
        job.taskId = SqlOperate::createUuid();
        // No file is made at this path; the copy function set above ignores its arguments and
        // reads nothing.
        job.sourcePath = m_ws.filePath(QStringLiteral("outside/") + destName);
        job.sourceDir = m_ws.filePath(QStringLiteral("outside"));
        job.destDir = destDir.isEmpty() ? m_input : in(destDir);
        // In the first row this is the path of the selected one.mp4 itself. In the second it is
        // A/moved.mp4, which does not exist yet, so only the target folder can give the conflict
        // away.
        job.destPath = job.destDir + QLatin1Char('/') + destName;
        job.fileName = destName;
        job.operation = destDir.isEmpty() ? 0 : 1;
        copier->addTask(job, true);

        // The same three tiles serve both rows: one.mp4 or A is busy, and two.avi is free in both
        // but must not become a task either.
        select({"two.avi", "A", "one.mp4"});
        w().slot_action_startTask();
        QTRY_COMPARE(m_answerer->notices,
                     QStringList{"There are video files being uploaded or moved in the currently selected folder or "
                                 "file. Please try again later"});
        QCOMPARE(m_answerer->dialogs, 0);
        QVERIFY(Access::tasks(w()).isEmpty());
        QCOMPARE(unfinishedRows(), 0);

        release = true;
        // The held copy fails and the window reports it; only then is the
        // window free of this case (a late notice would land in the next).
        QTRY_COMPARE_WITH_TIMEOUT(m_answerer->notices.size(), 2, 15000);
        QCOMPARE(m_answerer->notices.last(), destName + QStringLiteral("\nAdd failed"));
        QVERIFY(copier->getTasks(true).isEmpty());
        // The lambda refers to the local variable release, so it must be replaced before this
        // function returns.
        copier->setCopyFunction(&ZNCopyFileOperate::writePartialCopy);
    }

    // The whole road from the tile to the scheduler: a window whose
    // scheduler runs takes the new task up at its next pass.
    void schedulerTakesNewTask()
    {
        // Declared before the window, so it is destroyed after it and the window never outlives
        // the box it talks to.
        BoxEmulator box;
        QVERIFY2(box.start(), qPrintable(box.errorString()));
        const QString clip = in(QStringLiteral("real.mp4"));
        // A real clip is needed here, since the task goes on to be processed; the 2000-byte files
        // would not do.
        QVERIFY(TestClips::make(clip));
        // Two windows exist in this case; with the shared one disconnected, only the new one
        // counts as connected to the box.
        Access::setConnected(w(), false);
        ZNMainWindow running;
        running.show();
        Access::setConnected(running, true);
        Access::showFolder(running, m_input);
        QListWidget *grid = Access::ui(running).listWidget;
        // tile() and select() work on the shared window's grid, so the search is written out for
        // this one.
        for (int i = 0; i < grid->count(); ++i) {
            auto *t = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(i)));
            if (t && t->getName() == QLatin1String("real.mp4"))
                t->setSelected(true);
        }
        // Goes through the button rather than the slot, which also covers their connection. No
        // callback is set, so the dialog is accepted with its defaults.
        Access::ui(running).btn_startTask->click();
        QCOMPARE(m_answerer->dialogs, 1);
        QCOMPARE(Access::tasks(running).size(), 1);
        QCOMPARE(Access::ui(running).listWidget_task->count(), 1);
        // The task may be under way or already gone from the list when it is looked at, so both
        // count as taken up. Asking only for a changed status would fail on a quick run.
        QTRY_VERIFY_WITH_TIMEOUT(Access::tasks(running).isEmpty()
                                     || Access::tasks(running).first().status != NetworkTaskStruct::StatusNew,
                                 10000);
        QVERIFY(Access::tasks(running).isEmpty() || !Access::tasks(running).first().uploadPath.isEmpty());
        QFile::remove(clip);
    }

    void outputNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("mp4") << "/v/clip.mp4" << "mp4" << "clip_KV" << "_Vintrel.mp4";
        // Only the last dot splits off the suffix: a.b.c.mkv keeps a.b.c as its base.
        QTest::newRow("complete base name") << "/v/a.b.c.mkv" << "mkv" << "a.b.c_KV" << "_Vintrel.mkv";
        QTest::newRow("capitals kept") << "/v/Clip.MOV" << "MOV" << "Clip_KV" << "_Vintrel.MOV";
        // The suffix follows the chosen format, not the source.
        QTest::newRow("to mp4") << "/v/clip.avi" << "mp4" << "clip_KV" << "_Vintrel.mp4";
        QTest::newRow("chinese name") << "/v/视频 1.avi" << "avi" << "视频 1_KV" << "_Vintrel.avi";
        // Names too long for what is made from the result: the base is cut
        // so that "screen_<name>.png" and "<name>_kvtmp.<suffix>" fit 255
        // bytes, on a character boundary; marker and suffix stay.
        QTest::newRow("255 bytes") << QStringLiteral("/v/") + QString(251, QLatin1Char('a')) + QStringLiteral(".mp4")
                                   << "mp4" << QString(227, QLatin1Char('a')) + QStringLiteral("_KV")
                                   << "_Vintrel.mp4";
        // The 227 of the row above comes from "screen_<name>.png": 255 less 7 for "screen_", 4 for
        // ".png" and 17 for "_KV", six digits and "_Vintrel". Here each character takes 3 bytes in
        // UTF-8, so 227 / 3 leaves 75 whole characters (225 bytes), and the 2 spare bytes stay
        // unused rather than hold part of a character.
        QTest::newRow("83 CJK characters")
            << QStringLiteral("/v/") + QString(83, QChar(0x89c6)) + QStringLiteral(".mkv") << "mkv"
            << QString(75, QChar(0x89c6)) + QStringLiteral("_KV") << "_Vintrel.mkv";
    }

    void outputNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        const QString folder = AppPaths::appDir() + QStringLiteral("/output/");
        // The number differs from call to call, so one call would say little about its range.
        for (int i = 0; i < 200; ++i) {
            const QString out = Access::manualOutputPath(source, format);
            QVERIFY(out.startsWith(folder + prefix));
            QVERIFY(out.endsWith(suffix));
            const QString digits = out.mid(folder.size() + prefix.size(), 6);
            // The exact length proves that nothing stands between the six characters and the
            // suffix, which the two checks at the ends alone would let through.
            QCOMPARE(out.size(), folder.size() + prefix.size() + 6 + suffix.size());
            // toInt() gives 0 for text that is not a number, so the lower bound also rejects
            // characters other than digits.
            const int n = digits.toInt();
            QVERIFY2(n >= 100000 && n <= 999999, qPrintable(out));
        }
    }
};

// Creates the QApplication that the widgets need and runs the private slots in the order of their
// declaration. The moc output is included below because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_MAIN(TestTaskCreation)
#include "test_task_creation.moc"
