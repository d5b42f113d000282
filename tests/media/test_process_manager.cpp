/*
 * Checks the manager that runs ffmpeg and ffprobe: its text helpers against plain tables, its
 * conversions on real clips, and its argument lists, progress, stops and failures with shell
 * scripts in place of both tools. A script leaves traces in its tool folder, such as its arguments
 * or process id, and the test reads them back once the call has returned or the fake is known to
 * hang. The conversion tests share the one instance from getInstance(), so a run is known by its
 * key alone and must have ended before its test does. A conversion blocks its caller, which is why
 * the stop tests start it on a pool thread and stop it from their own.
 */
#include "FakeToolDir.h"
#include "MediaRunLimits.h"
#include "TestSupport.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

namespace {

// A fake ffmpeg that writes its last argument (the output) and ends with 0.
const QByteArray kWritesOutput = "for a; do last=$a; done\nprintf x > \"$last\"\nexit 0\n";
// A fake ffmpeg that notes its process id and hangs.
const QByteArray kHangs = "echo $$ >> \"$d/pids\"\nexec sleep 60\n";
// A fake ffprobe for whatever file: a video, two audio streams, a SubRip
// subtitle, a data stream and a camera's telemetry.
const QByteArray kProbesStreams =
    "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"video\",\"codec_name\":\"h264\"},"
    "{\"index\":1,\"codec_type\":\"audio\",\"codec_name\":\"mp3\"},"
    "{\"index\":2,\"codec_type\":\"audio\",\"codec_name\":\"aac\"},"
    "{\"index\":3,\"codec_type\":\"subtitle\",\"codec_name\":\"subrip\"},"
    "{\"index\":4,\"codec_type\":\"data\",\"codec_name\":\"bin_data\"},"
    "{\"index\":5,\"codec_type\":\"data\",\"codec_name\":\"bin_data\",\"codec_tag_string\":\"gpmd\","
    "\"tags\":{\"handler_name\":\"CameraMeta\"}}]}'\n";
// The filters of both sounds when a conversion makes them AAC: each
// follows its times (what overlaps goes, a gap is filled).
const QStringList kBothSoundsFollow{"-filter:a:0", "aresample=async=1:min_hard_comp=0.002", "-filter:a:1",
                                    "aresample=async=1:min_hard_comp=0.002"};
// What a conversion to MP4 keeps of them, with the input's metadata and
// chapters: what goes to the box, which needs no data track.
const QStringList kConversionMaps{"-map", "0:0", "-map", "0:1", "-map", "0:2", "-map", "0:3",
                                  "-map_metadata", "0", "-map_chapters", "0"};
// The 0 counts subtitle streams in the output, so the input's stream 3 is named s:0 here.
const QStringList kSubtitleCodec{"-c:s:0", "mov_text"};

// Reads back the ids that kHangs appends, one on a line. A missing file gives an empty list, the
// normal state until the first fake starts. Empty parts are skipped because the text ends in a
// line feed: "812\n" would otherwise count as two ids and end a wait for two fakes after the
// first. The script execs sleep, so the noted id stays that of the hanging process.
QStringList pidsOf(const FakeToolDir &tools)
{
    QFile f(tools.toolDir() + QStringLiteral("/pids"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until count fakes have started, then a little for their registration.
bool waitForHangingFakes(const FakeToolDir &tools, int count)
{
    // Gives up after ten seconds, so a fake that never starts fails the test instead of hanging
    // it.
    QElapsedTimer t;
    t.start();
    while (pidsOf(tools).size() < count) {
        if (t.elapsed() > 10000)
            return false;
        QThread::msleep(20);
    }
    // The script notes its id by itself, perhaps before the manager has entered the run under its
    // key. A stop sent in that gap would find nothing, still return true, and leave the fake to
    // sleep out its minute.
    QThread::msleep(300);
    return true;
}

// Looks in Linux's /proc. A process that has ended but was not yet waited for still has its entry
// there, so a false result shows that the child was reaped as well as killed.
bool processAlive(const QString &pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot ending in _data is
// not a test: it fills the table for the slot of the same name, which then runs once for each row.
class TestProcessManager : public QObject
{
    Q_OBJECT

private slots:
    void parseTimeToMsecs_data();
    void parseTimeToMsecs();
    void muxerForContainer_data();
    void muxerForContainer();
    void concatListText_data();
    void concatListText();

    void convertRealClip_data();
    void convertRealClip();
    void convertFailureRemovesOldOutput();
    void convertArguments_data();
    void convertArguments();
    void convertFrameRateFormArguments_data();
    void convertFrameRateFormArguments();
    void convertSoundLayoutArguments_data();
    void convertSoundLayoutArguments();
    void convertKeepsSurround_data();
    void convertKeepsSurround();
    void progressReportsAreGated();
    void stopOneConversion();
    void stopAllConversions();
    void stopWithNothingRegistered();
    void conversionPastTimeLimit();
    void missingFfmpegFails();
    void unansweredProbeRunsNothing();
    void decodingWeighsEveryPlace_data();
    void decodingWeighsEveryPlace();
};

void TestProcessManager::parseTimeToMsecs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("msecs");
    // One minute and 2.5 seconds: 62.5 * 1000 = 62500.
    QTest::newRow("minutes") << "00:01:02.50" << qint64(62500);
    QTest::newRow("hours") << "01:02:03.50" << qint64(3723500);
    // One less than the exact 1360: the product is cut to a whole number, not rounded, so a change
    // to rounding would break this row.
    QTest::newRow("truncated product") << "00:00:01.36" << qint64(1359);
    QTest::newRow("zero") << "00:00:00.00" << qint64(0);
    // Text that is not a full time gives -1, which stays apart from the valid time 0 in the row
    // above. A missing fraction is enough to be refused, even though the rest reads as a time.
    QTest::newRow("no fraction") << "00:01:02" << qint64(-1);
    QTest::newRow("other separators") << "00-01-02.50" << qint64(-1);
    QTest::newRow("N/A") << "N/A" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestProcessManager::parseTimeToMsecs()
{
    QFETCH(QString, text);
    QFETCH(qint64, msecs);
    QCOMPARE(ZNProcessManager::parseTimeToMsecs(text), msecs);
}

void TestProcessManager::muxerForContainer_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("muxer");
    // The name given to ffmpeg's -f option is a muxer's, which for mkv, ts and wmv differs from
    // the file extension. Upper and lower case make no difference.
    QTest::newRow("mkv") << "mkv" << "matroska";
    QTest::newRow("MKV") << "MKV" << "matroska";
    QTest::newRow("ts") << "ts" << "mpegts";
    QTest::newRow("wmv") << "wmv" << "asf";
    // The mpg, mpeg and vob extensions are all expected as a transport stream, not as muxers of
    // their own.
    QTest::newRow("mpg") << "mpg" << "mpegts";
    QTest::newRow("MPEG") << "MPEG" << "mpegts";
    QTest::newRow("VOB") << "VOB" << "mpegts";
    QTest::newRow("MOV") << "MOV" << "mov";
    QTest::newRow("avi") << "avi" << "avi";
    QTest::newRow("flv") << "flv" << "flv";
    QTest::newRow("mp4") << "mp4" << "mp4";
}

void TestProcessManager::muxerForContainer()
{
    QFETCH(QString, container);
    QFETCH(QString, muxer);
    QCOMPARE(ZNProcessManager::muxerForContainer(container), muxer);
}

void TestProcessManager::concatListText_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QStringList{"/v/000.mp4", "/v/001.mp4"} << true
                           << QByteArray("file '/v/000.mp4'\nfile '/v/001.mp4'\n");
    // Nothing can be escaped inside single quotes in a concat list. So the apostrophe closes the
    // quoted part, follows as \' outside it, and a new quoted part opens: it's becomes 'it'\''s'.
    QTest::newRow("apostrophe") << QStringList{"/v/it's/000.mp4"} << true
                                << QByteArray("file '/v/it'\\''s/000.mp4'\n");
    // A blank needs no escape within the quotes, and the other characters are written as their
    // UTF-8 bytes.
    QTest::newRow("blank and non-ASCII") << QStringList{QString::fromUtf8("/v/我的 视频/0.mp4")} << true
                                         << QByteArray("file '/v/\xe6\x88\x91\xe7\x9a\x84 "
                                                       "\xe8\xa7\x86\xe9\xa2\x91/0.mp4'\n");
    // A line break in a name would end its line and let the rest be read as a directive of its
    // own. One such name refuses the whole list: the good first file is not written either, and
    // the text stays empty.
    QTest::newRow("line feed") << QStringList{"/v/a.mp4", "/v/b\nfile '/etc/passwd'.mp4"} << false << QByteArray();
    QTest::newRow("carriage return") << QStringList{"/v/b\r.mp4"} << false << QByteArray();
}

void TestProcessManager::concatListText()
{
    QFETCH(QStringList, files);
    QFETCH(bool, ok);
    QFETCH(QByteArray, text);
    QByteArray out;
    QCOMPARE(ZNProcessManager::concatListText(files, out), ok);
    QCOMPARE(out, text);
}

void TestProcessManager::convertRealClip_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("pixelFormat");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QString>("cmdStr");
    QTest::newRow("h264 ntsc rate, default args") << "a.mp4" << "libx264" << "yuv420p" << "30000/1001" << true
                                                  << QStringList() << "";
    // The codec words name an audio codec though the clip has no sound, and the conversion must
    // still succeed.
    QTest::newRow("h265 without audio") << "b.mkv" << "libx265" << "yuv420p" << "25" << false << QStringList()
                                        << "-c:v libx264 -c:a copy";
    // The time code option gives the MOV source a time code track, and -write_tmcd false keeps the
    // MP4 from getting one again. The pixel format takes the picture from 4:2:2 to 4:2:0.
    QTest::newRow("yuv422p with time code") << "c.mov" << "libx264" << "yuv422p" << "25" << true
                                            << QStringList{"-timecode", "01:00:00:00"}
                                            << "-c:v libx264 -c:a aac -write_tmcd false -pix_fmt yuv420p";
}

void TestProcessManager::convertRealClip()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, codec);
    QFETCH(QString, pixelFormat);
    QFETCH(QString, frameRate);
    QFETCH(bool, audio);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, cmdStr);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions o;
    o.videoCodec = codec;
    o.pixelFormat = pixelFormat;
    o.frameRate = frameRate;
    o.audio = audio;
    o.extraArgs = extraArgs;
    const QString source = ws.filePath(sourceName);
    QVERIFY(TestClips::make(source, o));
    const QString output = ZNUtil::getConvertMp4Path(source);
    QVERIFY(QDir().mkpath(QFileInfo(output).path()));

    QVERIFY(ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr(source, output, "k1", cmdStr));
    QCOMPARE(TestClips::videoCodecOf(output), QStringLiteral("h264"));
    // The length may differ a little, since sound and picture end on whole coded frames.
    QVERIFY(qAbs(TestClips::durationOf(output) - o.seconds) < 0.2);
    // Holds both for an empty folder and for none at all, as QDir::isEmpty() finds no entry in
    // either case.
    QVERIFY(QDir(QFileInfo(output).path() + "/tmp").isEmpty());
    // Starts at -1 so that the 0 compared below can only come from parseFileStream().
    int errorNo = -1;
    float fps = 0;
    QVERIFY(ZNUtil::parseFileStream(output, errorNo, fps));
    QCOMPARE(errorNo, 0);
}

