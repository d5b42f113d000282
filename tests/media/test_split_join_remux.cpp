#include "FakeToolDir.h"
#include "Logger.h"
#include "LogShown.h"
#include "TestSupport.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QFuture>
#include <QtConcurrent>
#include <QtTest>

namespace {

// A fake ffmpeg that keeps a copy of a join's list file, writes its last
// argument (the output) and ends with 0.
const QByteArray kWritesOutput = "prev=\nfor a; do\n"
                                 "  if [ \"$prev\" = -i ] && [ \"${a##*/}\" = list.txt ]; then\n"
                                 "    cp \"$a\" \"$d/list.copy\"; cp \"$d/ffmpeg.args\" \"$d/join.args\"\n"
                                 "  fi\n"
                                 "  prev=$a; last=$a\ndone\n[ \"$last\" = - ] || printf x > \"$last\"\nexit 0\n";

// What the fake ffprobe of the argument tests answers, whatever the file:
// a video, two audio streams (the second one beginning with a packet of
// encoder delay before its zero), a SubRip subtitle, a data stream and a
// camera's telemetry.
const QByteArray kStreams =
    R"({"streams":[)"
    R"({"index":0,"codec_type":"video","codec_name":"h264","time_base":"1/1000","nb_read_frames":"1"},)"
    R"({"index":1,"codec_type":"audio","codec_name":"aac","time_base":"1/1000","tags":{"language":"eng"}},)"
    R"({"index":2,"codec_type":"audio","codec_name":"aac","time_base":"1/1000","tags":{"language":"chi"}},)"
    R"({"index":3,"codec_type":"subtitle","codec_name":"subrip","time_base":"1/1000"},)"
    R"({"index":4,"codec_type":"data","codec_name":"bin_data","time_base":"1/1000"},)"
    R"({"index":5,"codec_type":"data","codec_name":"bin_data","codec_tag_string":"gpmd","time_base":"1/1000",)"
    R"("tags":{"handler_name":"CameraMeta"}}],)"
    R"("format":{"start_time":"0.000000","duration":"2.0"}})";

// The same file as ffprobe lists it packet by packet (its compact form),
// with that many frames of 505 ms.
QByteArray fakePackets(int frames = 2)
{
    QByteArray text = "stream|index=0|codec_type=video|time_base=1/1000|start_pts=0|disposition:attached_pic=0\n"
                      "stream|index=1|codec_type=audio|time_base=1/1000|start_pts=0|disposition:attached_pic=0\n"
                      "stream|index=2|codec_type=audio|time_base=1/1000|start_pts=5|disposition:attached_pic=0\n"
                      "stream|index=3|codec_type=subtitle|time_base=1/1000|start_pts=0|disposition:attached_pic=0\n"
                      "stream|index=4|codec_type=data|time_base=1/1000|start_pts=0|disposition:attached_pic=0\n"
                      "format|start_time=0.000000\n";
    for (int n = 0; n < frames; ++n)
        text += "packet|stream_index=0|pts=" + QByteArray::number(n * 505) + "|dts=" + QByteArray::number(n * 505)
                + "|duration=505|flags=" + (n == 0 ? "K_" : "__") + "\n";
    for (int at = 0; at < 1000; at += 25)
        text += "packet|stream_index=1|pts=" + QByteArray::number(at) + "|dts=" + QByteArray::number(at)
                + "|duration=25\n";
    for (int at = -20; at < 1000; at += 25)
        text += "packet|stream_index=2|pts=" + QByteArray::number(at) + "|dts=" + QByteArray::number(at)
                + "|duration=25\n";
    return text;
}

// The video of the same file as the split reads it: 14 s at 25 fps with a
// keyframe every second; the one at 5 s opens its GOP (the two pictures shown
// before it follow it in decode order), so it is no place to cut.
QByteArray fakeVideoPackets()
{
    QByteArray text = "stream|time_base=1/1000\n";
    const auto packet = [&text](int frame) {
        text += "packet|pts=" + QByteArray::number(frame * 40) + (frame % 25 ? "|flags=__\n" : "|flags=K_\n");
    };
    for (int frame = 0; frame < 350; ++frame) {
        if (frame == 123 || frame == 124)
            continue;
        packet(frame);
        if (frame == 125) {
            packet(123);
            packet(124);
        }
    }
    return text;
}

// Every file has the same streams and packets; a joined file (written as
// "out.mp4" in its run folder) the frames of two. A decoder shows the first
// frame first.
bool writeFakeProbe(const FakeToolDir &tools)
{
    return tools.writeData("streams.json", kStreams) && tools.writeData("packets.txt", fakePackets())
           && tools.writeData("joined.txt", fakePackets(4)) && tools.writeData("video.txt", fakeVideoPackets())
           && tools.writeTool("ffprobe", "case \"$*\" in *packet=pts,flags*) cat \"$d/video.txt\";; "
                                         "*frame=best_effort_timestamp*) echo 0;; "
                                         "*compact*/out.mp4) cat \"$d/joined.txt\";; "
                                         "*compact*) cat \"$d/packets.txt\";; "
                                         "*) cat \"$d/streams.json\";; esac\nexit 0\n");
}

QStringList fileNames(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QString formatNameOf(const QString &path)
{
    QByteArray out;
    TestSupport::runTool(TestSupport::ffprobePath(),
                         {"-v", "error", "-show_entries", "format=format_name", "-of",
                          "default=noprint_wrappers=1:nokey=1", path},
                         &out);
    return QString::fromUtf8(out.trimmed());
}

// A film as users have them: two audio languages (44.1 and 48 kHz) with
// titles, and a text subtitle.
ClipOptions filmClip(double seconds, bool subtitles = true)
{
    ClipOptions o;
    o.width = 160;
    o.height = 120;
    o.frameRate = QStringLiteral("25");
    o.gop = 25; // a key frame every second
    o.seconds = seconds;
    o.audioTracks = {{QStringLiteral("eng"), QStringLiteral("English")},
                     {QStringLiteral("chi"), QString::fromUtf8("中文 解说")}};
    if (subtitles)
        o.subtitles = {{QStringLiteral("chi"), QString::fromUtf8("简体字幕")}};
    return o;
}

QList<ClipStream> streamsOfType(const QList<ClipStream> &streams, const QString &type)
{
    QList<ClipStream> found;
    for (const ClipStream &stream : streams) {
        if (stream.type == type)
            found << stream;
    }
    return found;
}

QStringList languagesOf(const QList<ClipStream> &streams)
{
    QStringList languages;
    for (const ClipStream &stream : streams)
        languages << stream.language;
    return languages;
}

QStringList titlesOf(const QList<ClipStream> &streams)
{
    QStringList titles;
    for (const ClipStream &stream : streams)
        titles << stream.title;
    return titles;
}

// What a result must hold: its audio streams (languages, and titles when
// the container keeps them) and its subtitle streams of one codec.
struct Expected
{
    int audio = 2;
    QStringList languages{QStringLiteral("eng"), QStringLiteral("chi")};
    QStringList titles; // empty: not compared (the container keeps none)
    int subtitles = 0;
    QString subtitleCodec;
};

// Compares what the file holds with what it must; an empty text when it
// holds it, decodes without a word and lasts `seconds`.
QString mismatch(const QString &path, const Expected &e, double seconds)
{
    double duration = -1;
    const QList<ClipStream> streams = TestClips::streamsOf(path, &duration);
    const QList<ClipStream> audio = streamsOfType(streams, QStringLiteral("audio"));
    const QList<ClipStream> subtitles = streamsOfType(streams, QStringLiteral("subtitle"));
    QStringList wrong;
    if (streamsOfType(streams, QStringLiteral("video")).size() != 1)
        wrong << QStringLiteral("video streams: %1").arg(streamsOfType(streams, QStringLiteral("video")).size());
    if (audio.size() != e.audio)
        wrong << QStringLiteral("audio streams: %1").arg(audio.size());
    else if (!e.languages.isEmpty() && languagesOf(audio) != e.languages.mid(0, e.audio))
        wrong << QStringLiteral("audio languages: %1").arg(languagesOf(audio).join(QLatin1Char(',')));
    else if (!e.titles.isEmpty() && titlesOf(audio) != e.titles.mid(0, e.audio))
        wrong << QStringLiteral("audio titles: %1").arg(titlesOf(audio).join(QLatin1Char(',')));
    if (subtitles.size() != e.subtitles)
        wrong << QStringLiteral("subtitle streams: %1").arg(subtitles.size());
    for (const ClipStream &subtitle : subtitles) {
        if (subtitle.codec != e.subtitleCodec || subtitle.language != QLatin1String("chi"))
            wrong << QStringLiteral("subtitle %1 (%2)").arg(subtitle.codec, subtitle.language);
    }
    if (qAbs(duration - seconds) > 0.5)
        wrong << QStringLiteral("duration %1").arg(duration);
    const QString errors = TestClips::decodeErrors(path);
    if (!errors.isEmpty())
        wrong << QStringLiteral("decoding: ") + errors.left(300);
    return wrong.join(QStringLiteral("; "));
}

// The arguments of the box (the emulator's) for one segment: video
// re-encoded, every audio stream into AAC, no subtitle, MP4.
bool compressLikeTheBox(const QString &input, const QString &output)
{
    return TestSupport::runTool(TestSupport::ffmpegPath(),
                                {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-i", input, "-map", "0:v:0",
                                 "-map", "0:a?", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                 "-qp", "28", "-threads", "2", "-c:a", "aac", "-b:a", "128k", "-f", "mp4", output});
}

ClipOptions longClip(const QString &codec, bool audio)
{
    ClipOptions o;
    o.videoCodec = codec;
    o.audio = audio;
    o.seconds = 7.0;
    o.gop = 25; // a key frame every second
    return o;
}

} // namespace

class TestSplitJoinRemux : public QObject
{
    Q_OBJECT

private slots:
    void argumentLists();
    void splitIntoSegmentsAndJoinBack_data();
    void splitIntoSegmentsAndJoinBack();
    void failedSplitLeavesNoFolder();
    void unreadPacketsSplitNothing_data();
    void unreadPacketsSplitNothing();
    void joinRefusesLineBreak();
    void failedJoinKeepsOutput();
    void concurrentJoins();
    void remuxIntoContainer_data();
    void remuxIntoContainer();
    void remuxResultChecked_data();
    void remuxResultChecked();
    void remuxFromAnOldTemporaryName();
    void linkAtOutputNeverFollowed_data();
    void linkAtOutputNeverFollowed();
    void remuxOntoItselfRefused();
    void failedRemuxKeepsInput();
    void everyTrackKept_data();
    void everyTrackKept();
    void compressedSegmentsJoinClean_data();
    void compressedSegmentsJoinClean();
    void joinKeepsTheSoundWhole_data();
    void joinKeepsTheSoundWhole();
    void joinOfChangedPictureRefused();

private:
    // Clips several rows share, made once.
    QString sharedClip(const QString &name);
    QTemporaryDir m_shared;
};

QString TestSplitJoinRemux::sharedClip(const QString &name)
{
    const QString path = m_shared.filePath(name);
    if (QFileInfo::exists(path))
        return path;
    bool made = false;
    if (name == QLatin1String("film.mkv")) {
        made = TestClips::make(path, filmClip(6.0));
    } else if (name == QLatin1String("result.mp4")) {
        // A box's result: two audio languages, no subtitle.
        made = TestClips::make(path, filmClip(6.0, false));
    } else if (name == QLatin1String("joined.mp4")) {
        // Segments of a 12 s film compressed one by one as the box does,
        // then joined.
        TestWorkspace ws;
        const QString segments = ws.filePath(QStringLiteral("in"));
        ZNProcessManager *pm = ZNProcessManager::getInstance();
        if (TestClips::make(ws.filePath(QStringLiteral("film.mkv")), filmClip(12.0))
            && pm->splitFile(ws.filePath(QStringLiteral("film.mkv")), segments, 3, QStringLiteral("s"))) {
            QStringList compressed;
            made = true;
            for (const QString &segment : ZNUtil::getSortedFileList(segments)) {
                compressed << ws.filePath(QStringLiteral("out/%1_compress.mp4").arg(QFileInfo(segment).completeBaseName()));
                made = made && QDir().mkpath(ws.filePath(QStringLiteral("out")))
                       && compressLikeTheBox(segment, compressed.last());
            }
            made = made && compressed.size() >= 4
                   && pm->concatenateFile(path, compressed, QStringLiteral("j"), nullptr,
                                          ws.filePath(QStringLiteral("film.mkv")));
        }
    }
    return made ? path : QString();
}


void TestSplitJoinRemux::argumentLists()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    QVERIFY(writeFakeProbe(tools));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    // Every run names the streams it keeps: the video, both audio streams
    // and the subtitle where the container holds it; never the data stream,
    // and the camera's telemetry only where a result is made in MP4 or MOV
    // (the parts go to the box, which needs the picture and the sound).
    const QStringList maps{"-map", "0:0", "-map", "0:1", "-map", "0:2", "-map", "0:3"};

