// Where a video is cut: only at keyframes after which nothing is shown
// earlier, so that each part decodes whole on its own. The choice on packet
// lists made up for it, then real clips as encoders write them (closed and
// open GOPs, Matroska, MPEG-TS), split and each part decoded alone.
#include "SplitPoints.h"
#include "TestSupport.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QtTest>

namespace {

// A video of `seconds` at 25 fps (time base 1/25: a picture's time is its
// number), a keyframe every second. At each second in `open` the keyframe
// is followed in decode order by the two pictures shown just before it.
// `lead` non-key packets come before the first keyframe (a recording cut
// mid-GOP); the packet after the keyframe at second `untimed` has no time.
QVector<SplitPoints::Packet> gops(int seconds, const QList<int> &open, int lead = 0, int untimed = -1)
{
    QVector<SplitPoints::Packet> packets;
    for (int i = 0; i < lead; ++i)
        packets.append({true, i - lead, false});
    const int frames = seconds * 25;
    for (int n = 0; n < frames; ++n) {
        if ((n % 25 == 23 || n % 25 == 24) && open.contains(n / 25 + 1))
            continue;
        packets.append({true, n, n % 25 == 0});
        if (n % 25 == 0 && open.contains(n / 25)) {
            packets.append({true, n - 2, false});
            packets.append({true, n - 1, false});
        }
        if (n % 25 == 0 && n / 25 == untimed)
            packets.append({false, 0, false});
    }
    return packets;
}

// The frames a decoder gives of the first video stream (ffprobe
// -count_frames), -1 when it could not run.
int decodedFrames(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                               "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path},
                              &out, 300000))
        return -1;
    // An MPEG-TS lists its streams twice (in its program, then alone).
    bool ok = false;
    const int frames = out.trimmed().split('\n').first().trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// The video packets of the file in decode order: whether each is a keyframe.
QList<bool> videoKeys(const QString &path)
{
    QByteArray out;
    QList<bool> keys;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
                               "csv=p=0", path},
                              &out, 300000))
        return keys;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            keys << line.startsWith('K');
    }
    return keys;
}

// What a decode of the part prints, less what an H.264 decoder says when
// a part begins at a recovery point: its slice header lets go of pictures
// from before the cut, which this part never had. Nothing is missing for
// it (the frame counts show that).
QString decodeErrors(const QString &path)
{
    QStringList kept;
    for (const QString &line : TestClips::decodeErrors(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("mmco: unref short failure")))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

Q_DECLARE_METATYPE(SplitPoints::Packet)

class TestSplitPoints : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void partsDecodeWhole_data();
    void partsDecodeWhole();
};

void TestSplitPoints::choice_data()
{
    QTest::addColumn<QVector<SplitPoints::Packet>>("packets");
    QTest::addColumn<double>("segment");
    QTest::addColumn<QList<int>>("cuts");
    // 11 s in parts of 3 s: at 3, 6 and 9 s.
    QTest::newRow("closed GOPs") << gops(11, {}) << 3.0 << QList<int>{75, 150, 225};
    // The keyframe at 3 s opens its GOP: 2 s and 4 s are as near, the earlier one is taken.
    QTest::newRow("open GOP at a wanted cut") << gops(11, {3}) << 3.0 << QList<int>{50, 150, 225};
    // No clean point within half a segment of 3 s: that part grows.
    QTest::newRow("fewer parts") << gops(11, {2, 3, 4}) << 3.0 << QList<int>{150, 225};
    QTest::newRow("every GOP open: whole") << gops(11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) << 3.0 << QList<int>();
    // 9 s would leave a last part of 1 s, which goes with the one before.
    QTest::newRow("no short last part") << gops(10, {}) << 3.0 << QList<int>{75, 150};
    // The keyframe at 9 s opens its GOP, and 10 s would leave a last part
    // of 1 s: 8 s.
    QTest::newRow("no short last part after an open GOP")
        << gops(11, {9}) << 3.0 << QList<int>{75, 150, 200};
    // Packets before the first keyframe are not copied, so not counted.
    QTest::newRow("recording cut mid-GOP") << gops(11, {}, 7) << 3.0 << QList<int>{75, 150, 225};
    // A packet without a time (after the keyframe at 3 s) could be shown
    // before any keyframe ahead of it: the first cut goes to 4 s.
    QTest::newRow("untimed packet") << gops(11, {}, 0, 3) << 3.0 << QList<int>{101, 151, 226};
    QTest::newRow("no longer than a segment") << gops(3, {}) << 3.0 << QList<int>();
    QTest::newRow("no segment length") << gops(10, {}) << 0.0 << QList<int>();
}