void TestProcessManager::convertFailureRemovesOldOutput()
{
    TestWorkspace ws;
    // A file already at the output path must go when the conversion fails. Otherwise a caller that
    // looks for the output would take the old file for the result.
    const QString output = ws.filePath("out.mp4");
    QFile f(output);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    QVERIFY(!ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr(ws.filePath("missing.mp4"), output, "k",
                                                                          QString()));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(ws.filePath("tmp/out.mp4")));
}

void TestProcessManager::convertArguments_data()
{
    QTest::addColumn<QString>("cmdStr");
    QTest::addColumn<QStringList>("codecArgs");
    QTest::newRow("default") << "" << QStringList{"-c:v", "libx264", "-c:a", "aac"} + kBothSoundsFollow;
    // The words are split as a command line: two blanks part words like one, and the quoted filter
    // stays one argument without its quotes, blank and comma included. The sound is copied, so no
    // filter is added for it, as a copied stream cannot be filtered.
    QTest::newRow("words and a quoted part")
        << "-c:v libx264  -c:a copy -vf \"scale=320:240, setsar=1\" -r 29.97"
        << QStringList{"-c:v", "libx264", "-c:a", "copy", "-vf", "scale=320:240, setsar=1", "-r", "29.97"};
}

void TestProcessManager::convertArguments()
{
    QFETCH(QString, cmdStr);
    QFETCH(QStringList, codecArgs);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    // The mapped streams come from ffprobe's answer, so the fake ffprobe is needed even where only
    // ffmpeg's arguments are checked.
    QVERIFY(tools.writeTool("ffprobe", kProbesStreams));
    // The blanks, apostrophe, quotes and percent sign must reach ffmpeg unchanged within one
    // argument, which would fail if the command went through a shell or a format string.
    const QString input = tools.filePath("in put's \"q\" 100%.mp4");
    const QString output = tools.filePath("out dir/clip.mp4");
    QVERIFY(QDir().mkpath(tools.filePath("out dir")));
    QVERIFY(ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr(input, output, "k", cmdStr));
    // ffmpeg writes in a folder made for the run beside the output. Every
    // audio stream and the subtitle (as MP4's own) are kept, the data stream
    // is not: the codec words then name every stream of their kind.
    QStringList args = tools.recordedArgs("ffmpeg");
    // takeLast() checks the output path and also removes it, since its folder is made for the run
    // and has no fixed name to compare with. The test for an empty list must come first, because
    // takeLast() needs an element.
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.filePath("out dir"), "k", "out.mp4"));
    // The extra parentheses are needed: the preprocessor does not see braces as grouping, so the
    // commas of the list would split the macro's arguments.
    QCOMPARE(args, (QStringList{"-i", input} + kConversionMaps + codecArgs + kSubtitleCodec));
    QVERIFY(QFileInfo::exists(output));
    // The run's own folder is gone once the result stands at the output path.
    QCOMPARE(TestSupport::runFolders(tools.filePath("out dir")), QStringList());
}

