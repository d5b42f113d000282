/*
 * Checks what the client learns of a media file through ffprobe and ffmpeg, and how it words what
 * a compressed result lacks of its source. Tests on real clips encode a file first, read it back
 * and compare; tests with fixed output put shell scripts in the tools' place, which answer from
 * files in their folder and whose arguments can be looked up afterwards. The tables of lost tracks
 * and metadata run no tool: they hand pairs of stream lists built in code to
 * MediaStreams::lackedBy. Tests that touch files make a workspace or tool folder of their own. Run
 * limits outlive a test, so one that changes them has to set them back to 0.
 */
#include "ClipMaker.h"
#include "EditLists.h"
#include "FakeToolDir.h"
#include "MediaStreams.h"
#include "MediaRunLimits.h"
#include "TestSupport.h"
#include "VideoInfo.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A fake ffprobe that prints <query>.out and <query>.err from its folder
// (the query told apart by its arguments) and hangs when "hang" exists.
const QByteArray kFakeProbe =
    "case \"$*\" in\n"
    "  *format=duration*) f=duration;;\n"
    "  *format=bit_rate*) f=bitrate;;\n"
    "  *stream=codec_name,width*) f=stream;;\n"
    "  *stream=codec_name*) f=audio;;\n"
    "  *) f=report;;\n"
    "esac\n"
    "[ -f \"$d/$f.err\" ] && cat \"$d/$f.err\" >&2\n"
    "[ -f \"$d/$f.out\" ] && cat \"$d/$f.out\"\n"
    "[ -f \"$d/hang\" ] && exec sleep 60\n"
    "exit 0\n";

// None of the reports below holds a rate of 7, so a row that expects 7 shows that parseFileStream
// left the caller's value alone.
const float kUnchanged = 7.0f; // what the caller passes as average frame rate

// The tags argument goes in as raw JSON, so it has to be an object of its own, such as
// {"rotate":"90"}. The other arguments are put between quotes without escaping and must hold no
// quote or backslash.
QByteArray videoStream(const char *codec, const char *pixFmt, const char *rate, const char *avgRate,
                       const char *tags = "{}")
{
    // Both rates are written as quoted fractions, the form in which ffprobe's JSON gives them, so
    // that the code under test has to divide them itself.
    return QByteArray("{\"codec_type\":\"video\",\"codec_name\":\"") + codec + "\",\"pix_fmt\":\"" + pixFmt
           + "\",\"r_frame_rate\":\"" + rate + "\",\"avg_frame_rate\":\"" + avgRate + "\",\"tags\":" + tags + "}";
}

// A cover picture as ffprobe lists one in an MP4: a JPEG "video" stream
// marked attached_pic, with the rate of its track's clock and no average.
QByteArray coverStream()
{
    // The clock rate of 90000/1 lies far beyond the 200 that the rows below still accept, so a
    // reader that took the cover's rate for the film's would show it at once.
    return QByteArray("{\"codec_type\":\"video\",\"codec_name\":\"mjpeg\",\"pix_fmt\":\"yuvj444p\","
                      "\"r_frame_rate\":\"90000/1\",\"avg_frame_rate\":\"0/0\","
                      "\"disposition\":{\"default\":0,\"attached_pic\":1},\"tags\":{}}");
}

// Writes no channel count and no layout. Rows with such an AAC stream are expected to pass, so a
// case about channels has to use soundStream instead.
QByteArray otherStream(const char *type, const char *codec, const char *tag = "")
{
    // The tag is always written, as an empty text when the caller gives none, so these reports
    // never lack the key itself.
    return QByteArray("{\"codec_type\":\"") + type + "\",\"codec_name\":\"" + codec + "\",\"codec_tag_string\":\""
           + tag + "\"}";
}

// A sound stream with its channels, and its layout unless layout is null.
QByteArray soundStream(const char *codec, int channels, const char *layout)
{
    // The channel count is a bare JSON number, unlike the rates, which are text.
    QByteArray text = QByteArray("{\"codec_type\":\"audio\",\"codec_name\":\"") + codec + "\",\"channels\":"
                      + QByteArray::number(channels);
    // A null layout leaves the key out altogether, which is another case than a layout named
    // "unknown". The rows below have one of each, and both expect error 2.
    if (layout)
        text += QByteArray(",\"channel_layout\":\"") + layout + "\"";
    return text + "}";
}

// Wraps the streams as ffprobe's -show_streams report does, with CRLF line ends, which JSON takes
// as plain white space. An empty list gives a valid report with no streams.
QByteArray report(const QList<QByteArray> &streams)
{
    // An empty joined text marks the first stream, which gets no comma before it. That works
    // because no stream text is itself empty.
    QByteArray joined;
    for (const QByteArray &s : streams)
        joined += (joined.isEmpty() ? "" : ",\r\n") + s;
    return "{\r\n\"streams\": [" + joined + "]\r\n}\r\n";
}

// Asks the real ffprobe directly for one value of the first video stream, without going through
// ZNUtil, so that the tests have a figure to compare with that does not come from the code under
// test.
QByteArray ffprobeEntry(const QString &path, const QString &entry)
{
    QByteArray out;
    TestSupport::runTool(TestSupport::ffprobePath(),
                         {"-v", "error", "-select_streams", "v:0", "-show_entries", entry, "-of",
                          "default=noprint_wrappers=1:nokey=1", path},
                         &out);
    return out.trimmed();
}

// The packets of the file that ffprobe marks hidden ("D": an edit list
// leaves them out), each as its stream's type, in file order.
QByteArray hiddenPackets(const QString &path)
{
    // One run lists both packets and streams. In the compact format each line begins with its
    // section's name and carries its fields as key=value parts, as in
    // "packet|stream_index=1|flags=KD_".
    QByteArray out;
    TestSupport::runTool(TestSupport::ffprobePath(),
                         {"-v", "error", "-show_entries", "stream=index,codec_type:packet=stream_index,flags", "-of",
                          "compact", path},
                         &out);
    // Maps a stream's index to its type. It is filled in a pass of its own because ffprobe prints
    // the packets ahead of the streams, so on reading a packet line the type would not be known
    // yet.
    QMap<QByteArray, QByteArray> types;
    QList<QByteArray> lines = out.split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("stream|"))
            types.insert(ZNUtil::compactField(line, "index"), ZNUtil::compactField(line, "codec_type"));
    }
    QByteArray hidden;
    // Types are joined by single blanks with none at the ends, so one hidden sound packet gives
    // exactly "audio" and two give "audio audio". Callers compare the whole text or count the
    // words in it.
    for (const QByteArray &line : lines) {
        if (line.startsWith("packet|") && ZNUtil::compactField(line, "flags").contains('D'))
            hidden += (hidden.isEmpty() ? "" : " ") + types.value(ZNUtil::compactField(line, "stream_index"));
    }
    return hidden;
}

// Runs getVideoStreamInfo and puts its five out-arguments into one text, such as
// "h264|320|240|4882.8125|29". One comparison then covers them all, and a failure shows them side
// by side.
QString streamFactsText(const QString &path)
{
    // Start values that no real answer has. Where "keep" or -1.0000 shows up in the text, the
    // function did not touch that argument, which is different from writing an empty text or 0.
    QString codec = "keep", width = "keep", height = "keep", frameRate = "keep";
    float bitRate = -1;
    ZNUtil::getVideoStreamInfo(path, codec, width, height, bitRate, frameRate);
    return QStringList{codec, width, height, QString::number(bitRate, 'f', 4), frameRate}.join('|');
}

} // namespace

// Lets a Content travel in a QVariant, which addColumn and QFETCH need for the source and result
// columns. The macro has to stand outside any namespace and ahead of the first use of the type in
// a table.
Q_DECLARE_METATYPE(MediaStreams::Content)

class TestMediaProbe : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot whose name ends in _data first, to fill the table, and then its partner
    // once for each row. A slot without such a partner runs once. A new test has to be declared
    // here, or it is not run.
    void probeRealClip_data();
    void probeRealClip();
    void audioOnlyFile();
    void fakeOutputs_data();
    void fakeOutputs();
    void videoInfoUnits();
    void argumentLists();
    void probePastTimeLimit();
    void thumbnail_data();
    void thumbnail();
    void thumbnailPastTimeLimit_data();
    void thumbnailPastTimeLimit();
    void streamCheckRealFiles_data();
    void streamCheckRealFiles();
    void editListsPastStart_data();
    void editListsPastStart();
    void streamCheckReports_data();
    void streamCheckReports();
    void lackedNamedAsUsersKnowThem_data();
    void lackedNamedAsUsersKnowThem();
    void lackedNamedInTheInterfaceLanguage_data();
    void lackedNamedInTheInterfaceLanguage();
    void lackedInChinese();
    void pictureLackedInTheInterfaceLanguage_data();
    void pictureLackedInTheInterfaceLanguage();
    void pixelFormatBits_data();
    void pixelFormatBits();
    void picturesOfRealClips();
    void unreadFramesNoVerdict();
    void dataOfTheFilesOwn_data();
    void dataOfTheFilesOwn();
};

// The codec column names the encoder given to ffmpeg, codecName the format ffprobe reports for it:
// libx265 writes what is read back as hevc.
void TestMediaProbe::probeRealClip_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QString>("pixelFormat");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("codecName");
    QTest::addColumn<QString>("frameRateText");
    // 30000/1001 is about 29.97, and the expected text is "29": the rate is cut to a whole number,
    // not rounded to 30.
    QTest::newRow("h264 ntsc with audio") << "libx264" << "30000/1001" << "yuv420p" << 320 << true << "h264" << "29";
    QTest::newRow("h265 without audio") << "libx265" << "25" << "yuv420p" << 320 << false << "hevc" << "25";
    QTest::newRow("h264 yuv422p 640 wide") << "libx264" << "25" << "yuv422p" << 640 << true << "h264" << "25";
}

