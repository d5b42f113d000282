#include "ClipMaker.h"
#include "JoinPlan.h"
#include "Logger.h"
#include "LogShown.h"
#include "TestSupport.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QtTest>

// A source split, each part compressed as a box does (or as a box that
// gets it wrong), and joined with the sound of the source: the join stands
// only when every frame came back and the sound lies against the picture
// as it does in the source.

namespace {

// What the box does to the part it is sent.
enum class Box {
    AsIs,       // compresses it (constant frame rate, MP4)
    PadsAJoin,  // also adds 0.2 s of copies of its first frame to the second part (of a still
                // screen, 0.12 s to the third)
    LosesFrames // drops the first three frames of the second part
};

bool compress(const QString &input, const QString &output, const QString &videoFilter)
{
    QStringList arguments{"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-i", input, "-map", "0:v:0",
                          "-map", "0:a?"};
    if (!videoFilter.isEmpty())
        arguments << "-vf" << videoFilter;
    arguments << QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-qp", "28",
                             "-threads", "2", "-c:a", "aac", "-b:a", "128k", "-f", "mp4", output};
    return TestSupport::runTool(TestSupport::ffmpegPath(), arguments);
}

QString run(const QStringList &arguments)
{
    QByteArray out;
    return TestSupport::runTool(TestSupport::ffmpegPath(), arguments, &out) ? QString()
                                                                            : QString::fromUtf8(out.right(800));
}

// As cameras and most encoders write: B-frames, a key frame every two
// seconds; a white frame and a beep each second.
ClipOptions film()
{
    ClipOptions o;
    o.width = 160;
    o.height = 120;
    o.seconds = 14.0;
    o.gop = 50;
    o.syncMarks = true;
    return o;
}

} // namespace

Q_DECLARE_METATYPE(Box)

class TestSegmentJoin : public QObject
{
    Q_OBJECT

private slots:
    void probeReadsEachStreamOnce_data();
    void probeReadsEachStreamOnce();
    void compressedPartsJoined_data();
    void compressedPartsJoined();
    void decodeCheckStartsAtKeyFrames();
};

void TestSegmentJoin::probeReadsEachStreamOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("muxer");
    QTest::newRow("MPEG-TS") << "clip.ts" << QStringList{"-f", "mpegts"};
    QTest::newRow("M2TS, 192-byte packets") << "clip.m2ts" << QStringList{"-f", "mpegts", "-mpegts_m2ts_mode", "1"};
    QTest::newRow("MP4") << "clip.mp4" << QStringList{"-f", "mp4"};
}

// A transport stream lists its streams in its program and then alone:
// each is one stream to the join.
void TestSegmentJoin::probeReadsEachStreamOnce()
{
    QFETCH(QString, name);
    QFETCH(QStringList, muxer);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions o;
    o.width = 160;
    o.height = 120;
    o.audioTracks = {{QStringLiteral("eng"), QString()}, {QStringLiteral("chi"), QString()}};
    const QString made = ws.filePath(QStringLiteral("made.mkv"));
    QVERIFY(TestClips::make(made, o));
    const QString path = ws.filePath(name);
    QCOMPARE(run(QStringList{"-v", "error", "-y", "-i", made, "-map", "0", "-c", "copy"} + muxer + QStringList{path}),
             QString());
    JoinPlan::Part part;
    QCOMPARE(JoinPlan::probe(path, &part, 60000), JoinPlan::Read);
    QVERIFY(part.hasVideo);
    QCOMPARE(part.audio.size(), 2);
    QCOMPARE(part.videoFrames, 50);
    for (const JoinPlan::Track &track : qAsConst(part.audio)) {
        QVERIFY(!track.packets.isEmpty());
        QVERIFY(track.timed);
    }
}