void TestProcessManager::convertFrameRateFormArguments_data()
{
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<QStringList>("rateArgs");
    QTest::newRow("25") << 25 << QStringList{"-r", "25"};
    // A rate of 0 adds no -r at all, which leaves the rate to ffmpeg.
    QTest::newRow("0") << 0 << QStringList();
}

void TestProcessManager::convertFrameRateFormArguments()
{
    QFETCH(int, frameRate);
    QFETCH(QStringList, rateArgs);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    QVERIFY(tools.writeTool("ffprobe", kProbesStreams));
    const QString output = tools.filePath("clip.mp4");
    // An int as the last argument picks the overload that builds the codec words itself. The rate
    // goes after the two codecs and before the sound filters, and the whole list is compared, so
    // the order counts.
    QVERIFY(ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr("in.avi", output, "k", frameRate));
    QStringList args = tools.recordedArgs("ffmpeg");
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.path(), "k", "out.mp4"));
    QCOMPARE(args, QStringList({"-i", "in.avi"}) + kConversionMaps + QStringList({"-c:v", "libx264", "-c:a", "aac"})
                       + rateArgs + kBothSoundsFollow + kSubtitleCodec);
    QVERIFY(QFileInfo::exists(output));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());
}

void TestProcessManager::convertSoundLayoutArguments_data()
{
    // Every sound made AAC follows its times: what overlaps goes, a gap is
    // filled.
    const QString follows = QStringLiteral("aresample=async=1:min_hard_comp=0.002");
    QTest::addColumn<QString>("cmdStr");
    QTest::addColumn<QByteArray>("sound");      // the audio streams ffprobe lists after the video
    QTest::addColumn<QStringList>("filters");   // what follows the codec words
    // The layouts below are chosen by what is expected of them: side channels become back ones,
    // six channels without a layout are taken as 5.1, seven grow to 7.1, and ten without a layout
    // get the timing filter alone.
    const QByteArray side =
        R"j({"index":1,"codec_type":"audio","codec_name":"ac3","channels":6,"channel_layout":"5.1(side)"})j";
    const QByteArray stereo =
        R"j({"index":2,"codec_type":"audio","codec_name":"mp3","channels":2,"channel_layout":"stereo"})j";
    const QByteArray bare = R"j({"index":3,"codec_type":"audio","codec_name":"aac","channels":6})j";
    const QByteArray seven =
        R"j({"index":4,"codec_type":"audio","codec_name":"pcm_s16le","channels":7,"channel_layout":"6.1"})j";
    const QByteArray many = R"j({"index":5,"codec_type":"audio","codec_name":"pcm_s16le","channels":10})j";
    // The number in -filter:a:N counts the audio streams from 0, not ffprobe's indexes, where the
    // video takes 0. The stream with index 1 is therefore a:0, and the one with index 5 is a:4.
    QTest::newRow("5.1(side), stereo, six without a layout, 6.1, ten channels")
        << "" << (side + "," + stereo + "," + bare + "," + seven + "," + many)
        << QStringList{"-filter:a:0", follows + ",aformat=channel_layouts=5.1", "-filter:a:1", follows,
                       "-filter:a:2", follows + ",aformat=channel_layouts=5.1",
                       "-filter:a:3", follows + ",aformat=channel_layouts=7.1", "-filter:a:4", follows};
    // The stereo stream has index 2 but comes first in the answer, and it is a:0: the number
    // follows the place in the answer, not the index.
    QTest::newRow("stereo first") << "-c:v copy -c:a aac -crf 20" << (stereo + "," + side)
                                  << QStringList{"-filter:a:0", follows, "-filter:a:1",
                                                 follows + ",aformat=channel_layouts=5.1"};
    // A filter the codec words give every sound goes in a track's own, in
    // place of the one it would have.
    QTest::newRow("a filter of every sound, 5.1(side) first")
        << "-c:v libx264 -c:a aac -crf 20 -af volume=2" << (side + "," + stereo)
        << QStringList{"-filter:a:0", "volume=2,aformat=channel_layouts=5.1", "-filter:a:1", "volume=2"};
    QTest::newRow("sound copied") << "-c:v libx264 -c:a copy -crf 20" << side << QStringList();
    QTest::newRow("stereo: no layout to turn") << "" << stereo << QStringList{"-filter:a:0", follows};
}

