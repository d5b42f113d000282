#include "FakeToolDir.h"
#include "Logger.h"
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
                                 "    cp \"$a\" \"$d/list.copy\"\n"
                                 "  fi\n"
                                 "  prev=$a; last=$a\ndone\nprintf x > \"$last\"\nexit 0\n";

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
};

void TestSplitJoinRemux::argumentLists()
{
    FakeToolDir tools;
    QVERIFY(tools.writeTool("ffmpeg", kWritesOutput));
    ZNProcessManager *pm = ZNProcessManager::getInstance();

    const QString input = tools.filePath("in put's \"q\" 100%.mp4");
    const QString segDir = tools.filePath("seg 100%");
    QVERIFY(pm->splitFile(input, segDir, 5, "sk"));
    QCOMPARE(tools.recordedArgs("ffmpeg"),
             QStringList({"-fflags", "+genpts", "-i", input, "-c", "copy", "-segment_time", "5",
                          "-reset_timestamps", "1", "-y", "-f", "segment", tools.filePath("seg 100%%/%03d.mp4")}));

    const QString joined = tools.filePath("joined.mp4");
    QVERIFY(pm->concatenateFile(joined, {"/v/000.mp4", "/v/it's/001.mp4"}, "jk"));
    // The list and the joined file are written in a folder made for the run.
    QStringList args = tools.recordedArgs("ffmpeg");
    QCOMPARE(args.size(), 12);
    QVERIFY(isRunFile(args.at(7), tools.path(), "jk", "list.txt"));
    QVERIFY(isRunFile(args.at(11), tools.path(), "jk", "out.mp4"));
    args[7] = args[11] = QString();
    QCOMPARE(args, QStringList({"-f", "concat", "-safe", "0", "-protocol_whitelist", "file, pipe", "-i", QString(),
                                "-c", "copy", "-y", QString()}));
    QCOMPARE(TestSupport::readFile(tools.filePath("ffmpeg/list.copy")),
             QByteArray("file '/v/000.mp4'\nfile '/v/it'\\''s/001.mp4'\n"));
    QCOMPARE(TestSupport::readFile(joined), QByteArray("x"));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());

    QVERIFY(TestSupport::writeFile(input, "in"));
    QVERIFY(tools.writeTool("ffprobe", "echo '{\"streams\":[{\"codec_name\":\"h264\",\"nb_read_frames\":\"1\"}],"
                                       "\"format\":{\"duration\":\"2.0\"}}'\n"));
    QVERIFY(pm->convertFormat(input, tools.filePath("clip.mkv"), "MKV", "fk"));
    args = tools.recordedArgs("ffmpeg");
    QVERIFY(!args.isEmpty() && isRunFile(args.takeLast(), tools.path(), "fk", "out.mkv"));
    QCOMPARE(args, QStringList({"-i", input, "-c", "copy", "-f", "matroska"}));
    QCOMPARE(TestSupport::runFolders(tools.path()), QStringList());
}

void TestSplitJoinRemux::splitIntoSegmentsAndJoinBack_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("folder");
    QTest::newRow("h264 with audio") << "libx264" << true << "plain";
    QTest::newRow("h265 without audio, apostrophe") << "libx265" << false << "it's mine";
    QTest::newRow("h264, non-ASCII and percent") << "libx264" << true << QString::fromUtf8("我的 视频 100%");
}

void TestSplitJoinRemux::splitIntoSegmentsAndJoinBack()
{
    QFETCH(QString, codec);
    QFETCH(bool, audio);
    QFETCH(QString, folder);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const ClipOptions o = longClip(codec, audio);
    const QString source = ws.filePath(folder + "/source.mp4");
    QVERIFY(TestClips::make(source, o));

    // An earlier split left files behind; they all go.
    const QString segDir = ZNUtil::getSliceInDir(source, "t1");
    QVERIFY(QDir().mkpath(segDir));
    QVERIFY(TestSupport::writeFile(segDir + "/old.txt", "x") && TestSupport::writeFile(segDir + "/007.mp4", "x"));

    ZNProcessManager *pm = ZNProcessManager::getInstance();
    QVERIFY(pm->splitFile(source, segDir, 2, "t1"));
    QCOMPARE(fileNames(segDir), QStringList({"000.mp4", "001.mp4", "002.mp4", "003.mp4"}));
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
    QVERIFY(tools.writeData("in.json",
                            R"({"streams":[{"codec_name":"h264","nb_read_frames":"1"}],"format":{"duration":"2.0"}})"));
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

QTEST_GUILESS_MAIN(TestSplitJoinRemux)
#include "test_split_join_remux.moc"