// Encodes a clip to the row's options and reads it through each of ZNUtil's queries, with figures
// from a direct ffprobe run as the measure for the bit rates.
void TestMediaProbe::probeRealClip()
{
    QFETCH(QString, codec);
    QFETCH(QString, frameRate);
    QFETCH(QString, pixelFormat);
    QFETCH(int, width);
    QFETCH(bool, audio);
    QFETCH(QString, codecName);
    QFETCH(QString, frameRateText);
    TestWorkspace ws;
    ClipOptions o;
    o.videoCodec = codec;
    o.frameRate = frameRate;
    o.pixelFormat = pixelFormat;
    o.width = width;
    o.audio = audio;
    // Blanks, single quotes and a percent sign in the name would break a command that was put
    // together as one text or passed through a format string.
    const QString path = ws.filePath("my clip 'a' 100%.mp4");
    QVERIFY(TestClips::make(path, o));

    // Bit rates depend on the encoder, so no fixed number can be expected. A rate of 0 would mean
    // that ffprobe gave none, and the comparisons after it would prove little.
    const double streamBitRate = ffprobeEntry(path, "stream=bit_rate").toDouble();
    QVERIFY(streamBitRate > 0);
    // The unit is 1024 bit/s. The expected value takes the same cast to float before it is
    // printed, since four decimals of a double could differ from those of the float the function
    // fills.
    QCOMPARE(streamFactsText(path), QStringList({codecName, QString::number(width), "240",
                                                 QString::number(float(streamBitRate / 1024.0), 'f', 4),
                                                 frameRateText})
                                        .join('|'));
    // Sound comes in packets of a fixed length that need not end with the last picture, so the
    // length is held to the one asked for only within a tenth of a second.
    double duration = -1;
    QVERIFY(ZNUtil::GetVideoDuration(path, duration));
    QVERIFY(qAbs(duration - o.seconds) < 0.1);

    // getBitRate reads the rate of the whole container, sound and overhead included, so it is
    // measured against format=bit_rate and not against the stream's rate used above.
    QByteArray formatRate;
    QVERIFY(TestSupport::runTool(TestSupport::ffprobePath(),
                                 {"-v", "error", "-show_entries", "format=bit_rate", "-of",
                                  "default=noprint_wrappers=1:nokey=1", path},
                                 &formatRate));
    float bitRate = -1;
    QVERIFY(ZNUtil::getBitRate(path, bitRate));
    QCOMPARE(bitRate, float(formatRate.trimmed().toInt() / 1024.0));

    // A file without sound is no failure: the call still returns true and leaves the caller's text
    // as it was, which is why "none" comes back.
    QString audioCodec = "none";
    QVERIFY(ZNUtil::getAudioCodec(path, audioCodec));
    QCOMPARE(audioCodec, audio ? QString("aac") : QString("none"));

    // getVideoInfo gives the same facts as numbers. Rate and bit rate lose their fractions, so
    // 29.97 becomes 29, and the bit rate is the video stream's, not the container's.
    VideoInfo info;
    QVERIFY(ZNUtil::getVideoInfo(path, info));
    QCOMPARE(info.codecName, codecName);
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, 240);
    QCOMPARE(info.frameRate, frameRateText.toInt());
    QCOMPARE(info.bitRateKbps, int(streamBitRate / 1024.0));
    QCOMPARE(info.durationSeconds, float(duration));
}

// A file with sound alone still has a length, so getVideoInfo succeeds with that length and with
// every field of the picture at zero or empty.
void TestMediaProbe::audioOnlyFile()
{
    TestWorkspace ws;
    const QString path = ws.filePath("tone.m4a");
    // The sine source has no picture, so the file holds a single AAC stream of two seconds.
    QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                             "sine=duration=2", "-c:a", "aac", path}));
    VideoInfo info;
    // A value left over from before: the check for 0 below proves that the function clears the
    // field instead of keeping what the caller had.
    info.width = 5;
    QVERIFY(ZNUtil::getVideoInfo(path, info));
    QCOMPARE(info.width, 0);
    QCOMPARE(info.height, 0);
    QCOMPARE(info.frameRate, 0);
    QCOMPARE(info.bitRateKbps, 0);
    QCOMPARE(info.codecName, QString());
    QVERIFY(qAbs(info.durationSeconds - 2.0f) < 0.1f);
}

void TestMediaProbe::fakeOutputs_data()
{
    // query: which function reads the output; expected: its out-arguments as
    // text ("keep" / -1 where the caller's value stays).
    QTest::addColumn<QString>("query");
    // The raw bytes the fake tool prints. Some rows end their lines with CRLF, and a stray
    // carriage return left on a value would show in the compared text.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("expected");
    // 5000000 / 1024 is 4882.8125, and 30000/1001 is cut to 29.
    QTest::newRow("stream facts, CRLF") << "stream"
                                        << QByteArray("codec_name=h264\r\nwidth=320\r\nheight=240\r\n"
                                                      "bit_rate=5000000\r\nr_frame_rate=30000/1001\r\n")
                                        << "h264|320|240|4882.8125|29";
    // "N/A" counts as an answer and is read as 0, which replaces the -1. Width and height are not
    // in the output at all, so these two keep the caller's text.
    QTest::newRow("stream bit rate N/A") << "stream" << QByteArray("codec_name=hevc\nbit_rate=N/A\nr_frame_rate=25/1\n")
                                         << "hevc|keep|keep|0.0000|25";
    // This row and the two after it give a rate that cannot be divided: no frames over no time, a
    // zero below the line, or no fraction at all. Each has to end as "0", without a division by
    // zero.
    QTest::newRow("rate 0/0") << "stream" << QByteArray("r_frame_rate=0/0\n") << "keep|keep|keep|-1.0000|0";
    QTest::newRow("rate 30/0") << "stream" << QByteArray("r_frame_rate=30/0\n") << "keep|keep|keep|-1.0000|0";
    QTest::newRow("rate without slash") << "stream" << QByteArray("r_frame_rate=30\n") << "keep|keep|keep|-1.0000|0";
    // No output means that no argument is written. A file without a video stream is told from one
    // with odd values by this.
    QTest::newRow("no stream") << "stream" << QByteArray() << "keep|keep|keep|-1.0000|keep";
    QTest::newRow("duration CRLF") << "duration" << QByteArray("12.5\r\n") << "12.500";
    // A length that cannot be read becomes 0, and so does an empty answer in the next row. In both
    // the caller's -1 is overwritten, unlike the bit rate below, where an empty answer leaves it.
    QTest::newRow("duration N/A") << "duration" << QByteArray("N/A\n") << "0.000";
    QTest::newRow("duration empty") << "duration" << QByteArray() << "0.000";
    QTest::newRow("container bit rate") << "bitrate" << QByteArray("bit_rate=5000000\r\n") << "4882.8125";
    // An answer of "N/A" sets 0, while in the next row, with no answer, the -1 stays. A caller can
    // so tell an unknown rate from a query that gave nothing.
    QTest::newRow("container bit rate N/A") << "bitrate" << QByteArray("bit_rate=N/A\n") << "0.0000";
    QTest::newRow("container bit rate missing") << "bitrate" << QByteArray() << "-1.0000";
    QTest::newRow("audio codec CRLF") << "audio" << QByteArray("codec_name=aac\r\n") << "aac";
    QTest::newRow("no audio stream") << "audio" << QByteArray() << "keep";
}

// Feeds one fixed output to the function that asks for it. The output is stored under the query's
// name, and the fake picks the file by the arguments it gets, so a function that asked for
// something else would get nothing and the row would fail.
void TestMediaProbe::fakeOutputs()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, output);
    QFETCH(QString, expected);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffprobe", kFakeProbe));
    QVERIFY(tools.writeData(query + ".out", output));
    // No file is made at this path. The fake only looks at its arguments, and these functions have
    // to hand the path on without opening it.
    const QString path = tools.filePath("v.mp4");
    QString actual;
    // Each branch sets its out-argument to the "untouched" value first and prints it with as many
    // decimals as the table uses, three for seconds and four for bit rates.
    if (query == "stream") {
        actual = streamFactsText(path);
    } else if (query == "duration") {
        double d = -1;
        ZNUtil::GetVideoDuration(path, d);
        actual = QString::number(d, 'f', 3);
    } else if (query == "bitrate") {
        float b = -1;
        ZNUtil::getBitRate(path, b);
        actual = QString::number(b, 'f', 4);
    } else {
        // The text serves as both start value and out-argument, so "keep" in the table means that
        // the audio query wrote nothing.
        actual = "keep";
        ZNUtil::getAudioCodec(path, actual);
    }
    QCOMPARE(actual, expected);
}

void TestMediaProbe::videoInfoUnits()
{
    // 5 000 000 bit/s, 30000/1001 fps, 12.5 s: 4882 kbit/s, 29 fps, 12.5 s.
    FakeToolDir tools;
    // getVideoInfo gathers its facts from two queries, and the fake answers them from two files.
    // Were either file not written, the fields that come from it would not get the values compared
    // below.
    QVERIFY(tools.writeTool("ffprobe", kFakeProbe));
    QVERIFY(tools.writeData("stream.out", "codec_name=h264\r\nwidth=1920\r\nheight=1080\r\nbit_rate=5000000\r\n"
                                          "r_frame_rate=30000/1001\r\n"));
    QVERIFY(tools.writeData("duration.out", "12.500000\r\n"));
    VideoInfo info;
    QVERIFY(ZNUtil::getVideoInfo(tools.filePath("v.mp4"), info));
    // 5000000 / 1024 is 4882.8125, cut to 4882. Reading the unit as 1000 bit/s would give 5000
    // here.
    QCOMPARE(info.bitRateKbps, 4882);
    QCOMPARE(info.frameRate, 29);
    // 12.5 has an exact form in binary, so the text, the double and the float all agree.
    QCOMPARE(info.durationSeconds, 12.5f);
    QCOMPARE(info.width, 1920);
    QCOMPARE(info.height, 1080);
    QCOMPARE(info.codecName, QString("h264"));
}

// Pins the exact command line of each tool run. Lists are compared whole, so an option added,
// dropped or moved fails the test even where the tool would give the same answer.
void TestMediaProbe::argumentLists()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffprobe", kFakeProbe));
    QVERIFY(tools.writeTool("ffmpeg", "exit 0\n"));
    // Blanks and both kinds of quotes have to reach the tool unchanged and as a single argument,
    // which shows that no shell splits the command.
    const QString path = tools.filePath("a b 'c' \"d\" 100%.mp4");
    QString s1, s2, s3, s4;
    float f = 0;
    double d = 0;
    int errorNo = 0;

    // Every call is followed at once by its comparison, because the arguments looked up are those
    // of the tool's latest run. A second call in between would hide the first one's.
    ZNUtil::getVideoStreamInfo(path, s1, s2, s3, f, s4);
    QCOMPARE(tools.recordedArgs("ffprobe"),
             QStringList({"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,bit_rate,r_frame_rate", "-of", "default=noprint_wrappers=1",
                          path}));
    ZNUtil::GetVideoDuration(path, d);
    QCOMPARE(tools.recordedArgs("ffprobe"), QStringList({"-v", "error", "-show_entries", "format=duration", "-of",
                                                          "default=noprint_wrappers=1:nokey=1", path}));
    // The first sound stream alone is asked for. The answer keeps its key, as in codec_name=aac,
    // unlike that of the length, where nokey=1 leaves the bare value.
    ZNUtil::getAudioCodec(path, s1);
    QCOMPARE(tools.recordedArgs("ffprobe"),
             QStringList({"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                          "default=noprint_wrappers=1", path}));
    ZNUtil::getBitRate(path, f);
    QCOMPARE(tools.recordedArgs("ffprobe"), QStringList({"-v", "quiet", "-show_entries", "format=bit_rate", "-of",
                                                          "default=noprint_wrappers=1", path}));
    // This check needs the tool's warnings besides its report, hence the level "warning" where the
    // other queries ask for "error" or "quiet".
    ZNUtil::parseFileStream(path, errorNo, f);
    QCOMPARE(tools.recordedArgs("ffprobe"),
             QStringList({"-v", "warning", "-show_streams", "-of", "json", path, "-probesize", "10000000",
                          "-analyzeduration", "10000000"}));
    ZNUtil::checkVideoEroor(path);
    QCOMPARE(tools.recordedArgs("ffprobe"), QStringList({"-v", "warning", "-i", path}));
    const QString image = tools.filePath("screen/screen_a b.png");
    // ffmpeg does not write to the image's path itself but to a file in a folder made for the run,
    // below the folder the image goes to.
    ZNUtil::getVideoScreen(path, image);
    QStringList args = tools.recordedArgs("ffmpeg");
    // The last argument is taken off the list and checked by isRunFile, as its folder belongs to
    // the one run and cannot be spelled out here. The test for an empty list comes first because
    // takeLast needs an element.
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.filePath("screen"), "screen", "shot.png"));
    // -ss after the input makes ffmpeg read the film and drop its first second, so a film shorter
    // than that yields no picture. The 200*120 is the size that the thumbnail test measures.
    QCOMPARE(args, QStringList({"-y", "-i", path, "-ss", "1", "-vframes", "1", "-q:v", "2", "-s", "200*120"}));
    // The run's folder has to be gone afterwards, even though the tool left no picture in it.
    QCOMPARE(TestSupport::runFolders(tools.filePath("screen")), QStringList());
}