void TestSplitPoints::choice()
{
    QFETCH(QVector<SplitPoints::Packet>, packets);
    QFETCH(double, segment);
    QFETCH(QList<int>, cuts);
    QCOMPARE(SplitPoints::choose(packets, 1, 25, segment), cuts);
}

void TestSplitPoints::partsDecodeWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("whole");
    const QStringList openGop{"-x264-params", "open-gop=1"};
    QTest::newRow("x264, closed GOPs with B-frames, MP4") << "closed.mp4" << "libx264" << QStringList() << false;
    QTest::newRow("x264, open GOPs, Matroska") << "open.mkv" << "libx264" << openGop << false;
    QTest::newRow("x264, open GOPs, MPEG-TS") << "open.ts" << "libx264" << openGop << false;
    // x265 as it writes by default, with a keyframe every second: each
    // keyframe after the first opens its GOP, so there is nowhere to cut.
    QTest::newRow("x265, open GOPs, Matroska")
        << "x265.mkv" << "libx265"
        << QStringList{"-preset", "medium", "-x265-params", "log-level=error:keyint=25:min-keyint=25"} << true;
}

// Each part begins at the keyframe chosen for it, decodes on its own with
// every frame it carries, and the parts together have every frame of the
// source. A file with no clean point gives no part: it goes whole.
void TestSplitPoints::partsDecodeWhole()
{
    QFETCH(QString, name);
    QFETCH(QString, codec);
    QFETCH(QStringList, extra);
    QFETCH(bool, whole);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ClipOptions o;
    o.videoCodec = codec;
    o.width = 320;
    o.height = 180;
    o.seconds = 12.0;
    o.gop = 25;
    o.extraArgs = extra;
    const QString source = ws.filePath(name);
    QVERIFY(TestClips::make(source, o));
    const int frames = decodedFrames(source);
    QCOMPARE(frames, 300);

    QVector<SplitPoints::Packet> packets;
    qint64 num = 0;
    qint64 den = 0;
    QCOMPARE(SplitPoints::probe(source, "V:0", 60000, &packets, &num, &den), SplitPoints::Read);
    const QList<int> cuts = SplitPoints::choose(packets, num, den, 3.0);
    QCOMPARE(cuts.isEmpty(), whole);

    const QString segments = ws.filePath("segments");
    QVERIFY(ZNProcessManager::getInstance()->splitFile(source, segments, 3, "s"));
    const QStringList parts = ZNUtil::getSortedFileList(segments);
    QCOMPARE(parts.size(), whole ? 0 : cuts.size() + 1);
    if (whole)
        return;
    int total = 0;
    QList<int> starts{0};
    starts << cuts;
    for (int i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i);
        const QString label = QFileInfo(part).fileName();
        const QList<bool> keys = videoKeys(part);
        QVERIFY2(!keys.isEmpty() && keys.first(), qPrintable(label));
        const int carried = (i + 1 < starts.size() ? starts.at(i + 1) : packets.size()) - starts.at(i);
        QCOMPARE(keys.size(), carried);
        const int decoded = decodedFrames(part);
        QVERIFY2(decoded == carried, qPrintable(QStringLiteral("%1: %2 of %3 frames decoded")
                                                    .arg(label).arg(decoded).arg(carried)));
        const QString errors = decodeErrors(part);
        QVERIFY2(errors.isEmpty(), qPrintable(label + QStringLiteral(": ") + errors));
        total += decoded;
    }
    QCOMPARE(total, frames);
}

QTEST_GUILESS_MAIN(TestSplitPoints)
#include "test_split_points.moc"