    const QString input = tools.filePath("in put's \"q\" 100%.mp4");
    const QString segDir = tools.filePath("seg 100%");
    // The split reads the video's packets, then cuts at 4 s (the keyframe
    // at 5 s opens its GOP; 4 s and 6 s are as near) and at 10 s.
    QVERIFY(pm->splitFile(input, segDir, 5, "sk"));
    QCOMPARE(tools.recordedArgs("ffprobe"),
             QStringList({"-v", "error", "-fflags", "+genpts", "-select_streams", "0", "-show_entries",
                          "stream=time_base:packet=pts,flags", "-of", "compact", input}));
    QCOMPARE(tools.recordedArgs("ffmpeg"),
             QStringList({"-fflags", "+genpts", "-i", input}) + maps
                 + QStringList({"-c", "copy", "-c:s:0", "mov_text", "-segment_frames", "100,250",
                                "-reset_timestamps", "1", "-avoid_negative_ts", "disabled", "-y", "-f", "segment",
                                tools.filePath("seg 100%%/%03d.mp4")}));

    const QString joined = tools.filePath("joined.mp4");
    QVERIFY(pm->concatenateFile(joined, {"/v/000.mp4", "/v/it's/001.mp4"}, "jk"));
    // The list and the joined file are written in a folder made for the run.
    // The second file follows the first one's video (1.01 s). Its audio
    // packets follow on from the first file's last ones (10 ms earlier than
    // they would lie: from packet 40 of the first audio stream on, from 41
    // of the second one), and of the second audio stream, the delay packet
    // at the join (packet 41) goes.
    QStringList args = tools.recordedArgs("ffmpeg");
    QCOMPARE(args.size(), 26);
    QVERIFY(isRunFile(args.at(7), tools.path(), "jk", "list.txt"));
    QVERIFY(isRunFile(args.at(25), tools.path(), "jk", "out.mp4"));
    args[7] = args[25] = QString();
    QCOMPARE(args, QStringList({"-f", "concat", "-safe", "0", "-protocol_whitelist", "file, pipe", "-i", QString()})
                       + maps
                       + QStringList({"-c", "copy", "-c:s:0", "mov_text", "-bsf:a:0",
                                      "setts=ts=TS-10*(1+sgn(N-40+0.5))/2", "-bsf:a:1",
                                      "noise=drop=not(n-41),setts=ts=TS-10*(1+sgn(N-41+0.5))/2", "-y", QString()}));
    QCOMPARE(TestSupport::readFile(tools.filePath("ffmpeg/list.copy")),
             QByteArray("file '/v/000.mp4'\nduration 1.010000\nfile '/v/it'\\''s/001.mp4'\n"));
    QCOMPARE(TestSupport::readFile(joined), QByteArray("x"));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());

    // A join of compressed segments takes the picture from them and
    // everything else from the file that was split, placed against the
    // picture as it is there.
    const QString withSound = tools.filePath("with sound.mp4");
    QVERIFY(pm->concatenateFile(withSound, {"/v/000.mp4", "/v/001.mp4"}, "js", nullptr, input));
    args = tools.recordedArgs("join");
    QCOMPARE(args.size(), 30);
    QVERIFY(isRunFile(args.at(7), tools.path(), "js", "list.txt"));
    QVERIFY(isRunFile(args.at(29), tools.path(), "js", "out.mp4"));
    args[7] = args[29] = QString();
    QCOMPARE(args, QStringList({"-f", "concat", "-safe", "0", "-protocol_whitelist", "file, pipe", "-i", QString(),
                                "-i", input, "-map", "0:v:0", "-map", "1:1", "-map", "1:2", "-map", "1:3", "-map",
                                "1:5", "-c", "copy", "-c:s:0", "mov_text", "-map_metadata", "1", "-map_chapters", "1",
                                "-y", QString()}));
    QCOMPARE(TestSupport::readFile(withSound), QByteArray("x"));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());

    QVERIFY(TestSupport::writeFile(input, "in"));
    QVERIFY(pm->convertFormat(input, tools.filePath("clip.mkv"), "MKV", "fk"));
    args = tools.recordedArgs("ffmpeg");
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.path(), "fk", "out.mkv"));
    QCOMPARE(args, QStringList({"-i", input}) + maps
                       + QStringList({"-map_metadata", "0", "-map_chapters", "0", "-c", "copy", "-f", "matroska"}));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());
    // MOV holds the camera's telemetry.
    QVERIFY(TestSupport::writeFile(input, "in"));
    QVERIFY(pm->convertFormat(input, tools.filePath("own.mov"), "mov", "fk"));
    args = tools.recordedArgs("ffmpeg");
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.path(), "fk", "out.mov"));
    QCOMPARE(args, QStringList({"-i", input}) + maps
                       + QStringList({"-map", "0:5", "-map_metadata", "0", "-map_chapters", "0", "-c", "copy",
                                      "-c:s:0", "mov_text", "-f", "mov"}));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());

    // With the subtitles, the metadata and the chapters of another file,
    // the subtitles into MP4's own codec.
    QVERIFY(TestSupport::writeFile(input, "in"));
    const QString film = tools.filePath("film.mkv");
    QVERIFY(pm->convertFormat(input, tools.filePath("clip.mov"), "mov", "fk", film));
    args = tools.recordedArgs("ffmpeg");
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.path(), "fk", "out.mov"));
    QCOMPARE(args, QStringList({"-i", input, "-i", film, "-map", "0:0", "-map", "0:1", "-map", "0:2", "-map", "1:3",
                                "-map", "1:5", "-map_metadata", "1", "-map_chapters", "1", "-c", "copy", "-c:s:0",
                                "mov_text", "-f", "mov"}));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());
}