void TestMediaProbe::probePastTimeLimit()
{
    // What ffprobe wrote before its limit counts; the tool is killed.
    FakeToolDir tools;
    // The fake prints its files first and goes to sleep after that, so there is output to be read
    // by the time the limit strikes.
    QVERIFY(tools.writeTool("ffprobe", kFakeProbe));
    QVERIFY(tools.writeData("stream.out", "codec_name=h264\nwidth=320\n"));
    // A report that breaks off inside its list is no valid JSON, so parseFileStream must fail with
    // 3 instead of taking it for a film without streams of interest.
    QVERIFY(tools.writeData("report.out", "{\n\"streams\": [\n"));
    // With this file there the script turns into "sleep 60" by exec. The sleep takes over the
    // script's own process, so killing the tool ends it and leaves no child that would hold the
    // output open.
    QVERIFY(tools.writeData("hang", ""));
    // Lowers the limit of the runs to one second, as both calls below would otherwise wait out
    // their full limits.
    MediaRunLimits::setCap(1000);
    QElapsedTimer t;
    t.start();
    const QString facts = streamFactsText(tools.filePath("v.mp4"));
    int errorNo = 0;
    float fps = kUnchanged;
    const bool ok = ZNUtil::parseFileStream(tools.filePath("v.mp4"), errorNo, fps);
    // Lifted before any check is made: a failing QVERIFY or QCOMPARE returns from the function at
    // once, and a cap still in force would then cut short the runs of later tests.
    MediaRunLimits::setCap(0);
    // Without the cap the first of the two runs alone would wait its whole
    // 30 s limit for the tool that sleeps a minute: the two together ending
    // before that shows the cap took them, however slow the machine.
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
    // The two lines written before the kill count; height, bit rate and frame rate never came and
    // keep the caller's values.
    QCOMPARE(facts, QString("h264|320|keep|-1.0000|keep"));
    QVERIFY(!ok);
    QCOMPARE(errorNo, 3);
}

// The paths are relative to the test's workspace. The made column covers both the function's
// return value and whether a picture is at the image path afterwards.
void TestMediaProbe::thumbnail_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("pictureThere"); // an old picture at the image path before the run
    QTest::newRow("screen folder present") << 3.0 << "v.mp4" << "screen/screen_v.png" << true << false;
    // The test itself makes only the screen folder at the top of the workspace, so here
    // getVideoScreen has to create sub/screen before the picture can go there.
    QTest::newRow("screen folder missing") << 3.0 << "sub/v.mp4" << "sub/screen/screen_v.png" << true << false;
    QTest::newRow("blanks, quotes, percent") << 2.0 << "a b 'c' 100%.mp4" << "screen/screen_a b 'c' 100%.png" << true
                                             << false;
    // The picture is taken one second into the film. Half a second of film has none there, so the
    // call reports failure and leaves no file.
    QTest::newRow("shorter than one second") << 0.5 << "short.mp4" << "screen/screen_short.png" << false << false;
    // ffmpeg neither asks whether to overwrite nor waits out the 3 s limit.
    QTest::newRow("picture there already") << 3.0 << "v.mp4" << "screen/screen_v.png" << true << true;
}

// Makes a real clip, has a picture taken of it and checks three things: the answer, whether the
// file exists and its exact size.
void TestMediaProbe::thumbnail()
{
    QFETCH(double, seconds);
    QFETCH(QString, video);
    QFETCH(QString, image);
    QFETCH(bool, made);
    QFETCH(bool, pictureThere);
    TestWorkspace ws;
    ClipOptions o;
    o.seconds = seconds;
    QVERIFY(TestClips::make(ws.filePath(video), o));
    // Made for each row, also for the one whose picture goes elsewhere. That row is still a test
    // of the missing folder, since its image lies below sub.
    QVERIFY(QDir().mkpath(ws.filePath("screen")));
    // The old content is plain text and no image. Were it left in place, the QImage loaded below
    // would be empty and its size could not be 200 by 120.
    if (pictureThere)
        QVERIFY(TestSupport::writeFile(ws.filePath(image), "old picture"));
    // ffmpeg gets the time a busy machine needs; the 3 s limit itself is
    // thumbnailPastTimeLimit's.
    MediaRunLimits::setFloor(60000);
    // A guard and not a plain call at the end, because each QCOMPARE below returns early when it
    // fails. The longer limit would then stay in force for thumbnailPastTimeLimit, which is about
    // the limit of 3 s.
    const auto noFloor = qScopeGuard([]() { MediaRunLimits::setFloor(0); });
    QCOMPARE(ZNUtil::getVideoScreen(ws.filePath(video), ws.filePath(image)), made);
    // A run that made no picture must leave nothing at the path either, or the file would be taken
    // for a good thumbnail later.
    QCOMPARE(QFileInfo::exists(ws.filePath(image)), made);
    if (made)
        QCOMPARE(QImage(ws.filePath(image)).size(), QSize(200, 120));
}

void TestMediaProbe::thumbnailPastTimeLimit_data()
{
    // Shell text run in ffmpeg's place. The opening loop goes through all arguments and keeps the
    // last, which is the output file. The slow script compares whole seconds of the uptime: begun
    // at 100.9 it counts from 100 and stops at 105.0, after 4.1 s; begun at 100.0 it takes the
    // full 5 s. That spinning uses the processor, while sleep does not.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("made");
    // Waits without using the processor (a video on a share that stopped
    // answering): stopped at the 3 s limit, or a second after it.
    QTest::newRow("stuck") << QByteArray("for a; do last=$a; done\nprintf x > \"$last\"\nexec sleep 60\n") << false;
    // Works for 4 to 5 s before writing its picture, as a frame grab does
    // when a busy machine gives it little of a core: it ends on its own.
    QTest::newRow("slow but working")
        << QByteArray("for a; do last=$a; done\n"
                      "read start rest < /proc/uptime\n"
                      "while read now rest < /proc/uptime; [ $((${now%.*} - ${start%.*})) -lt 5 ]; do :; done\n"
                      "printf x > \"$last\"\n")
        << true;
}

// Tells apart a tool that hangs from one that is merely slow, by whether it uses the processor,
// and checks how the call ends in either case.
void TestMediaProbe::thumbnailPastTimeLimit()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, made);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", body));
    const QString image = tools.filePath("screen/s.png");
    QElapsedTimer t;
    t.start();
    bool timedOut = !made;
    QCOMPARE(ZNUtil::getVideoScreen(tools.filePath("v.mp4"), image, &timedOut), made);
    // Holds for both rows: the stuck tool runs until the 3 s limit and the slow one for over 4 s.
    // The 100 ms below the limit leave room for the two clocks to differ. An earlier end would
    // mean that the tool had not run as written.
    QVERIFY(t.elapsed() >= 2900);
    QCOMPARE(timedOut, !made);
    // The stuck script has already written a byte to its output when it falls asleep. Nothing may
    // show at the image path all the same, so an unfinished file is never handed on as the
    // picture.
    QCOMPARE(QFileInfo::exists(image), made);
    // A stuck run is stopped at its limit, not left to the 30 s that a run
    // still using the processor may have, nor to the minute it sleeps.
    if (!made)
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
}

void TestMediaProbe::streamCheckRealFiles_data()
{
    // clip, cover (a clip with a cover picture), trimmed (a clip trimmed
    // without re-encoding, an edit list hiding the GOP before the trim),
    // primed (a clip whose first AAC packet its MP4 hides, as ffmpeg writes
    // one), edited (a lossless cut in the middle), audio, text or missing
    QTest::addColumn<QString>("kind");
    // The ending of the name decides which container ffmpeg writes, so mp4, mov and avi here are
    // part of the case.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("pixelFormat");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QString>("audioCodec"); // empty: no audio
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("errorNo");
    QTest::addColumn<float>("avgFrameRate");
    // Error 0 goes with success. The average rate is expected in the failing rows too: it is
    // passed back whenever a video stream was found, whatever the verdict.
    QTest::newRow("h264 aac") << "clip" << "a.mp4" << "libx264" << "yuv420p" << "25" << "aac" << QStringList() << true
                              << 0 << 25.0f;
    QTest::newRow("h264 ntsc no audio") << "clip" << "b.mp4" << "libx264" << "yuv420p" << "30000/1001" << ""
                                        << QStringList() << true << 0 << float(30000.0f / 1001.0f);
    // The codec is accepted, as the hevc row with yuv420p among the reports below shows. It is the
    // 10-bit pixel format that gives 17, the same as yuv422p in the next row.
    QTest::newRow("hevc 10 bit") << "clip" << "c.mp4" << "libx265" << "yuv420p10le" << "25" << "aac" << QStringList()
                                 << false << 17 << 25.0f;
    QTest::newRow("h264 yuv422p") << "clip" << "d.mp4" << "libx264" << "yuv422p" << "25" << "aac" << QStringList()
                                  << false << 17 << 25.0f;
    // Neither the picture nor the sound is of an accepted kind. The expected 3 equals 3 | 2, the
    // codes that a foreign picture and MP3 sound give when alone.
    QTest::newRow("mpeg4 with mp3") << "clip" << "e.avi" << "mpeg4" << "yuv420p" << "25" << "libmp3lame"
                                    << QStringList() << false << 3 << 25.0f;
    // For a MOV, ffmpeg's -timecode option adds a track tagged tmcd beside picture and sound, and
    // that track is what gives 8.
    QTest::newRow("time code track") << "clip" << "f.mov" << "libx264" << "yuv420p" << "25" << "aac"
                                     << QStringList{"-timecode", "01:00:00:00"} << false << 8 << 25.0f;
    QTest::newRow("cover picture") << "cover" << "j.mp4" << "libx264" << "yuv420p" << "25" << "aac" << QStringList()
                                   << false << 3 << 25.0f;
    // Picture and sound are both of accepted kinds. The 35 comes from what the edit list hides,
    // and the next row shows that the picture alone is enough for it.
    QTest::newRow("h264 aac trimmed losslessly") << "trimmed" << "k.mp4" << "libx264" << "yuv420p" << "25" << "aac"
                                                 << QStringList() << false << 35 << 25.0f;
    QTest::newRow("h264 trimmed losslessly, no audio") << "trimmed" << "m.mp4" << "libx264" << "yuv420p" << "25" << ""
                                                       << QStringList() << false << 35 << 25.0f;
    QTest::newRow("h264 aac cut losslessly in the middle")
        << "edited" << "n.mp4" << "libx264" << "yuv420p" << "25" << "aac" << QStringList() << false << 35 << 25.0f;
    // The counterpart to the trimmed rows: one hidden sound packet is the usual start of an AAC
    // track and must not count as a trim.
    QTest::newRow("h264 aac, its priming hidden") << "primed" << "l.mp4" << "libx264" << "yuv420p" << "25" << "aac"
                                                  << QStringList() << true << 0 << 25.0f;
    // Without a film's stream there is no average rate to give back, so in this row and the two
    // after it the caller's value stays.
    QTest::newRow("audio only") << "audio" << "g.m4a" << "" << "" << "" << "" << QStringList() << false << 3
                                << kUnchanged;
    QTest::newRow("not a video") << "text" << "h.mp4" << "" << "" << "" << "" << QStringList() << false << 3
                                 << kUnchanged;
    QTest::newRow("missing file") << "missing" << "i.mp4" << "" << "" << "" << "" << QStringList() << false << 3
                                  << kUnchanged;
}