void TestProcessManager::convertSoundLayoutArguments()
{
    QFETCH(QString, cmdStr);
    QFETCH(QByteArray, sound);
    QFETCH(QStringList, filters);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    // The quoted 'EOF' makes the shell print the JSON as it stands, so its double quotes and
    // parentheses need no escaping. The answer has no subtitle stream, so no subtitle codec is
    // expected at the end.
    QVERIFY(tools.writeTool("ffprobe", "cat <<'EOF'\n{\"streams\":[{\"index\":0,\"codec_type\":\"video\","
                                       "\"codec_name\":\"h264\"}," + sound + "]}\nEOF\n"));
    const QString output = tools.filePath("clip.mp4");
    QVERIFY(ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr("in.mkv", output, "k", cmdStr));
    QStringList args = tools.recordedArgs("ffmpeg");
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.path(), "k", "out.mp4"));
    // Empty codec words stand for the default pair, which must be written out here to find them
    // among the arguments.
    const QStringList codecWords =
        cmdStr.isEmpty() ? QStringList{"-c:v", "libx264", "-c:a", "aac"} : QProcess::splitCommand(cmdStr);
    // The input and the maps come before the codec words and are covered by other tests, so the
    // comparison starts at the first codec word. It runs to the end of the list, so an extra
    // argument after the filters would fail it.
    const int at = args.indexOf(codecWords.first());
    QVERIFY(at > 0);
    QCOMPARE(args.mid(at), codecWords + filters);
}

