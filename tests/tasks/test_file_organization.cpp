// The automatic file organization without a box: what a scan of the watched
// folder takes (and what it never takes: results, links, reserved folders,
// files too small or too large, files already handled), batches of eight,
// the settings of the page (read at start, shown, written at Start), Start
// and Stop, and a source that changes between its scan and its upload.
#include "AutoTestAccess.h"
#include "FinishJournal.h"
#include "TaskUiTestAccess.h"
#include "TasksTestAccess.h"
#include "TestSupport.h"

#include "AppPaths.h"
#include "DatabaseHold.h"
#include "Logger.h"
#include "SqlOperate.h"
#include "ZNUtil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using Access = AutoTestAccess;

namespace {

// Gives the product word a chosen translation.
class WordTranslator : public QTranslator
{
public:
    explicit WordTranslator(const QString &word)
        : m_word(word)
    {
    }
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "ZNMainWindow") == 0 && qstrcmp(source, "Vintrel") == 0)
            return m_word;
        return QString();
    }

private:
    QString m_word;
};

bool touch(const QString &path, qint64 bytes = 2000)
{
    return TestSupport::writeFile(path, QByteArray(int(bytes), 'v'));
}

QList<TaskRecord> allRows()
{
    QList<TaskRecord> rows;
    SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
    SqlOperate::getInstance()->selectTasksByStatus(rows, 1);
    return rows;
}

TaskRecord rowOf(const QString &id)
{
    TaskRecord row;
    SqlOperate::getInstance()->selectTaskById(id, row);
    return row;
}

// Whether an automatic row takes the file.
bool autoRowOf(const QString &intPath)
{
    for (const TaskRecord &row : allRows()) {
        if (row.isAuto && row.intPath == intPath)
            return true;
    }
    return false;
}

// An automatic row as an earlier run left it (finished when asked).
QString addAutoRow(const QString &intPath, const QString &outPath, int strategy, int videoType, bool replace,
                   bool finished)
{
    TaskRecord r;
    r.selfTaskId = SqlOperate::createUuid();
    r.intPath = intPath;
    r.outPath = outPath;
    r.time = QStringLiteral("2026-01-01 10:00:00");
    r.compressMode = strategy;
    r.params.video_type = videoType;
    r.isAuto = true;
    r.auto_replace = replace;
    SqlOperate::getInstance()->insertTask(r);
    if (finished)
        SqlOperate::getInstance()->updateTaskStatus(r.selfTaskId, 1, QStringLiteral("2026-01-01 10:05:00"), 2.0f);
    return r.selfTaskId;
}

NetworkTaskStruct listTask(const QString &id, bool isAuto, int status, bool abandoned = false)
{
    NetworkTaskStruct t;
    t.selfTaskId = id;
    t.intPath = QStringLiteral("/nonexistent/%1.mp4").arg(id);
    t.outPath = QStringLiteral("/nonexistent/out/%1.mp4").arg(id);
    t.isAuto = isAuto;
    t.status = status;
    t.abandoned = abandoned;
    return t;
}

// What the folder chooser was asked and answers.
struct Picker
{
    static QString title;
    static QString start;
    static QString answer;
    static QString pick(QWidget *, const QString &t, const QString &s)
    {
        title = t;
        start = s;
        return answer;
    }
};
QString Picker::title;
QString Picker::start;
QString Picker::answer;

} // namespace

