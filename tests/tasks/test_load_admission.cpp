// Load admission against the box emulator's /loadinfo at the edges of its
// bands (load units, reserve, free disk, file size, running work), the
// cached maximum load, the segment length, the joining of a short last
// segment and the QP bands of the three strategies.
#include "BoxEmulator.h"
#include "EngineFixture.h"
#include "TestSupport.h"
#include "../media/FakeToolDir.h"

#include "LoadAdmission.h"
#include "NetworkManager.h"

#include <QJsonObject>
#include <QSettings>
#include <QtTest>

namespace {

// Both the writes below and the reserve rows depend on this exact spelling. A key under any other
// name would leave the default reserve in force.
const QString kReserveKey = QStringLiteral("appSet/redundanceTrasnload");

// Keeps "no reserve configured" apart from a reserve of 0: an empty string removes the key,
// anything else is stored as an integer. The path is relative, so the file touched is the one in
// the test's working directory.
void setReserve(const QString &value)
{
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    if (value.isEmpty())
        settings.remove(kReserveKey);
    else
        settings.setValue(kReserveKey, value.toInt());
    // Flushes the change before returning, so that code opening the same file afterwards reads the
    // new value and not the previous row's.
    settings.sync();
}

} // namespace

// The slots share one emulator, and init() resets only its faults and the reserve. The maxLoad,
// extraLoad and freeDiskMiB settings survive from one test to the next, so a test that relies on
// the box's answer sets them itself first.
class TestLoadAdmission : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the remaining tests. The server address is set last
    // because host and port are taken from the started emulator. NetworkManager is a singleton, so
    // the engines of the later fixtures talk to this box too.
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start(), qPrintable(m_box->errorString()));
        NetworkManager::getInstance()->setServer(m_box->host(), m_box->port());
    }

    // Qt runs this before each data row, not just before each test function. That matters because
    // a failed QVERIFY or QTEST returns at once and skips the clean-up at the end of a test, so a
    // fault could otherwise leak into the next row.
    void init()
    {
        QVERIFY(m_box->clearFaults());
        setReserve(QString());
    }

    void loadUnits_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bare");
        QTest::addColumn<int>("admission");
        // 1920x1080 is 2073600 pixels and counts as one unit; any remainder rounds up, so 1921
        // columns already give 2.
        QTest::newRow("1080p") << 1920 << 1080 << 1 << 1;
        QTest::newRow("one pixel more") << 1921 << 1080 << 2 << 2;
        QTest::newRow("1440p") << 2560 << 1440 << 2 << 2;
        // 3840x2160 is exactly four times 1080p, hence 4 bare units; the admission figure is one
        // higher. The extra unit is absent at 1 and 2 units and present at 4 and 16.
        QTest::newRow("4K") << 3840 << 2160 << 4 << 5;
        QTest::newRow("8K") << 7680 << 4320 << 16 << 17;
        QTest::newRow("none") << 0 << 0 << 0 << 0;
    }

    void loadUnits()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QTEST(LoadAdmission::loadUnits(width, height, false), "bare");
        QTEST(LoadAdmission::loadUnits(width, height, true), "admission");
    }

    // Running work: "W:H:status:MiB" for a whole task, "S:W:H:s1/s2/...:MiB"
    // for a split task's segments, "A:..." for an abandoned whole task.
    void checkdeviceLoad_data()
    {
        QTest::addColumn<QString>("box");     // "max,cur,free" or a fault name
        QTest::addColumn<QString>("reserve"); // "" for none in config.ini
        QTest::addColumn<double>("fileMiB");  // -1 no file
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<int>("result");
        const QStringList none;
        QTest::newRow("admitted") << "12,0,100000" << "" << 1.0 << 1920 << 1080 << none << 1;
        // A maximum of 0 gives the same result as a request that failed, so the two cannot be told
        // apart by the caller.
        QTest::newRow("max 0: no load information") << "0,0,100000" << "" << 1.0 << 1920 << 1080 << none << -3;
        QTest::newRow("load info error") << "error" << "" << 1.0 << 1920 << 1080 << none << -3;
        QTest::newRow("load info not JSON") << "nonJson" << "" << 1.0 << 1920 << 1080 << none << -3;
        QTest::newRow("box refuses") << "refuse" << "" << 1.0 << 1920 << 1080 << none << -3;
        QTest::newRow("no resolution") << "12,0,100000" << "" << 1.0 << 0 << 0 << none << -4;
        // Differs from the row above only in the file size: an empty file is admitted despite the
        // missing resolution, and the box is asked, since the cached maximum is expected to be 12.
        QTest::newRow("empty file without resolution") << "12,0,100000" << "" << 0.0 << 0 << 0 << none << 1;
        // A 4K candidate needs 5 admission units plus the default reserve of 2, so 7 in all: too
        // many for a maximum of 6, just enough for 7.
        QTest::newRow("4K over max 6") << "6,0,100000" << "" << 1.0 << 3840 << 2160 << none << -1;
        QTest::newRow("4K within max 7") << "7,0,100000" << "" << 1.0 << 3840 << 2160 << none << 1;
        // The candidate's 1 unit plus reserve 2 makes 3, over the maximum of 2, so the result is
        // -1. The next two rows give the same result because 7 and -1 fall outside the accepted
        // reserves and are replaced by 2.
        QTest::newRow("reserve absent is 2") << "2,1,100000" << "" << 1.0 << 1920 << 1080 << none << -1;
        QTest::newRow("reserve 7 is 2") << "2,1,100000" << "7" << 1.0 << 1920 << 1080 << none << -1;
        QTest::newRow("reserve -1 is 2") << "2,1,100000" << "-1" << 1.0 << 1920 << 1080 << none << -1;
        // With reserve 0 the sum is 1 current + 1 candidate = 2, which equals the maximum.
        // Reaching the maximum exactly is still admitted.
        QTest::newRow("reserve 0") << "2,1,100000" << "0" << 1.0 << 1920 << 1080 << none << 1;
        // Shows that 6 is still accepted as a reserve: 2 units + 6 = 8 exceeds 7. Were it replaced
        // by 2, the sum would be 4 and the row would be admitted.
        QTest::newRow("reserve 6") << "7,0,100000" << "6" << 1.0 << 2560 << 1440 << none << -1;
        // Here the box's current load decides: 10 + 1 + 2 = 13 is over 12, but 1 + 2 alone would
        // fit, so the answer is 0 and not -1. With a current load of 9 the sum is exactly 12 and
        // passes.
        QTest::newRow("busy box") << "12,10,100000" << "" << 1.0 << 1920 << 1080 << none << 0;
        QTest::newRow("busy box by one") << "12,9,100000" << "" << 1.0 << 1920 << 1080 << none << 1;
        // The disk estimate is 1.8 times the file size: 60 MiB needs 108 MiB, more than the 100
        // free.
        QTest::newRow("disk too small") << "12,0,100" << "" << 60.0 << 1920 << 1080 << none << -2;
        // The same shortage gives 0 instead of -2 once other work is running, even if that work's
        // own file is empty.
        QTest::newRow("disk too small, work running")
            << "12,0,100" << "" << 60.0 << 1920 << 1080 << QStringList{"1920:1080:5:0"} << 0;
        // 50 MiB times 1.8 is 90 MiB. Free space must be strictly greater than the estimate, so 90
        // is refused and 91 passes.
        QTest::newRow("estimate equals free") << "12,0,90" << "" << 50.0 << 1920 << 1080 << none << -2;
        QTest::newRow("estimate below free") << "12,0,91" << "" << 50.0 << 1920 << 1080 << none << 1;
        // Work on the box claims 0.6 times its size: 2 MiB takes 1.2 of the 91 free, leaving 89.8,
        // just under the 90 needed.
        QTest::newRow("work on the box uses disk")
            << "12,0,91" << "" << 50.0 << 1920 << 1080 << QStringList{"1920:1080:6:2"} << 0;
        // The upload claims 30 x 1.8 = 54 MiB, leaving 86 of 140 for a candidate that needs 90. In
        // the next row the same file, already on the box, claims only 18 and leaves 122.
        QTest::newRow("an upload claims 1.8 times its size")
            << "12,0,140" << "" << 50.0 << 1920 << 1080 << QStringList{"1920:1080:5:30"} << 0;
        QTest::newRow("work on the box claims 0.6 times its size")
            << "12,0,140" << "" << 50.0 << 1920 << 1080 << QStringList{"1920:1080:6:30"} << 1;
        // The sum is 2 for the 1440p candidate + 2 reserve + 5 for the upload = 9. An upload
        // counts with its full admission units because the box's current load does not contain it
        // yet.
        QTest::newRow("4K uploading adds 5, fits")
            << "9,0,100000" << "" << 1.0 << 2560 << 1440 << QStringList{"3840:2160:5:0"} << 1;
        QTest::newRow("4K uploading adds 5, one short")
            << "8,0,100000" << "" << 1.0 << 2560 << 1440 << QStringList{"3840:2160:5:0"} << 0;
        // Work on the box adds only the difference between admission and bare units, 5 - 4 = 1:
        // the sum is 5 + 2 + 1 = 8. A second such task, here with status 7, makes it 9 and the
        // candidate has to wait.
        QTest::newRow("4K on the box adds 1")
            << "8,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"3840:2160:6:0"} << 1;
        QTest::newRow("two 4K on the box add 2")
            << "8,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"3840:2160:6:0", "3840:2160:7:0"} << 0;
        // At 1080p admission and bare units are both 1, so the difference is 0 however many such
        // tasks run: 5 + 2 stays at 7.
        QTest::newRow("1080p on the box adds nothing")
            << "7,0,100000" << "" << 1.0 << 3840 << 2160
            << QStringList{"1920:1080:6:0", "1920:1080:6:0", "1920:1080:7:0"} << 1;
        QTest::newRow("1080p uploading adds 1")
            << "7,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"1920:1080:5:0"} << 0;
        // Statuses 4 and 8 count as waiting. If either task added even 1 unit, the sum of 7 would
        // pass the maximum.
        QTest::newRow("waiting tasks add nothing")
            << "7,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"3840:2160:4:0", "3840:2160:8:0"} << 1;
        QTest::newRow("segment uploading adds 5")
            << "8,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"S:3840:2160:5/4:0"} << 0;
        // Of the three segments only the one with status 6 counts: 5 + 2 + 1 = 8 fits exactly.
        QTest::newRow("segment on the box adds 1")
            << "8,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"S:3840:2160:6/4/8:0"} << 1;
        QTest::newRow("abandoned task adds nothing")
            << "7,0,100000" << "" << 1.0 << 3840 << 2160 << QStringList{"A:3840:2160:5:0"} << 1;
    }

    // Sets up the box, builds the running tasks from their specs, creates the candidate file and
    // then runs the check once. The box has to be configured before the check, which fetches a
    // fresh /loadinfo.
    void checkdeviceLoad()
    {
        QFETCH(QString, box);
        QFETCH(QString, reserve);
        QFETCH(double, fileMiB);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QStringList, running);
        setReserve(reserve);
        // Stays 0 for the fault rows, which is also what the cached maximum must hold after a
        // failed fetch.
        int max = 0;
        // The refusal applies to the whole box, while the other fault names are set for /loadinfo
        // alone.
        if (box == QLatin1String("refuse")) {
            QVERIFY(m_box->setFaults(QJsonObject{{"refuse", "refuse"}}));
        } else if (!box.contains(QLatin1Char(','))) {
            QVERIFY(m_box->setFaults(endpointFault("/loadinfo", QJsonObject{{box, true}})));
        } else {
            const QStringList v = box.split(QLatin1Char(','));
            max = v.at(0).toInt();
            QVERIFY(m_box->setSettings(QJsonObject{
                {"maxLoad", max}, {"extraLoad", v.at(1).toInt()}, {"freeDiskMiB", v.at(2).toInt()}}));
        }

        // A new fixture for each row starts with an empty cache; a maximum kept from an earlier
        // row would break the comparison at the end.
        EngineFixture f;
        int n = 0;
        for (const QString &spec : qAsConst(running)) {
            QStringList p = spec.split(QLatin1Char(':'));
            const bool split = p.first() == QLatin1String("S");
            const bool abandoned = p.first() == QLatin1String("A");
            // Dropping the "S" or "A" prefix puts width, height, status and size at indexes 0 to 3
            // for all three forms.
            if (split || abandoned)
                p.removeFirst();
            NetworkTaskStruct t = makeTask(QStringLiteral("r%1").arg(++n), 4, split ? 1 : 0);
            t.videoInfo.width = p.at(0).toInt();
            t.videoInfo.height = p.at(1).toInt();
            t.abandoned = abandoned;
            const double mib = p.at(3).toDouble();
            if (split) {
                const QStringList statuses = p.at(2).split(QLatin1Char('/'));
                for (int i = 0; i < statuses.size(); ++i) {
                    SegmentTask s = makeSegment(t.selfTaskId, i, statuses.at(i).toInt());
                    s.path = sizedFile(m_ws.filePath(QStringLiteral("%1.mp4").arg(s.subSelfTaskId)), mib);
                    t.segments << s;
                }
                // Counting it would add 1 unit for 4K and raise "segment on the box adds 1" from 8
                // to 9, over its maximum.
                t.status = 6; // the task's own status does not count
            } else {
                t.status = p.at(2).toInt();
                t.uploadPath = sizedFile(m_ws.filePath(t.selfTaskId + QStringLiteral(".mp4")), mib);
            }
            f.add(t);
        }
        const QString file = m_ws.filePath(QStringLiteral("candidate.mp4"));
        // The candidate without a resolution gets real bytes, all 'x', so nothing in the file can
        // supply the missing width and height.
        if (fileMiB > 0 && width == 0)
            QVERIFY(TestSupport::writeFile(file, QByteArray(int(fileMiB * 1024 * 1024), 'x')));
        else
            QVERIFY(!sizedFile(file, fileMiB).isEmpty());
        VideoInfo video;
        video.width = width;
        video.height = height;
        int result = 0;
        {
            // The check reads f.tasks, so the mutex is held across the call. It is a plain
            // std::mutex, so the check must not lock it again. The block releases it before the
            // comparisons.
            std::lock_guard<std::mutex> lock(f.taskMutex);
            result = f.engine->admission().checkdeviceLoad(file, video, f.tasks);
        }
        QTEST(result, "result");
        // The first fresh answer fills the cached maximum (0 when none came);
        // a missing resolution ends the check before the box is asked.
        if (result != -4)
            QCOMPARE(f.maxLoad.load(), max);
        QVERIFY(m_box->clearFaults());
        // init() clears faults but does not wait, so without this the next row could meet a box
        // that is still refusing.
        QVERIFY(m_box->waitUntilAnswering());
    }

    // The cache is filled once and then kept; a failed fetch leaves 0 so
    // that the next one tries again.
    void cachedMaximumLoad()
    {
        QVERIFY(m_box->setSettings(QJsonObject{{"maxLoad", 9}, {"extraLoad", 0}, {"freeDiskMiB", 100000}}));
        EngineFixture f;
        QVERIFY(m_box->setFaults(QJsonObject{{"refuse", "refuse"}}));
        f.engine->admission().updateDeviceMaxLoad();
        QCOMPARE(f.maxLoad.load(), 0);
        QVERIFY(m_box->clearFaults());
        QVERIFY(m_box->waitUntilAnswering());
        f.engine->admission().updateDeviceMaxLoad();
        QCOMPARE(f.maxLoad.load(), 9);
        // Changing the maximum to 4 makes a second fetch visible: the cache would drop from 9. The
        // emptied log then proves that no request was sent at all.
        QVERIFY(m_box->setSettings(QJsonObject{{"maxLoad", 4}}));
        m_box->clearLog();
        f.engine->admission().updateDeviceMaxLoad();
        QCOMPARE(f.maxLoad.load(), 9);
        QCOMPARE(m_box->requests(QStringLiteral("/loadinfo")).size(), 0);
        // The check decides with its own fresh answer, but keeps the cache.
        VideoInfo video;
        video.width = 3840;
        video.height = 2160;
        std::lock_guard<std::mutex> lock(f.taskMutex);
        // 4K needs 5 + 2 = 7 units, which the cached 9 would allow but the fresh 4 does not, so -1
        // shows which number decided.
        QCOMPARE(f.engine->admission().checkdeviceLoad(m_ws.filePath(QStringLiteral("none.mp4")), video, f.tasks), -1);
        QCOMPARE(f.maxLoad.load(), 9);
    }

    void segmentTime_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("maxLoad");
        QTest::addColumn<QString>("reserve");
        QTest::addColumn<int>("seconds");
        // The maximum less the reserve, divided by the units, gives the number of pieces: (8 - 2)
        // / 1 = 6. 600 s / 6 = 100, plus one second, is 101.
        QTest::newRow("1080p 600 s") << 1920 << 1080 << 600.0 << 8 << "" << 101;
        // The 6 units left after the reserve hold only one 4K piece, so there is nothing to split
        // and the result is 0.
        QTest::newRow("4K 600 s, one piece") << 3840 << 2160 << 600.0 << 8 << "" << 0;
        QTest::newRow("29.9 s") << 1920 << 1080 << 29.9 << 4 << "" << 0;
        // (4 - 2) / 1 = 2 pieces of 15 s, plus one second. 30 s is the shortest duration split
        // here; 29.9 s gives 0 with the same load.
        QTest::newRow("30 s in two") << 1920 << 1080 << 30.0 << 4 << "" << 16;
        // Without a reserve all 8 units are usable: 600 / 8 = 75, plus one second.
        QTest::newRow("reserve 0") << 1920 << 1080 << 600.0 << 8 << "0" << 76;
        QTest::newRow("no resolution") << 0 << 0 << 600.0 << 8 << "" << 0;
    }

    void segmentTime()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, duration);
        QFETCH(int, maxLoad);
        QFETCH(QString, reserve);
        setReserve(reserve);
        VideoInfo video;
        video.width = width;
        video.height = height;
        video.durationSeconds = static_cast<float>(duration);
        // Starts as true so that the final check proves the function itself cleared it: with a
        // maximum passed in, nothing is fetched.
        bool fetched = true;
        const int seconds = LoadAdmission::segmentTime(m_ws.filePath(QStringLiteral("missing.mp4")), video, maxLoad,
                                                       fetched);
        QTEST(seconds, "seconds");
        QVERIFY(!fetched);
    }

    // Without a cached maximum the planning asks the box and keeps the
    // answer, also a failed one (0: no split).
    void segmentTimeFetchesMaximum()
    {
        QVERIFY(m_box->setSettings(QJsonObject{{"maxLoad", 8}, {"extraLoad", 0}, {"freeDiskMiB", 100000}}));
        EngineFixture f;
        VideoInfo video;
        video.width = 1920;
        video.height = 1080;
        video.durationSeconds = 600.0f;
        QCOMPARE(f.engine->admission().getSegmentTime(QStringLiteral("x.mp4"), video), 101);
        QCOMPARE(f.maxLoad.load(), 8);

        // A second fixture is needed because f already holds 8 and would plan from its cache
        // without noticing the refusal.
        EngineFixture g;
        QVERIFY(m_box->setFaults(QJsonObject{{"refuse", "refuse"}}));
        QCOMPARE(g.engine->admission().getSegmentTime(QStringLiteral("x.mp4"), video), 0);
        QCOMPARE(g.maxLoad.load(), 0);
        QVERIFY(m_box->clearFaults());
        QVERIFY(m_box->waitUntilAnswering());
    }

    // With a fake ffprobe reporting the last piece's duration (and one video
    // stream to the join's own probes) and a fake ffmpeg whose join writes "x".
    void mergeShortLastSegment_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<int>("joinExit");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("left"); // name=content
        // The limit is 2.0 s, exclusive. The short third piece is joined onto the second, which
        // keeps its name and takes the joined content, and the third file disappears.
        QTest::newRow("1.99 s joined")
            << 3 << QByteArray("1.990000") << 0 << true << QStringList{"000.mp4=a", "001.mp4=x"};
        QTest::newRow("2.0 s stays") << 3 << QByteArray("2.000000") << 0 << true
                                     << QStringList{"000.mp4=a", "001.mp4=b", "002.mp4=c"};
        // An empty answer from ffprobe is treated like a short piece, so the join still happens.
        QTest::newRow("failed probe joins") << 2 << QByteArray() << 0 << true << QStringList{"000.mp4=x"};
        QTest::newRow("one file untouched") << 1 << QByteArray("0.5") << 0 << true << QStringList{"000.mp4=a"};
        // After a failed join both inputs must still be there with their content, and the result
        // is false.
        QTest::newRow("failed join") << 2 << QByteArray("1.0") << 1 << false << QStringList{"000.mp4=a", "001.mp4=b"};
    }

    void mergeShortLastSegment()
    {
        QFETCH(int, files);
        QFETCH(QByteArray, duration);
        QFETCH(int, joinExit);
        QFETCH(QStringList, left);
        FakeToolDir tools;
        QVERIFY(tools.isValid());
        QVERIFY(tools.writeData(QStringLiteral("duration"), duration));
        QVERIFY(tools.writeData(QStringLiteral("streams"),
                                R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264"}]})"));
        QVERIFY(tools.writeData(QStringLiteral("packets"),
                                "stream|index=0|codec_type=video|time_base=1/1000|start_pts=0\n"
                                "format|start_time=0.000000\n"
                                "packet|stream_index=0|pts=0|dts=0|duration=40\n"));
        // The patterns are tried in order against the whole argument list: the duration query
        // first, then the compact packet listing, and the stream list for whatever remains.
        QVERIFY(tools.writeTool(QStringLiteral("ffprobe"), "case \"$*\" in *format=duration*) cat \"$d/duration\";; "
                                                           "*compact*) cat \"$d/packets\";; "
                                                           "*) cat \"$d/streams\";; esac\n"));
        // The loop leaves the last argument in $last, which is the output path. Writing "x" there
        // marks a joined file, since the inputs hold only "a", "b" or "c".
        QVERIFY(tools.writeTool(QStringLiteral("ffmpeg"),
                                QByteArray("for a; do last=$a; done\n")
                                    + (joinExit == 0 ? "printf x > \"$last\"\nexit 0\n" : "exit 1\n")));
        const QString dir = tools.filePath(QStringLiteral("SliceIn_t"));
        QVERIFY(QDir().mkpath(dir));
        QStringList list;
        for (int i = 0; i < files; ++i) {
            // Zero-padding to three digits makes the name order equal the piece order, which the
            // sorted directory listing below relies on.
            const QString path = QStringLiteral("%1/%2.mp4").arg(dir).arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(TestSupport::writeFile(path, QByteArray(1, char('a' + i))));
            list << path;
        }
        QTEST(LoadAdmission::mergeShortLastSegment(list, QStringLiteral("t")), "result");
        // The whole directory is listed, so a temporary file left behind by the join would fail
        // the comparison as well.
        QStringList found;
        for (const QString &name : QDir(dir).entryList(QDir::Files, QDir::Name))
            found << name + QLatin1Char('=') + QString::fromUtf8(TestSupport::readFile(dir + QLatin1Char('/') + name));
        QCOMPARE(found, left);
        // With a single piece there is nothing to join it to, so the function must return before
        // starting ffprobe.
        if (files < 2)
            QVERIFY(tools.recordedArgs(QStringLiteral("ffprobe")).isEmpty());
    }

    // The QP of each strategy at the edges of the bit-rate bands, with a
    // fake ffprobe reporting the stream's and the container's bit rate.
    void compressParams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("qp");
        // The bands count 1048576 bits as one Mbit: 4.99 x 1048576 gives 5232394 after truncation,
        // and 5 x 1048576 gives 5242880.
        const QByteArray below5 = "bit_rate=5232394\n"; // 4.99 Mbit/s
        const QByteArray at5 = "bit_rate=5242880\n";
        QTest::newRow("4.99 size") << below5 << QByteArray() << 0 << 37;
        QTest::newRow("4.99 balanced") << below5 << QByteArray() << 1 << 32;
        // -1 marks a refusal: strategy 2 accepts no source below 5 Mbit/s, while strategies 0 and
        // 1 still get a QP there.
        QTest::newRow("4.99 quality refused") << below5 << QByteArray() << 2 << -1;
        QTest::newRow("5.0 quality") << at5 << QByteArray() << 2 << 29;
        QTest::newRow("12 quality") << QByteArray("bit_rate=12582912\n") << QByteArray() << 2 << 28;
        QTest::newRow("25 quality") << QByteArray("bit_rate=26214400\n") << QByteArray() << 2 << 26;
        // With rising bit rate the QP goes up for size and balanced (37 to 39, 32 to 34) but down
        // for quality (29 to 24). A lower QP means finer quantisation.
        QTest::newRow("50 size") << QByteArray("bit_rate=52428800\n") << QByteArray() << 0 << 38;
        QTest::newRow("50 balanced") << QByteArray("bit_rate=52428800\n") << QByteArray() << 1 << 33;
        QTest::newRow("50 quality") << QByteArray("bit_rate=52428800\n") << QByteArray() << 2 << 25;
        QTest::newRow("100 size") << QByteArray("bit_rate=104857600\n") << QByteArray() << 0 << 39;
        QTest::newRow("100 balanced") << QByteArray("bit_rate=104857600\n") << QByteArray() << 1 << 34;
        QTest::newRow("100 quality") << QByteArray("bit_rate=104857600\n") << QByteArray() << 2 << 24;
        QTest::newRow("other strategy is quality") << at5 << QByteArray() << 7 << 29;
        // A stream rate that is not a number falls back to the container's rate, here exactly 5
        // Mbit/s.
        QTest::newRow("stream N/A, container") << QByteArray("bit_rate=N/A\n") << at5 << 2 << 29;
        // With neither rate known the source is treated like the lowest band: 37 for size and a
        // refusal for quality.
        QTest::newRow("no bit rate, size") << QByteArray() << QByteArray() << 0 << 37;
        QTest::newRow("no bit rate, quality") << QByteArray() << QByteArray() << 2 << -1;
    }

    void compressParams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, format);
        QFETCH(int, strategy);
        FakeToolDir tools;
        QVERIFY(tools.isValid());
        QVERIFY(tools.writeData(QStringLiteral("stream"), stream));
        QVERIFY(tools.writeData(QStringLiteral("format"), format));
        // Queries for stream entries get the stream's rate and everything else the container's, so
        // each row controls the two sources separately.
        QVERIFY(tools.writeTool(QStringLiteral("ffprobe"),
                                "case \"$*\" in *stream=*) cat \"$d/stream\";; *) cat \"$d/format\";; esac\n"));
        CompressParams params;
        // These three are set before the call and compared after it: the function fills in the
        // rate control and must leave them as the caller chose them.
        params.video_type = 0;
        params.outFrameRate = 25;
        params.disableBFrame = 1;
        LoadAdmission::getCompressParamsInfo(params, strategy, tools.filePath(QStringLiteral("v.mp4")));
        // Minimum and maximum are equal, which fixes the QP. The values checked after them are the
        // same for every row, including the refused ones where the QP is -1.
        QTEST(params.qpMin, "qp");
        QTEST(params.qpMax, "qp");
        QCOMPARE(params.iFrameInterval, 100);
        QCOMPARE(params.outBitRate, 500);
        QCOMPARE(params.bitRateControlType, QStringLiteral("CQP"));
        QCOMPARE(params.video_type, 0);
        QCOMPARE(params.outFrameRate, 25);
        QCOMPARE(params.disableBFrame, 1);
    }

private:
    TestWorkspace m_ws;
    // Created in initTestCase() and not in a constructor, so that a failed start is reported as a
    // test failure with the emulator's error text.
    std::unique_ptr<BoxEmulator> m_box;
};

// Provides a QCoreApplication without needing a display. The moc include below is required because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLoadAdmission)
#include "test_load_admission.moc"