void TestSegmentJoin::compressedPartsJoined_data()
{
    QTest::addColumn<QString>("source"); // how the source is made
    QTest::addColumn<Box>("box");
    QTest::addColumn<bool>("joins");
    QTest::addColumn<QString>("keptAs"); // the container the joined file is then kept in (none: MP4)

    QTest::newRow("MP4") << "mp4" << Box::AsIs << true << "mkv";
    QTest::newRow("an action camera's telemetry beside the film") << "telemetry" << Box::AsIs << true << "";
    QTest::newRow("MPEG-TS, H.264 and AAC") << "ts" << Box::AsIs << true << "ts";
    QTest::newRow("sound 0.6 s before the picture") << "lead" << Box::AsIs << true << "";
    QTest::newRow("a declared audio track without sound") << "empty track" << Box::AsIs << true << "mkv";
    QTest::newRow("variable frame rate, returned at a constant one") << "vfr" << Box::AsIs << true << "";
    // A DVD converted by ffmpeg left to itself: where its demuxer gave an
    // AC3 packet twice, the AAC packets overlap. The join takes the sound
    // as the source holds it.
    QTest::newRow("sound that overlaps in the source itself") << "overlapping sound" << Box::AsIs << true << "";
    QTest::newRow("box pads a later part's start") << "mp4" << Box::PadsAJoin << false << "";
    // A screen that stood still from 4 to 10 s, one frame in five written
    // there: the part cut inside it comes back at a rate of its own (in a
    // time base of its own), and a frame to be within is still the
    // screen's own.
    QTest::newRow("still screen, a part at a rate of its own") << "still" << Box::AsIs << true << "mkv";
    QTest::newRow("still screen, box pads a later part's start") << "still" << Box::PadsAJoin << false << "";
    QTest::newRow("box loses frames of a part") << "mp4" << Box::LosesFrames << false << "";
    // Cut by a plain segment muxer at key frames of open GOPs (x265 as it
    // writes by default): the pictures after each cut need the GOP before
    // it, and what the box returns does not show as the part sent did.
    QTest::newRow("cut inside open GOPs") << "x265" << Box::AsIs << false << "";
}