class TestFileOrganization : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<ZNMainWindow> m_window;
    QString m_in;   // the watched folder of the scan cases
    QString m_save; // the save folder
    QStringList m_uploads;
    bool m_scanned = false;

    ZNMainWindow &w() { return *m_window; }
    Ui::ZNMainWindow &ui() { return Access::ui(w()); }
    QString ws(const QString &relative) const { return m_ws.filePath(relative); }
    QString in(const QString &relative) const { return m_in + QLatin1Char('/') + relative; }

    void writeAutoSettings(const QString &dirPath, bool cover, int videoType = 1, int strategy = 1, bool mp4 = true)
    {
        QSettings s(QStringLiteral("./config.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Auto/dirPath"), dirPath);
        s.setValue(QStringLiteral("Auto/save_path"), m_save);
        s.setValue(QStringLiteral("Auto/coverSave"), cover);
        s.setValue(QStringLiteral("Auto/easy_videotype"), videoType);
        s.setValue(QStringLiteral("Auto/easy_comTactics"), strategy);
        s.setValue(QStringLiteral("Auto/output_format_mp4"), mp4);
    }

    // Settings in the file and the window's members, as at start-up.
    void useSettings(const QString &dirPath, bool cover, int videoType = 1, int strategy = 1, bool mp4 = true)
    {
        writeAutoSettings(dirPath, cover, videoType, strategy, mp4);
        Access::initConfig(w());
    }

    // A source name as long as the file system allows.
    static QString longName() { return QString(251, QLatin1Char('v')) + QStringLiteral(".mp4"); }

    QStringList sources()
    {
        QStringList list;
        for (const NetworkTaskStruct &t : TaskUiTestAccess::tasks(w()))
            list << t.intPath;
        return list;
    }

    void clearAll()
    {
        TaskUiTestAccess::setTasks(w(), {});
        for (const TaskRecord &r : allRows())
            SqlOperate::getInstance()->deleteTask(r.selfTaskId);
        Access::skipped(w()).clear();
    }

    // A fresh window over the settings file (background threads stopped).
    std::unique_ptr<ZNMainWindow> newWindow()
    {
        auto window = std::make_unique<ZNMainWindow>();
        TaskUiTestAccess::stopBackgroundThreads(*window);
        return window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        QVERIFY(TestSupport::writeFile(ws(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n")
                                           .arg(TestSupport::loopbackHost(1))
                                           .toUtf8()));
        m_in = ws(QStringLiteral("watched"));
        m_save = ws(QStringLiteral("saved"));
        QVERIFY(QDir().mkpath(m_save));

        // The scan cases.
        for (const char *name : {"a.MOV", "b.mov", "trip.day1.mov", "c.m4v", "f.txt", "x_KV123456_Vintrel.mp4",
                                 "clip.part_KV654321_Vintrel.mov", "y_kvtmp.mp4", ".hidden.mp4", "sub/deep.mp4",
                                 "screen/s.mp4", "convertMp4/mp4_a.mp4", "SliceFileIn/SliceIn_1/000.mp4",
                                 "SliceFileOut/SliceOut_1/000_compress.mp4", "done.mp4", "kept.mp4", "redo.mp4",
                                 "skipped.mp4"})
            QVERIFY(touch(in(QLatin1String(name))));
        QVERIFY(touch(in(longName())));
        QVERIFY(touch(in(QStringLiteral("d.mp4")), 0));
        QFile big(in(QStringLiteral("e.mkv")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(3LL * 1024 * 1024 * 1024)); // sparse: nothing written
        big.close();
        QVERIFY(touch(ws(QStringLiteral("elsewhere/v.mp4"))));
        QVERIFY(QFile::link(in(QStringLiteral("a.MOV")), in(QStringLiteral("link.mp4"))));
        QVERIFY(QFile::link(ws(QStringLiteral("elsewhere")), in(QStringLiteral("linked"))));

        writeAutoSettings(m_in, false);
        m_window = newWindow();
        // Uploads are recorded, not sent (installed before the first scan
        // wraps the starter).
        Access::starters(w()).upload = [this](const NetworkTaskStruct &t, const QString &, const QString &) {
            m_uploads << QStringLiteral("upload:") + t.selfTaskId;
        };
        Access::starters(w()).convert = [this](const NetworkTaskStruct &t) {
            m_uploads << QStringLiteral("convert:") + t.selfTaskId;
        };
        m_window->show();
    }

    void cleanupTestCase() { m_window.reset(); }

    void scanCases_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("taken");
        const struct
        {
            const char *tag;
            const char *path;
            bool taken;
        } rows[] = {
            {"upper-case suffix", "a.MOV", true},
            {"lower-case suffix", "b.mov", true},
            {"name with dots", "trip.day1.mov", true},
            {"in a subfolder", "sub/deep.mp4", true},
            {"done under other settings", "redo.mp4", true},
            {"not a video suffix", "c.m4v", false},
            {"not a video", "f.txt", false},
            {"empty", "d.mp4", false},
            {"3 GiB", "e.mkv", false},
            {"automatic result", "x_KV123456_Vintrel.mp4", false},
            {"manual result", "clip.part_KV654321_Vintrel.mov", false},
            {"temporary remux", "y_kvtmp.mp4", false},
            {"hidden", ".hidden.mp4", false},
            {"link to a file", "link.mp4", false},
            {"behind a folder link", "linked/v.mp4", false},
            {"thumbnail folder", "screen/s.mp4", false},
            {"converted copies", "convertMp4/mp4_a.mp4", false},
            {"segments in", "SliceFileIn/SliceIn_1/000.mp4", false},
            {"segments out", "SliceFileOut/SliceOut_1/000_compress.mp4", false},
            {"done under the same settings", "done.mp4", false},
            {"earlier result kept beside its source", "kept.mp4", false},
            {"refused for its bit rate", "skipped.mp4", false},
        };
        for (const auto &row : rows)
            QTest::newRow(row.tag) << QString::fromLatin1(row.path) << row.taken;
        // Its result's name is cut to fit the file system's limit.
        QTest::newRow("name of 255 bytes") << longName() << true;
    }

    // One tick over the tree (read from "Auto/dirPath"); each file is taken
    // or not; what is taken comes in name order, subfolders last.
    void scanCases()
    {
        QFETCH(QString, path);
        QFETCH(bool, taken);
        if (!m_scanned) {
            m_scanned = true;
            clearAll();
            useSettings(m_in, false);
            addAutoRow(in(QStringLiteral("done.mp4")), m_save + QStringLiteral("/done_KV111111_Vintrel.mp4"), 1, 1,
                       false, true);
            addAutoRow(ws(QStringLiteral("elsewhere/orig.mp4")), in(QStringLiteral("kept.mp4")), 2, 0, false, true);
            addAutoRow(in(QStringLiteral("redo.mp4")), m_save + QStringLiteral("/redo_KV222222_Vintrel.mp4"), 2, 1,
                       false, true);
            Access::skipped(w()) << in(QStringLiteral("skipped.mp4"));
            Access::timerTick(w());
            const QStringList expected{in(QStringLiteral("a.MOV")), in(QStringLiteral("b.mov")),
                                       in(QStringLiteral("redo.mp4")), in(QStringLiteral("trip.day1.mov")),
                                       in(longName()), in(QStringLiteral("sub/deep.mp4"))};
            QCOMPARE(sources(), expected);
        }
        QCOMPARE(sources().contains(in(path)), taken);
        for (const NetworkTaskStruct &t : TaskUiTestAccess::tasks(w())) {
            if (t.intPath == in(path)) {
                QVERIFY(QFileInfo(t.outPath).fileName().toUtf8().size() <= 255);
                QVERIFY(Access::isResultName(QFileInfo(t.outPath).completeBaseName()));
            }
        }
    }

    // The task and row of a taken file: fixed parameters, the strategy and
    // codec of the settings, the output in the save folder named from the
    // base name up to its first dot.
    void scannedTaskAndRow()
    {
        clearAll();
        useSettings(m_in, false, 0, 2, false);
        Access::timerTick(w());
        NetworkTaskStruct task;
        for (const NetworkTaskStruct &t : TaskUiTestAccess::tasks(w())) {
            if (t.intPath == in(QStringLiteral("trip.day1.mov")))
                task = t;
        }
        QVERIFY(!task.selfTaskId.isEmpty());
        QCOMPARE(task.status, int(NetworkTaskStruct::StatusNew));
        QVERIFY(task.isAuto);
        QVERIFY(!task.auto_replace);
        QCOMPARE(task.compressMode, 2);
        QCOMPARE(task.output_format, QStringLiteral("mov"));
        QCOMPARE(task.params.bitRateControlType, QStringLiteral("CQP"));
        QCOMPARE(task.params.iFrameInterval, 100);
        QCOMPARE(task.params.outFrameRate, 1000);
        QCOMPARE(task.params.outBitRate, 500);
        QCOMPARE(task.params.qpMin, 0);
        QCOMPARE(task.params.qpMax, 0);
        QCOMPARE(task.params.video_type, 0);
        QCOMPARE(task.params.audio_type, 3);
        QCOMPARE(task.params.disableBFrame, 0);
        const QRegularExpression name(QStringLiteral("^%1/trip_KV[1-9][0-9]{5}_Vintrel\\.mov$")
                                          .arg(QRegularExpression::escape(m_save)));
        QVERIFY2(name.match(task.outPath).hasMatch(), qPrintable(task.outPath));
        const TaskRecord row = rowOf(task.selfTaskId);
        QCOMPARE(row.intPath, task.intPath);
        QCOMPARE(row.outPath, task.outPath);
        QCOMPARE(row.status, 0);
        QVERIFY(row.isAuto);
        QVERIFY(!row.auto_replace);
        QCOMPARE(row.compressMode, 2);
        QCOMPARE(row.params.video_type, 0);
        QCOMPARE(row.output_format, QStringLiteral("mov"));

        // Replacing: the result is made beside its source; the case of the
        // source's suffix is kept.
        clearAll();
        useSettings(m_in, true, 1, 1, false);
        Access::timerTick(w());
        for (const NetworkTaskStruct &t : TaskUiTestAccess::tasks(w())) {
            if (t.intPath == in(QStringLiteral("a.MOV"))) {
                QVERIFY(t.auto_replace);
                QVERIFY2(t.outPath.startsWith(m_in + QStringLiteral("/a_KV")), qPrintable(t.outPath));
                QVERIFY(t.outPath.endsWith(QStringLiteral("_Vintrel.MOV")));
            }
        }
    }

    // Twenty new videos come as 8, 8 and 4; the folder's own files first.
    void batchesOfEight()
    {
        clearAll();
        const QString folder = ws(QStringLiteral("many"));
        QStringList expected;
        for (int i = 1; i <= 16; ++i) {
            const QString path = folder + QStringLiteral("/v%1.mp4").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(touch(path));
            expected << path;
        }
        for (int i = 1; i <= 4; ++i) {
            const QString path = folder + QStringLiteral("/s/w%1.mp4").arg(i);
            QVERIFY(touch(path));
            expected << path;
        }
        useSettings(folder, true);
        for (int expectedCount : {8, 16, 20, 20}) {
            Access::timerTick(w());
            QCOMPARE(sources(), expected.mid(0, expectedCount));
        }
    }

    // A missing or empty folder at a tick does nothing.
    void tickWithoutFolder()
    {
        clearAll();
        useSettings(ws(QStringLiteral("gone")), true);
        Access::timerTick(w());
        useSettings(QString(), true);
        Access::timerTick(w());
        QVERIFY(sources().isEmpty());
    }

    void alreadyHandled_data()
    {
        QTest::addColumn<int>("rowStrategy");
        QTest::addColumn<int>("rowVideoType");
        QTest::addColumn<bool>("rowReplace");
        QTest::addColumn<QString>("rowOutFolder"); // "save", "other", or "path" (the file itself)
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same, same save folder") << 1 << 1 << false << "save" << false << false;
        QTest::newRow("same, other save folder") << 1 << 1 << false << "other" << false << true;
        QTest::newRow("other strategy") << 2 << 1 << false << "save" << false << true;
        QTest::newRow("other codec") << 1 << 0 << false << "save" << false << true;
        QTest::newRow("replaced before, not now") << 1 << 1 << true << "save" << false << true;
        QTest::newRow("not replaced before, now") << 1 << 1 << false << "save" << true << true;
        QTest::newRow("replaced, replacing") << 1 << 1 << true << "path" << true << false;
        QTest::newRow("replaced, other strategy") << 0 << 1 << true << "path" << true << true;
        QTest::newRow("earlier result") << 0 << 0 << false << "path" << true << false;
    }

    void alreadyHandled()
    {
        QFETCH(int, rowStrategy);
        QFETCH(int, rowVideoType);
        QFETCH(bool, rowReplace);
        QFETCH(QString, rowOutFolder);
        QFETCH(bool, replacing);
        QFETCH(bool, taken);
        clearAll();
        const QString folder = ws(QStringLiteral("one"));
        const QString file = folder + QStringLiteral("/movie.mp4");
        QVERIFY(touch(file));
        const QString out = rowOutFolder == QLatin1String("path")
                                ? file
                                : (rowOutFolder == QLatin1String("save") ? m_save : ws(QStringLiteral("other")))
                                      + QStringLiteral("/movie_KV333333_Vintrel.mp4");
        addAutoRow(rowOutFolder == QLatin1String("path") && !rowReplace ? ws(QStringLiteral("src.mp4")) : file,
                   out, rowStrategy, rowVideoType, rowReplace, true);
        useSettings(folder, replacing);
        Access::timerTick(w());
        QCOMPARE(sources(), taken ? QStringList{file} : QStringList());
    }

    void resultNames_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("result");
        QTest::newRow("automatic") << "" << "clip_KV123456_Vintrel" << true;
        QTest::newRow("manual, dotted") << "" << "a.b_KV123456_Vintrel" << true;
        QTest::newRow("plain") << "" << "clip" << false;
        QTest::newRow("five digits") << "" << "clip_KV12345_Vintrel" << false;
        QTest::newRow("no word") << "" << "clip_KV123456_" << false;
        QTest::newRow("regex word, literal") << "Vi.n+trel(X)" << "m_KV123456_Vi.n+trel(X)" << true;
        QTest::newRow("regex word, pattern only") << "Vi.n+trel(X)" << "m_KV123456_Viannntrel" << false;
        QTest::newRow("broken pattern word") << "Vintrel[" << "m_KV123456_Vintrel[" << true;
        QTest::newRow("other language") << "Pro" << "m_KV123456_Vintrel" << true;
    }

    // The product word is taken literally, whatever its translation holds.
    void resultNames()
    {
        QFETCH(QString, word);
        QFETCH(QString, name);
        QFETCH(bool, result);
        WordTranslator translator(word);
        if (!word.isEmpty())
            QCoreApplication::installTranslator(&translator);
        const bool found = Access::isResultName(name);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(found, result);
    }

    void settingsAtStart_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("videoType");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<bool>("mp4");
        QTest::addColumn<bool>("cover");
        QTest::newRow("H.264, original, size, not replacing")
            << "easy_videotype=0\neasy_comTactics=0\noutput_format_mp4=false\ncoverSave=false\n" << 0 << 0 << false
            << false;
        QTest::newRow("H.265, MP4, quality, replacing")
            << "easy_videotype=1\neasy_comTactics=2\noutput_format_mp4=true\ncoverSave=true\n" << 1 << 2 << true
            << true;
        QTest::newRow("missing") << "" << 1 << 1 << true << true;
        QTest::newRow("out of range") << "easy_videotype=5\neasy_comTactics=7\n" << 1 << 1 << true << true;
    }

    // A new window shows the stored settings: one codec and one container
    // checked, the strategy chosen, the replace toggle and its rows; values
    // out of range are repaired and written back.
    void settingsAtStart()
    {
        QFETCH(QString, ini);
        QFETCH(int, videoType);
        QFETCH(int, strategy);
        QFETCH(bool, mp4);
        QFETCH(bool, cover);
        QVERIFY(TestSupport::writeFile(
            ws(QStringLiteral("config.ini")),
            QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n[Auto]\ndirPath=%2\nsave_path=%3\n%4")
                .arg(TestSupport::loopbackHost(1), m_in, m_save, ini)
                .toUtf8()));
        auto window = newWindow();
        Ui::ZNMainWindow &u = Access::ui(*window);
        QCOMPARE(u.lineEdit_autoPath->text(), m_in);
        QCOMPARE(u.lineEdit_auto_savePath->text(), m_save);
        QCOMPARE(u.radioButton_0->isChecked(), videoType == 0);
        QCOMPARE(u.radioButton_1->isChecked(), videoType == 1);
        QCOMPARE(u.radioButton_2->isChecked(), mp4);
        QCOMPARE(u.radioButton_3->isChecked(), !mp4);
        const QPushButton *buttons[] = {u.btn_cps_size_2, u.btn_cps_balanced_2, u.btn_cps_quality_2};
        const char *names[] = {"size", "balanced", "quality"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(buttons[i]->property("chooseStatus").toString(), QString::fromLatin1(i == strategy ? "yes" : "no"));
        QCOMPARE(u.pushButton_cover->property("ActType").toString(),
                 QString::fromLatin1(cover ? "cover_yes" : "cover_no"));
        QCOMPARE(u.widget_auto->isHidden(), cover);
        QCOMPARE(u.label_cover_tips->isHidden(), !cover);
        QCOMPARE(Access::strategy(*window), strategy);
        // The pictures, once the page shows.
        window->switchPage(1);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons[i]->styleSheet(),
                     QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_%1_%2.png);")
                         .arg(QLatin1String(names[i]), QLatin1String(i == strategy ? "sel" : "nor")));
        }
        QCOMPARE(u.pushButton_cover->styleSheet(), QStringLiteral("border-image: url(:/vintrel/Resources/%1.png);")
                                                       .arg(QLatin1String(cover ? "cover_yes" : "cover_no")));

        QSettings s(QStringLiteral("./config.ini"), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Auto/easy_videotype")).toInt(), videoType);
        QCOMPARE(s.value(QStringLiteral("Auto/easy_comTactics")).toInt(), strategy);
    }

    // Edits without Start are dropped when the page is shown again.
    void unsavedEditsDiscarded()
    {
        useSettings(m_in, false, 1, 1, true);
        w().switchPage(1);
        ui().btn_cps_quality_2->click();
        ui().radioButton_0->click();
        ui().radioButton_3->click();
        ui().pushButton_cover->click();
        ui().lineEdit_autoPath->setText(QStringLiteral("/elsewhere"));
        QCOMPARE(ui().pushButton_cover->property("ActType").toString(), QStringLiteral("cover_yes"));
        QCOMPARE(ui().btn_cps_quality_2->property("chooseStatus").toString(), QStringLiteral("yes"));
        w().switchPage(0);
        w().switchPage(1);
        QCOMPARE(ui().lineEdit_autoPath->text(), m_in);
        QVERIFY(ui().radioButton_1->isChecked());
        QVERIFY(ui().radioButton_2->isChecked());
        QCOMPARE(ui().pushButton_cover->property("ActType").toString(), QStringLiteral("cover_no"));
        QCOMPARE(ui().btn_cps_balanced_2->property("chooseStatus").toString(), QStringLiteral("yes"));
        QCOMPARE(ui().btn_cps_quality_2->property("chooseStatus").toString(), QStringLiteral("no"));
    }

    void startRefused_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("message");
        QTest::newRow("no input folder") << "" << true << "" << "Please select the video input directory";
        QTest::newRow("no save folder") << "/in" << false << "" << "Please select the video save directory";
        QTest::newRow("same folders") << "/in" << false << "/in"
                                      << "The video save directory cannot be the same as the video input directory. "
                                         "Please select again";
    }

    // Start refuses with a notice and saves nothing.
    void startRefused()
    {
        QFETCH(QString, dir);
        QFETCH(bool, cover);
        QFETCH(QString, save);
        QFETCH(QString, message);
        useSettings(m_in, true);
        ui().lineEdit_autoPath->setText(dir);
        ui().lineEdit_auto_savePath->setText(save);
        if ((ui().pushButton_cover->property("ActType").toString() == QLatin1String("cover_yes")) != cover)
            ui().pushButton_cover->click();
        BoxAnswerer answerer;
        ui().btn_start_stop->click();
        QCOMPARE(answerer.texts, QStringList{message});
        QVERIFY(!Access::running(w()));
        QVERIFY(!Access::timer(w())->isActive());
        QCOMPARE(QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("Auto/dirPath"))
                     .toString(),
                 m_in);
    }

    // A file that a finishing task is putting in place (or the source it
    // replaces) is not taken, whatever the settings; afterwards the row says
    // what it is.
    void resultBeingPutInPlace()
    {
        clearAll();
        const QString folder = ws(QStringLiteral("placing"));
        const QString file = folder + QStringLiteral("/movie.mp4");
        QVERIFY(touch(file));
        FinishJournal::Entry entry;
        entry.selfTaskId = QStringLiteral("placing");
        entry.result = folder + QStringLiteral("/movie_KV444444_Vintrel.mp4");
        entry.source = folder + QStringLiteral("/movie.avi");
        entry.target = file;
        QVERIFY(FinishJournal::record(entry));
        useSettings(folder, true);
        Access::timerTick(w());
        QCOMPARE(sources(), QStringList());
        FinishJournal::forget(entry.selfTaskId);
        QVERIFY(!QFileInfo::exists(FinishJournal::filePath()));
        Access::timerTick(w());
        QCOMPARE(sources(), QStringList{file});
    }

    void unreadRowsTakeNothing_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("compressed and replaced before") << true;
        QTest::newRow("never taken") << false;
    }

    // Another process holds the task database while a scan asks whether a
    // file was taken before, and lets go just after: the unread file is not
    // taken on a guess (the scan ends); the next scan reads and decides.
    void unreadRowsTakeNothing()
    {
        QFETCH(bool, replaced);
        clearAll();
        const QString folder = ws(replaced ? QStringLiteral("unread-replaced") : QStringLiteral("unread-new"));
        const QString file = folder + QStringLiteral("/movie.mp4");
        QVERIFY(touch(file));
        if (replaced)
            addAutoRow(file, file, 1, 1, true, true);
        useSettings(folder, true);
        const int rowsBefore = allRows().size();

        // The failed read is told by its log line: a log of this test's own.
        const QString log = folder + QStringLiteral(".log");
        QFile::remove(log);
        LogConfig config;
        config.level = Logger::Error;
        config.path = QFile::encodeName(log).toStdString();
        Logger::setConfig(config);
        const QString database = SqlOperate::getInstance()->databasePath();
        std::atomic<int> held{0}; // 1 held, -1 not taken
        std::atomic<bool> scanOver{false};
        std::thread holder([&]() {
            DatabaseHold hold(database, DatabaseHold::Everything);
            held = hold.isHeld() ? 1 : -1;
            while (!scanOver) {
                QFile lines(log);
                if (lines.open(QIODevice::ReadOnly) && lines.readAll().contains("selectAutoTasksByPath fail"))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            hold.release();
        });
        QTRY_VERIFY_WITH_TIMEOUT(held != 0, 10000);
        const bool wasHeld = held == 1;
        if (wasHeld)
            Access::timerTick(w());
        scanOver = true;
        holder.join();
        Logger::setConfig(LogConfig());
        QVERIFY(wasHeld);
        QCOMPARE(sources(), QStringList());
        QCOMPARE(allRows().size(), rowsBefore);

        Access::timerTick(w());
        QCOMPARE(sources(), replaced ? QStringList() : QStringList{file});
    }

    void scanLeavesWindowFree_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("taken"); // tasks and unfinished automatic rows in the end
        QTest::addColumn<bool>("runningAfter");
        QTest::newRow("nothing") << "" << 1 << false;
        // Only one scan at a time: the second begins after the first has
        // taken the file, and does not take it again.
        QTest::newRow("another tick, running") << "tick" << 1 << true;
        // Stopped while it scans: what it found starts nothing, and no row
        // of it stays.
        QTest::newRow("stop") << "stop" << 0 << false;
        // The same when a new box address (or a firmware upgrade, the same
        // abandonment) stops file organization once the scan has taken the
        // file and before it has ended: its task is never appended (it
        // would go to the new box), its row goes. A Start right after takes
        // the file once.
        QTest::newRow("new box") << "new box" << 0 << false;
        // The same when no task is listed yet, as in the first scan after a
        // Start: file organization stops all the same.
        QTest::newRow("new box, nothing listed") << "new box, nothing listed" << 0 << false;
        QTest::newRow("new box, Start at once") << "new box, start" << 1 << true;
        QTest::newRow("stop, Start at once") << "stop, start" << 1 << true;
    }

    // While a scan waits for the task database (a long statement of another
    // job holds it), the window goes on answering: a queued call runs before
    // the database is let go.
    void scanLeavesWindowFree()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, taken);
        QFETCH(bool, runningAfter);
        const bool newBox = meanwhile.startsWith(QLatin1String("new box"));
        const bool startAgain = meanwhile.endsWith(QLatin1String(", start"));
        const bool nothingListed = meanwhile.endsWith(QLatin1String(", nothing listed"));
        // The window's start-up reads the task table on its thread: it is
        // over first, and so is a scan of an earlier case.
        QVERIFY(QTest::qWaitFor([this]() { return TasksTestAccess::startupDone(w()); }, TestPatience::limitMs(10000)));
        QVERIFY(Access::waitForScan(w()));
        if (Access::running(w()))
            Access::stop(w());
        clearAll();
        const QString folder = ws(QStringLiteral("waiting-%1").arg(meanwhile));
        const QString file = folder + QStringLiteral("/movie.mp4");
        QVERIFY(QDir().mkpath(folder));
        useSettings(folder, true);
        if (!meanwhile.isEmpty()) {
            BoxAnswerer answerer;
            Access::startStop(w());
            QVERIFY(Access::running(w()));
        }
        QVERIFY(touch(file));
        // A manual row the other statement goes through.
        TaskRecord other;
        other.selfTaskId = SqlOperate::createUuid();
        other.intPath = ws(QStringLiteral("elsewhere/v.mp4"));
        other.time = QStringLiteral("2026-01-01 10:00:00");
        QCOMPARE(SqlOperate::getInstance()->insertTask(other), SqlOperate::Written);

        // The statement stands until the test lets it go (or gives up, so
        // that a window that never answers fails the test and ends it).
        std::atomic<bool> inside{false};
        std::atomic<bool> go{false};
        std::atomic<bool> gaveUp{false};
        std::thread statement([&]() {
            QList<TaskRecord> out;
            SqlOperate::getInstance()->selectTasksPageByStatus(out, 0, 0, 10, [&](const QString &, const QString &) {
                if (!inside.exchange(true)) {
                    QDeadlineTimer patience(TestPatience::limitMs(5000));
                    while (!go && !patience.hasExpired())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    gaveUp = !go;
                }
                return true;
            });
        });
        const bool holding = QTest::qWaitFor([&]() { return inside.load(); }, TestPatience::limitMs(10000));
        bool answered = false;
        // A task on the box: a new address abandons it, and file
        // organization with it.
        if (newBox && !nothingListed)
            TaskUiTestAccess::setTasks(w(), {listTask(QStringLiteral("on-the-old-box"), false,
                                                      NetworkTaskStruct::StatusCompressing)});
        bool scanTook = false;
        QTimer::singleShot(0, &w(), [&]() {
            answered = !gaveUp;
            if (meanwhile == QLatin1String("tick"))
                Access::timerTickOnly(w());
            go = true;
            if (newBox || startAgain) {
                // This thread stands (nothing queued to it runs) until the
                // scan has written the file's row: the scan has taken the
                // file and its end is not applied yet.
                QDeadlineTimer patience(TestPatience::limitMs(10000));
                while (!(scanTook = autoRowOf(file)) && !patience.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (newBox)
                TaskUiTestAccess::abandonBoxTasks(w());
            else if (meanwhile.startsWith(QLatin1String("stop")))
                Access::stop(w());
            if (startAgain)
                Access::start(w(), folder);
        });
        if (holding)
            Access::timerTickOnly(w());
        (void)QTest::qWaitFor([&]() { return go.load() || gaveUp.load(); }, TestPatience::limitMs(10000));
        go = true;
        statement.join();
        QVERIFY(holding);
        QVERIFY2(answered, "the window did not answer while the scan waited for the database");
        QVERIFY(scanTook || !(newBox || startAgain));
        QVERIFY(Access::waitForScan(w()));
        QCoreApplication::processEvents();
        QVERIFY(!Access::scanning(w()));

        QCOMPARE(sources(), taken ? QStringList{file} : QStringList());
        int autoRows = 0;
        for (const TaskRecord &row : allRows())
            autoRows += row.isAuto ? 1 : 0;
        QCOMPARE(autoRows, taken);
        // No task runs without its row.
        for (const NetworkTaskStruct &task : TaskUiTestAccess::tasks(w()))
            QCOMPARE(rowOf(task.selfTaskId).selfTaskId, task.selfTaskId);
        QCOMPARE(Access::running(w()), runningAfter);
        if (Access::running(w()))
            Access::stop(w());
    }

    // Start deletes the unfinished automatic rows a crash left (those of
    // tasks still in the list stay), so that their files are taken again.
    void startTakesUnfinishedAgain()
    {
        clearAll();
        const QString folder = ws(QStringLiteral("crashed"));
        const QString left = folder + QStringLiteral("/left.mp4");
        const QString listed = folder + QStringLiteral("/listed.mp4");
        QVERIFY(touch(left));
        QVERIFY(touch(listed));
        const QString crashedRow = addAutoRow(left, folder + QStringLiteral("/left_KV555555_Vintrel.mp4"), 1, 1,
                                              true, false);
        const QString listedRow = addAutoRow(listed, folder + QStringLiteral("/listed_KV555555_Vintrel.mp4"), 1, 1,
                                             true, false);
        NetworkTaskStruct running = listTask(listedRow, true, NetworkTaskStruct::StatusUploading);
        running.intPath = listed;
        TaskUiTestAccess::setTasks(w(), {running});
        useSettings(folder, true);
        {
            BoxAnswerer answerer;
            Access::startStop(w());
        }
        QVERIFY(Access::running(w()));
        QCOMPARE(sources(), (QStringList{listed, left}));
        QCOMPARE(rowOf(crashedRow).selfTaskId, QString());
        QCOMPARE(rowOf(listedRow).selfTaskId, listedRow);
        {
            BoxAnswerer answerer;
            Access::startStop(w());
        }
        QVERIFY(!Access::running(w()));
    }

    // Start (replacing, no save folder needed) writes the page's settings,
    // arms the minute timer, scans and shows the progress page; a cancelled
    // Stop changes nothing; Stop ends the mode.
    void startAndStop()
    {
        clearAll();
        const QString folder = ws(QStringLiteral("startstop"));
        QVERIFY(touch(folder + QStringLiteral("/one.mp4")));
        useSettings(m_in, false, 1, 1, true);
        w().switchPage(1);
        ui().lineEdit_autoPath->setText(folder);
        ui().lineEdit_auto_savePath->clear();
        ui().pushButton_cover->click(); // to replacing
        ui().btn_cps_size_2->click();
        ui().radioButton_0->click();
        ui().radioButton_3->click();
        {
            BoxAnswerer answerer;
            ui().btn_start_stop->click();
            QCOMPARE(answerer.texts, QStringList{QStringLiteral("Do you want to start file organization?")});
        }
        QVERIFY(Access::waitForScan(w()));
        QVERIFY(Access::running(w()));
        QVERIFY(Access::timer(w())->isActive());
        QCOMPARE(Access::timer(w())->interval(), 60000);
        QCOMPARE(ui().btn_start_stop->text(), QStringLiteral("Stop"));
        QVERIFY(ui().btn_start_stop->styleSheet().contains(QStringLiteral("#f74c4c")));
        QVERIFY(!ui().label_autoWorking_tag->isHidden());
        QVERIFY(!ui().widget_27->isHidden());
        QCOMPARE(ui().stackedWidget->currentIndex(), 2);
        QCOMPARE(sources(), QStringList{folder + QStringLiteral("/one.mp4")});

        QSettings s(QStringLiteral("./config.ini"), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Auto/dirPath")).toString(), folder);
        QCOMPARE(s.value(QStringLiteral("Auto/save_path")).toString(), QString());
        QCOMPARE(s.value(QStringLiteral("Auto/coverSave")).toBool(), true);
        QCOMPARE(s.value(QStringLiteral("Auto/easy_videotype")).toInt(), 0);
        QCOMPARE(s.value(QStringLiteral("Auto/easy_comTactics")).toInt(), 0);
        QCOMPARE(s.value(QStringLiteral("Auto/output_format_mp4")).toBool(), false);
        QCOMPARE(Access::dirPath(w()), folder);
        QVERIFY(Access::coverSave(w()));
        QCOMPARE(Access::strategy(w()), 0);
        QVERIFY(!Access::outputMp4(w()));

        {
            BoxAnswerer answerer(false);
            ui().btn_start_stop->click();
            QCOMPARE(answerer.texts, QStringList{QStringLiteral("Do you want to stop file organization?")});
        }
        QVERIFY(Access::running(w()));
        {
            BoxAnswerer answerer;
            ui().btn_start_stop->click();
        }
        QVERIFY(!Access::running(w()));
        QVERIFY(!Access::timer(w())->isActive());
        QCOMPARE(ui().btn_start_stop->text(), QStringLiteral("Start"));
        QVERIFY(ui().btn_start_stop->styleSheet().contains(QStringLiteral("#409eff")));
        QVERIFY(ui().label_autoWorking_tag->isHidden());
        QVERIFY(ui().widget_27->isHidden());
        QVERIFY(sources().isEmpty());
    }

    // Stop takes every open automatic task out of the list and deletes the
    // unfinished automatic rows; manual tasks, given-up tasks, a task whose
    // result is being put in place and every finished row stay.
    void stopKeepsWhatItShould()
    {
        clearAll();
        const QString uploading = addAutoRow(QStringLiteral("/w/up.mp4"), QStringLiteral("/w/up_out.mp4"), 1, 1,
                                             true, false);
        const QString finishing = addAutoRow(QStringLiteral("/w/fin.mp4"), QStringLiteral("/w/fin_out.mp4"), 1, 1,
                                             true, false);
        const QString failed = addAutoRow(QStringLiteral("/w/bad.mp4"), QStringLiteral("/w/bad_out.mp4"), 1, 1,
                                          true, false);
        const QString finished = addAutoRow(QStringLiteral("/w/ok.mp4"), QStringLiteral("/w/ok.mp4"), 1, 1, true,
                                            true);
        TaskRecord manualRow;
        manualRow.selfTaskId = QStringLiteral("manual");
        manualRow.intPath = QStringLiteral("/w/m.mp4");
        SqlOperate::getInstance()->insertTask(manualRow);
        useSettings(ws(QStringLiteral("nothing-here")), true);
        // In the list before Start, which keeps the rows of listed tasks.
        TaskUiTestAccess::setTasks(w(), {listTask(uploading, true, NetworkTaskStruct::StatusUploading),
                               listTask(QStringLiteral("manual"), false, NetworkTaskStruct::StatusUploading),
                               listTask(finishing, true, NetworkTaskStruct::StatusDone),
                               listTask(QStringLiteral("given-up"), true, NetworkTaskStruct::StatusFailed, true)});
        {
            BoxAnswerer answerer;
            Access::startStop(w()); // not running: Start with the page as it is
        }
        QVERIFY(Access::running(w()));
        QVERIFY(rowOf(uploading).selfTaskId == uploading && rowOf(finishing).selfTaskId == finishing);
        {
            BoxAnswerer answerer;
            Access::startStop(w());
        }
        QVERIFY(!Access::running(w()));
        QStringList ids;
        for (const NetworkTaskStruct &t : TaskUiTestAccess::tasks(w()))
            ids << t.selfTaskId;
        QCOMPARE(ids, (QStringList{QStringLiteral("manual"), finishing, QStringLiteral("given-up")}));
        QStringList rows;
        for (const TaskRecord &r : allRows())
            rows << r.selfTaskId;
        QVERIFY(!rows.contains(uploading));
        QVERIFY(!rows.contains(failed));
        QVERIFY(rows.contains(finishing));
        QVERIFY(rows.contains(finished));
        QVERIFY(rows.contains(QStringLiteral("manual")));
    }

    // A file at an unfinished automatic row's result name says nothing of
    // who made it, or from what: after Stop (and at Start) the row goes and
    // the next scan takes its source again. Only a record the client made
    // (its result listed for finishing) keeps the row, and the source is not
    // taken again.
    void stopClaimsOnlyRecordedResults_data()
    {
        QTest::addColumn<bool>("running");       // the task is in the list when Stop drops it
        QTest::addColumn<bool>("fileAtResult");  // a file someone else put at the result name
        QTest::addColumn<bool>("listed");        // the client's record of its result being put in place
        QTest::addColumn<bool>("takenAgain");
        QTest::newRow("stopped, foreign file at the result name") << true << true << false << true;
        QTest::newRow("earlier run, foreign file at the result name") << false << true << false << true;
        QTest::newRow("stopped, nothing at the result name") << true << false << false << true;
        QTest::newRow("earlier run, result listed for finishing") << false << true << true << false;
    }

    void stopClaimsOnlyRecordedResults()
    {
        QFETCH(bool, running);
        QFETCH(bool, fileAtResult);
        QFETCH(bool, listed);
        QFETCH(bool, takenAgain);
        clearAll();
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = ws(QStringLiteral("claims/") + tag);
        const QString source = folder + QStringLiteral("/movie.mp4");
        const QString result = folder + QStringLiteral("/movie_KV777777_Vintrel.mp4");
        QVERIFY(touch(source));
        const QByteArray foreign(1500, 'f');
        if (fileAtResult)
            QVERIFY(TestSupport::writeFile(result, foreign));
        const QString id = addAutoRow(source, result, 1, 1, true, false);
        FinishJournal::Entry entry;
        if (listed) {
            entry.selfTaskId = id;
            entry.database = SqlOperate::getInstance()->databasePath();
            entry.staged = folder + QStringLiteral("/movie_KV777777_Vintrel_kvtmp.mp4");
            entry.result = result;
            entry.size = foreign.size();
            QVERIFY(FinishJournal::record(entry));
        }
        if (running) {
            NetworkTaskStruct task = listTask(id, true, NetworkTaskStruct::StatusCompressing);
            task.intPath = source;
            task.outPath = result;
            TaskUiTestAccess::setTasks(w(), {task});
        }
        useSettings(folder, true);
        {
            BoxAnswerer answerer;
            Access::startStop(w());
        }
        QVERIFY(Access::running(w()));
        {
            BoxAnswerer answerer;
            Access::startStop(w());
        }
        QVERIFY(!Access::running(w()));
        QVERIFY(sources().isEmpty());
        QCOMPARE(rowOf(id).selfTaskId, takenAgain ? QString() : id);

        Access::timerTick(w());
        QCOMPARE(sources(), takenAgain ? QStringList{source} : QStringList());
        // Whatever is at the result name stays as it is.
        if (fileAtResult)
            QCOMPARE(TestSupport::readFile(result), foreign);
        if (listed)
            FinishJournal::forget(id);
        clearAll();
    }

    // Start on another input folder removes the registered convertMp4
    // folders, except one a task in the list still uses; Start on the same
    // folder keeps them.
    void convertFoldersAtStart()
    {
        clearAll();
        const QString first = ws(QStringLiteral("first"));
        const QString second = ws(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first));
        QVERIFY(QDir().mkpath(second));
        const QString stale = ws(QStringLiteral("old/convertMp4"));
        QVERIFY(touch(stale + QStringLiteral("/mp4_x.mp4")));
        const QString used = ws(QStringLiteral("busy/convertMp4"));
        QVERIFY(touch(used + QStringLiteral("/mp4_y.mp4")));

        const auto start = [this](const QString &folder) {
            ui().lineEdit_autoPath->setText(folder);
            BoxAnswerer answerer;
            Access::startStop(w());
            QVERIFY(Access::running(w()));
            Access::startStop(w()); // Stop again
            QVERIFY(!Access::running(w()));
        };
        useSettings(first, true);
        w().switchPage(1);
        Access::setConvertDirs(w(), {stale, used});
        start(first);
        QCOMPARE(Access::convertDirs(w()), (QStringList{stale, used}));

        NetworkTaskStruct manual = listTask(QStringLiteral("m"), false, NetworkTaskStruct::StatusConverting);
        manual.intPath = ws(QStringLiteral("busy/y.mp4"));
        TaskUiTestAccess::setTasks(w(), {manual});
        start(second);
        QCOMPARE(Access::convertDirs(w()), QStringList{used});
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(stale), 5000);
        QVERIFY(QFileInfo::exists(used + QStringLiteral("/mp4_y.mp4")));
    }

    void sourceChangedBeforeUpload_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("uploaded");
        for (const char *stage : {"upload", "convert"}) {
            const QString s = QString::fromLatin1(stage);
            QTest::addRow("%s, unchanged", stage) << s << "none" << true;
            QTest::addRow("%s, grown", stage) << s << "grow" << false;
            QTest::addRow("%s, rewritten, same size", stage) << s << "touch" << false;
            QTest::addRow("%s, removed", stage) << s << "remove" << false;
        }
    }

    // The conversion or upload of an automatic task starts only on the file
    // the scan took; a changed one is dropped with its row and taken anew by
    // the next scan.
    void sourceChangedBeforeUpload()
    {
        QFETCH(QString, stage);
        QFETCH(QString, change);
        QFETCH(bool, uploaded);
        clearAll();
        m_uploads.clear();
        const QString folder = ws(QStringLiteral("changing"));
        const QString file = folder + QStringLiteral("/grow.mp4");
        QVERIFY(touch(file, 1000));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        }
        useSettings(folder, true);
        Access::timerTick(w());
        QCOMPARE(sources(), QStringList{file});
        const QString id = TaskUiTestAccess::tasks(w()).first().selfTaskId;

        if (change == QLatin1String("grow")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            f.write("more");
        } else if (change == QLatin1String("touch")) {
            QVERIFY(touch(file, 1000));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(file));
        }
        QSignalSpy statuses(&w(), &ZNMainWindow::sig_taskStatusChanged);
        Access::passStart(w(), id, stage == QLatin1String("convert"));

        QCOMPARE(m_uploads, uploaded ? QStringList{stage + QLatin1Char(':') + id} : QStringList());
        QCOMPARE(rowOf(id).selfTaskId.isEmpty(), !uploaded);
        if (!uploaded) {
            const NetworkTaskStruct t = TaskUiTestAccess::tasks(w()).value(0);
            QVERIFY(t.abandoned);
            QCOMPARE(t.status, int(NetworkTaskStruct::StatusFailed));
            QCOMPARE(statuses.size(), 1);
            QCOMPARE(statuses.first().at(1).toInt(), int(NetworkTaskStruct::StatusFailed));
            if (change != QLatin1String("remove")) {
                TaskUiTestAccess::setTasks(w(), {}); // as the end of the task does
                Access::timerTick(w());
                QCOMPARE(sources(), QStringList{file});
            }
        }
    }

    void pageInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << "zh" << QStringLiteral("开始") << QStringLiteral("停止") << QStringLiteral("文件整理");
        QTest::newRow("en") << "en" << "Start"
                            << "Stop"
                            << "File organization";
    }

    // The page in each language, stopped and running (VINTREL_SCREENSHOT_DIR
    // keeps pictures of it).
    void pageInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, title);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/Translations/Translation_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
        useSettings(ws(QStringLiteral("nothing-here")), false, 1, 1, true);
        auto window = newWindow();
        window->resize(1400, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->switchPage(1);
        Ui::ZNMainWindow &u = Access::ui(*window);
        QCOMPARE(u.label_29->text(), title);
        QCOMPARE(u.btn_start_stop->text(), start);
        const QString shots = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
        const auto shoot = [&](const char *state) {
            QTest::qWait(300);
            if (!shots.isEmpty())
                window->grab().save(QDir(shots).filePath(QStringLiteral("organization-%1-%2.png").arg(language,
                                                                                                   QLatin1String(state))));
        };
        shoot("stopped");
        u.pushButton_cover->click();
        {
            BoxAnswerer answerer;
            Access::startStop(*window);
        }
        QCOMPARE(u.btn_start_stop->text(), stop);
        QCOMPARE(u.stackedWidget->currentIndex(), 2);
        window->switchPage(1);
        QVERIFY(u.widget_27->isVisible());
        shoot("running");
        {
            BoxAnswerer answerer;
            Access::startStop(*window);
        }
        QCOMPARE(u.btn_start_stop->text(), start);
        window.reset();
        QCoreApplication::removeTranslator(&translator);
    }

    void folderChooser_data()
    {
        QTest::addColumn<int>("which"); // 0 input, 1 save
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedStart");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expectedText");
        const QString existing = QDir::currentPath() + QStringLiteral("/saved");
        QTest::newRow("input, stored folder") << 0 << existing << existing << "/chosen" << "/chosen";
        QTest::newRow("input, stored folder gone") << 0 << "/no/such" << "appDir" << "/chosen" << "/chosen";
        QTest::newRow("input, nothing stored") << 0 << "" << "" << "/chosen" << "/chosen";
        QTest::newRow("input, cancelled") << 0 << "" << "" << "" << "/before";
        QTest::newRow("save, stored folder") << 1 << existing << existing << "/chosen2" << "/chosen2";
        QTest::newRow("save, cancelled") << 1 << "/no/such" << "appDir" << "" << "/before";
    }

    // The choosers start in the stored folder (the application's folder when
    // it is gone) and fill the line edit; nothing is saved.
    void folderChooser()
    {
        QFETCH(int, which);
        QFETCH(QString, stored);
        QFETCH(QString, expectedStart);
        QFETCH(QString, answer);
        QFETCH(QString, expectedText);
        QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat)
            .setValue(QLatin1String(which == 0 ? "Auto/dirPath" : "Auto/save_path"), stored);
        Access::setFolderPicker(w(), &Picker::pick);
        Picker::answer = answer;
        QLineEdit *edit = which == 0 ? ui().lineEdit_autoPath : ui().lineEdit_auto_savePath;
        edit->setText(QStringLiteral("/before"));
        (which == 0 ? ui().btn_select : ui().btn_select_2)->click();
        QCOMPARE(Picker::title, QString::fromLatin1(which == 0 ? "OutPath" : "SavePath"));
        QCOMPARE(Picker::start, expectedStart == QLatin1String("appDir") ? AppPaths::appDir() : expectedStart);
        QCOMPARE(edit->text(), expectedText);
        QCOMPARE(QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat)
                     .value(QLatin1String(which == 0 ? "Auto/dirPath" : "Auto/save_path"))
                     .toString(),
                 stored);
    }
};

QTEST_MAIN(TestFileOrganization)
#include "test_file_organization.moc"