void TestProcessManager::convertKeepsSurround_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("fit");       // the box takes the source as it is
    QTest::addColumn<QString>("written"); // the converted sound's channels and layout
    // How many of its channels carry sound: every one of the source's but
    // the low-frequency one, which carries nothing of a tone above its
    // band (-1: not measured).
    QTest::addColumn<int>("heard");
    // Six channels less the low-frequency one leave five to be heard.
    QTest::newRow("AC3 5.1(side)") << "a.mkv" << "ac3" << "5.1(side)" << false << "6 5.1" << 5;
    QTest::newRow("E-AC3 5.1(side)") << "b.mkv" << "eac3" << "5.1(side)" << false << "6 5.1" << 5;
    // The layout already matches the one written, yet the source is not fit: the codec counts too.
    // The AAC 5.1 row is the only one taken as it is.
    QTest::newRow("AC3 5.1") << "c.mkv" << "ac3" << "5.1" << false << "6 5.1" << 5;
    QTest::newRow("AAC written from 5.1(side), no layout") << "d.mp4" << "aac" << "5.1(side)" << false << "6 5.1" << 5;
    QTest::newRow("AAC 5.1") << "e.mp4" << "aac" << "5.1" << true << "6 5.1" << 5;
    // This layout is kept with its side channels: four go in, four come out, and all four are
    // heard.
    QTest::newRow("PCM quad(side)") << "f.mov" << "pcm_s16le" << "quad(side)" << false << "4 quad(side)" << 4;
    QTest::newRow("PCM 2.1") << "g.mov" << "pcm_s16le" << "2.1" << false << "3 2.1" << 2;
    QTest::newRow("PCM 5.0(side)") << "h.mov" << "pcm_s16le" << "5.0(side)" << false << "5 5.0" << 5;
    // The four channels grow to six, but only the source's three that carry the tone are heard, so
    // the two added ones must be silent.
    QTest::newRow("PCM 3.1") << "i.mov" << "pcm_s16le" << "3.1" << false << "6 5.1" << 3;
    // The added eighth channel is the low-frequency one, so all seven of the source's channels
    // must still be heard.
    QTest::newRow("PCM 7.0") << "j.mov" << "pcm_s16le" << "7.0" << false << "8 7.1" << 7;
    QTest::newRow("PCM 7.1(wide)") << "k.mov" << "pcm_s16le" << "7.1(wide)" << false << "8 7.1" << -1;
    QTest::newRow("PCM seven channels without a layout") << "l.mkv" << "pcm_s16le" << "6.1" << false << "8 7.1" << -1;
}

void TestProcessManager::convertKeepsSurround()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, audioCodec);
    QFETCH(QString, layout);
    QFETCH(bool, fit);
    QFETCH(QString, written);
    QFETCH(int, heard);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions o;
    // A small picture and a single second keep the runs short, as what matters here is the sound.
    o.width = 160;
    o.height = 120;
    o.seconds = 1.0;
    o.audioCodec = audioCodec;
    o.audioLayout = layout;
    const QString source = ws.filePath(sourceName);
    QVERIFY(TestClips::make(source, o));
    int errorNo = -1;
    float fps = 0;
    // The return value is the verdict on the source: false means that it has to be converted
    // first.
    QCOMPARE(ZNUtil::parseFileStream(source, errorNo, fps), fit);
    const QString output = ZNUtil::getConvertMp4Path(source);
    QVERIFY(QDir().mkpath(QFileInfo(output).path()));

    // As the task converts a source whose sound the box does not take.
    QVERIFY(ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr(source, output, "k1",
                                                                         "-c:v copy -c:a aac -crf 20"));
    QCOMPARE(TestClips::audioLayoutsOf(output), QStringList{written});
    QVERIFY(ZNUtil::parseFileStream(output, errorNo, fps));
    QCOMPARE(errorNo, 0);
    // No channel's sound is dropped where side channels become back ones.
    if (heard >= 0)
        QCOMPARE(TestClips::channelsHeard(output), heard);
}