void TestSplitJoinRemux::splitIntoSegmentsAndJoinBack_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("folder");
    QTest::newRow("h264 with audio") << "libx264" << true << "plain";
    QTest::newRow("h265 with closed GOPs, without audio, apostrophe") << "libx265" << false << "it's mine";
    QTest::newRow("h264, non-ASCII and percent") << "libx264" << true << QString::fromUtf8("我的 视频 100%");
}

void TestSplitJoinRemux::splitIntoSegmentsAndJoinBack()
{
    QFETCH(QString, codec);
    QFETCH(bool, audio);
    QFETCH(QString, folder);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions o = longClip(codec, audio);
    // x265 opens its GOPs unless told not to, and such a file is sent whole.
    if (codec == "libx265")
        o.extraArgs << "-x265-params" << "log-level=error:keyint=25:min-keyint=25:scenecut=0:open-gop=0";
    const QString source = ws.filePath(folder + "/source.mp4");
    QVERIFY(TestClips::make(source, o));

    // An earlier split left files behind; they all go.
    const QString segDir = ZNUtil::getSliceInDir(source, "t1");
    QVERIFY(QDir().mkpath(segDir));
    QVERIFY(TestSupport::writeFile(segDir + "/old.txt", "x") && TestSupport::writeFile(segDir + "/007.mp4", "x"));

    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QVERIFY(pm->splitFile(source, segDir, 2, "t1"));
    // At 2 s and 4 s: a cut at 6 s would leave a last part of 1 s.
    QCOMPARE(fileNames(segDir), QStringList({"000.mp4", "001.mp4", "002.mp4"}));
    double total = 0;
    const QStringList segments = ZNUtil::getSortedFileList(segDir);
    for (const QString &segment : segments) {
        QCOMPARE(TestClips::videoCodecOf(segment), codec == "libx264" ? QString("h264") : QString("hevc"));
        total += TestClips::durationOf(segment);
    }
    QVERIFY2(qAbs(total - o.seconds) < 0.3, qPrintable(QString::number(total)));

    const QString joined = ws.filePath(folder + "/joined.mp4");
    QVERIFY(pm->concatenateFile(joined, segments, "t1"));
    const double duration = TestClips::durationOf(joined);
    QVERIFY2(qAbs(duration - o.seconds) < 0.3, qPrintable(QString::number(duration)));
    QVERIFY(!QFileInfo::exists(ws.filePath("t1.txt")));
}

