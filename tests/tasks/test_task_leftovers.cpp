// What tasks of a killed run leave on disk: the sweep over the unfinished
// rows (staging downloads, segment folders, conversion temporaries and join
// lists go; sources, results, files of running tasks, files no row names and
// anything behind a link stay), the sweep the window starts after it shows
// (also of the segment folders of finished rows, and of the rows whose
// deletion a kill cut short), and the deletion of a failed row, which takes
// its segment folders along and leaves no record of itself.
#include "TaskUiTestAccess.h"
#include "TasksTestAccess.h"
#include "TestSupport.h"

#include "AppPaths.h"
#include "DatabaseHold.h"
#include "DatabaseColumns.h"
#include "JobExecutor.h"
#include "SqlOperate.h"
#include "TaskFinishing.h"
#include "TaskItemWidget.h"
#include "TaskLeftovers.h"
#include "TaskNames.h"
#include "TaskRemovals.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kId = QStringLiteral("0b7c6f1e-3d2a-4c55-9e1f-2a3b4c5d6e7f");
const QString kOtherId = QStringLiteral("5e4d3c2b-1a09-4f8e-8d7c-6b5a49382716");

// A failed row of a killed run: source in the workspace, result in a save
// folder of the user's, container mkv.
TaskRecord unfinishedRow(const QString &base, const QString &id = kId, bool isAuto = false)
{
    TaskRecord r;
    r.selfTaskId = id;
    r.intPath = base + QStringLiteral("/input/clip.mp4");
    r.outPath = base + QStringLiteral("/save/clip_KV123456_Vintrel.mkv");
    r.time = QStringLiteral("2026-12-14 08:00:00");
    r.output_format = QStringLiteral("mkv");
    r.isAuto = isAuto;
    return r;
}

// "{id}", "{other}" and "{stem}" in a path relative to base ("{app}":
// <appDir>).
QString expand(const QString &base, QString relative)
{
    relative.replace(QStringLiteral("{app}"), AppPaths::appDir());
    relative.replace(QStringLiteral("{id}"), kId);
    relative.replace(QStringLiteral("{other}"), kOtherId);
    relative.replace(QStringLiteral("{stem}"), QStringLiteral("clip_KV123456_Vintrel"));
    return relative.startsWith(QLatin1Char('/')) ? relative : base + QLatin1Char('/') + relative;
}

bool plant(const QString &path)
{
    return TestSupport::writeFile(path, QByteArray("partial"));
}

bool linkTo(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    return QFile::link(target, at);
}

} // namespace

class TestTaskLeftovers : public QObject
{
    Q_OBJECT

    // One workspace (and task table) for the whole test; each case works in
    // a folder of its own below it.
    TestWorkspace m_ws;
    int m_case = 0;
    QString newCaseFolder() { return m_ws.filePath(QStringLiteral("case%1").arg(++m_case)); }

private slots:
    void initTestCase();
    void sweep_data();
    void sweep();
    void startSweepsKilledRun();
    void startCompletesRecordedDeletion_data();
    void startCompletesRecordedDeletion();
    void startLeavesWhatRecordsDoNotOwn_data();
    void startLeavesWhatRecordsDoNotOwn();
    void automaticDropSparesFinishedRow_data();
    void automaticDropSparesFinishedRow();
    void recordedDeletionWaitsForTheDatabase_data();
    void recordedDeletionWaitsForTheDatabase();
    void deletingFailedRowRemovesSegmentFolders_data();
    void deletingFailedRowRemovesSegmentFolders();
};

void TestTaskLeftovers::initTestCase()
{
    QVERIFY(m_ws.isValid());
    initDatabaseColumns();
}