void TestProcessManager::progressReportsAreGated()
{
    // Timeline (s): 0 and 1 too early; 2.3 frame 0 (no report, gate kept);
    // 2.5 reported; 2.8 within 2 s of it; 4.8 no time; 4.9 time N/A;
    // 5.1 two lines in one chunk, the first reported.
    FakeToolDir tools;
    // Each message goes to the error output, as ffmpeg's progress does, and printf turns \r into
    // the carriage return that ends such a line. The script then writes the output and ends with
    // 0, so the conversion itself succeeds. The pauses add up to the times above: 1 + 1.3 + 0.2 =
    // 2.5 for the first report, then 0.3 + 2 + 0.1 + 0.2 more to 5.1.
    QVERIFY(tools.writeTool(
        "ffmpeg",
        "p() { printf \"$1\" >&2; }\n"
        "p 'frame=   10 fps=0.0 q=28.0 size=0kB time=00:00:00.40 bitrate=N/A speed=0x\\r'\n"
        "sleep 1\n"
        "p 'frame=   20 fps=20 q=28.0 size=1kB time=00:00:00.80 bitrate=1.0kbits/s\\r'\n"
        "sleep 1.3\n"
        "p 'frame=    0 fps=0.0 q=0.0 size=0kB time=00:00:00.00 bitrate=N/A\\r'\n"
        "sleep 0.2\n"
        "p 'frame=   60 fps=25 q=28.0 size=10kB time=00:00:02.40 bitrate=1.0kbits/s\\r'\n"
        "sleep 0.3\n"
        "p 'frame=   70 fps=25 q=28.0 size=10kB time=00:00:02.80 bitrate=1.0kbits/s\\r'\n"
        "sleep 2\n"
        "p 'frame=  120 fps=25 q=28.0 size=10kB\\r'\n"
        "sleep 0.1\n"
        "p 'frame=  121 fps=25 q=28.0 size=10kB time=N/A bitrate=N/A\\r\\n'\n"
        "sleep 0.2\n"
        "p 'frame=  125 fps=25 q=28.0 size=20kB time=00:00:05.00 bitrate=1.0kbits/s\\r"
        "frame=  130 fps=25 q=28.0 size=20kB time=00:00:05.20 bitrate=1.0kbits/s\\r'\n" +
            kWritesOutput));
    QVERIFY(tools.writeTool("ffprobe", kProbesStreams));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    // Connected before the run, as a spy misses what was emitted earlier. The conversion returns
    // only after the fake has ended, so the count can be checked at once.
    QSignalSpy spy(pm, &ZNProcessManager::sig_convertMp4Info);
    QVERIFY(pm->convertToMp4WithKeyCmdStr("in.mp4", tools.filePath("out.mp4"), "task-1", QString()));
    QCOMPARE(spy.count(), 2);
    // The time=00:00:02.40 of the line with frame 60 arrives as 2400 ms. Frame 0 came 0.2 s
    // earlier; had it renewed the gate, this report would have been held back.
    QCOMPARE(spy.at(0), (QList<QVariant>{QString("task-1"), qlonglong(2400), qlonglong(60)}));
    // Over two seconds after the first report the gate is open, but the lines at 4.8 and 4.9 have
    // no usable time and leave it so. Frame 125 is then reported and closes it for frame 130 in
    // the same chunk.
    QCOMPARE(spy.at(1), (QList<QVariant>{QString("task-1"), qlonglong(5000), qlonglong(125)}));
}

void TestProcessManager::stopOneConversion()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kHangs));
    QVERIFY(tools.writeTool("ffprobe", kProbesStreams));
    const QString output = tools.filePath("out.mp4");
    // An older file at the output must be gone after a stop too, just as after a failure.
    QFile old(output);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QElapsedTimer t;
    t.start();
    // The conversion returns only when its process has ended, so it needs a thread of its own
    // while this one waits and stops it.
    QFuture<bool> run = QtConcurrent::run([&] { return pm->convertToMp4WithKeyCmdStr("in.mp4", output, "one", ""); });
    QVERIFY(waitForHangingFakes(tools, 1));
    QVERIFY(pm->stopConvert("one"));
    // result() waits until the conversion has returned, so the file checks below see the state
    // after its clean-up.
    QVERIFY(!run.result());
    // Stopped, not ended by the fake's own minute of sleep.
    QVERIFY2(t.elapsed() < 60000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(tools.filePath("tmp/out.mp4")));
    // The key is forgotten: a second stop has nothing to do.
    QVERIFY(pm->stopConvert("one"));
}