void TestSplitJoinRemux::unreadPacketsSplitNothing_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("no answer (killed)") << QByteArray("kill -9 $$");
    QTest::newRow("no keyframe") << QByteArray("printf 'stream|time_base=1/1000\\npacket|pts=0|flags=__\\n'");
    QTest::newRow("no time base") << QByteArray("printf 'packet|pts=0|flags=K_\\n'");
}

// Where the split cannot tell where a part would decode whole (its look at
// the video's packets gave no answer or nothing to go by), it fails without
// cutting anything: the task then goes as it does after any failed split.
void TestSplitJoinRemux::unreadPacketsSplitNothing()
{
    QFETCH(QByteArray, answer);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    QVERIFY(tools.writeData("streams.json", kStreams));
    QVERIFY(tools.writeTool("ffprobe", "case \"$*\" in *packet=pts,flags*) " + answer
                                           + ";; *) cat \"$d/streams.json\";; esac\nexit 0\n"));
    const QString input = tools.filePath("in.mp4");
    QVERIFY(TestSupport::writeFile(input, "in"));
    QVERIFY(!ZNProcessManager::getInstance()->splitFile(input, tools.filePath("seg"), 2, "k"));
    QVERIFY(!QFileInfo::exists(tools.filePath("seg")));
    QVERIFY(!QFileInfo::exists(tools.toolDir() + "/ffmpeg.args"));
}

void TestSplitJoinRemux::failedSplitLeavesNoFolder()
{
    TestWorkspace ws;
    const QString segDir = ws.filePath("seg");
    QVERIFY(QDir().mkpath(segDir) && TestSupport::writeFile(segDir + "/000.mp4", "x"));
    QVERIFY(!ZNProcessManager::getInstance()->splitFile(ws.filePath("missing.mp4"), segDir, 2, "k"));
    QVERIFY(!QFileInfo::exists(segDir));
}

void TestSplitJoinRemux::joinRefusesLineBreak()
{
    TestWorkspace ws;
    LogConfig config;
    config.level = Logger::Debug;
    config.path = ws.filePath("test.log").toStdString();
    Logger::setConfig(config);
    const QString output = ws.filePath("joined.mp4");
    const bool ok = ZNProcessManager::getInstance()->concatenateFile(
        output, {ws.filePath("a.mp4"), ws.filePath("b\nfile 'c.mp4")}, "lk");
    Logger::setConfig(LogConfig());
    QVERIFY(!ok);
    QVERIFY(!QFileInfo::exists(ws.filePath("lk.txt")));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(TestSupport::readFile(ws.filePath("test.log")).contains("line break in a file path, join refused"));
}

void TestSplitJoinRemux::failedJoinKeepsOutput()
{
    TestWorkspace ws;
    const QString output = ws.filePath("joined.mp4");
    QVERIFY(TestSupport::writeFile(output, "keep"));
    QVERIFY(!ZNProcessManager::getInstance()->concatenateFile(output, {ws.filePath("missing.mp4")}, "fk"));
    QCOMPARE(TestSupport::readFile(output), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(ws.filePath("fk.txt")));
}

void TestSplitJoinRemux::concurrentJoins()
{
    TestWorkspace ws;
    ClipOptions o;
    o.seconds = 1.0;
    const QString a = ws.filePath("a.mp4");
    const QString b = ws.filePath("b.mp4");
    QVERIFY(TestClips::make(a, o) && TestClips::make(b, o));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QFuture<bool> first = QtConcurrent::run([&] { return pm->concatenateFile(ws.filePath("ab.mp4"), {a, b}, "k1"); });
    QFuture<bool> second = QtConcurrent::run([&] { return pm->concatenateFile(ws.filePath("ba.mp4"), {b, a}, "k2"); });
    QVERIFY(first.result());
    QVERIFY(second.result());
    QVERIFY(qAbs(TestClips::durationOf(ws.filePath("ab.mp4")) - 2.0) < 0.2);
    QVERIFY(qAbs(TestClips::durationOf(ws.filePath("ba.mp4")) - 2.0) < 0.2);
    QVERIFY(!QFileInfo::exists(ws.filePath("k1.txt")) && !QFileInfo::exists(ws.filePath("k2.txt")));
}