void TestTaskLeftovers::sweep_data()
{
    // plant: a file made before the sweep ("" none); link: where a link is
    // made to outside/victim (a folder holding victim.mp4); its target path
    // under outside/ follows after "->".
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("autoRow");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("removed");

    QTest::newRow("segment folder of the source") << "input/SliceFileIn/SliceIn_{id}/000.mp4" << "" << false << false << true;
    QTest::newRow("segment folder of the results") << "save/SliceFileOut/SliceOut_{id}/000_compress.mp4" << "" << false
                                                   << false << true;
    QTest::newRow("staging download") << "save/{stem}_kvtmp.mp4" << "" << false << false << true;
    QTest::newRow("staging remux") << "save/{stem}_kvtmp.mkv" << "" << false << false << true;
    QTest::newRow("remux temporary") << "save/{stem}_kvtmp_kvtmp.mkv" << "" << false << false << true;
    QTest::newRow("conversion temporary") << "input/convertMp4/tmp/mp4_clip.mp4.mp4" << "" << false << false << true;
    QTest::newRow("join list") << "{app}/{id}.txt" << "" << false << false << true;
    QTest::newRow("short segment join list") << "{app}/{id}_temp.txt" << "" << false << false << true;
    QTest::newRow("automatic row's MP4 copy") << "input/convertMp4/mp4_clip.mp4.mp4" << "" << true << false << true;

    QTest::newRow("manual row's MP4 copy kept") << "input/convertMp4/mp4_clip.mp4.mp4" << "" << false << false << false;
    QTest::newRow("result under its final name kept") << "save/{stem}.mkv" << "" << false << false << false;
    QTest::newRow("source kept") << "input/clip.mp4" << "" << false << false << false;
    QTest::newRow("user file of the pattern kept") << "save/holiday_KV654321_Vintrel_kvtmp.mp4" << "" << false << false
                                                   << false;
    QTest::newRow("segment folder of no row kept") << "input/SliceFileIn/SliceIn_{other}/000.mp4" << "" << false
                                                   << false << false;
    QTest::newRow("live task's staging kept") << "save/{stem}_kvtmp.mp4" << "" << false << true << false;
    QTest::newRow("live task's segments kept") << "input/SliceFileIn/SliceIn_{id}/000.mp4" << "" << false << true
                                               << false;
    QTest::newRow("live task's conversion kept") << "input/convertMp4/tmp/mp4_clip.mp4.mp4" << "" << false << true
                                                 << false;

    QTest::newRow("link at the staging name") << "" << "save/{stem}_kvtmp.mp4->victim/victim.mp4" << false << false
                                              << false;
    QTest::newRow("link at the segment folder") << "" << "input/SliceFileIn/SliceIn_{id}->victim" << false << false
                                                << false;
    QTest::newRow("link on the way to the segments") << "" << "input/SliceFileIn->root" << false << false << false;
    QTest::newRow("link on the way to the conversion") << "" << "input/convertMp4->root" << true << false << false;
}

void TestTaskLeftovers::sweep()
{
    QFETCH(QString, plant);
    QFETCH(QString, link);
    QFETCH(bool, autoRow);
    QFETCH(bool, live);
    QFETCH(bool, removed);

    const QString base = newCaseFolder();
    const TaskRecord row = unfinishedRow(base, kId, autoRow);
    QVERIFY(::plant(row.intPath));

    // outside/root mirrors what the sweep would reach through a link on the
    // way: every leftover name under it, and outside/victim holds a file.
    const QString outside = base + QStringLiteral("/outside");
    const QString victim = outside + QStringLiteral("/victim/victim.mp4");
    QVERIFY(::plant(victim));
    const QStringList mirrored{QStringLiteral("root/SliceIn_") + kId + QStringLiteral("/000.mp4"),
                               QStringLiteral("root/tmp/mp4_clip.mp4.mp4"),
                               QStringLiteral("root/mp4_clip.mp4.mp4")};
    for (const QString &m : mirrored)
        QVERIFY(::plant(outside + QLatin1Char('/') + m));

    const QString planted = plant.isEmpty() ? QString() : expand(base, plant);
    if (!planted.isEmpty())
        QVERIFY(::plant(planted));
    QString linkPath;
    if (!link.isEmpty()) {
        const QStringList parts = link.split(QStringLiteral("->"));
        linkPath = expand(base, parts.at(0));
        QVERIFY(linkTo(outside + QLatin1Char('/') + parts.at(1), linkPath));
    }

    NetworkTaskStruct running;
    running.selfTaskId = kId;
    running.intPath = row.intPath;
    running.outPath = row.outPath;
    int asked = 0;
    TaskLeftovers::sweep({row}, {row}, [&](TaskLeftovers::Live &liveTasks) {
        ++asked;
        if (live)
            liveTasks.add(running);
        return true;
    });
    QCOMPARE(asked, 1);

    if (!planted.isEmpty())
        QCOMPARE(QFileInfo::exists(planted), !removed);
    // Nothing behind a link is touched, and the link itself stays.
    QVERIFY(QFileInfo::exists(victim));
    for (const QString &m : mirrored)
        QVERIFY2(QFileInfo::exists(outside + QLatin1Char('/') + m), qPrintable(m));
    if (!linkPath.isEmpty())
        QVERIFY(QFileInfo(linkPath).isSymLink());
    QVERIFY(QFileInfo::exists(row.intPath));
}