void TestProcessManager::stopAllConversions()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kHangs));
    QVERIFY(tools.writeTool("ffprobe", kProbesStreams));
    QVERIFY(QDir().mkpath(tools.filePath("a")) && QDir().mkpath(tools.filePath("b")));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    // Both must run at the same time, each with its own key and folder, or the wait for two fakes
    // would not end in time: the first one does not make room by finishing.
    QFuture<bool> a = QtConcurrent::run([&] { return pm->convertToMp4WithKeyCmdStr("in.mp4", tools.filePath("a/o.mp4"), "a", ""); });
    QFuture<bool> b = QtConcurrent::run([&] { return pm->convertToMp4WithKeyCmdStr("in.mp4", tools.filePath("b/o.mp4"), "b", ""); });
    QVERIFY(waitForHangingFakes(tools, 2));
    QVERIFY(pm->stopAllConvert());
    QVERIFY(!a.result());
    QVERIFY(!b.result());
    // Both calls have returned, so neither fake may still run or be left unreaped.
    for (const QString &pid : pidsOf(tools))
        QVERIFY(!processAlive(pid));
}

void TestProcessManager::stopWithNothingRegistered()
{
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    // Having nothing to stop counts as success, for an unknown key and for an empty set alike.
    QVERIFY(pm->stopConvert("never-registered"));
    QVERIFY(pm->stopAllConvert());
}

void TestProcessManager::conversionPastTimeLimit()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kHangs));
    QVERIFY(tools.writeTool("ffprobe", kProbesStreams));
    MediaRunLimits::setCap(1500);
    QElapsedTimer t;
    t.start();
    const bool ok = ZNProcessManager::getInstance()->convertToMp4WithKeyCmdStr("in.mp4", tools.filePath("o.mp4"),
                                                                                "slow", "");
    // The cap is shared by later runs, so it is reset before the first check: a failing QVERIFY
    // leaves the function at once, and the tests after it would otherwise run under this cap.
    MediaRunLimits::setCap(0);
    QVERIFY(!ok);
    // Ended by the capped limit, not by the fake's own minute of sleep.
    QVERIFY2(t.elapsed() < 60000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!QFileInfo::exists(tools.filePath("o.mp4")));
    const QStringList pids = pidsOf(tools);
    // One id only: a run ended by the limit is not tried a second time.
    QCOMPARE(pids.size(), 1);
    QVERIFY(!processAlive(pids.first()));
}

void TestProcessManager::missingFfmpegFails()
{
    FakeToolDir tools; // no ffmpeg in its ffmpeg/ folder
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QVERIFY(!pm->convertToMp4WithKeyCmdStr("in.mp4", tools.filePath("o.mp4"), "k", ""));
    QVERIFY(!pm->splitFile("in.mp4", tools.filePath("seg"), 2, "k"));
    // The folder for the segments must not be left behind by a split that could not start.
    QVERIFY(!QFileInfo::exists(tools.filePath("seg")));
    QVERIFY(!pm->concatenateFile(tools.filePath("j.mp4"), {"a.mp4"}, "k"));
    QVERIFY(!QFileInfo::exists(tools.filePath("k.txt")));
    QVERIFY(!pm->convertFormat("in.mp4", tools.filePath("o.mkv"), "mkv", "k"));
}

// A probe that gives no answer (killed here) is no verdict on the file:
// the run fails, and ffmpeg never runs without naming the streams it keeps.
void TestProcessManager::unansweredProbeRunsNothing()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    // The script kills itself, so the probe ends by a signal with no output, unlike a probe that
    // ran to its end and reported on the file.
    QVERIFY(tools.writeTool("ffprobe", "kill -9 $$\n"));
    const QString input = tools.filePath("in.mp4");
    // The input is there, so a failure cannot come from a missing file.
    QVERIFY(TestSupport::writeFile(input, "in"));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QVERIFY(!pm->convertToMp4WithKeyCmdStr(input, tools.filePath("o.mp4"), "k", ""));
    QVERIFY(!pm->splitFile(input, tools.filePath("seg"), 2, "k"));
    QVERIFY(!QFileInfo::exists(tools.filePath("seg")));
    // Starts false, so only the join can set it. It lets a caller tell a probe without an answer
    // from files that do not fit together.
    bool unanswered = false;
    QVERIFY(!pm->concatenateFile(tools.filePath("j.mp4"), {input, input}, "k", &unanswered));
    QVERIFY(unanswered);
    QVERIFY(!QFileInfo::exists(tools.filePath("j.mp4")));
    QVERIFY(!pm->convertFormat(input, tools.filePath("o.mkv"), "mkv", "k"));
    QCOMPARE(TestSupport::readFile(input), QByteArray("in"));
    // A started fake leaves its arguments in this file, so its absence shows that none of the four
    // calls ran ffmpeg.
    QVERIFY(!QFileInfo::exists(tools.toolDir() + "/ffmpeg.args"));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());
}