// Builds the file that the row's kind asks for, makes sure it is really of that kind and only then
// runs parseFileStream on it. Without the middle step a change in how ffmpeg writes files could
// make a row pass or fail for the wrong reason.
void TestMediaProbe::streamCheckRealFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, codec);
    QFETCH(QString, pixelFormat);
    QFETCH(QString, frameRate);
    QFETCH(QString, audioCodec);
    QFETCH(QStringList, extraArgs);
    QFETCH(bool, ok);
    QFETCH(int, errorNo);
    QFETCH(float, avgFrameRate);
    TestWorkspace ws;
    const QString path = ws.filePath(name);
    if (kind == "clip" || kind == "cover" || kind == "trimmed" || kind == "primed") {
        ClipOptions o;
        // Fields that a kind does not set keep the defaults of ClipOptions, which is what
        // assigning o.seconds and o.gop to themselves does below.
        o.cover = kind == "cover";
        o.seconds = kind == "trimmed" ? 4.0 : o.seconds;
        // At 25 frames a second a GOP of 25 puts a key frame at every whole second. A copy trimmed
        // at 1.6 s can only begin at the key frame of 1.0 s, so about 15 frames, those from 1.0 to
        // 1.6 s, stay in the file and are hidden.
        o.gop = kind == "trimmed" ? 25 : o.gop;
        o.videoCodec = codec;
        o.pixelFormat = pixelFormat;
        o.frameRate = frameRate;
        o.audio = !audioCodec.isEmpty();
        if (o.audio)
            o.audioCodec = audioCodec;
        o.extraArgs = extraArgs;
        // A trimmed clip takes two files: the whole film is encoded first, and its trimmed copy
        // gets the path under test. For the other kinds the encoded clip is the one tested.
        const QString made = kind == "trimmed" ? ws.filePath("whole.mp4") : path;
        QVERIFY(TestClips::make(made, o));
        // As "ffmpeg -ss X -i film -c copy" and phone editors trim: the GOP
        // before the trim point stays in the file, hidden.
        if (kind == "trimmed")
            QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(), {"-y", "-loglevel", "error", "-ss", "1.6", "-i",
                                                                     made, "-c", "copy", path}));
        // Looked up only for the two kinds that are about hidden packets, as it takes a further
        // ffprobe run over the whole file.
        const QByteArray hidden = kind == "trimmed" || kind == "primed" ? hiddenPackets(path) : QByteArray();
        // More than two hidden sound packets are asked for, so that the trim stands clear of the
        // single one an untrimmed AAC track has. A clip without sound needs only its hidden
        // pictures.
        if (kind == "trimmed")
            QVERIFY2(hidden.contains("video") && (!o.audio || hidden.count("audio") > 2), hidden.constData());
        // An exact match: one sound packet and no picture. A second hidden packet would make this
        // another case.
        if (kind == "primed")
            QVERIFY2(hidden == "audio", hidden.constData());
    } else if (kind == "edited") {
        // An editor's cut: two edits on each track take 10 to 15 s out of
        // the film, past its start.
        QVERIFY(ClipMaker::make(ClipMaker::TwoEditMp4, path, 11.0));
        // unlike describes how the file differs from the kind wanted, and an empty text means that
        // it does not. The text becomes the message on failure.
        const QString unlike = ClipMaker::unlike(ClipMaker::TwoEditMp4, path);
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
    } else if (kind == "audio") {
        QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                                 "sine=duration=1", "-c:a", "aac", path}));
    } else if (kind == "text") {
        // The kind "missing" has no branch of its own: nothing is written, and the path given to
        // the check leads nowhere.
        QVERIFY(TestSupport::writeFile(path, "no video here\n"));
    }
    // -1 is no code that a row expects, so a function that never set the error would be noticed
    // even in the rows that expect 0.
    int actualError = -1;
    float fps = kUnchanged;
    QCOMPARE(ZNUtil::parseFileStream(path, actualError, fps), ok);
    QCOMPARE(actualError, errorNo);
    // The average of a real file is worked out from its frame count and length and need not be
    // exactly the nominal rate, hence the margin of 0.01.
    QVERIFY2(qAbs(fps - avgFrameRate) < 0.01f, qPrintable(QString::number(fps)));
}

void TestMediaProbe::editListsPastStart_data()
{
    // An 8 s MP4 (picture and sound) given these edits on every track, each
    // "start:length" in seconds ("-" a pause); none: as ffmpeg writes it.
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("name");
    // Held as an int, which needs no registration with Qt's type system, unlike the enumeration
    // the values come from.
    QTest::addColumn<int>("hiding");
    QTest::newRow("as written") << "" << "a.mp4" << int(EditLists::Nothing);
    // 0 to 4 s and then 4 to 8 s play the film straight through. Having more than one edit is
    // therefore not in itself a sign that something is hidden.
    QTest::newRow("two edits, one going on where the other ends") << "0:4 4:4" << "a.mp4" << int(EditLists::Nothing);
    QTest::newRow("a delay before the film") << "-:1 0:8" << "a.mp4" << int(EditLists::Nothing);
    // Only the first two seconds are left out. pastStart reports nothing here, as its concern is
    // what comes after the start; the hidden packets give this case away.
    QTest::newRow("its start trimmed (the packets tell)") << "2:6" << "a.mp4" << int(EditLists::Nothing);
    // Plays 0 to 3 s and 5 to 8 s, so the stretch from 3 to 5 s is in the file but is not shown.
    QTest::newRow("a cut in the middle") << "0:3 5:3" << "a.mp4" << int(EditLists::Something);
    // No picture is left out here, yet a pause of one second between 4 s and 4 s changes how the
    // film runs, so it counts like a cut.
    QTest::newRow("a pause in the middle") << "0:4 -:1 4:4" << "a.mp4" << int(EditLists::Something);
    // The second edit begins at 2 s although the first ran to 4 s, so those two seconds come twice
    // and the film plays for 10 s in place of 8.
    QTest::newRow("a stretch played twice") << "0:4 2:6" << "a.mp4" << int(EditLists::Something);
    // A single edit is enough: it stops at 6 s and hides the last two of the eight seconds.
    QTest::newRow("its end cut off") << "0:6" << "a.mp4" << int(EditLists::Something);
    // A box that cannot be read to its end gives an answer of its own, not Nothing, so that a
    // damaged file is not mistaken for one without edits.
    QTest::newRow("its movie box cut short") << "truncated" << "a.mp4" << int(EditLists::Unread);
    QTest::newRow("no MP4") << "" << "a.mkv" << int(EditLists::Nothing);
}

void TestMediaProbe::editListsPastStart()
{
    QFETCH(QString, edits);
    QFETCH(QString, name);
    QFETCH(int, hiding);
    TestWorkspace ws;
    const QString path = ws.filePath(name);
    ClipOptions o;
    // The edits are set in the container afterwards, so the size of the picture has no bearing on
    // the result; the length does, as the rows count on 8 s.
    o.width = 160;
    o.height = 90;
    o.seconds = 8.0;
    o.gop = 50;
    QVERIFY(TestClips::make(path, o));
    // This word stands in the edits column but is no list of edits, so it has to be caught before
    // the text is split at blanks and colons.
    if (edits == QLatin1String("truncated")) {
        // Taking off the last 100 bytes damages the movie box only because that box stands at the
        // end of the file. In a clip with the box in front the same cut would hit the picture or
        // sound data.
        const QByteArray bytes = TestSupport::readFile(path);
        QVERIFY(TestSupport::writeFile(path, bytes.left(bytes.size() - 100)));
    } else if (!edits.isEmpty()) {
        QList<QPair<double, double>> list;
        // "0:4 -:1 4:4" becomes the pairs (0, 4), (-1, 1) and (4, 4): start and length in seconds,
        // with a start of -1 for a pause.
        for (const QString &edit : edits.split(QLatin1Char(' '))) {
            const QStringList parts = edit.split(QLatin1Char(':'));
            list << qMakePair(parts.at(0) == QLatin1String("-") ? -1.0 : parts.at(0).toDouble(), parts.at(1).toDouble());
        }
        QVERIFY(ClipMaker::setEdits(path, list));
    }
    QCOMPARE(int(EditLists::pastStart(path)), hiding);
}