void TestSplitJoinRemux::remuxIntoContainer_data()
{
    QTest::addColumn<QString>("codec");      // encoder of the input MP4
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("formatName"); // empty: refused, the input MP4 stays
    QTest::addColumn<QString>("videoCodec");
    const struct
    {
        const char *format, *suffix, *formatName;
        bool hevcRefused;
    } containers[] = {{"mkv", "mkv", "matroska,webm", false},
                      {"MKV", "MKV", "matroska,webm", false},
                      {"ts", "ts", "mpegts", false},
                      // ASF takes H.265 by stream copy without complaint and
                      // writes a stream that nothing decodes (codec unknown).
                      {"wmv", "wmv", "asf", true},
                      {"mpg", "mpg", "mpegts", false},
                      {"mpeg", "mpeg", "mpegts", false},
                      // Blu-ray and camcorder files: 192-byte packets.
                      {"m2ts", "m2ts", "mpegts", false},
                      {"MTS", "MTS", "mpegts", false},
                      {"MOV", "mov", "mov,mp4,m4a,3gp,3g2,mj2", false},
                      {"avi", "avi", "avi", false},
                      // FLV cannot carry H.265.
                      {"flv", "flv", "flv", true}};
    for (const auto &c : containers) {
        QTest::newRow(qPrintable(QStringLiteral("h264 into %1").arg(QLatin1String(c.format))))
            << "libx264" << c.format << c.suffix << c.formatName << "h264";
        QTest::newRow(qPrintable(QStringLiteral("h265 into %1").arg(QLatin1String(c.format))))
            << "libx265" << c.format << c.suffix << (c.hevcRefused ? "" : c.formatName) << "hevc";
    }
}

void TestSplitJoinRemux::remuxIntoContainer()
{
    QFETCH(QString, codec);
    QFETCH(QString, format);
    QFETCH(QString, suffix);
    QFETCH(QString, formatName);
    QFETCH(QString, videoCodec);
    TestWorkspace ws;
    ClipOptions o;
    o.videoCodec = codec;
    o.seconds = 2.0;
    const QString input = ws.filePath("clip.mp4");
    QVERIFY(TestClips::make(input, o));
    const QByteArray inputBytes = TestSupport::readFile(input);
    const QString output = ws.filePath("clip." + suffix);

    const bool ok = ZNProcessManager::getInstance()->convertFormat(input, output, format, "rk");
    QCOMPARE(fileNames(ws.path()).filter("_kvtmp"), QStringList());
    if (formatName.isEmpty()) {
        // Refused: the caller keeps the MP4, untouched.
        QVERIFY(!ok);
        QCOMPARE(TestSupport::readFile(input), inputBytes);
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QVERIFY(ok);
    QCOMPARE(formatNameOf(output), formatName);
    if (suffix.toLower() == QLatin1String("m2ts") || suffix.toLower() == QLatin1String("mts")) {
        // Each packet a 4-byte time code before the sync byte.
        const QByteArray bytes = TestSupport::readFile(output);
        QVERIFY(bytes.size() > 192 * 2);
        QCOMPARE(bytes.size() % 192, 0);
        QCOMPARE(bytes.at(4), char(0x47));
        QCOMPARE(bytes.at(192 + 4), char(0x47));
    }
    // A transport stream lists its streams once more under its program.
    QCOMPARE(TestClips::videoCodecOf(output).section('\n', 0, 0), videoCodec);
    QString audio;
    ZNUtil::getAudioCodec(output, audio);
    QCOMPARE(audio, QStringLiteral("aac"));
    QVERIFY(qAbs(TestClips::durationOf(output) - o.seconds) < 0.2);
    QVERIFY(!QFileInfo::exists(input));
}

void TestSplitJoinRemux::remuxResultChecked_data()
{
    // A fake ffmpeg whose result ffprobe (the fake one) reports as below:
    // the input is removed only after a sound result.
    QTest::addColumn<QByteArray>("resultProbe");
    QTest::addColumn<bool>("ok");
    const QByteArray sound = R"({"streams":[{"codec_name":"h264","nb_read_frames":"1"}],"format":{"duration":"2.0"}})";
    QTest::newRow("sound") << sound << true;
    QTest::newRow("codec unknown")
        << QByteArray(R"({"streams":[{"codec_name":"unknown"}],"format":{"duration":"2.0"}})") << false;
    QTest::newRow("no frame decodes")
        << QByteArray(R"({"streams":[{"codec_name":"h264","nb_read_frames":"0"}],"format":{"duration":"2.0"}})")
        << false;
    QTest::newRow("no video stream") << QByteArray(R"({"streams":[],"format":{"duration":"2.0"}})") << false;
    QTest::newRow("half the duration")
        << QByteArray(R"({"streams":[{"codec_name":"h264","nb_read_frames":"1"}],"format":{"duration":"1.0"}})")
        << false;
    QTest::newRow("not JSON") << QByteArray("garbage") << false;
}

void TestSplitJoinRemux::remuxResultChecked()
{
    QFETCH(QByteArray, resultProbe);
    QFETCH(bool, ok);
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    // The input (in.mp4) probes sound; anything else as the row says.
    QVERIFY(tools.writeData("in.json", R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264",)"
                                       R"("nb_read_frames":"1"}],"format":{"duration":"2.0"}})"));
    QVERIFY(tools.writeData("out.json", resultProbe));
    QVERIFY(tools.writeTool("ffprobe", "for a; do last=$a; done\ncase \"$last\" in *in.mp4) cat \"$d/in.json\";; "
                                       "*) cat \"$d/out.json\";; esac\nexit 0\n"));
    const QString input = tools.filePath("in.mp4");
    QVERIFY(TestSupport::writeFile(input, "in"));
    const QString output = tools.filePath("out.mkv");
    QCOMPARE(ZNProcessManager::getInstance()->convertFormat(input, output, "mkv", "k"), ok);
    QCOMPARE(QFileInfo::exists(input), !ok);
    QCOMPARE(QFileInfo::exists(output), ok);
    QVERIFY(!QFileInfo::exists(tools.filePath("out_kvtmp.mkv")));
}

void TestSplitJoinRemux::remuxFromAnOldTemporaryName()
{
    // clip_kvtmp.mkv was once the temporary file of clip.mkv's remux. The
    // run's own file is now in a folder made for the run: such an input is
    // remuxed like any other, never removed before the run.
    TestWorkspace ws;
    ClipOptions o;
    o.seconds = 1.0;
    const QString input = ws.filePath("clip_kvtmp.mkv");
    QVERIFY(TestClips::make(input, o));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QVERIFY(pm->convertFormat(input, ws.filePath("clip.mkv"), "mkv", "k"));
    QVERIFY(formatNameOf(ws.filePath("clip.mkv")).contains("matroska"));
    QCOMPARE(TestSupport::runFolders(ws.path()), QStringList());
}

void TestSplitJoinRemux::linkAtOutputNeverFollowed_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("plainFile"); // a plain file of someone else's rather than a link to one
    QTest::newRow("remux") << "remux" << false;
    QTest::newRow("join") << "join" << false;
    QTest::newRow("MP4 conversion") << "conversion" << false;
    QTest::newRow("thumbnail") << "thumbnail" << false;
    QTest::newRow("remux, plain file") << "remux" << true;
    QTest::newRow("join, plain file") << "join" << true;
}

