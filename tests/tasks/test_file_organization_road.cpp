// The automatic file organization through the real main window against the
// box emulator: with replacing on, the source gives way to its checked
// result; with replacing off, the result lands in the save folder and the
// source stays; Stop while a download runs replaces nothing, writes no
// finished record for the stopped task and keeps the finished rows.
#include "AutoTestAccess.h"
#include "DatabaseHold.h"
#include "EngineRoadTestAccess.h"
#include "ShownMedia.h"
#include "TaskUiTestAccess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using Access = AutoTestAccess;
using Road = EngineRoadTestAccess;

class TestFileOrganizationRoad : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
    QString m_finishedId; // the row the first test finished

    ZNMainWindow &w() { return *m_window; }
    Ui::ZNMainWindow &ui() { return Access::ui(w()); }

    // Start on the folder from the page (OK to the question): balanced,
    // H.265 (or H.264), MP4 (or the original format).
    void start(const QString &folder, bool replacing, const QString &savePath = QString(), bool outputMp4 = true,
               bool hevc = true)
    {
        w().switchPage(1);
        ui().lineEdit_autoPath->setText(folder);
        ui().lineEdit_auto_savePath->setText(savePath);
        const bool isReplacing = ui().pushButton_cover->property("ActType").toString() != QLatin1String("cover_no");
        if (isReplacing != replacing)
            ui().pushButton_cover->click();
        ui().btn_cps_balanced_2->click();
        (hevc ? ui().radioButton_1 : ui().radioButton_0)->click();      // H.265 : H.264
        (outputMp4 ? ui().radioButton_2 : ui().radioButton_3)->click(); // MP4 : the original format
        BoxAnswerer answerer;
        ui().btn_start_stop->click();
        QVERIFY(Access::running(w()));
    }

    void stop()
    {
        BoxAnswerer answerer;
        ui().btn_start_stop->click();
        QVERIFY(!Access::running(w()));
    }

    // The one automatic task of the folder, once the scan has made it.
    NetworkTaskStruct onlyTask(const QString &source)
    {
        Access::waitForScan(w());
        const QList<NetworkTaskStruct> tasks = Road::tasks(w());
        if (tasks.size() != 1 || tasks.first().intPath != source)
            return NetworkTaskStruct();
        return tasks.first();
    }

    QStringList resultsIn(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*_KV*")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        registerRecordMetaTypes();
        QVERIFY(m_ws.isValid());
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start(road::fastBox()), qPrintable(m_box->errorString()));
        QVERIFY(road::pointClientAt(m_ws, *m_box));
        m_window.reset(new ZNMainWindow);
        m_window->show();
    }

    void cleanupTestCase() { m_window.reset(); }

    // A test that failed half-way leaves file organization stopped for the next.
    void cleanup()
    {
        if (Access::running(w()))
            Access::stop(w());
    }

    // Replacing: the result takes the source's name once it is complete and
    // checked; the row points to it; the next scan does not take it again.
    void replacesSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("replacedBy");
        QTest::newRow("mp4") << "clip.mp4"
                             << "libx264"
                             << "clip.mp4";
        // The box cannot take MPEG-4 Part 2: an MP4 copy is made first; the
        // result takes the source's name with its own suffix.
        QTest::newRow("avi, converted first") << "old.avi"
                                              << "mpeg4"
                                              << "old.mp4";
    }

    void replacesSource()
    {
        QFETCH(QString, name);
        QFETCH(QString, codec);
        QFETCH(QString, replacedBy);
        const QString folder = m_ws.filePath(QStringLiteral("watch1-") + QFileInfo(name).suffix());
        const QString source = folder + QLatin1Char('/') + name;
        ClipOptions clip = road::busyClip();
        clip.videoCodec = codec;
        QVERIFY(TestClips::make(source, clip));
        const QByteArray before = road::md5Of(source);
        const double duration = TestClips::durationOf(source);

        start(folder, true);
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(t.isAuto && t.auto_replace);
        QTRY_VERIFY_WITH_TIMEOUT(!Road::hasTask(w(), t.selfTaskId), 60000);

        const QString result = folder + QLatin1Char('/') + replacedBy;
        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, result);
        QCOMPARE(QFileInfo::exists(source), result == source);
        QVERIFY(road::md5Of(result) != before);
        QCOMPARE(TestClips::videoCodecOf(result), QStringLiteral("hevc"));
        QVERIFY(qAbs(TestClips::durationOf(result) - duration) < 0.5);
        QCOMPARE(resultsIn(folder), QStringList());
        QCOMPARE(road::leftovers(folder), QStringList());

        Access::timerTick(w());
        QVERIFY(Road::tasks(w()).isEmpty());
        stop();
        QCOMPARE(road::record(t.selfTaskId).status, 1);
        if (m_finishedId.isEmpty())
            m_finishedId = t.selfTaskId;
    }

    // Not replacing: the result is in the save folder; the source stays.
    void keepsSource()
    {
        const QString folder = m_ws.filePath(QStringLiteral("watch2"));
        const QString save = m_ws.filePath(QStringLiteral("save2"));
        QVERIFY(QDir().mkpath(save));
        const QString source = folder + QStringLiteral("/trip.day1.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        const QByteArray before = road::md5Of(source);

        start(folder, false, save);
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(t.isAuto && !t.auto_replace);
        QTRY_VERIFY_WITH_TIMEOUT(!Road::hasTask(w(), t.selfTaskId), 60000);

        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        const QRegularExpression name(
            QStringLiteral("^%1/trip_KV[1-9][0-9]{5}_Vintrel\\.mp4$").arg(QRegularExpression::escape(save)));
        QVERIFY2(name.match(row.outPath).hasMatch(), qPrintable(row.outPath));
        QCOMPARE(TestClips::videoCodecOf(row.outPath), QStringLiteral("hevc"));
        QCOMPARE(road::md5Of(source), before);
        QCOMPARE(resultsIn(folder), QStringList());
        stop();
    }

    // Replacing, but the source is written to while it is compressed, after
    // what was sent was read: the result is held against that read, and
    // stands for a file that is no longer there. The task finishes, its
    // result keeps its own name beside the changed source, which stays.
    void keepsSourceChangedWhileCompressed()
    {
        const QString folder = m_ws.filePath(QStringLiteral("watch4"));
        const QString source = folder + QStringLiteral("/edited.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        QVERIFY(m_box->setFaults(QJsonObject{
            {"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"delayMs", 1500}}}}}}));

        start(folder, true);
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(t.isAuto && t.auto_replace);
        QTRY_COMPARE_WITH_TIMEOUT(Road::task(w(), t.selfTaskId).status, int(NetworkTaskStruct::StatusDownloading),
                                  60000);
        // What was sent has been read.
        const SourceStamp sent = Road::task(w(), t.selfTaskId).sourceStamp;
        ShownMedia::Read read = ShownMedia::NoAnswer;
        ShownMedia::Facts facts;
        QTRY_VERIFY_WITH_TIMEOUT(ShownMedia::keptAsStamped(sent, &read, &facts), 60000);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write(QByteArray(4096, 'x')) == 4096);
        }
        const QByteArray edited = road::md5Of(source);
        QTRY_VERIFY_WITH_TIMEOUT(!Road::hasTask(w(), t.selfTaskId), 60000);
        QVERIFY(m_box->clearFaults());

        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        QCOMPARE(road::md5Of(source), edited);
        QCOMPARE(resultsIn(folder), QStringList{QFileInfo(row.outPath).fileName()});
        QVERIFY(row.outPath != source);
        QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
        QCOMPARE(road::leftovers(folder), QStringList());
        stop();
    }

    // Stop while the result is on its way: the task goes, its row goes, the
    // download ends without a result, the source is untouched and the box's
    // files of the task are deleted; the finished rows stay.
    void stopWhileDownloading()
    {
        QVERIFY(!m_finishedId.isEmpty());
        const QString folder = m_ws.filePath(QStringLiteral("watch3"));
        const QString source = folder + QStringLiteral("/slow.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        const QByteArray before = road::md5Of(source);
        QVERIFY(m_box->setFaults(QJsonObject{
            {"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"delayMs", 20000}}}}}}));
        m_box->clearLog();
        QSignalSpy downloads(&w(), &ZNMainWindow::sig_downTaskFinish);

        start(folder, true);
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(!t.selfTaskId.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Road::task(w(), t.selfTaskId).status, int(NetworkTaskStruct::StatusDownloading),
                                  60000);
        const QString deviceId = Road::task(w(), t.selfTaskId).taskId;
        QVERIFY(!deviceId.isEmpty());
        // The download has begun: its staged file is open.
        QTRY_VERIFY_WITH_TIMEOUT(!road::leftovers(folder).isEmpty(), 10000);

        stop();
        QVERIFY(!Road::hasTask(w(), t.selfTaskId));
        QVERIFY(road::record(t.selfTaskId).selfTaskId.isEmpty());

        // The download ends (cancelled) well before the box would answer.
        QVERIFY(downloads.wait(10000) || !downloads.isEmpty());
        QCOMPARE(downloads.first().at(0).toBool(), false);
        QVERIFY(m_box->clearFaults());
        const QList<QJsonObject> deletes = m_box->waitForRequests(QStringLiteral("/file"), 1, 10000);
        QCOMPARE(deletes.size(), 1);

        QCOMPARE(road::md5Of(source), before);
        QVERIFY(road::record(t.selfTaskId).selfTaskId.isEmpty());
        QCOMPARE(resultsIn(folder), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(road::leftovers(folder), QStringList(), 5000);
        QCOMPARE(road::record(m_finishedId).status, 1);
        QVERIFY(Road::tasks(w()).isEmpty());
    }

    // The task database takes no row (another process holds it): file
    // organization starts no task for the file, so nothing is uploaded; the
    // user is told once, not at every scan; once a row can be written again,
    // a scan takes the file.
    void rowCannotBeWritten()
    {
        const QString folder = m_ws.filePath(QStringLiteral("watch5"));
        const QString source = folder + QStringLiteral("/norow.mp4");
        QVERIFY(TestClips::make(source, road::busyClip()));
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();

        {
            DatabaseHold hold(SqlOperate::getInstance()->databasePath());
            QVERIFY(hold.isHeld());
            start(folder, true);
            BoxAnswerer answerer;
            QTRY_COMPARE(answerer.texts.size(), 1);
            QVERIFY2(answerer.texts.first().contains(QLatin1String("could not be recorded in the task list")),
                     qPrintable(answerer.texts.first()));
            QVERIFY(answerer.texts.first().contains(QLatin1String("norow.mp4")));
            QVERIFY(Road::tasks(w()).isEmpty());
            // The next scan tries again, and says nothing more.
            Access::timerTick(w());
            QTest::qWait(300);
            QCOMPARE(answerer.texts.size(), 1);
            QVERIFY(Road::tasks(w()).isEmpty());
            QVERIFY(hold.release());
        }
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 0);

        Access::timerTick(w());
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(!t.selfTaskId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!Road::hasTask(w(), t.selfTaskId), 60000);
        QCOMPARE(road::record(t.selfTaskId).status, 1);
        QCOMPARE(road::record(t.selfTaskId).outPath, source);
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 1);
        stop();
    }

    // A film with two languages and a subtitle, in a folder whose sources
    // are replaced. The box drops the subtitle (and, when told so, every
    // audio track but the first): the client's last remux puts the
    // subtitle back from the source, and a result with every audio track
    // takes the source's place. A result that lacks a track leaves the
    // source as it is and stays beside it under its own name, the task
    // finished; the user is told which track it lacks. No scan takes that
    // source again, nor one after the next start.
    void resultCarriesItsSource_data()
    {
        QTest::addColumn<bool>("outputMp4");
        QTest::addColumn<int>("audioTracks"); // the audio tracks the box keeps (-1: all)
        QTest::newRow("MP4") << true << -1;
        QTest::newRow("MKV") << false << -1;
        QTest::newRow("MP4, the box keeps one audio track") << true << 1;
        QTest::newRow("MKV, the box keeps one audio track") << false << 1;
    }

    void resultCarriesItsSource()
    {
        QFETCH(bool, outputMp4);
        QFETCH(int, audioTracks);
        const bool whole = audioTracks < 0;
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("film-") + tag);
        const QString source = folder + QStringLiteral("/film.mkv");
        QVERIFY(road::makeFilm(source, 10.0));
        QCOMPARE(road::streamsOf(source), QStringList({"video h264", "audio aac eng", "audio aac chi",
                                                       "subtitle subrip chi"}));
        const QByteArray before = road::md5Of(source);
        QVERIFY(m_box->setFaults(QJsonObject{{"clear", true}, {"audioTracks", audioTracks}}));
        m_box->clearLog();

        // H.264, as the next start below starts file organization.
        start(folder, true, QString(), outputMp4, false);
        BoxAnswerer answerer;
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(t.isAuto && t.auto_replace);
        QTRY_VERIFY_WITH_TIMEOUT(!Road::hasTask(w(), t.selfTaskId), 60000);
        QVERIFY(m_box->clearFaults());

        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        const QString subtitle = outputMp4 ? QStringLiteral("subtitle mov_text chi")
                                           : QStringLiteral("subtitle subrip chi");
        if (whole) {
            const QString replaced = folder + (outputMp4 ? QStringLiteral("/film.mp4") : QStringLiteral("/film.mkv"));
            QCOMPARE(row.outPath, replaced);
            QCOMPARE(QFileInfo::exists(source), replaced == source);
            QVERIFY(road::md5Of(replaced) != before);
            QCOMPARE(road::streamsOf(replaced), QStringList({"video h264", "audio aac eng", "audio aac chi", subtitle}));
            QCOMPARE(road::decodeErrors(replaced), QString());
            QCOMPARE(resultsIn(folder), QStringList());
            QTest::qWait(100);
            QCOMPARE(answerer.texts, QStringList());
        } else {
            QCOMPARE(road::md5Of(source), before);
            QCOMPARE(resultsIn(folder).size(), 1);
            QCOMPARE(row.outPath, folder + QLatin1Char('/') + resultsIn(folder).first());
            QCOMPARE(road::streamsOf(row.outPath), QStringList({"video h264", "audio aac eng", subtitle}));
            QCOMPARE(road::decodeErrors(row.outPath), QString());
            QTRY_COMPARE(answerer.texts.size(), 1);
            QCOMPARE(answerer.texts.first(),
                     QStringLiteral("Task file:film.mkv\n\nThe compressed file lacks part of its source: the Chinese "
                                    "audio track (Director). The source is kept, and the compressed file is saved beside it "
                                    "as %1")
                         .arg(QDir::toNativeSeparators(row.outPath)));
        }
        QCOMPARE(road::leftovers(folder), QStringList());

        // The next scan takes nothing.
        Access::timerTick(w());
        QVERIFY(Road::tasks(w()).isEmpty());
        stop();
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 1);
        if (whole || !outputMp4)
            return;

        // Nor does the first scan of the next start.
        QProcess next;
        next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        next.start(QStringLiteral(ROAD_KILL_HELPER), {QStringLiteral("serve"), m_ws.path()});
        QVERIFY(next.waitForStarted());
        QVERIFY(awaitLine(next, QStringLiteral("rows ")).startsWith(QLatin1String("rows ")));
        next.write(QStringLiteral("start %1\n").arg(folder).toUtf8());
        QCOMPARE(awaitLine(next, QStringLiteral("started")), QStringLiteral("started"));
        next.write("tasks\n");
        QCOMPARE(awaitLine(next, QStringLiteral("tasks ")), QStringLiteral("tasks 0"));
        next.closeWriteChannel();
        QVERIFY(next.waitForFinished(TestPatience::limitMs(30000)));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), 1);
        QCOMPARE(road::md5Of(source), before);
        QCOMPARE(road::record(t.selfTaskId).outPath, row.outPath);
    }

private:
    // The first line of the client's output that starts with the text
    // (empty when the client ends first).
    static QString awaitLine(QProcess &client, const QString &start)
    {
        const QDeadlineTimer hangGuard(TestPatience::limitMs(120000));
        while (!hangGuard.hasExpired()) {
            while (client.canReadLine()) {
                const QString line = QString::fromUtf8(client.readLine()).trimmed();
                if (line.startsWith(start))
                    return line;
            }
            if (client.state() != QProcess::Running)
                break;
            client.waitForReadyRead(500);
        }
        return QString();
    }
};

QTEST_MAIN(TestFileOrganizationRoad)
#include "test_file_organization_road.moc"