// Each row is a made-up report with what parseFileStream must say of it. Only one thing departs
// from a film that passes in most rows, so the error number can be traced to it.
void TestMediaProbe::streamCheckReports_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("warnings");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("errorNo");
    QTest::addColumn<float>("avgFrameRate");
    const QByteArray aac = otherStream("audio", "aac");
    QTest::newRow("h264 30/1 with aac") << report({videoStream("h264", "yuv420p", "30/1", "30/1"), aac})
                                        << QByteArray() << true << 0 << 30.0f;
    // 0/0 must give a rate of 0 and no division by zero. The error is then the same 5 as for a
    // rate out of range.
    QTest::newRow("rate 0/0") << report({videoStream("h264", "yuv420p", "0/0", "0/0"), aac}) << QByteArray() << false
                              << 5 << 0.0f;
    // Together with the next three rows this marks the range: 200 and 1 pass, so both ends belong
    // to it, while 240 and 0.999 are refused with 5.
    QTest::newRow("rate 240/1") << report({videoStream("h264", "yuv420p", "240/1", "240/1")}) << QByteArray()
                                << false << 5 << 240.0f;
    QTest::newRow("rate 200/1 passes") << report({videoStream("h264", "yuv420p", "200/1", "200/1")}) << QByteArray()
                                       << true << 0 << 200.0f;
    QTest::newRow("rate 1/1 passes") << report({videoStream("h264", "yuv420p", "1/1", "1/1")}) << QByteArray() << true
                                     << 0 << 1.0f;
    QTest::newRow("rate just below 1") << report({videoStream("h264", "yuv420p", "999/1000", "999/1000")})
                                       << QByteArray() << false << 5 << 0.999f;
    // With two moving pictures the rate handed back is that of the last one, 50 and not 25. A
    // cover, which is marked as such, is exempt from this in the rows that follow.
    QTest::newRow("two video streams, the second's rate")
        << report({videoStream("h264", "yuv420p", "25/1", "25/1"), videoStream("mjpeg", "yuvj420p", "50/1", "50/1")})
        << QByteArray() << false << 3 << 50.0f;
    // A cover is a second picture (and no H.264 one), but the film keeps
    // its own rate, wherever the cover stands.
    QTest::newRow("a cover after the film, the film's rate")
        << report({videoStream("h264", "yuv420p", "25/1", "25/1"), aac, coverStream()}) << QByteArray() << false
        << 19 << 25.0f;
    // The expected 19 equals 3 | 17, the codes that a foreign codec and a refused pixel format
    // give when alone. Adding them would give 20, so a comparison with 3 or 17 alone does not
    // recognise this case.
    QTest::newRow("a cover before the film, the film's rate")
        << report({coverStream(), videoStream("h264", "yuv420p", "30000/1001", "30000/1001"), aac}) << QByteArray()
        << false << 19 << float(30000.0f / 1001.0f);
    QTest::newRow("aac_latm passes") << report({videoStream("hevc", "yuv420p", "25/1", "25/1"),
                                                otherStream("audio", "aac_latm")})
                                     << QByteArray() << true << 0 << 25.0f;
    // Codec and pixel format are matched without regard to case, and yuvj420p is accepted like
    // yuv420p.
    QTest::newRow("upper-case AAC passes") << report({videoStream("H264", "YUVJ420P", "25/1", "25/1"),
                                                      otherStream("audio", "AAC")})
                                           << QByteArray() << true << 0 << 25.0f;
    const QByteArray h264 = videoStream("h264", "yuv420p", "25/1", "25/1");
    QTest::newRow("AAC stereo passes") << report({h264, soundStream("aac", 2, "stereo")}) << QByteArray() << true << 0
                                       << 25.0f;
    QTest::newRow("AAC 5.1 passes") << report({h264, soundStream("aac", 6, "5.1")}) << QByteArray() << true << 0
                                    << 25.0f;
    QTest::newRow("AAC quad(side) passes") << report({h264, soundStream("aac", 4, "quad(side)")}) << QByteArray()
                                           << true << 0 << 25.0f;
    // The first sound stream is fine and the second is not: every sound stream has to pass, not
    // just the one that would be played by default.
    QTest::newRow("AAC six channels without a layout")
        << report({h264, soundStream("aac", 2, "stereo"), soundStream("aac", 6, nullptr)}) << QByteArray() << false
        << 2 << 25.0f;
    // A layout that is named but says nothing is treated like a missing one.
    QTest::newRow("AAC layout unknown") << report({h264, soundStream("aac", 6, "unknown")}) << QByteArray() << false
                                        << 2 << 25.0f;
    // Six channels as in the 5.1 row that passes, yet refused: the layout's name decides and the
    // count does not. By contrast quad(side) is accepted, so "(side)" alone is no reason either.
    QTest::newRow("AAC 5.1(side)") << report({h264, soundStream("aac", 6, "5.1(side)")}) << QByteArray() << false << 2
                                   << 25.0f;
    QTest::newRow("mp3 audio") << report({videoStream("h264", "yuv420p", "25/1", "25/1"), otherStream("audio", "mp3")})
                               << QByteArray() << false << 2 << 25.0f;
    // The tag decides: tmcd gives 8, while in the next row a data stream of another tag and a
    // subtitle both pass.
    QTest::newRow("tmcd data stream") << report({videoStream("h264", "yuv420p", "25/1", "25/1"),
                                                 otherStream("data", "none", "tmcd")})
                                      << QByteArray() << false << 8 << 25.0f;
    QTest::newRow("other data stream") << report({videoStream("h264", "yuv420p", "25/1", "25/1"),
                                                  otherStream("data", "bin_data", "gpmd"),
                                                  otherStream("subtitle", "mov_text")})
                                       << QByteArray() << true << 0 << 25.0f;
    QTest::newRow("rotate 90 logged only") << report({videoStream("h264", "yuv420p", "25/1", "25/1", "{\"rotate\":\"90\"}")})
                                           << QByteArray() << true << 0 << 25.0f;
    // The report itself is in order. The failure comes from the text on the error output, which
    // has to be read along with the report.
    QTest::newRow("missing key frame") << report({videoStream("h264", "yuv420p", "25/1", "25/1"), aac})
                                       << QByteArray("[h264 @ 0x1] Missing key frame\r\n") << false << 3 << 25.0f;
    // From here on nothing usable about a picture is reported: text that is no JSON, no text, JSON
    // of the wrong shape, an object without streams, and sound alone. All give 3 and leave the
    // rate untouched.
    QTest::newRow("not JSON") << QByteArray("garbage") << QByteArray() << false << 3 << kUnchanged;
    QTest::newRow("empty output") << QByteArray() << QByteArray() << false << 3 << kUnchanged;
    QTest::newRow("JSON array") << QByteArray("[]") << QByteArray() << false << 3 << kUnchanged;
    QTest::newRow("empty report") << QByteArray("{\n\n}\n") << QByteArray() << false << 3 << kUnchanged;
    QTest::newRow("no video stream") << report({aac}) << QByteArray() << false << 3 << kUnchanged;
}

// Runs parseFileStream against a fake ffprobe that prints the row's report to its standard output
// and the row's warnings to its error output.
void TestMediaProbe::streamCheckReports()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, warnings);
    QFETCH(bool, ok);
    QFETCH(int, errorNo);
    QFETCH(float, avgFrameRate);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffprobe", kFakeProbe));
    QVERIFY(tools.writeData("report.out", output));
    // Written also when the row has no warnings; the fake then prints an empty file, which is the
    // same as printing nothing.
    QVERIFY(tools.writeData("report.err", warnings));
    // A file there (no MP4 by its bytes): what ffprobe reports is all of it.
    QVERIFY(TestSupport::writeFile(tools.filePath("v.mp4"), QByteArray()));
    int actualError = -1;
    float fps = kUnchanged;
    QCOMPARE(ZNUtil::parseFileStream(tools.filePath("v.mp4"), actualError, fps), ok);
    QCOMPARE(actualError, errorNo);
    // For floats QCOMPARE allows a small relative difference, so 30000/1001 need not match to the
    // last bit.
    QCOMPARE(fps, avgFrameRate);
}

namespace {

// Anything but a subtitle gets the codec "aac", a track of type "video" included. That does no
// harm where both sides are built this way; a case in which the picture's codec, depth or colour
// matters uses picture instead.
MediaStreams::Stream track(const QString &type, const QString &language = QString(), const QString &title = QString())
{
    MediaStreams::Stream stream;
    stream.type = type;
    stream.codec = type == QLatin1String("subtitle") ? QStringLiteral("subrip") : QStringLiteral("aac");
    stream.language = language;
    stream.title = title;
    return stream;
}

// A data track of the tag and codec, under a handler's name.
MediaStreams::Stream dataTrack(const QString &tag, const QString &handler = QString(),
                               const QString &codec = QStringLiteral("bin_data"))
{
    // The tag says what kind of data it is, and an empty handler stands for a track without a
    // name. The codec "none" is what the rows give to tracks that ffmpeg knows no codec for.
    MediaStreams::Stream stream;
    stream.type = QStringLiteral("data");
    stream.codec = codec;
    stream.codecTag = tag;
    stream.handlerName = handler;
    return stream;
}

// A moving picture of the codec, its name, its bits a sample and its
// transfer.
MediaStreams::Stream picture(const QString &title = QString(), int bits = 8, const QString &transfer = QString(),
                             const QString &codec = QStringLiteral("h264"))
{
    // A depth of 0 stands for one that could not be read. An empty transfer means that the stream
    // names none, which is how ordinary 8-bit film appears here.
    MediaStreams::Stream stream;
    stream.type = QStringLiteral("video");
    stream.codec = codec;
    stream.title = title;
    stream.bits = bits;
    stream.transfer = transfer;
    return stream;
}

// An HDR10 picture: 10 bits, PQ, its mastering display and light level.
MediaStreams::Stream hdr10Picture(const QString &title = QString())
{
    // Starts from picture, so only what makes it HDR10 is added. Dolby Vision and HDR10+ stay
    // unset and are switched on by the cases that need them.
    MediaStreams::Stream stream = picture(title, 10, QStringLiteral("smpte2084"), QStringLiteral("hevc"));
    stream.masteringDisplay = true;
    stream.lightLevel = true;
    return stream;
}

// The stream under its handler's name, as MP4 and MOV keep a name.
MediaStreams::Stream handled(MediaStreams::Stream stream, const QString &handler)
{
    // Works on a copy, as the argument is taken by value. The title is cleared so that the name
    // can be found only through the handler.
    stream.title.clear();
    stream.handlerName = handler;
    return stream;
}

} // namespace