// A link planted at the name a run's file goes to (another user's file
// behind it): the step fails, the other file keeps its bytes, the link stays
// a link, and no run folder is left. The same for a plain file at the name
// a remux or a join goes to (a staging name): this run did not make it.
void TestSplitJoinRemux::linkAtOutputNeverFollowed()
{
    QFETCH(QString, step);
    QFETCH(bool, plainFile);
    TestWorkspace ws;
    ClipOptions o;
    o.seconds = 1.5;
    const QString clip = ws.filePath("clip.mp4");
    QVERIFY(TestClips::make(clip, o));
    const QString other = ws.filePath("other user.mp4");
    QVERIFY(TestSupport::writeFile(other, "another user's file"));
    QVERIFY(QDir().mkpath(ws.filePath("convertMp4")) && QDir().mkpath(ws.filePath("screen")));
    const QString output = step == "remux"        ? ws.filePath("out_kvtmp.mkv")
                           : step == "join"       ? ws.filePath("joined_kvtmp.mp4")
                           : step == "conversion" ? ZNUtil::getConvertMp4Path(clip)
                                                  : ws.filePath("screen/screen_clip.png");
    QVERIFY(plainFile ? QFile::copy(other, output) : QFile::link(other, output));

    ZNProcessManager *pm = ZNProcessManager::getInstance();
    bool ok = true;
    if (step == "remux") {
        const QString input = ws.filePath("in.mp4");
        QVERIFY(QFile::copy(clip, input));
        ok = pm->convertFormat(input, output, "mkv", "k");
        QVERIFY(QFileInfo::exists(input));
    } else if (step == "join") {
        ok = pm->concatenateFile(output, {clip, clip}, "k");
    } else if (step == "conversion") {
        ok = pm->convertToMp4WithKeyCmdStr(clip, output, "k", QString());
    } else {
        ok = ZNUtil::getVideoScreen(clip, output);
    }
    QVERIFY(!ok);
    QCOMPARE(TestSupport::readFile(other), QByteArray("another user's file"));
    QCOMPARE(TestSupport::readFile(output), QByteArray("another user's file"));
    QCOMPARE(QFileInfo(output).isSymLink(), !plainFile);
    QCOMPARE(TestSupport::runFolders(QFileInfo(output).absolutePath()), QStringList());
}

void TestSplitJoinRemux::remuxOntoItselfRefused()
{
    TestWorkspace ws;
    const QString input = ws.filePath("clip.mp4");
    QVERIFY(TestSupport::writeFile(input, "video"));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QVERIFY(!pm->convertFormat(input, input, "mp4", "k"));
    QVERIFY(!pm->convertFormat(input, ws.filePath("sub/../clip.mp4"), "mp4", "k"));
    QCOMPARE(TestSupport::readFile(input), QByteArray("video"));
}

void TestSplitJoinRemux::failedRemuxKeepsInput()
{
    // FLV cannot carry HEVC: ffmpeg refuses, the source stays.
    TestWorkspace ws;
    ClipOptions o;
    o.videoCodec = "libx265";
    o.seconds = 1.0;
    const QString input = ws.filePath("clip.mp4");
    QVERIFY(TestClips::make(input, o));
    const QString output = ws.filePath("clip.flv");
    QVERIFY(!ZNProcessManager::getInstance()->convertFormat(input, output, "flv", "k"));
    QVERIFY(QFileInfo::exists(input));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(ws.filePath("clip_kvtmp.flv")));
}

Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(ClipOptions)

void TestSplitJoinRemux::everyTrackKept_data()
{
    QTest::addColumn<QString>("run");      // conversion, split, join, remux
    QTest::addColumn<QString>("input");    // a shared clip
    QTest::addColumn<QString>("format");   // the container written
    QTest::addColumn<bool>("subtitleSource"); // a remux takes the subtitles from the film
    QTest::addColumn<Expected>("expected");
    const QStringList titles{QStringLiteral("English"), QString::fromUtf8("中文 解说")};

    Expected mp4;
    mp4.subtitles = 1;
    mp4.subtitleCodec = QStringLiteral("mov_text");
    QTest::newRow("conversion to MP4, streams re-encoded") << "conversion aac" << "film.mkv" << "mp4" << false << mp4;
    QTest::newRow("conversion to MP4, streams copied") << "conversion copy" << "film.mkv" << "mp4" << false << mp4;
    QTest::newRow("split into MP4 segments") << "split" << "film.mkv" << "mp4" << false << mp4;
    QTest::newRow("split and joined back") << "join" << "film.mkv" << "mp4" << false << mp4;

    Expected mkv;
    mkv.titles = titles;
    mkv.subtitles = 1;
    mkv.subtitleCodec = QStringLiteral("subrip");
    QTest::newRow("MKV into MKV") << "remux" << "film.mkv" << "mkv" << false << mkv;
    Expected mov = mp4;
    mov.languages = QStringList{QStringLiteral("eng"), QStringLiteral("chi")};
    QTest::newRow("MKV into MOV") << "remux" << "film.mkv" << "mov" << false << mov;

    // A box's result into the container kept, with and without the film's
    // subtitles: only Matroska and MOV hold a text subtitle; only one audio
    // stream goes into FLV; AVI keeps no language.
    struct Row
    {
        const char *format;
        int audio;
        bool languages;
        const char *subtitleCodec; // "" when the container holds none
    } rows[] = {{"mkv", 2, true, "subrip"}, {"mov", 2, true, "mov_text"}, {"ts", 2, true, ""},
                {"avi", 2, false, ""},      {"flv", 1, false, ""},        {"wmv", 2, true, ""}};
    for (const Row &row : rows) {
        // Without subtitles of its own and without a source, a result has
        // none to keep: only where the container holds them is that asked.
        for (bool source : {false, true}) {
            if (!source && !*row.subtitleCodec)
                continue;
            Expected e;
            e.audio = row.audio;
            if (!row.languages)
                e.languages.clear();
            e.subtitles = source && *row.subtitleCodec ? 1 : 0;
            e.subtitleCodec = QLatin1String(row.subtitleCodec);
            QTest::newRow(qPrintable(QStringLiteral("result into %1%2")
                                         .arg(QLatin1String(row.format),
                                              source ? QStringLiteral(", subtitles from the film") : QString())))
                << "remux" << "result.mp4" << row.format << source << e;
        }
    }
}