// Where the files of a join meet is decoded place by place: a fault at any
// place fails the check, whatever another place said, and a place that
// gave no answer leaves no verdict where nothing else was seen.
void TestProcessManager::decodingWeighsEveryPlace_data()
{
    QTest::addColumn<QByteArray>("atSecondPlace");
    QTest::addColumn<QByteArray>("atThirdPlace");
    QTest::addColumn<int>("decoding");

    const QByteArray clean = "exit 0\n";
    // As ffmpeg decodes a damaged picture: it says so, and goes on to its end.
    const QByteArray fault = "echo 'Invalid NAL unit size'\nexit 0\n";
    const QByteArray unanswered = "kill -9 $$\n";
    // A read that failed, after some of the pictures or none: what it
    // decoded says nothing of the rest.
    const QByteArray readFailed = "echo 'Invalid NAL unit size'\necho \"joined.mp4: Input/output error\"\nexit 0\n";
    // A run that ends with an error gives no verdict even though it printed something: only a
    // message from a run that reached its end counts as a fault.
    const QByteArray errorExit = "echo 'Error while opening decoder'\nexit 1\n";
    QTest::newRow("clean everywhere") << clean << clean << int(ZNProcessManager::DecodesCleanly);
    QTest::newRow("a fault at one place") << fault << clean << int(ZNProcessManager::DecodingFaulty);
    QTest::newRow("a fault at the last place") << clean << fault << int(ZNProcessManager::DecodingFaulty);
    QTest::newRow("one place unanswered") << unanswered << clean << int(ZNProcessManager::DecodingUnknown);
    // A fault outweighs a missing answer, and a missing answer outweighs a clean one. A clean
    // verdict needs all three places to be clean.
    QTest::newRow("a fault beside an unanswered place")
        << unanswered << fault << int(ZNProcessManager::DecodingFaulty);
    QTest::newRow("a read that failed at one place") << readFailed << clean << int(ZNProcessManager::DecodingUnknown);
    QTest::newRow("an error at the end of a run") << clean << errorExit << int(ZNProcessManager::DecodingUnknown);
}

void TestProcessManager::decodingWeighsEveryPlace()
{
    QFETCH(QByteArray, atSecondPlace);
    QFETCH(QByteArray, atThirdPlace);
    QFETCH(int, decoding);
    FakeToolDir tools;
    // Every run appends its arguments as one line, then acts by its start time: 5 is the second
    // place and 9 the third. The first place matches neither pattern and ends cleanly. The
    // patterns rely on -ss being written with six decimals and followed by another argument.
    QVERIFY(tools.writeTool("ffmpeg", "echo \"$*\" >> \"$d/runs\"\ncase \"$*\" in\n*'-ss 5.000000 '*)\n"
                                          + atSecondPlace + ";;\n*'-ss 9.000000 '*)\n" + atThirdPlace
                                          + ";;\nesac\nexit 0\n"));
    const QString input = tools.filePath("joined.mp4");
    QVERIFY(TestSupport::writeFile(input, "joined"));
    // The files meet at 3, 6 and 10. The last key frame before each is 2, 5 and 9, which gives the
    // three start times; the key at 0 must not be used.
    const QList<double> keys{0.0, 2.0, 5.0, 9.0};
    QString printed;
    QCOMPARE(int(ZNProcessManager::decodingAround(input, {3.0, 6.0, 10.0}, 60000, &printed, &keys)), decoding);
    // A fault found is said; one seen by a run that then could not read
    // on is said too, but no verdict.
    if (decoding == int(ZNProcessManager::DecodingFaulty))
        QVERIFY(printed.contains(QLatin1String("Invalid NAL unit size")));
    else if (atSecondPlace.contains("Input/output error"))
        QVERIFY(printed.contains(QLatin1String("Input/output error")));
    else
        QVERIFY(!printed.contains(QLatin1String("Invalid NAL unit size")));
    // Every place was decoded, each from the key frame before it.
    const QList<QByteArray> runs = TestSupport::readFile(tools.toolDir() + "/runs").trimmed().split('\n');
    QCOMPARE(runs.size(), 3);
    // Three runs in all and each start time found exactly once: no place was skipped or decoded
    // twice, even when an earlier one had already shown a fault.
    for (const char *from : {"-ss 2.000000 ", "-ss 5.000000 ", "-ss 9.000000 "}) {
        int found = 0;
        for (const QByteArray &run : runs)
            found += run.contains(from) ? 1 : 0;
        QCOMPARE(found, 1);
    }
}

// The tests need no display, so the main function made here sets up a core application only. The
// moc output is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestProcessManager)
#include "test_process_manager.moc"