// What a result lacks of its source is named as users know it: a track by
// its language's name and its own name, a font by its file, the recording
// date, the camera, the timecode; a track's name (the video's too) only
// where the result's file could keep one. With a container, only what a
// file of it holds counts.
void TestMediaProbe::lackedNamedAsUsersKnowThem_data()
{
    // Each row gives a source, a result, the container asked about and the names expected, in
    // their order. An empty container asks for all that the result lacks; a named one leaves out
    // what a file of that kind could not hold.
    QTest::addColumn<MediaStreams::Content>("source");
    QTest::addColumn<MediaStreams::Content>("result");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("lacked");

    // The source has two named sound tracks; the result has the same tracks by language but
    // without names. No track is lost, only what it was called.
    MediaStreams::Content named;
    named.streams = {track("video"), track("audio", "eng", "Original"), track("audio", "ger", "Deutsch")};
    MediaStreams::Content unnamed;
    unnamed.streams = {track("video"), track("audio", "eng"), track("audio", "ger")};
    unnamed.keepsTrackNames = true;
    QTest::newRow("track names lost in Matroska")
        << named << unnamed << ""
        << QStringList{"the name \"Original\" of the English audio track",
                       "the name \"Deutsch\" of the German audio track"};
    // The row above holds its own copy of the value, so changing the variable here affects only
    // the rows added after it. Several cases below rely on this.
    unnamed.keepsTrackNames = false;
    QTest::newRow("track names where the file keeps none") << named << unnamed << "" << QStringList();

    MediaStreams::Content film;
    MediaStreams::Stream font;
    font.type = QStringLiteral("attachment");
    font.fileName = QStringLiteral("VintrelSans.ttf");
    font.mimeType = QStringLiteral("application/x-truetype-font");
    // A cover is a stream of type "video" as well, and only the attachedPicture flag keeps it from
    // being counted as a second film.
    MediaStreams::Stream cover = track("video");
    cover.codec = QStringLiteral("mjpeg");
    cover.attachedPicture = true;
    // The first sound track's language is "und", for undetermined. It is matched by the result's
    // track without a language, so just the Chinese one is lost.
    film.streams = {track("video"), track("audio", "und"), track("audio", "chi", "Director"),
                    track("subtitle", "ger"), font, cover};
    MediaStreams::Content bare;
    bare.streams = {track("video"), track("audio")};
    QTest::newRow("tracks, a font and a cover")
        << film << bare << ""
        << QStringList{"the Chinese audio track (Director)", "the German subtitle", "the font VintrelSans.ttf",
                       "the cover"};
    // Where no name is known for a language its code is shown as it stands, so the track can still
    // be told from others.
    film.streams = {track("video"), track("audio"), track("audio", "tlh")};
    QTest::newRow("a language without a name here") << film << bare << "" << QStringList{"the tlh audio track"};

    MediaStreams::Content phone;
    phone.streams = bare.streams;
    phone.creationTime = QStringLiteral("2023-05-01T10:20:30.000000Z");
    phone.location = QStringLiteral("+37.3349-122.0090/");
    phone.title = QStringLiteral("Harbour");
    phone.make = QStringLiteral("Apple");
    phone.model = QStringLiteral("iPhone 12");
    phone.chapters = 2;
    QTest::newRow("what a phone writes of itself")
        << phone << bare << ""
        << QStringList{"the recording date", "the place", "the title", "the chapters",
                       "the camera's make and model"};
    // The result does name a camera, but not the same one. A differing value counts as a loss just
    // like an absent one.
    MediaStreams::Content otherPhone = phone;
    otherPhone.model = QStringLiteral("iPhone 13");
    QTest::newRow("another camera") << phone << otherPhone << "" << QStringList{"the camera's make and model"};
    QTest::newRow("nothing lacked") << phone << phone << "" << QStringList();

    // A camera's timecode: MP4 and MOV keep it in a timecode track,
    // Matroska as a tag; a transport stream or an M4V has no place for it.
    MediaStreams::Content camera;
    camera.streams = bare.streams;
    camera.timecode = QStringLiteral("10:00:00:00");
    QTest::newRow("a timecode") << camera << bare << "" << QStringList{"the timecode"};
    // A timecode that begins elsewhere is as good as lost to an editor who matches recordings by
    // it, so this row expects the same answer as a missing one.
    MediaStreams::Content otherTimecode = camera;
    otherTimecode.timecode = QStringLiteral("00:00:00:00");
    QTest::newRow("another timecode") << camera << otherTimecode << "" << QStringList{"the timecode"};
    QTest::newRow("the same timecode") << camera << camera << "" << QStringList();
    QTest::newRow("a timecode, for a MOV") << camera << bare << "mov" << QStringList{"the timecode"};
    // Written in capitals on purpose: the container's name is matched without regard to case.
    QTest::newRow("a timecode, for an MP4") << camera << bare << "MP4" << QStringList{"the timecode"};
    QTest::newRow("a timecode, for an MKV") << camera << bare << "mkv" << QStringList{"the timecode"};
    QTest::newRow("a timecode, for a TS") << camera << bare << "ts" << QStringList();
    QTest::newRow("a timecode, for an M4V") << camera << bare << "m4v" << QStringList();

    // The video track's name, as Matroska keeps it.
    MediaStreams::Content namedFilm;
    namedFilm.streams = {track("video", QString(), "A Film 360p"), track("audio")};
    MediaStreams::Content unnamedFilm;
    unnamedFilm.streams = bare.streams;
    unnamedFilm.keepsTrackNames = true;
    QTest::newRow("a video track's name lost in Matroska")
        << namedFilm << unnamedFilm << "" << QStringList{"the video track's name"};
    MediaStreams::Content namedResult = namedFilm;
    namedResult.keepsTrackNames = true;
    QTest::newRow("a video track's name kept") << namedFilm << namedResult << "" << QStringList();
    unnamedFilm.keepsTrackNames = false;
    QTest::newRow("a video track's name where the file keeps none") << namedFilm << unnamedFilm << ""
                                                                    << QStringList();
    // The same pair as in the row above, which lacked nothing. With a container named, it is that
    // container's ability to keep names that counts, and no longer what the result's file could
    // hold.
    QTest::newRow("a video track's name, for an MKV")
        << namedFilm << unnamedFilm << "mkv" << QStringList{"the video track's name"};
    QTest::newRow("a video track's name, for an MP4")
        << namedFilm << unnamedFilm << "mp4" << QStringList{"the video track's name"};
    QTest::newRow("a video track's name, for a TS") << namedFilm << unnamedFilm << "ts" << QStringList();
    // The result's stream has no title but a handler of the same name, and that counts as the name
    // having been kept.
    MediaStreams::Content handlerNamed = unnamedFilm;
    handlerNamed.streams[0].handlerName = QStringLiteral("A Film 360p");
    handlerNamed.keepsTrackNames = true;
    QTest::newRow("a video track's name as its handler's, in an MP4") << namedFilm << handlerNamed << ""
                                                                      << QStringList();

    // A film's other angles: each picture whole, under its name where the
    // result keeps names (MP4 and MOV as their handlers'), where the
    // container holds its codec as it is.
    MediaStreams::Content angles;
    angles.streams = {picture("Angle 1"), picture("Angle 2"), track("audio")};
    MediaStreams::Content firstAngle;
    firstAngle.streams = {picture("Angle 1"), track("audio")};
    firstAngle.keepsTrackNames = true;
    QTest::newRow("the second angle lost") << angles << firstAngle << "" << QStringList{"video track 2 (Angle 2)"};
    // "VideoHandler" is the text ffmpeg writes when a track has no name, so it must not pass for a
    // name of the track's own.
    MediaStreams::Content boxed;
    boxed.streams = {handled(picture(), "VideoHandler"), track("audio")};
    boxed.keepsTrackNames = true;
    QTest::newRow("the second angle and the names lost, in an MP4")
        << angles << boxed << "" << QStringList{"the video track's name", "video track 2 (Angle 2)"};
    MediaStreams::Content unnamedAngles = boxed;
    // Now the second picture is there too. The loss shrinks from the whole track in the row above
    // to its name only, and the wording changes with it.
    unnamedAngles.streams.insert(1, handled(picture(), "VideoHandler"));
    QTest::newRow("both angles, unnamed, in an MP4")
        << angles << unnamedAngles << ""
        << QStringList{"the video track's name", "the name \"Angle 2\" of video track 2"};
    MediaStreams::Content namedAngles;
    namedAngles.streams = {handled(picture(), "Angle 1"), handled(picture(), "Angle 2"), track("audio")};
    namedAngles.keepsTrackNames = true;
    QTest::newRow("both angles under their handlers' names") << angles << namedAngles << "" << QStringList();
    QTest::newRow("both angles, for an MP4")
        << angles << bare << "mp4" << QStringList{"the video track's name", "video track 2 (Angle 2)"};
    // Neither the second picture nor the names count for an AVI, so nothing is left to report even
    // though the result lacks them all.
    QTest::newRow("both angles, for an AVI") << angles << bare << "avi" << QStringList();
    MediaStreams::Content vp8Angle;
    // An unnamed second picture goes by its number alone, without brackets. Its codec matters once
    // a container is named: the MP4 row expects nothing, the MKV row expects the track.
    vp8Angle.streams = {picture(), picture(QString(), 8, QString(), QStringLiteral("vp8")), track("audio")};
    QTest::newRow("a VP8 angle") << vp8Angle << bare << "" << QStringList{"video track 2"};
    QTest::newRow("a VP8 angle, for an MP4") << vp8Angle << bare << "mp4" << QStringList();
    QTest::newRow("a VP8 angle, for an MKV") << vp8Angle << bare << "mkv" << QStringList{"video track 2"};

    // What a picture shows: its bits a sample, its HDR transfer (PQ, HLG)
    // and HDR metadata. A remux puts back only the transfer, as a colour
    // tag, where the container keeps one.
    MediaStreams::Content hdr10;
    hdr10.streams = {hdr10Picture(), track("audio")};
    MediaStreams::Content eightBit;
    // The picture is down to 8 bits but still tagged PQ, so the transfer must not appear among the
    // losses.
    eightBit.streams = {picture(QString(), 8, QStringLiteral("smpte2084")), track("audio")};
    const QStringList hdr10Lacks{"the 10-bit colour depth (the compressed file's is 8-bit)",
                                 "the HDR mastering display metadata", "the HDR content light level"};
    QTest::newRow("an HDR10 film in 8 bits") << hdr10 << eightBit << "" << hdr10Lacks;
    MediaStreams::Content untagged;
    untagged.streams = {picture(), track("audio")};
    QTest::newRow("an HDR10 film in 8 bits, its transfer lost")
        << hdr10 << untagged << ""
        << QStringList{"the 10-bit colour depth (the compressed file's is 8-bit)", "the HDR transfer function (PQ)",
                       "the HDR mastering display metadata", "the HDR content light level"};
    QTest::newRow("an HDR10 film kept") << hdr10 << hdr10 << "" << QStringList();
    // Depth and HDR metadata would need the picture itself encoded anew, so with a container named
    // only the transfer tag is left of the four losses in the row before last.
    QTest::newRow("an HDR10 film, for an MKV")
        << hdr10 << untagged << "mkv" << QStringList{"the HDR transfer function (PQ)"};
    // This result still has its tag, so nothing remains to put back; the next row has lost it, but
    // a TS is not expected to keep one.
    QTest::newRow("an HDR10 film, for an MP4") << hdr10 << eightBit << "mp4" << QStringList();
    QTest::newRow("an HDR10 film, for a TS") << hdr10 << untagged << "ts" << QStringList();
    MediaStreams::Content unknownDepth;
    // With a depth of 0 on the result's side the loss is still named, but the bracket that would
    // give the result's own depth is left out.
    unknownDepth.streams = {picture(QString(), 0, QStringLiteral("smpte2084")), track("audio")};
    QTest::newRow("a depth not read")
        << hdr10 << unknownDepth << ""
        << QStringList{"the 10-bit colour depth", "the HDR mastering display metadata", "the HDR content light level"};
    MediaStreams::Content hlg;
    hlg.streams = {picture(QString(), 10, QStringLiteral("arib-std-b67")), track("audio")};
    QTest::newRow("HLG kept") << hlg << hlg << "" << QStringList();
    MediaStreams::Content sdr10;
    // Equal in depth to the HLG film and without HDR metadata on either side, so that the transfer
    // is the single difference.
    sdr10.streams = {picture(QString(), 10, QStringLiteral("bt709")), track("audio")};
    QTest::newRow("HLG's transfer lost") << hlg << sdr10 << "" << QStringList{"the HDR transfer function (HLG)"};
    MediaStreams::Content twelve;
    // Goes from 12 to 10 bits. Any drop in depth counts, not just one that ends at 8, and the
    // source's missing transfer adds nothing.
    twelve.streams = {picture(QString(), 12), track("audio")};
    QTest::newRow("12 bits in 10")
        << twelve << sdr10 << "" << QStringList{"the 12-bit colour depth (the compressed file's is 10-bit)"};
    QTest::newRow("8 bits, nothing of HDR") << bare << untagged << "" << QStringList();
    MediaStreams::Content dolby = hdr10;
    dolby.streams[0].dolbyVision = true;
    dolby.streams[0].hdr10Plus = true;
    QTest::newRow("Dolby Vision and HDR10+ lost")
        << dolby << hdr10 << "" << QStringList{"the Dolby Vision metadata", "the HDR10+ dynamic metadata"};

    // A camera's telemetry, by its handler's name: MP4 and MOV hold it,
    // Matroska and the others none (a remux from the source cannot put
    // it back there, but the result lacks it all the same).
    MediaStreams::Content actionCamera;
    // The tmcd track stands for the timecode, which both sides hold as a value. It must therefore
    // not turn up as a lost data track next to the telemetry.
    actionCamera.streams = bare.streams;
    actionCamera.streams << dataTrack("gpmd", "CameraMeta") << dataTrack("tmcd", "TimeCodeHandler", "none");
    actionCamera.timecode = QStringLiteral("10:00:00:00");
    MediaStreams::Content timed = bare;
    timed.timecode = actionCamera.timecode;
    const QStringList telemetry{"the CameraMeta data track"};
    QTest::newRow("a camera's telemetry") << actionCamera << timed << "" << telemetry;
    QTest::newRow("a camera's telemetry, for an MP4") << actionCamera << timed << "mp4" << telemetry;
    QTest::newRow("a camera's telemetry, for a MOV") << actionCamera << timed << "MOV" << telemetry;
    QTest::newRow("a camera's telemetry, for an MKV") << actionCamera << timed << "mkv" << QStringList();
    QTest::newRow("a camera's telemetry, for a TS") << actionCamera << timed << "ts" << QStringList();
    QTest::newRow("a camera's telemetry, for an M4V") << actionCamera << timed << "m4v" << QStringList();
    MediaStreams::Content carried = timed;
    carried.streams << dataTrack("gpmd", "CameraMeta");
    QTest::newRow("a camera's telemetry kept") << actionCamera << carried << "" << QStringList();
    // Data tracks without a name; one ffmpeg writes into no container.
    MediaStreams::Content unnamedData;
    // Both tracks come from a camera and have no name, so the second gets a number. For an MP4 the
    // fdsc track falls away, because its codec is "none".
    unnamedData.streams = bare.streams;
    unnamedData.streams << dataTrack("gpmd") << dataTrack("fdsc", QString(), "none");
    QTest::newRow("data tracks without a name")
        << unnamedData << bare << "" << QStringList{"the camera's data track", "the camera's data track 2"};
    QTest::newRow("data tracks without a name, for an MP4")
        << unnamedData << bare << "mp4" << QStringList{"the camera's data track"};
    // The result's single data track pairs with the source's by tag, not by place: fdsc finds its
    // partner, and gpmd, though first in the source, is the one missing.
    MediaStreams::Content otherData = bare;
    otherData.streams << dataTrack("fdsc", QString(), "none");
    QTest::newRow("a data track of another tag in its place")
        << unnamedData << otherData << "" << QStringList{"the camera's data track"};
    // Tracks that stand for what is counted otherwise (the timecode, the
    // chapters), and what a broadcast sends for its receiver, are none.
    MediaStreams::Content noOwnData;
    noOwnData.streams = bare.streams;
    noOwnData.streams << dataTrack("tmcd", QString(), "none") << dataTrack("text", "SubtitleHandler")
                      << dataTrack(QString(), QString(), "epg") << dataTrack(QString(), QString(), "scte_35");
    QTest::newRow("timecode, chapter and broadcast tracks") << noOwnData << bare << "" << QStringList();

    // Only what a person or a program of theirs reads counts: a
    // container's own structure, which a muxer of it writes anew, is no
    // loss; any other track is lost, and named as what it is (a camera's
    // only when it is one).
    const auto structure = [](MediaStreams::Stream stream) {
        // Sets the flag on a copy and returns it, so that a row can wrap a track where it is
        // built.
        stream.structure = true;
        return stream;
    };
    // Puts the data tracks in front of picture and sound. Their place in the file must not disturb
    // how the other streams are paired. The content of bare is read at each call, so it must not
    // change while the rows are built.
    const auto withData = [&bare](const QList<MediaStreams::Stream> &data) {
        MediaStreams::Content content = bare;
        content.streams = data + content.streams;
        return content;
    };
    // One lost track to a row. A DVD's navigation packets are known by their codec, with or
    // without the structure flag; the broadcast tracks have no telling codec and depend on the
    // flag. Camera tags get the camera's wording, and other tags, even that of the drone, a plain
    // number.
    const struct
    {
        const char *name;
        MediaStreams::Stream data;
        const char *lacked; // "" for nothing lacked
    } lost[] = {
        {"a DVD's navigation packets", dataTrack("[0][0][0][0]", QString(), "dvd_nav_packet"), ""},
        {"a DVD's navigation packets, read as the container's",
         structure(dataTrack("[0][0][0][0]", QString(), "dvd_nav_packet")), ""},
        {"a broadcast's private data", structure(dataTrack("[6][0][0][0]")), ""},
        {"a broadcast's private sections", structure(dataTrack("[5][0][0][0]")), ""},
        {"a drone's KLV metadata in a TS", dataTrack("[21][0][0][0]", QString(), "klv"), "data track 1"},
        {"a phone's timed metadata", dataTrack("mebx"), "the camera's data track"},
        {"a phone's timed metadata, by its name", dataTrack("mebx", "Core Media Metadata"),
         "the Core Media Metadata data track"},
        {"an action camera's telemetry", dataTrack("gpmd"), "the camera's data track"},
        {"a data track of no camera", dataTrack("abcd"), "data track 1"},
    };
    // An empty text in the table becomes an empty list, not a list with one empty entry, which
    // would be a different expectation.
    for (const auto &row : lost) {
        QStringList lacked;
        if (*row.lacked)
            lacked << QString::fromLatin1(row.lacked);
        QTest::addRow("what counts: %s", row.name) << withData({row.data}) << bare << "" << lacked;
    }
    // The navigation track comes first but is not counted, so the telemetry is named without a
    // number, as though it stood alone.
    QTest::newRow("what counts: navigation beside a camera's telemetry")
        << withData({structure(dataTrack("[0][0][0][0]", QString(), "dvd_nav_packet")), dataTrack("gpmd")}) << bare
        << "" << QStringList{"the camera's data track"};
}