// Each run of the client keeps every audio stream of what it is given, in
// order, with its language (and title where the container keeps one), and
// the subtitles the container can hold; the result decodes without a word.
void TestSplitJoinRemux::everyTrackKept()
{
    QFETCH(QString, run);
    QFETCH(QString, input);
    QFETCH(QString, format);
    QFETCH(bool, subtitleSource);
    QFETCH(Expected, expected);
    const QString shared = sharedClip(input);
    QVERIFY(!shared.isEmpty());
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString source = ws.filePath(QStringLiteral("in.") + QFileInfo(shared).suffix());
    QVERIFY(QFile::copy(shared, source));
    const double seconds = 6.0;
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    const QString output = ws.filePath(QStringLiteral("out.") + format);

    if (run.startsWith(QLatin1String("conversion"))) {
        const QString codecs = run.endsWith(QLatin1String("aac")) ? QStringLiteral("-c:v libx264 -c:a aac -crf 20")
                                                                   : QStringLiteral("-c:v copy -c:a copy -crf 20");
        QVERIFY(pm->convertToMp4WithKeyCmdStr(source, output, QStringLiteral("c"), codecs));
    } else if (run == QLatin1String("remux")) {
        QVERIFY(pm->convertFormat(source, output, format, QStringLiteral("r"),
                                  subtitleSource ? sharedClip(QStringLiteral("film.mkv")) : QString()));
    } else {
        const QString segments = ws.filePath(QStringLiteral("segments"));
        QVERIFY(pm->splitFile(source, segments, 2, QStringLiteral("s")));
        const QStringList files = ZNUtil::getSortedFileList(segments);
        QVERIFY2(files.size() >= 3, qPrintable(files.join(QLatin1Char(','))));
        if (run == QLatin1String("split")) {
            double total = 0;
            for (const QString &file : files) {
                const double part = TestClips::durationOf(file);
                const QString wrong = mismatch(file, expected, part);
                QVERIFY2(wrong.isEmpty(), qPrintable(QFileInfo(file).fileName() + QStringLiteral(": ") + wrong));
                total += part;
            }
            QVERIFY2(qAbs(total - seconds) < 0.5, qPrintable(QString::number(total)));
            return;
        }
        QVERIFY(pm->concatenateFile(output, files, QStringLiteral("j"), nullptr, source));
        const QStringList seams = TestClips::audioSeams(output);
        QVERIFY2(seams.isEmpty(), qPrintable(seams.join(QStringLiteral("; "))));
    }
    const QString wrong = mismatch(output, expected, seconds);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(TestSupport::runFolders(ws.path()), QStringList());
}

void TestSplitJoinRemux::compressedSegmentsJoinClean_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : {"mp4", "mkv", "mov", "ts", "avi", "flv", "wmv"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

// Segments compressed one by one (each one's audio begins with the
// encoder's delay and ends a little after its video): joined, and remuxed
// into the container kept, the audio follows on without overlap or gap and
// the result decodes without a word, with both audio languages.
void TestSplitJoinRemux::compressedSegmentsJoinClean()
{
    QFETCH(QString, format);
    const QString joined = sharedClip(QStringLiteral("joined.mp4"));
    QVERIFY(!joined.isEmpty());
    TestWorkspace ws;
    QString output = ws.filePath(QStringLiteral("joined.mp4"));
    QVERIFY(QFile::copy(joined, output));
    if (format != QLatin1String("mp4")) {
        const QString remuxed = ws.filePath(QStringLiteral("joined.") + format);
        QVERIFY(ZNProcessManager::getInstance()->convertFormat(output, remuxed, format, QStringLiteral("r")));
        output = remuxed;
    }
    const QStringList seams = TestClips::audioSeams(output);
    QVERIFY2(seams.isEmpty(), qPrintable(seams.join(QStringLiteral("; "))));
    Expected e;
    e.audio = format == QLatin1String("flv") ? 1 : 2;
    if (format == QLatin1String("avi") || format == QLatin1String("flv"))
        e.languages.clear();
    // The join took the film's subtitle along: it stays where the
    // container holds it.
    if (format == QLatin1String("mp4") || format == QLatin1String("mov")) {
        e.subtitles = 1;
        e.subtitleCodec = QStringLiteral("mov_text");
    } else if (format == QLatin1String("mkv")) {
        e.subtitles = 1;
        e.subtitleCodec = QStringLiteral("subrip");
    }
    const QString wrong = mismatch(output, e, 12.0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

namespace {

// Where each audio track's packets begin and end (seconds), as ffprobe
// lists them.
QList<QPair<double, double>> audioSpans(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "a", "-show_entries",
                               "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0", path},
                              &out))
        return {};
    QMap<int, QPair<double, double>> spans;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double at = fields.value(1).toDouble(&ok);
        if (fields.size() < 3 || !ok)
            continue;
        const double end = at + fields.at(2).toDouble();
        const int stream = fields.at(0).toInt();
        if (!spans.contains(stream))
            spans.insert(stream, {at, end});
        spans[stream].first = qMin(spans[stream].first, at);
        spans[stream].second = qMax(spans[stream].second, end);
    }
    return spans.values();
}

} // namespace

void TestSplitJoinRemux::joinKeepsTheSoundWhole_data()
{
    QTest::addColumn<QString>("source");  // the user's file
    QTest::addColumn<ClipOptions>("clip");
    QTest::addColumn<QString>("format");  // the container kept

    // As cameras and most encoders write: B-frames, a key frame every
    // two seconds, two AAC tracks; a white frame and a beep each second.
    ClipOptions film;
    film.width = 160;
    film.height = 120;
    film.seconds = 16.0;
    film.gop = 50;
    film.syncMarks = true;
    film.audioTracks = {{QStringLiteral("eng"), QString()}, {QStringLiteral("chi"), QString()}};
    for (const char *format : {"mp4", "mkv", "ts", "avi"})
        QTest::newRow(qPrintable(QStringLiteral("B-frames, MP4 kept as %1").arg(QLatin1String(format))))
            << "film.mp4" << film << QString::fromLatin1(format);
    QTest::newRow("B-frames, MKV kept as MKV") << "film.mkv" << film << "mkv";
    // Late sound, a short first language and an old AVI converted for the
    // box go the whole road in the table of sources (test_source_content_road).
}