// The window, once shown, sweeps the unfinished rows of a killed run off the
// GUI thread: a split row's folders, its staging file and its conversion
// temporary go; a finished row's result and the failed row itself stay.
void TestTaskLeftovers::startSweepsKilledRun()
{
    const QString base = newCaseFolder();
    const TaskRecord row = unfinishedRow(base);
    QVERIFY(plant(row.intPath));
    SqlOperate::getInstance()->insertTask(row);
    TaskRecord finished = unfinishedRow(base, kOtherId);
    finished.outPath = expand(base, QStringLiteral("save/{stem}_kvtmp.mp4"));
    SqlOperate::getInstance()->insertTask(finished);
    SqlOperate::getInstance()->updateTaskStatus(kOtherId, 1, QStringLiteral("2026-12-14 09:00:00"), 2.0f);

    // The finished row loses its segment folders (a kill at its end), and
    // nothing else: a staging name of its result stays.
    const QStringList gone{expand(base, QStringLiteral("input/SliceFileIn/SliceIn_{id}/000.mp4")),
                           expand(base, QStringLiteral("save/SliceFileOut/SliceOut_{id}/000_compress.mp4")),
                           expand(base, QStringLiteral("save/{stem}_kvtmp.mkv")),
                           expand(base, QStringLiteral("input/convertMp4/tmp/mp4_clip.mp4.mp4")),
                           expand(base, QStringLiteral("input/SliceFileIn/SliceIn_{other}/000.mp4")),
                           expand(base, QStringLiteral("save/SliceFileOut/SliceOut_{other}/000_compress.mp4"))};
    const QStringList kept{row.intPath, finished.outPath, expand(base, QStringLiteral("save/{stem}.mkv")),
                           TaskFinishing::stagingPath(finished.outPath)};
    for (const QString &path : gone + kept)
        QVERIFY(path == row.intPath || plant(path));

    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    window->show();
    for (const QString &path : gone)
        QTRY_VERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QVERIFY(!QFileInfo::exists(expand(base, QStringLiteral("input/SliceFileIn/SliceIn_{id}"))));
    // Posted events first (the window posts its start-up sweep), then every
    // clean-up job.
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    for (const QString &path : kept)
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QList<TaskRecord> rows;
    SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
    QCOMPARE(rows.size(), 1);
    TaskUiTestAccess::stopBackgroundThreads(*window);
    window.reset();
    SqlOperate::getInstance()->deleteTask(kId);
    SqlOperate::getInstance()->deleteTask(kOtherId);
}

void TestTaskLeftovers::startCompletesRecordedDeletion_data()
{
    QTest::addColumn<bool>("rowLeft");
    QTest::newRow("row deleted, clean-up cut short") << false;
    QTest::newRow("killed before the row went") << true;
}

// A deletion on record (a kill came before its clean-up had run): the next
// start removes what the row named, the row stays deleted (or goes, when
// the kill came before it), and the record goes. Files the row does not
// name as its task's leftovers stay.
void TestTaskLeftovers::startCompletesRecordedDeletion()
{
    QFETCH(bool, rowLeft);
    const QString base = newCaseFolder();
    const TaskRecord row = unfinishedRow(base, kId, true);
    QVERIFY(plant(row.intPath));
    if (rowLeft)
        SqlOperate::getInstance()->insertTask(row);
    QVERIFY(TaskRemovals::record({TaskRemovals::of(row)}));
    TaskRemovals::reload();

    const QStringList gone{expand(base, QStringLiteral("input/SliceFileIn/SliceIn_{id}/000.mp4")),
                           expand(base, QStringLiteral("save/SliceFileOut/SliceOut_{id}/000_compress.mp4")),
                           expand(base, QStringLiteral("save/{stem}_kvtmp.mp4")),
                           expand(base, QStringLiteral("input/convertMp4/mp4_clip.mp4.mp4"))};
    const QStringList kept{row.intPath, expand(base, QStringLiteral("save/{stem}.mkv")),
                           expand(base, QStringLiteral("input/SliceFileIn/SliceIn_{other}/000.mp4")),
                           expand(base, QStringLiteral("save/holiday_kvtmp.mp4"))};
    for (const QString &path : gone + kept)
        QVERIFY(path == row.intPath || plant(path));

    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    window->show();
    for (const QString &path : gone)
        QTRY_VERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    for (const QString &path : kept)
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    TaskRecord read;
    SqlOperate::getInstance()->selectTaskById(kId, read);
    QVERIFY(read.selfTaskId.isEmpty());
    QVERIFY(!QFileInfo::exists(TaskRemovals::filePath()));
    TaskUiTestAccess::stopBackgroundThreads(*window);
}