void TestMediaProbe::lackedNamedAsUsersKnowThem()
{
    QFETCH(MediaStreams::Content, source);
    QFETCH(MediaStreams::Content, result);
    QFETCH(QString, container);
    QFETCH(QStringList, lacked);
    // Lists are equal only when their order is, too, so this also fixes the order in which the
    // losses are told to the user.
    QCOMPARE(MediaStreams::lackedBy(source, result, container), lacked);
}

// The notice of a kept source names what its result lacks in the user's
// language.
void TestMediaProbe::lackedInChinese()
{
    // A named picture, a title and a timecode, each missing from the result, give three losses of
    // different kinds.
    MediaStreams::Content source;
    source.streams = {track("video", QString(), "A Film 360p"), track("audio")};
    source.title = QStringLiteral("A Film");
    source.timecode = QStringLiteral("10:00:00:00");
    MediaStreams::Content result;
    result.streams = {track("video"), track("audio")};
    result.keepsTrackNames = true;
    // Set ahead of the call, as lackedBy puts the texts together while it runs.
    TestLanguage chinese(QStringLiteral("zh"));
    // The round brackets about the expected list are needed: the preprocessor does not see braces
    // as a group and would split the macro's arguments at the commas inside.
    QCOMPARE(MediaStreams::lackedBy(source, result), (QStringList{"视频轨的名称", "标题", "时间码"}));
}

// A track's own name is bracketed as the interface language writes it:
// full-width brackets in Chinese.
void TestMediaProbe::lackedNamedInTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("lacked");
    // The five texts answer, in order, to a name lost from a track that was kept, a lost sound
    // track, a lost subtitle, and a data track without and with a name.
    QTest::newRow("English") << "en"
                             << QStringList{"the name \"Original\" of the English audio track",
                                            "the Chinese audio track (Director)", "the German subtitle (Forced)",
                                            "the camera's data track", "the CameraMeta data track"};
    QTest::newRow("Chinese") << "zh"
                             << QStringList{QStringLiteral("英语音轨的名称“Original”"), QStringLiteral("中文音轨（Director）"),
                                            QStringLiteral("德语字幕（Forced）"), QStringLiteral("拍摄设备的数据轨"),
                                            QStringLiteral("CameraMeta数据轨")};
}

void TestMediaProbe::lackedNamedInTheInterfaceLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, lacked);
    TestLanguage language(lang);
    MediaStreams::Content source;
    source.streams = {track("video"), track("audio", "eng", "Original"), track("audio", "chi", "Director"),
                      track("subtitle", "ger", "Forced"), dataTrack("gpmd"), dataTrack("gpmd", "CameraMeta")};
    MediaStreams::Content result;
    // The English track is there without its name, so only the name is reported for it, while the
    // Chinese one is missing as a whole.
    result.streams = {track("video"), track("audio", "eng")};
    result.keepsTrackNames = true;
    QCOMPARE(MediaStreams::lackedBy(source, result), lacked);
}

// What a picture lacks is named in the interface language: its depth,
// its HDR, and of a picture beside the film's, which it is.
void TestMediaProbe::pictureLackedInTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("lacked");
    // The first six losses are the main picture's and do not say which picture they mean; the next
    // two name video track 2; the last is a track missing altogether.
    QTest::newRow("English") << "en"
                             << QStringList{"the 10-bit colour depth (the compressed file's is 8-bit)",
                                            "the HDR transfer function (PQ)",
                                            "the HDR mastering display metadata",
                                            "the HDR content light level",
                                            "the Dolby Vision metadata",
                                            "the HDR10+ dynamic metadata",
                                            "the 12-bit colour depth of video track 2 (Angle 2)",
                                            "the HDR mastering display metadata of video track 2 (Angle 2)",
                                            "video track 3"};
    // The same nine losses in the same order. In Chinese the track comes before what it lacks.
    QTest::newRow("Chinese") << "zh"
                             << QStringList{QStringLiteral("10 位色深（压缩后的文件为 8 位）"),
                                            QStringLiteral("HDR 传输特性（PQ）"),
                                            QStringLiteral("HDR 母版显示元数据"),
                                            QStringLiteral("HDR 内容亮度级别"),
                                            QStringLiteral("杜比视界元数据"),
                                            QStringLiteral("HDR10+ 动态元数据"),
                                            QStringLiteral("视频轨 2（Angle 2）的12 位色深"),
                                            QStringLiteral("视频轨 2（Angle 2）的HDR 母版显示元数据"),
                                            QStringLiteral("视频轨 3")};
}

void TestMediaProbe::pictureLackedInTheInterfaceLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, lacked);
    TestLanguage language(lang);
    MediaStreams::Content source;
    // The main picture has everything that can be lost, and the result's first picture is plain
    // 8-bit, so all six kinds of loss appear at once.
    MediaStreams::Stream film = hdr10Picture();
    film.dolbyVision = true;
    film.hdr10Plus = true;
    MediaStreams::Stream secondAngle = hdr10Picture(QStringLiteral("Angle 2"));
    secondAngle.bits = 12;
    source.streams = {film, secondAngle, picture(), track("audio")};
    // The result's second picture keeps title, transfer and light level and loses just two things:
    // its depth is unknown, so no depth of the result is quoted, and its mastering display is
    // gone.
    MediaStreams::Stream shownAngle = secondAngle;
    shownAngle.bits = 0;
    shownAngle.masteringDisplay = false;
    MediaStreams::Content result;
    result.streams = {picture(), shownAngle, track("audio")};
    QCOMPARE(MediaStreams::lackedBy(source, result), lacked);
}

// Expects the bits of one sample, not of a whole pixel, and 0 where the format's name tells
// nothing.
void TestMediaProbe::pixelFormatBits_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bits");
    QTest::newRow("yuv420p") << "yuv420p" << 8;
    QTest::newRow("yuvj420p") << "yuvj420p" << 8;
    QTest::newRow("nv12") << "nv12" << 8;
    // The digits are the bits of red, green and blue, 5, 6 and 5. They must not be read as a
    // depth, and the answer is the ordinary 8.
    QTest::newRow("rgb565le") << "rgb565le" << 8;
    QTest::newRow("yuv420p10le") << "yuv420p10le" << 10;
    QTest::newRow("yuv422p10be") << "yuv422p10be" << 10;
    QTest::newRow("yuv444p12le") << "yuv444p12le" << 12;
    QTest::newRow("gray16le") << "gray16le" << 16;
    // In this family the number mixes two things: p010 and p210 are both 10 bits and differ in
    // their chroma, p016 is 16 bits. Reading all the digits as one number would give 210 for p210.
    QTest::newRow("p010le") << "p010le" << 10;
    QTest::newRow("p016le") << "p016le" << 16;
    QTest::newRow("y210le") << "y210le" << 10;
    QTest::newRow("p210le") << "p210le" << 10;
    // Here the 20 is not the depth of a sample either, which is 10.
    QTest::newRow("nv20le") << "nv20le" << 10;
    QTest::newRow("x2rgb10le") << "x2rgb10le" << 10;
    // 48 bits are a whole pixel of three samples, so one sample has 48 / 3 = 16.
    QTest::newRow("rgb48le") << "rgb48le" << 16;
    QTest::newRow("gbrpf32le") << "gbrpf32le" << 32;
    // 0 is also what the streams above use for a depth not read, and lackedBy then names no depth
    // for the result.
    QTest::newRow("none named") << "" << 0;
    QTest::newRow("unknown") << "unknown" << 0;
}