// A film split, compressed segment by segment as the box does, joined and
// kept in its container: every audio track runs whole, without a hole or
// an overlap, as long as in the source and in step with the picture at
// every second, and the result decodes without a word.
void TestSplitJoinRemux::joinKeepsTheSoundWhole()
{
    QFETCH(QString, source);
    QFETCH(ClipOptions, clip);
    QFETCH(QString, format);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    // What the runs logged, shown when the row fails.
    LogShown log(ws.filePath(QStringLiteral("test.log")));
    const QString film = ws.filePath(source);
    QVERIFY(TestClips::make(film, clip));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    const QString split = film;
    const QString segments = ws.filePath(QStringLiteral("in"));
    QVERIFY(pm->splitFile(split, segments, 4, QStringLiteral("s")));
    QStringList compressed;
    QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("out"))));
    for (const QString &segment : ZNUtil::getSortedFileList(segments)) {
        compressed << ws.filePath(QStringLiteral("out/%1_compress.mp4").arg(QFileInfo(segment).completeBaseName()));
        QVERIFY(compressLikeTheBox(segment, compressed.last()));
    }
    QVERIFY2(compressed.size() >= 2, qPrintable(compressed.join(QLatin1Char(','))));
    QString result = ws.filePath(QStringLiteral("result_kvtmp.mp4"));
    QVERIFY(pm->concatenateFile(result, compressed, QStringLiteral("j"), nullptr, split));
    if (format != QLatin1String("mp4")) {
        const QString kept = ws.filePath(QStringLiteral("result.") + format);
        QVERIFY(pm->convertFormat(result, kept, format, QStringLiteral("r")));
        result = kept;
    }

    QCOMPARE(TestClips::decodeErrors(result), QString());
    const QStringList seams = TestClips::audioSeams(result);
    QVERIFY2(seams.isEmpty(), qPrintable(seams.join(QStringLiteral("; "))));
    // Each track as long as in the file that was split, within an audio
    // frame.
    const QList<QPair<double, double>> before = audioSpans(split);
    const QList<QPair<double, double>> after = audioSpans(result);
    QCOMPARE(after.size(), before.size());
    for (int k = 0; k < before.size(); ++k) {
        const double lost = (before.at(k).second - before.at(k).first) - (after.at(k).second - after.at(k).first);
        QVERIFY2(qAbs(lost) <= 0.027, qPrintable(QStringLiteral("audio %1: %2 s shorter").arg(k + 1).arg(lost)));
    }
    // In step within a frame at every second the sound is heard.
    int whiteFrames = 0;
    const QList<QList<double>> offsets = TestClips::syncOffsets(result, &whiteFrames);
    QCOMPARE(offsets.size(), clip.audioTracks.size());
    QVERIFY2(whiteFrames >= int(clip.seconds) - 1, qPrintable(QString::number(whiteFrames)));
    for (int k = 0; k < offsets.size(); ++k) {
        const ClipTrack track = clip.audioTracks.at(k);
        const double heard = (track.seconds > 0 ? track.seconds : clip.seconds - track.start);
        QVERIFY2(offsets.at(k).size() >= int(heard) - 2,
                 qPrintable(QStringLiteral("audio %1: %2 seconds measured").arg(k + 1).arg(offsets.at(k).size())));
        for (double ms : offsets.at(k))
            QVERIFY2(qAbs(ms) <= 40.0, qPrintable(QStringLiteral("audio %1 off by %2 ms").arg(k + 1).arg(ms)));
    }
    QCOMPARE(TestSupport::runFolders(ws.path()), QStringList());
}

// The picture of a join that does not decode where the files meet fails
// the join, and nothing is left at its name; the same for a joined file
// remuxed into the container kept.
void TestSplitJoinRemux::joinOfChangedPictureRefused()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions film;
    film.seconds = 8.0;
    film.gop = 25;
    const QString source = ws.filePath(QStringLiteral("film.mp4"));
    QVERIFY(TestClips::make(source, film));
    ZNProcessManager *pm = ZNProcessManager::getInstance();
    const QString segments = ws.filePath(QStringLiteral("in"));
    QVERIFY(pm->splitFile(source, segments, 2, QStringLiteral("s")));
    QStringList files = ZNUtil::getSortedFileList(segments);
    QVERIFY(files.size() >= 3);
    // A part whose picture is damaged in the middle of its data.
    QFile damaged(files.at(1));
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    const qint64 size = damaged.size();
    QVERIFY(damaged.seek(size / 2));
    QVERIFY(damaged.write(QByteArray(int(size / 4), '\x55')) == size / 4);
    damaged.close();
    const QString joined = ws.filePath(QStringLiteral("joined.mp4"));
    QVERIFY(!pm->concatenateFile(joined, files, QStringLiteral("j"), nullptr, source));
    QVERIFY(!QFileInfo::exists(joined));
    QCOMPARE(TestSupport::runFolders(ws.path()), QStringList());

    // A joined result kept in another container is checked there too,
    // where its parts meet: one damaged there stays what it was.
    const QString damagedJoin = ws.filePath(QStringLiteral("damaged.mp4"));
    QVERIFY(QFile::copy(source, damagedJoin));
    QFile middle(damagedJoin);
    QVERIFY(middle.open(QIODevice::ReadWrite));
    const qint64 length = middle.size();
    QVERIFY(middle.seek(length / 2));
    QVERIFY(middle.write(QByteArray(int(length / 8), '\x55')) == length / 8);
    middle.close();
    const QString kept = ws.filePath(QStringLiteral("damaged.mkv"));
    QVERIFY(!pm->convertFormat(damagedJoin, kept, QStringLiteral("mkv"), QStringLiteral("r"), QString(), {4.0}));
    QVERIFY(QFileInfo::exists(damagedJoin));
    QVERIFY(!QFileInfo::exists(kept));
    QCOMPARE(TestSupport::runFolders(ws.path()), QStringList());
}


QTEST_GUILESS_MAIN(TestSplitJoinRemux)
#include "test_split_join_remux.moc"