void TestTaskLeftovers::startLeavesWhatRecordsDoNotOwn_data()
{
    // An entry of removing.txt as a file may hold it, and the files planted
    // before the start. {case}: this case's folder in the program folder
    // ({app}); {user}: a folder of the user's outside it, whose "watched" and
    // "saved" folders file organization's settings name; {case}/linked: a
    // link to {user}; {up}: {user} from {case}/input, through ".."; {id}: an
    // id of the client's form.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("isAuto");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("gone");

    // Ids that name the program's own files through the join lists.
    QTest::newRow("id naming a program file: notes") << "notes" << "" << "" << false
                                                     << QStringList{"{app}/notes.txt"} << QStringList();
    QTest::newRow("id naming a program file: VersionInfo") << "VersionInfo" << "" << "" << false
                                                           << QStringList{"{app}/VersionInfo.txt"} << QStringList();
    QTest::newRow("id naming a program file: finishing") << "finishing" << "" << "" << false
                                                         << QStringList{"{app}/finishing.txt"} << QStringList();
    QTest::newRow("id not of the client's form: braces")
        << "{{id}}" << "{case}/input/clip.mp4" << "" << false
        << QStringList{"{app}/{{id}}.txt", "{case}/input/SliceFileIn/SliceIn_{{id}}/000.mp4"} << QStringList();
    // Names through a link, or through "..", to a folder of the user's.
    QTest::newRow("source under a link to a user's folder")
        << "{id}" << "{case}/linked/clip.mp4" << "" << true
        << QStringList{"{user}/SliceFileIn/SliceIn_{id}/mine.mp4", "{user}/convertMp4/mp4_clip.mp4.mp4"}
        << QStringList();
    QTest::newRow("result under a link to a user's folder")
        << "{id}" << "" << "{case}/linked/clip_KV123456_Vintrel.mp4" << false
        << QStringList{"{user}/clip_KV123456_Vintrel_kvtmp.mp4", "{user}/SliceFileOut/SliceOut_{id}/mine.mp4"}
        << QStringList();
    QTest::newRow("source through ..") << "{id}" << "{case}/input/{up}/clip.mp4" << "" << false
                                       << QStringList{"{user}/SliceFileIn/SliceIn_{id}/mine.mp4"} << QStringList();
    // Names made from the entry's names that no task of the client's had.
    QTest::newRow("result of no result's name")
        << "{id}" << "" << "{case}/docs/holiday_cut.mp4" << false
        << QStringList{"{case}/docs/holiday_cut_kvtmp.mp4", "{case}/docs/holiday_cut_kvtmp_kvtmp.mp4"} << QStringList();
    QTest::newRow("result outside the work folders")
        << "{id}" << "" << "{user}/trip_KV123456_Vintrel.mp4" << false
        << QStringList{"{user}/trip_KV123456_Vintrel_kvtmp.mp4"} << QStringList();
    QTest::newRow("source outside the work folders")
        << "{id}" << "{user}/movie.avi" << "" << true
        << QStringList{"{user}/convertMp4/mp4_movie.avi.mp4", "{user}/convertMp4/tmp/mp4_movie.avi.mp4"}
        << QStringList();
    // The client's own entries are completed.
    QTest::newRow("the client's own: manual task")
        << "{id}" << "{case}/input/clip.mp4" << "{app}/output/clip_KV123456_Vintrel.mkv" << false << QStringList()
        << QStringList{"{case}/input/SliceFileIn/SliceIn_{id}/000.mp4",
                       "{case}/input/convertMp4/tmp/mp4_clip.mp4.mp4",
                       "{app}/output/SliceFileOut/SliceOut_{id}/000_compress.mp4",
                       "{app}/output/clip_KV123456_Vintrel_kvtmp.mp4",
                       "{app}/output/clip_KV123456_Vintrel_kvtmp.mkv",
                       "{app}/{id}.txt"};
    QTest::newRow("the client's own: file organization")
        << "{id}" << "{user}/watched/day/clip.mp4" << "{user}/saved/clip_KV123456_Vintrel.mp4" << true
        << QStringList()
        << QStringList{"{user}/watched/day/SliceFileIn/SliceIn_{id}/000.mp4",
                       "{user}/watched/day/convertMp4/mp4_clip.mp4.mp4",
                       "{user}/saved/clip_KV123456_Vintrel_kvtmp.mp4"};
}