void TestMediaProbe::pixelFormatBits()
{
    QFETCH(QString, format);
    QFETCH(int, bits);
    QCOMPARE(MediaStreams::bitsOfPixelFormat(format), bits);
}

// Real pictures as ffprobe reads them: an HDR10 film's depth, colour,
// mastering display and light level (the last two from its key frames)
// and what a box's 8-bit picture of it lacks; a box's picture that says
// no colour takes the source's in a remux. A film's two angles: a box
// keeps the first alone, and a remux from the source puts the second
// back, each under its name (in MP4 as its handler's).
void TestMediaProbe::picturesOfRealClips()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString hdr = ws.filePath(QStringLiteral("hdr-film.mkv"));
    QVERIFY(ClipMaker::make(ClipMaker::Hdr10Hevc, hdr, 2.0));
    MediaStreams::Content source;
    QCOMPARE(int(MediaStreams::probe(hdr, &source)), int(MediaStreams::Read));
    // value(0) gives an empty stream when there is no picture, so the test fails at the next
    // comparison instead of reading past the end of the list.
    const MediaStreams::Stream film = MediaStreams::ofType(source.streams, QStringLiteral("video")).value(0);
    QCOMPARE(film.bits, 10);
    QCOMPARE(film.colorPrimaries, QStringLiteral("bt2020"));
    QCOMPARE(film.transfer, QStringLiteral("smpte2084"));
    QCOMPARE(film.colorSpace, QStringLiteral("bt2020nc"));
    QVERIFY(film.masteringDisplay && film.lightLevel && !film.dolbyVision && !film.hdr10Plus);
    // Streams alone: no frame read.
    QList<MediaStreams::Stream> streams;
    // This form of probe fills only a list of streams. The depth comes from the pixel format and
    // is known, but the mastering display is read from frames and stays unset.
    QCOMPARE(int(MediaStreams::probe(hdr, &streams)), int(MediaStreams::Read));
    QVERIFY(!streams.value(0).masteringDisplay && streams.value(0).bits == 10);

    // As a box returns it: 8 bits, its colour tags kept.
    const QString box = ws.filePath(QStringLiteral("box.mp4"));
    // Encodes the film anew as 8-bit H.264 and copies its sound, so all that can be lost is in the
    // picture.
    QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(),
                                 {"-y", "-loglevel", "error", "-i", hdr, "-map", "0:v", "-map", "0:a", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "copy", box}));
    MediaStreams::Content result;
    QCOMPARE(int(MediaStreams::probe(box, &result)), int(MediaStreams::Read));
    // The transfer function is not in the list: the new file still carries the PQ tag, so only
    // depth and metadata are gone.
    QCOMPARE(MediaStreams::lackedBy(source, result),
             (QStringList{"the 10-bit colour depth (the compressed file's is 8-bit)",
                          "the HDR mastering display metadata", "the HDR content light level"}));
    // A picture that says no colour: the remux takes the source's.
    const QString bare = ws.filePath(QStringLiteral("bare.mp4"));
    QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(),
                                 {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2",
                                  "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", bare}));
    const QString coloured = ws.filePath(QStringLiteral("coloured.mkv"));
    // The last argument is the source. The picture comes from the bare file and its colour tags
    // from the source, although the two show different things.
    QVERIFY(ZNProcessManager::getInstance()->convertFormat(bare, coloured, QStringLiteral("mkv"), QStringLiteral("c"), hdr));
    // The same variable takes the answer of each probe in this test, so a probe has to replace
    // what it held. Streams that piled up would break the count of two pictures at the end.
    QCOMPARE(int(MediaStreams::probe(coloured, &result)), int(MediaStreams::Read));
    const MediaStreams::Stream shown = MediaStreams::ofType(result.streams, QStringLiteral("video")).value(0);
    QCOMPARE(QStringList({shown.colorPrimaries, shown.transfer, shown.colorSpace}),
             QStringList({"bt2020", "smpte2084", "bt2020nc"}));

    const QString concert = ws.filePath(QStringLiteral("concert.mkv"));
    QVERIFY(ClipMaker::make(ClipMaker::TwoAngles, concert, 2.0));
    MediaStreams::Content angles;
    QCOMPARE(int(MediaStreams::probe(concert, &angles)), int(MediaStreams::Read));
    // Checks the clip itself before it is used: two pictures, the second with the name that the
    // later expectations quote.
    const QList<MediaStreams::Stream> views = MediaStreams::ofType(angles.streams, QStringLiteral("video"));
    QCOMPARE(views.size(), 2);
    QCOMPARE(views.at(1).title, QStringLiteral("Angle 2"));
    QCOMPARE(views.at(1).bits, 8);
    const QString boxed = ws.filePath(QStringLiteral("boxed.mp4"));
    // 0:v:0 takes the first picture only, as a box would, and all of the sound. Nothing is encoded
    // anew, so the second angle and the name are the only differences.
    QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(), {"-y", "-loglevel", "error", "-i", concert, "-map", "0:v:0",
                                                             "-map", "0:a", "-c", "copy", boxed}));
    QCOMPARE(int(MediaStreams::probe(boxed, &result)), int(MediaStreams::Read));
    QCOMPARE(MediaStreams::lackedBy(angles, result),
             (QStringList{"the video track's name", "video track 2 (Angle 2)"}));
    const QString both = ws.filePath(QStringLiteral("both.mp4"));
    // Puts the second angle back from the source, and the result is an MP4, so the names have to
    // be looked for in the handlers.
    QVERIFY(ZNProcessManager::getInstance()->convertFormat(boxed, both, QStringLiteral("mp4"), QStringLiteral("a"), concert));
    QCOMPARE(int(MediaStreams::probe(both, &result)), int(MediaStreams::Read));
    const QList<MediaStreams::Stream> kept = MediaStreams::ofType(result.streams, QStringLiteral("video"));
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(1).handlerName, QStringLiteral("Angle 2"));
    // The full circle: measured against the source, the remuxed file lacks nothing, names
    // included.
    QCOMPARE(MediaStreams::lackedBy(angles, result), QStringList());
}

// The read of an HDR picture's frames is part of the probe: one that
// gives no answer is none of the probe's. A file of no HDR takes no such
// read, and the streams alone none either.
void TestMediaProbe::unreadFramesNoVerdict()
{
    FakeToolDir tools;
    // The read of frames is known by skip_frame among its arguments and fails with exit code 1;
    // any other call gets the report. Only the second step of a probe can go wrong this way.
    QVERIFY(tools.writeTool("ffprobe", "case \"$*\" in *skip_frame*) exit 1;; *) cat \"$d/report.out\";; esac\n"));
    const QString path = tools.filePath("film.mkv");
    QVERIFY(TestSupport::writeFile(path, QByteArray()));
    // The transfer smpte2084 is what makes this film HDR and so calls for the read of its frames.
    const QByteArray hdr = "{\"index\":0,\"codec_type\":\"video\",\"codec_name\":\"hevc\",\"pix_fmt\":"
                           "\"yuv420p10le\",\"color_transfer\":\"smpte2084\"}";
    QVERIFY(tools.writeData("report.out", report({hdr})));
    MediaStreams::Content content;
    // NoAnswer and not Read: a film whose metadata could not be looked up must not pass for one
    // that has none.
    QCOMPARE(int(MediaStreams::probe(path, &content)), int(MediaStreams::NoAnswer));
    // nokey is among the arguments of the frame read but not of the stream listing, so finding it
    // in the latest run proves that the frames were asked for.
    QVERIFY(tools.recordedArgs("ffprobe").contains(QStringLiteral("nokey")));
    QList<MediaStreams::Stream> streams;
    // The same file and the same failing tool, but this form reads no frames and so has its
    // answer.
    QCOMPARE(int(MediaStreams::probe(path, &streams)), int(MediaStreams::Read));
    QCOMPARE(streams.value(0).bits, 10);
    const QByteArray sdr = "{\"index\":0,\"codec_type\":\"video\",\"codec_name\":\"h264\",\"pix_fmt\":"
                           "\"yuv420p\",\"color_transfer\":\"bt709\"}";
    QVERIFY(tools.writeData("report.out", report({sdr})));
    // The fake would still fail on a read of frames, so success shows that none was tried; the
    // check after it confirms this by the arguments of the latest run.
    QCOMPARE(int(MediaStreams::probe(path, &content)), int(MediaStreams::Read));
    QVERIFY(!tools.recordedArgs("ffprobe").contains(QStringLiteral("nokey")));
}

// The data streams ffprobe lists of real files, as the client reads them:
// a DVD's navigation packets and a broadcast's private data are their
// container's (no track of the file's own, none lacked, none carried); a
// camera's telemetry is the file's own, and named by its handler.
void TestMediaProbe::dataOfTheFilesOwn_data()
{
    // The clip's kind goes through the table as an int and is turned back into the enumeration in
    // the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("own"); // as lackedBy names them
    QTest::newRow("a DVD camcorder's program stream") << int(ClipMaker::DvdCamcorderPs) << QStringList();
    QTest::newRow("a broadcast with private data") << int(ClipMaker::PrivateDataTs) << QStringList();
    QTest::newRow("an action camera's MP4") << int(ClipMaker::ActionCamera)
                                            << QStringList{"the CameraMeta data track"};
}

void TestMediaProbe::dataOfTheFilesOwn()
{
    QFETCH(int, kind);
    QFETCH(QStringList, own);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The kind also decides the file's name and with it the container that is written.
    const QString path = dir.filePath(ClipMaker::fileName(ClipMaker::Kind(kind)));
    QVERIFY(ClipMaker::make(ClipMaker::Kind(kind), path, 3.0));
    MediaStreams::Content content;
    QCOMPARE(int(MediaStreams::probe(path, &content)), int(MediaStreams::Read));
    // A result made of the file's own streams without the data tracks, so that whatever lackedBy
    // names can only be such a track.
    MediaStreams::Content picture;
    for (const MediaStreams::Stream &stream : qAsConst(content.streams)) {
        if (stream.type != QLatin1String("data"))
            picture.streams << stream;
    }
    // Copied over as well, since a missing timecode would be named among the losses and spoil the
    // comparison.
    picture.timecode = content.timecode;
    QCOMPARE(MediaStreams::lackedBy(content, picture), own);
    // The container's own tracks are not in the list that probe returns, so the count is that of
    // the named ones. For the mapping each takes two arguments: one track gives 2, none gives 0.
    QCOMPARE(MediaStreams::ofType(content.streams, QStringLiteral("data")).size(), own.size());
    // A remux into MP4 maps only what is the file's own.
    QCOMPARE(MediaStreams::dataMapArguments(content.streams, QStringLiteral("mp4")).size(), 2 * own.size());
}

// A core application without a display is enough, as QImage can load a PNG without one. The
// generated moc code is included after it because a class with Q_OBJECT that is defined in a
// source file has to be complete before that code.
QTEST_GUILESS_MAIN(TestMediaProbe)
#include "test_media_probe.moc"
