// The whole road of a task through the real main window against the box
// emulator: upload with its MD5, status polls, download, deletion of the
// box's files, the finished row and a playable, smaller result in the
// chosen container; a task started on "My files" with the settings
// dialog's choice; and a split task whose three segments travel the same
// road and are joined into one result (or fail it together).
#include "EngineRoadTestAccess.h"

#include "FileManagerItem.h"
#include "ZNCompressModeSettingWdg.h"

#include <QtTest>

using Access = EngineRoadTestAccess;

class TestTaskRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Three load units free beside the reserve: a 30 s clip goes in three
        // segments, short clips go whole.
        const QString failure = road::startRoad(m_ws, m_box, {"--max-load", "5"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_window.reset(new ZNMainWindow);
    }

    void cleanupTestCase() { m_window.reset(); }

    void wholeTask_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("container");
        QTest::newRow("mp4") << "mp4" << "mp4";
        QTest::newRow("mkv") << "mkv" << "matroska";
    }

    void wholeTask()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, container);
        const QString source = m_ws.filePath(QStringLiteral("input/whole.") + suffix);
        QVERIFY(TestClips::make(source, road::busyClip()));
        const QByteArray sourceMd5 = road::md5Of(source);
        m_box->clearLog();

        const NetworkTaskStruct t = Access::createTask(*m_window, source, suffix, road::smallParams());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(*m_window, t.selfTaskId), 60000);

        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QVERIFY(!row.end_time.isEmpty());
        QCOMPARE(row.outPath, t.outPath);
        QVERIFY(QFileInfo(t.outPath).suffix() == suffix);
        const qint64 in = QFileInfo(source).size();
        const qint64 out = QFileInfo(t.outPath).size();
        QVERIFY2(out > 0 && out < in, qPrintable(QStringLiteral("%1 -> %2").arg(in).arg(out)));
        QVERIFY(qAbs(row.compress_ratio - float(double(in) / double(out))) < 0.01f);
        QVERIFY2(road::formatName(t.outPath).contains(container), qPrintable(road::formatName(t.outPath)));
        QVERIFY(qAbs(TestClips::durationOf(t.outPath) - TestClips::durationOf(source)) < 0.5);
        QCOMPARE(road::md5Of(source), sourceMd5);
        QCOMPARE(road::leftovers(m_ws.path()), QStringList());

        // Upload (whole file, its MD5), polls, download, then the box's files go.
        const QList<QJsonObject> deletes = m_box->waitForRequests(QStringLiteral("/file"), 1);
        QCOMPARE(deletes.size(), 1);
        const QStringList lines = road::requestLines(*m_box);
        const int upload = lines.indexOf(QStringLiteral("POST /upload/compress"));
        const int poll = lines.indexOf(QStringLiteral("GET /TaskStatus"), upload);
        const int download = lines.indexOf(QStringLiteral("GET /FileDownload"), poll);
        const int removal = lines.indexOf(QStringLiteral("DELETE /file"), download);
        QVERIFY2(upload >= 0 && poll > upload && download > poll && removal > download, qPrintable(lines.join(", ")));
        QCOMPARE(lines.count(QStringLiteral("POST /upload/compress")), 1);
        const QJsonObject up = m_box->requests(QStringLiteral("/upload/compress")).first();
        QVERIFY(up.value(QLatin1String("query")).toString().contains(QStringLiteral("md5=") + sourceMd5));
        QCOMPARE(qint64(up.value(QLatin1String("requestBytes")).toDouble()), in);
        QCOMPARE(int(m_box->requests(QStringLiteral("/FileDownload")).first().value(QLatin1String("status")).toInt()),
                 200);
        // Nothing of the task stays on the box.
        QTRY_COMPARE_WITH_TIMEOUT(m_box->state().value(QLatin1String("tasks")).toArray().size(), 0, 5000);
    }

    // As a user starts it: a file selected on "My files", "开始压缩", the
    // settings dialog accepted as it opens; the task ends as a finished
    // record with its result.
    void startedOnMyFiles()
    {
        ZNMainWindow &w = *m_window;
        const QString folder = m_ws.filePath(QStringLiteral("input"));
        const QString source = folder + QStringLiteral("/picked.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        TaskUiTestAccess::setConnected(w, true);
        w.switchPage(0);
        TaskUiTestAccess::showFolder(w, folder);
        QListWidget *grid = TaskUiTestAccess::ui(w).listWidget;
        bool picked = false;
        for (int i = 0; i < grid->count(); ++i) {
            auto *tile = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(i)));
            if (tile && tile->getName() == QLatin1String("picked.mp4")) {
                tile->setSelected(true);
                picked = true;
            }
        }
        QVERIFY(picked);
        QTimer accept;
        connect(&accept, &QTimer::timeout, this, []() {
            if (auto *dialog = qobject_cast<ZNCompressModeSettingWdg *>(QApplication::activeModalWidget()))
                dialog->findChild<QPushButton *>(QStringLiteral("btn_sure"))->click();
        });
        accept.start(20);
        w.slot_action_startTask();
        accept.stop();

        QString id;
        for (const NetworkTaskStruct &t : Access::tasks(w)) {
            if (t.intPath == source)
                id = t.selfTaskId;
        }
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, id), 60000);
        const TaskRecord row = road::record(id);
        QCOMPARE(row.status, 1);
        QVERIFY(!row.end_time.isEmpty());
        QVERIFY(row.compress_ratio > 1.0f);
        QVERIFY(TestClips::durationOf(row.outPath) > 1.5);
    }

    // Three segments uploaded, polled, downloaded and joined into one result
    // of the clip's duration; or, when one segment's download fails, the
    // whole task fails with nothing left of it.
    void splitTask_data()
    {
        QTest::addColumn<bool>("segmentFails");
        QTest::newRow("joined") << false;
        QTest::newRow("a segment's download fails") << true;
    }

    void splitTask()
    {
        QFETCH(bool, segmentFails);
        const QString source = m_ws.filePath(QStringLiteral("input/long.mp4"));
        if (!QFileInfo::exists(source)) {
            ClipOptions clip;
            clip.seconds = 30.0;
            clip.gop = 25;
            clip.audio = false;
            QVERIFY(TestClips::make(source, clip));
        }
        m_box->clearLog();
        if (segmentFails)
            QVERIFY(m_box->setFaults(
                QJsonObject{{"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"error", true}, {"times", 1}}}}}}));
        BoxAnswerer answerer;

        const NetworkTaskStruct t = Access::createTask(*m_window, source, QStringLiteral("mp4"), road::smallParams());
        QTRY_COMPARE_WITH_TIMEOUT(Access::task(*m_window, t.selfTaskId).splitState, 1, 20000);
        QCOMPARE(Access::task(*m_window, t.selfTaskId).segments.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(*m_window, t.selfTaskId), 90000);

        const TaskRecord row = road::record(t.selfTaskId);
        // A failing segment may end the task before the others are sent.
        const int uploads = m_box->requests(QStringLiteral("/upload/compress")).size();
        QVERIFY(uploads == 3 || (segmentFails && uploads >= 1));
        QVERIFY(m_box->requests(QStringLiteral("/TaskStatus")).size() >= uploads);
        if (segmentFails) {
            QCOMPARE(row.status, 0);
            QVERIFY(!QFileInfo::exists(t.outPath));
        } else {
            QCOMPARE(row.status, 1);
            QVERIFY(QFileInfo(t.outPath).size() > 0);
            QVERIFY2(qAbs(TestClips::durationOf(t.outPath) - 30.0) < 1.0,
                     qPrintable(QString::number(TestClips::durationOf(t.outPath))));
            QCOMPARE(m_box->requests(QStringLiteral("/FileDownload")).size(), 3);
        }
        // A failed segment fails its task without a message box: the row
        // says so.
        QCOMPARE(answerer.texts, QStringList());
        // Every segment's task on the box is deleted, and both segment
        // folders went with the task. An upload the failure cut short made
        // no task on the box, and has none to delete.
        if (segmentFails) {
            QTRY_COMPARE_WITH_TIMEOUT(m_box->state().value(QLatin1String("tasks")).toArray().size(), 0, 15000);
            const int deletes = m_box->requests(QStringLiteral("/file")).size();
            QVERIFY2(deletes >= 1 && deletes <= uploads, qPrintable(QString::number(deletes)));
        } else {
            QCOMPARE(m_box->waitForRequests(QStringLiteral("/file"), uploads).size(), uploads);
        }
        QTRY_COMPARE_WITH_TIMEOUT(road::leftovers(m_ws.path()), QStringList(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_box->state().value(QLatin1String("tasks")).toArray().size(), 0, 5000);
    }

    // Whole tasks on the videos users have: a film in two languages with a
    // subtitle, long enough to be split, kept as MP4 and as MKV; a shorter
    // one kept as MKV; an odd-sized 4:4:4 screen recording. Each result
    // carries both languages, lasts as long as its source and decodes
    // without a word, its audio joined without overlap or gap. (What the
    // box drops, the subtitle, is not asked of the result here.)
    void keepsEveryTrack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("segments");
        QTest::newRow("32 s film, split, kept as MP4") << "film32.mkv" << 32.0 << false << "mp4" << 3;
        QTest::newRow("32 s film, split, kept as MKV") << "film32.mkv" << 32.0 << false << "mkv" << 3;
        QTest::newRow("10 s film into MKV") << "film10.mkv" << 10.0 << false << "mkv" << 0;
        QTest::newRow("853x481 4:4:4 screen recording") << "screen.mp4" << 2.0 << true << "mp4" << 0;
    }

    void keepsEveryTrack()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        QFETCH(bool, screen);
        QFETCH(QString, format);
        QFETCH(int, segments);
        const QString source = m_ws.filePath(QStringLiteral("films/") + name);
        if (!QFileInfo::exists(source)) {
            ClipOptions clip;
            clip.seconds = seconds;
            clip.frameRate = QStringLiteral("10");
            clip.gop = 10;
            if (screen) {
                clip.width = 854;
                clip.height = 482;
                clip.pixelFormat = QStringLiteral("yuv444p");
                clip.extraArgs = QStringList{"-vf", "format=yuv444p,crop=853:481:0:0"};
            } else {
                clip.width = 160;
                clip.height = 120;
                clip.audioTracks = {{QStringLiteral("eng"), QStringLiteral("English")},
                                    {QStringLiteral("chi"), QStringLiteral("Chinese")}};
                clip.subtitles = {{QStringLiteral("chi"), QString()}};
            }
            QVERIFY(TestClips::make(source, clip));
        }
        const auto audioLanguages = [](const QString &path) {
            QStringList languages;
            for (const ClipStream &stream : TestClips::streamsOf(path)) {
                if (stream.type == QLatin1String("audio"))
                    languages << stream.language;
            }
            return languages;
        };
        BoxAnswerer answerer;

        const NetworkTaskStruct t = Access::createTask(*m_window, source, format, road::smallParams());
        if (segments > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(Access::task(*m_window, t.selfTaskId).splitState, 1, 60000);
            QCOMPARE(Access::task(*m_window, t.selfTaskId).segments.size(), segments);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(*m_window, t.selfTaskId), 120000);
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(answerer.texts, QStringList());
        QCOMPARE(row.status, 1);
        QVERIFY2(road::formatName(t.outPath).contains(format == QLatin1String("mkv") ? "matroska" : "mp4"),
                 qPrintable(road::formatName(t.outPath)));
        QCOMPARE(audioLanguages(t.outPath), audioLanguages(source));
        QVERIFY2(qAbs(TestClips::durationOf(t.outPath) - seconds) < 0.5,
                 qPrintable(QString::number(TestClips::durationOf(t.outPath))));
        QCOMPARE(TestClips::decodeErrors(t.outPath), QString());
        const QStringList seams = TestClips::audioSeams(t.outPath);
        QVERIFY2(seams.isEmpty(), qPrintable(seams.join(QStringLiteral("; "))));
        const QList<ClipStream> streams = TestClips::streamsOf(t.outPath);
        QVERIFY(!streams.isEmpty() && streams.first().type == QLatin1String("video"));
        QVERIFY(streams.first().width % 2 == 0 && streams.first().height % 2 == 0);
        if (screen)
            QCOMPARE(streams.first().displayAspect, QStringLiteral("853:481"));
        QTRY_COMPARE_WITH_TIMEOUT(road::leftovers(m_ws.path()), QStringList(), 5000);
    }

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
};

QTEST_MAIN(TestTaskRoad)
#include "test_task_road.moc"