// removing.txt may have been written by another program or by hand: the
// start completes an entry only with an id of the client's form and only
// for names the client makes for that task, with no link and no ".." on the
// way; names not made from the id only in the program folder and the
// folders of file organization's settings. Nothing of the program's or the
// user's goes.
void TestTaskLeftovers::startLeavesWhatRecordsDoNotOwn()
{
    QFETCH(QString, id);
    QFETCH(QString, source);
    QFETCH(QString, result);
    QFETCH(bool, isAuto);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, gone);

    const QString caseFolder = newCaseFolder();
    QTemporaryDir userDir;
    QVERIFY(userDir.isValid());
    const QString user = userDir.path();
    const QString taskId = SqlOperate::createUuid();
    const auto expand = [&](QString text) {
        text.replace(QStringLiteral("{app}"), AppPaths::appDir());
        text.replace(QStringLiteral("{case}"), caseFolder);
        text.replace(QStringLiteral("{user}"), user);
        text.replace(QStringLiteral("{up}"), QDir(caseFolder + QStringLiteral("/input")).relativeFilePath(user));
        text.replace(QStringLiteral("{id}"), taskId);
        return text;
    };
    QVERIFY(linkTo(user, caseFolder + QStringLiteral("/linked")));
    // The folder a path through ".." starts from.
    QVERIFY(QDir().mkpath(caseFolder + QStringLiteral("/input")));
    {
        QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Auto/dirPath"), user + QStringLiteral("/watched"));
        settings.setValue(QStringLiteral("Auto/save_path"), user + QStringLiteral("/saved"));
    }
    // The program's finishing record, with another folder's intent in it.
    const QByteArray finishing =
        QStringLiteral("[{\"id\": \"%1\", \"database\": \"%2\", \"staged\": \"%3\", \"result\": \"%4\", "
                       "\"size\": \"7\", \"ratio\": 2}]\n")
            .arg(SqlOperate::createUuid(), user + QStringLiteral("/elsewhere/mydatabase.db"),
                 user + QStringLiteral("/elsewhere/a_KV111111_Vintrel_kvtmp.mp4"),
                 user + QStringLiteral("/elsewhere/a_KV111111_Vintrel.mp4"))
            .toUtf8();
    QMap<QString, QByteArray> planted;
    for (const QString &path : kept + gone) {
        const QString file = expand(path);
        const QByteArray bytes = file.endsWith(QLatin1String("/finishing.txt")) ? finishing : file.toUtf8();
        QVERIFY2(TestSupport::writeFile(file, bytes), qPrintable(file));
        planted.insert(file, bytes);
    }
    const QJsonObject entry{{QStringLiteral("id"), expand(id)},
                            {QStringLiteral("source"), expand(source)},
                            {QStringLiteral("result"), expand(result)},
                            {QStringLiteral("auto"), isAuto}};
    QVERIFY(TestSupport::writeFile(TaskRemovals::filePath(), QJsonDocument(QJsonArray{entry}).toJson()));
    TaskRemovals::reload();

    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    window->show();
    QTRY_VERIFY(TasksTestAccess::startupDone(*window));
    for (const QString &path : gone)
        QTRY_VERIFY2(!QFileInfo::exists(expand(path)), qPrintable(expand(path)));
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    TaskUiTestAccess::stopBackgroundThreads(*window);
    window.reset();

    for (const QString &path : kept) {
        const QString file = expand(path);
        QVERIFY2(TestSupport::readFile(file) == planted.value(file), qPrintable(file));
    }
    QVERIFY(QFileInfo(caseFolder + QStringLiteral("/linked")).isSymLink());
    // A recorded entry is done with once its clean-up has run.
    if (TaskNames::isTaskId(expand(id)))
        QVERIFY(!QFileInfo::exists(TaskRemovals::filePath()));

    QFile::remove(TaskRemovals::filePath());
    TaskRemovals::reload();
    QFile::remove(AppPaths::appDir() + QStringLiteral("/finishing.txt"));
    for (const QString &path : kept + gone)
        QFile::remove(expand(path));
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    settings.remove(QStringLiteral("Auto"));
}