void TestSegmentJoin::compressedPartsJoined()
{
    QFETCH(QString, source);
    QFETCH(Box, box);
    QFETCH(bool, joins);
    QFETCH(QString, keptAs);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    LogShown log(ws.filePath(QStringLiteral("test.log")));

    const QString made = ws.filePath(QStringLiteral("made.mp4"));
    QVERIFY(TestClips::make(made, film()));
    QString split = ws.filePath(QStringLiteral("film.mp4"));
    if (source == QLatin1String("mp4")) {
        split = made;
    } else if (source == QLatin1String("ts")) {
        split = ws.filePath(QStringLiteral("film.ts"));
        QCOMPARE(run({"-v", "error", "-y", "-i", made, "-map", "0", "-c", "copy", "-f", "mpegts", split}), QString());
    } else if (source == QLatin1String("lead")) {
        // The picture (from its 0.2 s on, so that it does not begin white)
        // begins 0.6 s after the sound.
        QCOMPARE(run({"-v", "error", "-y", "-i", made, "-ss", "0.2", "-itsoffset", "0.6", "-i", made, "-map", "1:v",
                      "-map", "0:a", "-c:a", "copy", "-c:v", "libx264", "-bf", "2", "-g", "50", "-preset",
                      "veryfast", split}),
                 QString());
    } else if (source == QLatin1String("telemetry")) {
        // As action cameras record: a data track of telemetry beside the
        // picture and the sound.
        ClipOptions camera = film();
        camera.telemetry = true;
        QVERIFY(TestClips::make(split, camera));
    } else if (source == QLatin1String("empty track")) {
        // A second audio track that holds nothing, as some recorders leave.
        split = ws.filePath(QStringLiteral("film.mkv"));
        QCOMPARE(run({"-v", "error", "-y", "-i", made, "-i", made, "-map", "0", "-map", "1:a", "-c", "copy",
                      "-bsf:a:1", "noise=drop=1", split}),
                 QString());
    } else if (source == QLatin1String("x265")) {
        split = ws.filePath(QStringLiteral("film.mkv"));
        QCOMPARE(run({"-v", "error", "-y", "-i", made, "-map", "0", "-c:a", "copy", "-c:v", "libx265", "-preset",
                      "ultrafast", "-x265-params", "keyint=50:min-keyint=50:open-gop=1:bframes=3:log-level=error",
                      split}),
                 QString());
    } else if (source == QLatin1String("still")) {
        split = ws.filePath(QStringLiteral("film.mov"));
        QCOMPARE(run({"-v", "error", "-y", "-i", made, "-map", "0", "-c:a", "copy", "-vf",
                      "select='not(between(t\\,4\\,10))+not(mod(n\\,5))'", "-vsync", "passthrough", "-c:v",
                      "libx264", "-bf", "2", "-force_key_frames", "expr:gte(t,n_forced*2)", "-preset", "veryfast",
                      split}),
                 QString());
    } else if (source == QLatin1String("overlapping sound")) {
        const QString vob = ws.filePath(QStringLiteral("VTS_01_1.vob"));
        QVERIFY(ClipMaker::make(ClipMaker::DvdVob, vob, film().seconds));
        QCOMPARE(run({"-v", "error", "-y", "-i", vob, "-map", "0:v", "-map", "0:a", "-c:v", "libx264", "-bf", "2",
                      "-g", "50", "-preset", "veryfast", "-c:a", "aac", split}),
                 QString());
        QString overlap;
        QCOMPARE(JoinPlan::checkTimestamps(split, 60000, &overlap), JoinPlan::Faulty);
        QVERIFY2(overlap.contains(QLatin1String("begins before")), qPrintable(overlap));
    } else if (source == QLatin1String("vfr")) {
        // Every tenth frame shown 8 ms longer, as a screen recorder writes.
        QCOMPARE(run({"-v", "error", "-y", "-i", made, "-map", "0", "-c:a", "copy", "-vf",
                      "setpts=N/25/TB+floor(N/10)*0.008/TB", "-vsync", "vfr", "-c:v", "libx264", "-bf", "2", "-g",
                      "50", "-preset", "veryfast", "-enc_time_base", "1/1000", split}),
                 QString());
    }

    ZNProcessManager *pm = ZNProcessManager::getInstance();
    const QString segments = ws.filePath(QStringLiteral("in"));
    if (source == QLatin1String("x265")) {
        QVERIFY(QDir().mkpath(segments));
        QCOMPARE(run({"-v", "error", "-y", "-i", split, "-map", "0", "-c", "copy", "-f", "segment", "-segment_time",
                      "4", "-reset_timestamps", "1", segments + QStringLiteral("/%03d.mkv")}),
                 QString());
    } else {
        QVERIFY(pm->splitFile(split, segments, 4, QStringLiteral("s")));
    }
    const QStringList sent = ZNUtil::getSortedFileList(segments);
    QVERIFY2(sent.size() >= 3, qPrintable(sent.join(QLatin1Char(','))));
    QStringList compressed;
    QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("out"))));
    for (int i = 0; i < sent.size(); ++i) {
        compressed << ws.filePath(QStringLiteral("out/%1_compress.mp4").arg(i, 3, 10, QLatin1Char('0')));
        QString filter;
        // Of a still screen, the part after the one at a rate of its own,
        // by three of its frames: less than a frame of that rate.
        const bool still = source == QLatin1String("still");
        if (i == (still ? 2 : 1) && box == Box::PadsAJoin)
            filter = still ? QStringLiteral("tpad=start_duration=0.12:start_mode=clone")
                           : QStringLiteral("tpad=start_duration=0.2:start_mode=clone");
        else if (i == 1 && box == Box::LosesFrames)
            filter = QStringLiteral("select=gte(n\\,3),setpts=PTS-STARTPTS");
        QVERIFY(compress(sent.at(i), compressed.last(), filter));
    }

    QString result = ws.filePath(QStringLiteral("result_kvtmp.mp4"));
    bool unanswered = true;
    QList<double> joinsAt;
    QCOMPARE(pm->concatenateFile(result, compressed, QStringLiteral("j"), &unanswered, split, &joinsAt, sent), joins);
    QVERIFY(!unanswered);
    QCOMPARE(TestSupport::runFolders(ws.path()), QStringList());
    if (!joins) {
        QVERIFY(!QFileInfo::exists(result));
        return;
    }
    QCOMPARE(joinsAt.size(), sent.size() - 1);
    if (!keptAs.isEmpty()) {
        // Kept in the container asked for, checked where its parts meet.
        const QString kept = ws.filePath(QStringLiteral("result.") + keptAs);
        QVERIFY(pm->convertFormat(result, kept, keptAs, QStringLiteral("r"), split, joinsAt));
        result = kept;
    }
    QCOMPARE(TestClips::decodeErrors(result), QString());
    // The sound (a track without any is none to keep).
    int audio = 0;
    for (const ClipStream &stream : TestClips::streamsOf(result))
        audio += stream.type == QLatin1String("audio") ? 1 : 0;
    QCOMPARE(audio, 1);
    // The sound lies against the picture as in the source, within a frame,
    // at every second.
    const QList<QList<double>> before = TestClips::syncOffsets(split);
    const QList<QList<double>> after = TestClips::syncOffsets(result);
    QVERIFY(!before.isEmpty() && !after.isEmpty());
    const QList<double> &was = before.first();
    const QList<double> &is = after.first();
    QVERIFY2(was.size() >= int(film().seconds) - 2, qPrintable(QString::number(was.size())));
    QCOMPARE(is.size(), was.size());
    // A frame, and a millisecond of finding each beep in each file: a box
    // that returns a still screen's part at a constant rate shows a change
    // of its picture up to a frame early.
    for (int n = 0; n < was.size(); ++n)
        QVERIFY2(qAbs(is.at(n) - was.at(n)) <= 42.0,
                 qPrintable(QStringLiteral("second %1: %2 ms in the source, %3 ms joined").arg(n).arg(was.at(n)).arg(
                     is.at(n))));
    // A camera's data tracks whole, each packet within a frame of where it
    // lies against the picture in the source.
    ClipMarks sourceMarks;
    ClipMarks resultMarks;
    QString error;
    QVERIFY2(ClipMeasure::measure(split, &sourceMarks, &error), qPrintable(error));
    QCOMPARE(sourceMarks.data.size(), source == QLatin1String("telemetry") ? 1 : 0);
    QVERIFY2(ClipMeasure::measure(result, &resultMarks, &error), qPrintable(error));
    QCOMPARE(ClipMeasure::dataFaults(sourceMarks, resultMarks, 41.0), QStringList());
}

// In a transport stream (no index) a seek lands between key frames: the
// check of where parts meet starts decoding at a key frame, and a clean
// file is found clean wherever the times fall.
void TestSegmentJoin::decodeCheckStartsAtKeyFrames()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions o = film();
    o.syncMarks = false;
    const QString made = ws.filePath(QStringLiteral("made.mp4"));
    QVERIFY(TestClips::make(made, o));
    const QString ts = ws.filePath(QStringLiteral("film.ts"));
    QCOMPARE(run({"-v", "error", "-y", "-i", made, "-map", "0", "-c", "copy", "-f", "mpegts", ts}), QString());
    QCOMPARE(TestClips::decodeErrors(ts), QString());
    QString printed;
    QCOMPARE(ZNProcessManager::decodingAround(ts, {3.0, 5.42, 6.0, 9.1, 11.0}, 300000, &printed),
             ZNProcessManager::DecodesCleanly);
    QCOMPARE(printed, QString());
}

QTEST_GUILESS_MAIN(TestSegmentJoin)
#include "test_segment_join.moc"