void TestTaskLeftovers::automaticDropSparesFinishedRow_data()
{
    QTest::addColumn<bool>("finished"); // the task finished after the drop
    QTest::addColumn<bool>("byUser");   // the user then deleted that very task
    QTest::addColumn<bool>("rowKept");
    QTest::newRow("dropped, row still unfinished") << false << false << false;
    QTest::newRow("dropped, finished since") << true << false << true;
    QTest::newRow("dropped, finished since, then deleted by the user") << true << true << false;
}

// An automatic drop (exit, Stop of file organization, new box address) on
// record whose row was left (its deletion failed) and that finished since
// (the user retried it, or its finishing had claimed it): the next start
// keeps the finished row. An unfinished one goes, and so does the row of a
// task the user deleted, whatever its status.
void TestTaskLeftovers::automaticDropSparesFinishedRow()
{
    QFETCH(bool, finished);
    QFETCH(bool, byUser);
    QFETCH(bool, rowKept);
    const QString base = newCaseFolder();
    const TaskRecord row = unfinishedRow(base, kId, true);
    QVERIFY(plant(row.intPath));
    SqlOperate::getInstance()->insertTask(row);
    {
        std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
        window->show();
        QTRY_VERIFY(TasksTestAccess::startupDone(*window));
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
        TasksTestAccess::dropUnfinishedAutoRows(*window);
        TaskUiTestAccess::stopBackgroundThreads(*window);
    }
    TaskRecord read;
    QCOMPARE(SqlOperate::getInstance()->selectTaskById(kId, read), SqlOperate::NotFound);
    QVERIFY(TestSupport::readFile(TaskRemovals::filePath()).contains(kId.toUtf8()));
    // As if its deletion had failed; then it finishes, or the user deletes it.
    SqlOperate::getInstance()->insertTask(row);
    if (finished)
        QCOMPARE(SqlOperate::getInstance()->updateTaskStatus(kId, 1, QStringLiteral("2026-12-14 10:00:00"), 2.0f),
                 SqlOperate::Written);
    if (byUser)
        QVERIFY(TaskRemovals::record({TaskRemovals::of(row)}));
    TaskRemovals::reload();

    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    window->show();
    QTRY_VERIFY(TasksTestAccess::startupDone(*window));
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QTRY_VERIFY(!QFileInfo::exists(TaskRemovals::filePath()));
    read = TaskRecord();
    QCOMPARE(SqlOperate::getInstance()->selectTaskById(kId, read), rowKept ? SqlOperate::Found : SqlOperate::NotFound);
    if (rowKept)
        QCOMPARE(read.status, 1);
    TaskUiTestAccess::stopBackgroundThreads(*window);
    window.reset();
    SqlOperate::getInstance()->deleteTask(kId);
}

void TestTaskLeftovers::recordedDeletionWaitsForTheDatabase_data()
{
    QTest::addColumn<bool>("automatic"); // an automatic drop, else the user's deletion
    QTest::newRow("the user's deletion") << false;
    QTest::newRow("automatic drop") << true;
}

// A deletion on record whose row cannot be deleted at the start (another
// connection holds the task database) stays on record: the row goes at a
// later start, not never.
void TestTaskLeftovers::recordedDeletionWaitsForTheDatabase()
{
    QFETCH(bool, automatic);
    const QString base = newCaseFolder();
    const TaskRecord row = unfinishedRow(base, kId, automatic);
    QVERIFY(plant(row.intPath));
    QCOMPARE(SqlOperate::getInstance()->insertTask(row), SqlOperate::Written);
    TaskRemovals::Entry entry = TaskRemovals::of(row);
    entry.unfinishedOnly = automatic;
    QVERIFY(TaskRemovals::record({entry}));
    TaskRemovals::reload();

    TaskRecord read;
    {
        DatabaseHold hold(SqlOperate::getInstance()->databasePath());
        QVERIFY(hold.isHeld());
        std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
        window->show();
        QTRY_VERIFY(TasksTestAccess::startupDone(*window));
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
        QCOMPARE(SqlOperate::getInstance()->selectTaskById(kId, read), SqlOperate::Found);
        QVERIFY(TestSupport::readFile(TaskRemovals::filePath()).contains(kId.toUtf8()));
        TaskUiTestAccess::stopBackgroundThreads(*window);
        window.reset();
        QVERIFY(hold.release());
    }
    QVERIFY(QFileInfo::exists(row.intPath));

    TaskRemovals::reload();
    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    window->show();
    QTRY_VERIFY(TasksTestAccess::startupDone(*window));
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QTRY_VERIFY(!QFileInfo::exists(TaskRemovals::filePath()));
    QCOMPARE(SqlOperate::getInstance()->selectTaskById(kId, read), SqlOperate::NotFound);
    QVERIFY(QFileInfo::exists(row.intPath));
    TaskUiTestAccess::stopBackgroundThreads(*window);
}

void TestTaskLeftovers::deletingFailedRowRemovesSegmentFolders_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("delete of the row") << false;
    QTest::newRow("batch delete") << true;
}

// A split task's row read back after a kill (its split state unknown): its
// deletion removes both segment folders; another row's stay.
void TestTaskLeftovers::deletingFailedRowRemovesSegmentFolders()
{
    QFETCH(bool, batch);
    const QString base = newCaseFolder();
    std::unique_ptr<ZNMainWindow> window(new ZNMainWindow);
    ZNMainWindow &w = *window;
    TaskUiTestAccess::stopBackgroundThreads(w);
    window->show();
    QTRY_VERIFY(TasksTestAccess::startupDone(w));
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);

    const TaskRecord row = unfinishedRow(base);
    const TaskRecord other = unfinishedRow(base, kOtherId);
    QVERIFY(plant(row.intPath));
    SqlOperate::getInstance()->insertTask(row);
    SqlOperate::getInstance()->insertTask(other);
    QList<TaskRecord> inserted;
    SqlOperate::getInstance()->selectTasksByStatus(inserted, 0);
    QCOMPARE(inserted.size(), 2);
    const QString segmentsIn = ZNUtil::sliceInDirPath(row.intPath, kId);
    const QString segmentsOut = ZNUtil::sliceOutDirPath(row.outPath, kId);
    const QString otherIn = ZNUtil::sliceInDirPath(other.intPath, kOtherId);
    for (const QString &dir : {segmentsIn, segmentsOut, otherIn})
        QVERIFY(plant(dir + QStringLiteral("/000.mp4")));
    TaskUiTestAccess::refresh(w);

    BoxAnswerer answerer;
    QListWidget *list = TaskUiTestAccess::ui(w).listWidget_task;
    QListWidgetItem *item = nullptr;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole + 1).toString() == kId)
            item = list->item(i);
    }
    QVERIFY(item);
    if (batch) {
        item->setSelected(true);
        TaskUiTestAccess::batchDelete(w);
    } else {
        qobject_cast<TaskItemWidget *>(list->itemWidget(item))
            ->findChild<QPushButton *>(QStringLiteral("btn_delete"))
            ->click();
    }
    QCOMPARE(answerer.texts.size(), 1);
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(int(JobExecutor::cleanup()->pending()), 0, 60000);
    QVERIFY(!QFileInfo::exists(segmentsIn));
    QVERIFY(!QFileInfo::exists(segmentsOut));
    QVERIFY(QFileInfo::exists(otherIn + QStringLiteral("/000.mp4")));
    QVERIFY(QFileInfo::exists(row.intPath));
    // The deletion was on record until its clean-up had run.
    QVERIFY(!QFileInfo::exists(TaskRemovals::filePath()));
    QVERIFY(TaskRemovals::entries().isEmpty());
    window.reset();
    SqlOperate::getInstance()->deleteTask(kOtherId);
}

QTEST_MAIN(TestTaskLeftovers)
#include "test_task_leftovers.moc"
