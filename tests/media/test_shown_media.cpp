#include "ClipMaker.h"
#include "FakeToolDir.h"
#include "JoinPlan.h"
#include "MediaReads.h"
#include "ShownMedia.h"
#include "SourceStamp.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QtTest>

#include <cmath>
#include <cstdio>

// What a player shows of a file, read from its packets and the start of a
// decode, against what a full decode of the same file gives; and the rules
// by which a result shows what its source shows.

namespace {

const qint64 kMs = 1000;
const int kLimitMs = 600000;

// A picture at one steady rate: `frames` pictures frameUs apart (a
// fraction kept, as 60 fps has), the first at firstUs.
ShownMedia::Facts picture(qint64 firstUs, int frames, double frameUs)
{
    ShownMedia::Facts facts;
    facts.picture = frames > 0;
    facts.frames = frames;
    facts.firstUs = firstUs;
    facts.frameUs = std::llround(frameUs);
    facts.steadyRate = frames > 1;
    for (int i = 0; i < frames; ++i)
        facts.openingUs << firstUs + std::llround(i * frameUs);
    facts.lastUs = facts.openingUs.value(frames - 1, firstUs);
    return facts;
}

// The facts with audio tracks beginning at soundUs, each hiding hiddenUs
// of priming before it (none when not given).
ShownMedia::Facts withSound(ShownMedia::Facts facts, const QList<qint64> &soundUs,
                            const QList<qint64> &hiddenUs = QList<qint64>())
{
    facts.soundUs = soundUs;
    for (int i = 0; i < soundUs.size(); ++i)
        facts.soundHiddenUs << hiddenUs.value(i, 0);
    return facts;
}

// The facts with each audio track's sound ending at endsUs, its packets
// packetUs long.
ShownMedia::Facts soundEnding(ShownMedia::Facts facts, const QList<qint64> &endsUs, qint64 packetUs = 21333)
{
    facts.soundEndUs = endsUs;
    facts.soundPacketUs.clear();
    for (int i = 0; i < endsUs.size(); ++i)
        facts.soundPacketUs << packetUs;
    return facts;
}

// The facts with the first audio track pausing from each fromUs to its toUs.
ShownMedia::Facts pausing(ShownMedia::Facts facts, const QVector<qint64> &pausesUs)
{
    facts.soundPausesUs = {pausesUs};
    return facts;
}

// The pictures from the one numbered `from` on, later by byUs.
ShownMedia::Facts laterFrom(ShownMedia::Facts facts, int from, qint64 byUs)
{
    for (int i = from; i < facts.openingUs.size(); ++i)
        facts.openingUs[i] += byUs;
    facts.lastUs += byUs;
    return facts;
}

// The last picture held longer or cut shorter by byUs, as many pictures.
ShownMedia::Facts lastMoved(ShownMedia::Facts facts, qint64 byUs)
{
    facts.lastUs += byUs;
    facts.steadyRate = false;
    return facts;
}

// The picture numbered `from` held over the `frames` frames after it,
// which have no picture of their own (a lossless cut's end, a still
// screen): those pictures left out.
ShownMedia::Facts heldOver(ShownMedia::Facts facts, int from, int frames)
{
    const qint64 fromUs = facts.openingUs.at(from);
    facts.openingUs.remove(from + 1, frames);
    facts.frames -= frames;
    facts.held << ShownMedia::Facts::Held{fromUs, facts.openingUs.at(from + 1)};
    facts.heldFrames += frames;
    return facts;
}

// The facts with each audio track's sound playing primingUs of its codec's
// priming before it (its file hides none).
ShownMedia::Facts primingPlayed(ShownMedia::Facts facts, const QList<qint64> &primingUs)
{
    facts.soundPrimingUs = primingUs;
    return facts;
}

// What a full decode of the file's first moving picture gives, as ffprobe
// prints it (best_effort_timestamp of each frame), in microseconds: every
// frame's time, or none where the decoder gives it none (the frames an AVI
// decoder flushes at the end).
struct Decoded
{
    int frames = 0;
    QList<qint64> timedUs;
    bool everyFrameTimed = false;
};

bool decode(const QString &path, Decoded *decoded)
{
    QByteArray base;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "quiet", "-select_streams", "V:0", "-show_entries", "stream=time_base", "-of",
                               "csv=p=0", path},
                              &base))
        return false;
    // A transport stream lists its streams in its programme and alone; an
    // MPEG-2 picture's side data follows its time base, after a comma.
    const QList<QByteArray> ratio = base.trimmed().split('\n').value(0).split(',').value(0).trimmed().split('/');
    const qint64 num = ratio.value(0).toLongLong();
    const qint64 den = ratio.value(1).toLongLong();
    QByteArray listed;
    if (num <= 0 || den <= 0
        || !TestSupport::runTool(TestSupport::ffprobePath(),
                                 {"-v", "quiet", "-select_streams", "V:0", "-show_entries",
                                  "frame=best_effort_timestamp", "-of", "csv=p=0", path},
                                 &listed))
        return false;
    *decoded = Decoded();
    for (const QByteArray &line : listed.split('\n')) {
        const QByteArray value = line.split(',').value(0).trimmed();
        if (value.isEmpty())
            continue;
        ++decoded->frames;
        bool ok = false;
        const qint64 ticks = value.toLongLong(&ok);
        if (ok)
            decoded->timedUs << JoinPlan::rescale(ticks, num * 1000000, den);
    }
    decoded->everyFrameTimed = decoded->timedUs.size() == decoded->frames;
    return decoded->frames > 0;
}

// Where a full decode of the file's first audio stream gives its first
// sound, in microseconds (false when it gives none).
bool firstSoundDecoded(const QString &path, qint64 *us)
{
    QByteArray listed;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "quiet", "-select_streams", "a:0", "-show_entries",
                               "stream=time_base:frame=best_effort_timestamp", "-of", "compact", path},
                              &listed))
        return false;
    // The stream's time base follows its frames.
    qint64 num = 0;
    qint64 den = 0;
    bool timed = false;
    qint64 ticks = 0;
    for (const QByteArray &line : listed.split('\n')) {
        for (const QByteArray &field : line.trimmed().split('|')) {
            const QList<QByteArray> pair = field.split('=');
            if (pair.value(0) == "time_base" && num == 0) {
                num = pair.value(1).split('/').value(0).toLongLong();
                den = pair.value(1).split('/').value(1).toLongLong();
            } else if (pair.value(0) == "best_effort_timestamp" && !timed) {
                ticks = pair.value(1).toLongLong(&timed);
            }
        }
    }
    if (!timed || num <= 0 || den <= 0)
        return false;
    *us = JoinPlan::rescale(ticks, num * 1000000, den);
    return true;
}

// Two transport streams of the same size, and otherwise nothing alike:
// one at 25 frames a second, one at 10 (a TS cut at a packet's edge is
// still a TS).
bool makeTwoOfOneSize(const QString &first, const QString &second)
{
    ClipOptions clip;
    clip.width = 160;
    clip.height = 90;
    clip.seconds = 3.0;
    if (!TestClips::make(first, clip))
        return false;
    clip.frameRate = QStringLiteral("10");
    clip.gop = 5;
    if (!TestClips::make(second, clip))
        return false;
    const QByteArray a = TestSupport::readFile(first);
    const QByteArray b = TestSupport::readFile(second);
    const int size = qMin(a.size(), b.size()) / 188 * 188;
    return size > 0 && TestSupport::writeFile(first, a.left(size)) && TestSupport::writeFile(second, b.left(size));
}

// Waits until a file written now gets a later change time than the stamp
// holds: a change made after this is one the file's times can tell.
void untilTheClockMoves(const QString &folder, const SourceStamp &stamp)
{
    const QString scratch = folder + QStringLiteral("/clock");
    for (;;) {
        TestSupport::writeFile(scratch, "tick");
        const SourceStamp now = SourceStamp::of(scratch);
        if (now.changed > stamp.changed && now.modified > stamp.modified)
            break;
        QTest::qWait(1);
    }
    QFile::remove(scratch);
}

// Sets the file's modification time, as "touch" does.
bool modifiedAt(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Makes a clip of the kind in the folder, as its kind says it is: the
// clip's path, empty (with the reason in *why) when it could not be.
QString madeAsItsKind(const QTemporaryDir &dir, int kind, double seconds, QString *why)
{
    const QString path = dir.filePath(ClipMaker::fileName(ClipMaker::Kind(kind)));
    if (!ClipMaker::make(ClipMaker::Kind(kind), path, seconds)) {
        *why = QStringLiteral("could not make ") + path;
        return QString();
    }
    *why = ClipMaker::unlike(ClipMaker::Kind(kind), path);
    return why->isEmpty() ? path : QString();
}

} // namespace

Q_DECLARE_METATYPE(ShownMedia::Facts)
Q_DECLARE_METATYPE(ClipOptions)

class TestShownMedia : public QObject
{
    Q_OBJECT

private slots:
    void differences_data();
    void differences();
    void readAsDecoded_data();
    void readAsDecoded();
    void readAsPlayed_data();
    void readAsPlayed();
    void unansweredReadKeepsNothing_data();
    void unansweredReadKeepsNothing();
    void keptReadOnlyWhileUnchanged_data();
    void keptReadOnlyWhileUnchanged();
    void fileRewrittenIsReadAnew();
    void soundAfterAPause_data();
    void soundAfterAPause();
};

void TestShownMedia::differences_data()
{
    QTest::addColumn<ShownMedia::Facts>("source");
    QTest::addColumn<ShownMedia::Facts>("result");
    QTest::addColumn<bool>("differs");

    // 25 fps, two seconds, the sound with the picture.
    const ShownMedia::Facts film = withSound(picture(0, 50, 40 * kMs), {0});
    QTest::newRow("identical") << film << film << false;
    QTest::newRow("the GOP an edit list hid shows again, 1.3 s before the sound")
        << film << withSound(picture(-1320 * kMs, 83, 40 * kMs), {0}) << true;
    QTest::newRow("the whole picture 0.5 s late against the sound")
        << film << withSound(picture(500 * kMs, 50, 40 * kMs), {0}) << true;
    QTest::newRow("the whole picture 0.5 s early against the sound")
        << film << withSound(picture(-500 * kMs, 50, 40 * kMs), {0}) << true;
    QTest::newRow("no sound, the result's clock begins elsewhere")
        << picture(0, 50, 40 * kMs) << picture(10000 * kMs, 50, 40 * kMs) << false;

    // The sound begins before the picture: a box fills that time with
    // copies of the first picture (10 fps).
    QTest::newRow("copies of the first picture over the 1.9 s of sound before it")
        << withSound(picture(1900 * kMs, 30, 100 * kMs), {0}) << withSound(picture(0, 49, 100 * kMs), {0}) << false;
    QTest::newRow("copies over the sound before the picture, and 0.3 s before the sound")
        << withSound(picture(1000 * kMs, 30, 100 * kMs), {0}) << withSound(picture(-300 * kMs, 43, 100 * kMs), {0})
        << true;
    // Before the sound, where the source shows nothing: time added, and
    // every picture after it early against its sound.
    const ShownMedia::Facts tenFps = withSound(picture(0, 20, 100 * kMs), {0});
    QTest::newRow("a copy before the sound")
        << tenFps << withSound(picture(-100 * kMs, 21, 100 * kMs), {0}) << false;
    QTest::newRow("two copies before the sound")
        << tenFps << withSound(picture(-200 * kMs, 22, 100 * kMs), {0}) << true;
    QTest::newRow("two copies before a picture that comes 0.5 s before the sound")
        << withSound(picture(-500 * kMs, 20, 100 * kMs), {0}) << withSound(picture(-700 * kMs, 22, 100 * kMs), {0})
        << true;
    const ShownMedia::Facts soundFirst = withSound(picture(1000 * kMs, 20, 100 * kMs), {0});
    const ShownMedia::Facts copied = withSound(picture(0, 30, 100 * kMs), {0});
    QTest::newRow("the picture after the copies a frame and a half late")
        << soundFirst << laterFrom(copied, 10, 150 * kMs) << true;
    QTest::newRow("the picture after the copies half a frame late")
        << soundFirst << laterFrom(copied, 10, 50 * kMs) << false;

    QTest::newRow("the last picture three frames later") << film << lastMoved(film, 120 * kMs) << true;
    QTest::newRow("the last picture two frames later") << film << lastMoved(film, 80 * kMs) << false;
    QTest::newRow("the last picture three frames earlier") << film << lastMoved(film, -120 * kMs) << true;

    // One picture earlier and two later: each end within its frames.
    QTest::newRow("three pictures more at one steady rate")
        << film << withSound(picture(-40 * kMs, 53, 40 * kMs), {0}) << true;
    QTest::newRow("two pictures more at one steady rate")
        << film << withSound(picture(-40 * kMs, 52, 40 * kMs), {0}) << false;
    QTest::newRow("30 fps against 25 fps") << film << withSound(picture(0, 59, 1e6 / 30), {0}) << false;
    ShownMedia::Facts screen = withSound(picture(0, 60, 1e6 / 30), {0});
    screen.frames = 40; // still screens between the moves
    screen.steadyRate = false;
    QTest::newRow("a variable-rate source, its result at a steady rate")
        << screen << withSound(picture(0, 60, 1e6 / 30), {0}) << false;

    // 1024 samples at 48 kHz: the priming an MP4 hides, and a TS plays.
    const qint64 primingUs = 21333;
    QTest::newRow("a TS playing the AAC priming its MP4 source hides, 60 fps")
        << withSound(picture(0, 120, 1e6 / 60), {0}, {primingUs})
        << withSound(picture(primingUs, 120, 1e6 / 60), {0}) << false;
    QTest::newRow("the sound 21 ms early at 60 fps, nothing hidden")
        << withSound(picture(0, 120, 1e6 / 60), {0}) << withSound(picture(primingUs, 120, 1e6 / 60), {0}) << true;

    const ShownMedia::Facts twoTracks = withSound(picture(0, 50, 40 * kMs), {0, 0});
    QTest::newRow("a second audio track 0.5 s late")
        << twoTracks << withSound(picture(0, 50, 40 * kMs), {0, 500 * kMs}) << true;
    QTest::newRow("a second audio track 20 ms late")
        << twoTracks << withSound(picture(0, 50, 40 * kMs), {0, 20 * kMs}) << false;
    QTest::newRow("no picture in the result") << film << withSound(ShownMedia::Facts(), {0}) << true;

    // Where each sound ends, against the first sound: an AAC packet of
    // 1024 samples at 48 kHz is 21 ms, of which an MP4 trims the padding
    // that a TS plays.
    const ShownMedia::Facts ending = soundEnding(film, {2000 * kMs});
    QTest::newRow("the sound cut 0.5 s short") << ending << soundEnding(film, {1500 * kMs}) << true;
    QTest::newRow("the sound 0.1 s longer") << ending << soundEnding(film, {2100 * kMs}) << true;
    QTest::newRow("the last packet's padding played") << ending << soundEnding(film, {2021 * kMs}) << false;
    QTest::newRow("a second track cut 1 s short")
        << soundEnding(twoTracks, {2000 * kMs, 2000 * kMs}) << soundEnding(twoTracks, {2000 * kMs, 1000 * kMs})
        << true;
    // A sound that pauses: a result may fill the pause with silence, or keep
    // it, but never pauses where the source's sound plays.
    const ShownMedia::Facts paused = pausing(ending, {500 * kMs, 1500 * kMs});
    QTest::newRow("the source's pause filled with silence") << paused << ending << false;
    QTest::newRow("the source's pause kept") << paused << paused << false;
    QTest::newRow("a pause where the source's sound plays") << ending << pausing(ending, {500 * kMs, 1500 * kMs})
                                                            << true;
    QTest::newRow("the pause 0.5 s earlier than the source's")
        << paused << pausing(ending, {0, 1000 * kMs}) << true;
    QTest::newRow("both tracks end where they did, the first sound later")
        << soundEnding(withSound(picture(0, 50, 40 * kMs), {100 * kMs, 0}), {2000 * kMs, 2000 * kMs})
        << soundEnding(withSound(picture(0, 50, 40 * kMs), {100 * kMs, 0}), {2000 * kMs, 2000 * kMs}) << false;

    // A lossless cut's end, three frames without a picture of their own
    // before the last picture: a result at a constant rate shows the one
    // before them again in each.
    const ShownMedia::Facts cut = heldOver(film, 45, 3);
    QTest::newRow("the picture a cut's end holds, shown again in each frame") << cut << film << false;
    QTest::newRow("the picture a cut's end holds, held as there") << cut << cut << false;
    QTest::newRow("three pictures more besides those the source holds")
        << cut << withSound(picture(-40 * kMs, 53, 40 * kMs), {0}) << true;
    QTest::newRow("a picture held where the source shows its own, one shown again where it holds")
        << cut << heldOver(film, 20, 3) << true;
    QTest::newRow("a picture held over two frames where the source shows its own")
        << film << heldOver(film, 20, 2) << false;
    // A still screen recorded one picture in ten: 30 fps moving, 3 still.
    ShownMedia::Facts still = withSound(picture(0, 90, 1e6 / 30), {0});
    still = heldOver(heldOver(still, 50, 9), 40, 9);
    const ShownMedia::Facts steadyScreen = withSound(picture(0, 90, 1e6 / 30), {0});
    QTest::newRow("a still screen, its result at a constant rate") << still << steadyScreen << false;
    QTest::newRow("a still screen, its result at a constant rate with five pictures more")
        << still << withSound(picture(-2e6 / 30, 95, 1e6 / 30), {0}) << true;

    // An FLV's MP3 plays its priming (1105 samples at 22.05 kHz: 50 ms),
    // and the picture follows it; its result kept as FLV plays its AAC's
    // (1024 samples: 46 ms), after the MP3's priming and padding that the
    // conversion decoded as sound, and pads its own last packet (46 ms).
    const ShownMedia::Facts mp3 =
        soundEnding(primingPlayed(withSound(picture(50 * kMs, 600, 40 * kMs), {0}), {50113}), {24059 * kMs}, 26 * kMs);
    const ShownMedia::Facts keptAsFlv = soundEnding(
        primingPlayed(withSound(picture(80 * kMs, 601, 40 * kMs), {34 * kMs}), {46440}), {24182 * kMs}, 46 * kMs);
    QTest::newRow("an FLV's MP3, kept as FLV: each priming played, padding") << mp3 << keptAsFlv << false;
    QTest::newRow("an FLV's MP3, kept as FLV, its sound cut 0.3 s short")
        << mp3 << soundEnding(keptAsFlv, {23882 * kMs}, 46 * kMs) << true;
    QTest::newRow("an FLV's MP3, kept as FLV, its picture 0.2 s late")
        << mp3
        << soundEnding(primingPlayed(withSound(picture(280 * kMs, 601, 40 * kMs), {34 * kMs}), {46440}),
                       {24182 * kMs}, 46 * kMs)
        << true;
    // A WMV's sound where its decoder gives it, 46 ms after its picture;
    // the conversion's, with its AAC's priming played, 68 ms after it.
    const ShownMedia::Facts wmv = withSound(picture(46 * kMs, 800, 40 * kMs), {92 * kMs});
    QTest::newRow("a WMV's sound as decoded, its result's with the conversion's priming")
        << wmv << primingPlayed(withSound(picture(0, 801, 40 * kMs), {68 * kMs}), {23220}) << false;
    QTest::newRow("a WMV's sound as decoded, its result's 0.1 s later")
        << wmv << primingPlayed(withSound(picture(0, 801, 40 * kMs), {168 * kMs}), {23220}) << true;
}

void TestShownMedia::soundAfterAPause_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("track"); // the sound that pauses
    QTest::newRow("a TV recording whose sound pauses for 14 s") << int(ClipMaker::SoundPauseTs) << 24.0 << 0;
    QTest::newRow("its second sound off air for 12 s") << int(ClipMaker::SecondSoundPauseTs) << 20.0 << 1;
}

// A sound that pauses in a transport stream while the picture goes on is
// read as a player plays it, after the pause; a result whose sound after
// it comes early (as ffmpeg's command line pulls it back by default) is
// refused, one that keeps the pause is not.
void TestShownMedia::soundAfterAPause()
{
    QFETCH(int, kind);
    QFETCH(double, seconds);
    QFETCH(int, track);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString why;
    const QString path = madeAsItsKind(dir, kind, seconds, &why);
    QVERIFY2(!path.isEmpty(), qPrintable(why));

    TestWorkspace ws;
    ShownMedia::Facts source;
    QCOMPARE(ShownMedia::read(path, kLimitMs, &source), ShownMedia::Readable);
    // The paused sound ends with the picture, a packet at most after it.
    QVERIFY(source.soundEndUs.size() > track);
    const qint64 pictureEndUs = source.lastUs + source.frameUs;
    QVERIFY2(qAbs(source.soundEndUs.at(track) - pictureEndUs) <= 50 * kMs,
             qPrintable(QStringLiteral("sound %1 ends at %2 us, the picture at %3 us")
                            .arg(track + 1)
                            .arg(source.soundEndUs.at(track))
                            .arg(pictureEndUs)));
    for (const bool keepsPause : {false, true}) {
        const QString result = dir.filePath(keepsPause ? QStringLiteral("kept.mp4") : QStringLiteral("pulled.mp4"));
        QStringList args{"-y", "-nostdin", "-v", "error"};
        if (keepsPause)
            args << "-dts_delta_threshold" << "1000000";
        args << "-i" << path << "-map" << "0:v" << "-map" << "0:a" << "-c:v" << "copy" << "-c:a" << "aac"
             << "-af" << "aresample=async=1:min_hard_comp=0.002" << result;
        QVERIFY(TestSupport::runTool(TestSupport::ffmpegPath(), args));
        ShownMedia::Facts facts;
        QCOMPARE(ShownMedia::read(result, kLimitMs, &facts), ShownMedia::Readable);
        const QStringList found = ShownMedia::differences(source, facts);
        QVERIFY2(found.isEmpty() == keepsPause,
                 qPrintable(QStringLiteral("%1: %2").arg(result, found.join(QStringLiteral("; ")))));
    }
}

void TestShownMedia::differences()
{
    QFETCH(ShownMedia::Facts, source);
    QFETCH(ShownMedia::Facts, result);
    QFETCH(bool, differs);
    const QStringList found = ShownMedia::differences(source, result);
    QVERIFY2(found.isEmpty() != differs, qPrintable(found.join(QStringLiteral("; "))));
}

void TestShownMedia::readAsDecoded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind"); // a ClipMaker kind; -1: a clip of the options
    QTest::addColumn<double>("seconds");
    QTest::addColumn<ClipOptions>("options");
    const auto made = [](ClipMaker::Kind kind, double seconds) {
        QTest::newRow(qPrintable(ClipMaker::fileName(kind)))
            << ClipMaker::fileName(kind) << int(kind) << seconds << ClipOptions();
    };
    made(ClipMaker::MidGopTs, 3.0);
    made(ClipMaker::TrimmedMp4, 2.0);
    made(ClipMaker::TrimmedMov, 2.0);
    made(ClipMaker::SoundFirst, 3.0);
    // The wrap comes 10.6 s in.
    made(ClipMaker::ClockWrapTs, 12.0);
    // Pictures without a time of their own; a clock that starts again, or
    // jumps back at a programme change, followed in file order; a sound
    // packet given twice.
    made(ClipMaker::CamcorderPs, 4.0);
    made(ClipMaker::TwoRecordingsPs, 4.0);
    made(ClipMaker::ProgrammeChangeTs, 4.0);
    made(ClipMaker::DvdVob, 6.0);
    ClipOptions avi;
    avi.width = 160;
    avi.height = 90;
    avi.audioCodec = QStringLiteral("libmp3lame");
    avi.videoCodec = QStringLiteral("mpeg4");
    avi.extraArgs = QStringList{"-bf", "2"};
    QTest::newRow("AVI, MPEG-4 with B-frames") << "mpeg4.avi" << -1 << 2.0 << avi;
    avi.videoCodec = QStringLiteral("libx264");
    avi.extraArgs.clear();
    QTest::newRow("AVI, H.264 with B-frames") << "h264.avi" << -1 << 2.0 << avi;
}

// The pictures a player shows: those a decoder gives, from the first one
// it gives, whatever the container hides or times otherwise.
void TestShownMedia::readAsDecoded()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(double, seconds);
    QFETCH(ClipOptions, options);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (kind >= 0) {
        QVERIFY(ClipMaker::make(ClipMaker::Kind(kind), path, seconds));
        const QString unlike = ClipMaker::unlike(ClipMaker::Kind(kind), path);
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
    } else {
        options.seconds = seconds;
        QVERIFY(TestClips::make(path, options));
    }
    Decoded decoded;
    QVERIFY(decode(path, &decoded));
    QVERIFY(!decoded.timedUs.isEmpty());

    TestWorkspace ws;
    ShownMedia::Facts facts;
    JoinPlan::Part part;
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts, &part), ShownMedia::Readable);
    QCOMPARE(facts.frames, decoded.frames);
    QCOMPARE(facts.firstUs, decoded.timedUs.first());
    // (A decoder's times start again with the clock; a player goes on.)
    const bool clockGoesBack = kind == ClipMaker::TwoRecordingsPs || kind == ClipMaker::ProgrammeChangeTs;
    if (decoded.everyFrameTimed && !clockGoesBack) {
        QCOMPARE(facts.lastUs, decoded.timedUs.last());
    }
    // Every clip runs at one rate: the span shown is its frames', across a
    // clock's wrap, a new recording and a programme change too (within a
    // microsecond of rounding).
    const double frameSeconds = kind >= 0 ? ClipMaker::frameSeconds(ClipMaker::Kind(kind)) : 0.040;
    const qint64 frameUs = std::llround(frameSeconds * 1e6);
    const qint64 spanUs = std::llround((decoded.frames - 1) * frameSeconds * 1e6);
    QVERIFY2(qAbs(facts.lastUs - facts.firstUs - spanUs) <= 1,
             qPrintable(QStringLiteral("%1 us of pictures, %2 us wanted").arg(facts.lastUs - facts.firstUs).arg(spanUs)));
    QVERIFY(facts.steadyRate);
    QVERIFY2(qAbs(facts.frameUs - frameUs) <= 1, qPrintable(QString::number(facts.frameUs)));
    // A read of the opening packets made before they were known (as a
    // join reads its joined file) finds the same first picture, also in a
    // file that begins before its first key frame.
    const ShownMedia::EarlyPicture early = ShownMedia::readEarlyPicture(path, kLimitMs);
    QVERIFY(early.read != ShownMedia::NoAnswer);
    JoinPlan::Part withEarly = part;
    QCOMPARE(ShownMedia::findFirstPicture(path, &withEarly, kLimitMs, &early), ShownMedia::Readable);
    QCOMPARE(withEarly.shownFrom, part.shownFrom);
    // What was read stands for the file: the same facts from its packets.
    const ShownMedia::Facts again = ShownMedia::factsOf(part);
    QCOMPARE(again.frames, facts.frames);
    QCOMPARE(again.firstUs, facts.firstUs);
    QCOMPARE(again.lastUs, facts.lastUs);
    // Where the packets tell it alone (all but an AVI's, timed as decoded),
    // they give the same pictures without the decode: from the first key
    // frame, nothing hidden.
    if (!name.endsWith(QLatin1String(".avi"))) {
        JoinPlan::Part packets = part;
        packets.shownFrom = JoinPlan::kNoTime;
        const ShownMedia::Facts told = ShownMedia::factsOf(packets);
        QCOMPARE(told.frames, decoded.frames);
        QCOMPARE(told.firstUs, decoded.timedUs.first());
        QCOMPARE(told.lastUs, facts.lastUs);
    }
}

void TestShownMedia::readAsPlayed_data()
{
    QTest::addColumn<int>("kind"); // a ClipMaker kind
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("primingSeconds"); // the codec's priming its file plays
    QTest::addColumn<bool>("held");            // frames at its end without a picture of their own
    // WMA's decoder gives nothing of its first packets, and leaves its
    // priming out; MP3 in FLV plays its priming (1105 samples); AAC plays
    // its own (1024 samples) in a TS, which an MP4 hides.
    QTest::newRow("WMV") << int(ClipMaker::WindowsMedia) << 2.0 << 0.0 << false;
    QTest::newRow("FLV with MP3") << int(ClipMaker::FlashVideo) << 2.0 << 1105.0 / 22050 << false;
    QTest::newRow("MP4 with AAC") << int(ClipMaker::SoundFirst) << 2.0 << 0.0 << false;
    QTest::newRow("a lossless cut of a TS with AAC") << int(ClipMaker::LosslessCutTs) << 3.0 << 1024.0 / 48000 << true;
}

// Where a player plays each file's first sound (where a decoder gives it),
// what of its codec's priming it plays, and where it holds a picture over
// frames without one of their own.
void TestShownMedia::readAsPlayed()
{
    QFETCH(int, kind);
    QFETCH(double, seconds);
    QFETCH(double, primingSeconds);
    QFETCH(bool, held);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString why;
    const QString path = madeAsItsKind(dir, kind, seconds, &why);
    QVERIFY2(!path.isEmpty(), qPrintable(why));

    TestWorkspace ws;
    ShownMedia::Facts facts;
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::Readable);
    qint64 soundUs = 0;
    QVERIFY(firstSoundDecoded(path, &soundUs));
    QCOMPARE(facts.soundUs.value(0), soundUs);
    // (Within a tick of a millisecond, as FLV times its packets.)
    QVERIFY2(qAbs(facts.soundPrimingUs.value(0) - std::llround(primingSeconds * 1e6)) <= 1000,
             qPrintable(QString::number(facts.soundPrimingUs.value(0))));

    Decoded decoded;
    QVERIFY(decode(path, &decoded));
    QCOMPARE(facts.frames, decoded.frames);
    // Each frame of the span has a picture, or one held over it.
    const double frameSeconds = ClipMaker::frameSeconds(ClipMaker::Kind(kind));
    const qint64 spanUs = decoded.timedUs.last() - decoded.timedUs.first();
    QCOMPARE(facts.frames + facts.heldFrames, int(std::llround(spanUs / (frameSeconds * 1e6))) + 1);
    QCOMPARE(facts.heldFrames > 0, held);
    QCOMPARE(facts.held.isEmpty(), !held);
    QVERIFY(facts.steadyRate);
}

void TestShownMedia::unansweredReadKeepsNothing_data()
{
    QTest::addColumn<QByteArray>("failing"); // a word of the ffprobe runs that are killed; empty: every run
    QTest::newRow("ffprobe killed") << QByteArray();
    QTest::newRow("ffprobe killed on the decode of the first picture") << QByteArray("best_effort_timestamp");
    QTest::newRow("ffprobe killed on the decode of the first sounds") << QByteArray("sample_rate");
}

// A read that ffprobe did not answer is no verdict on the file, and is not
// kept: the next read, with a tool that answers, reads it.
void TestShownMedia::unansweredReadKeepsNothing()
{
    QFETCH(QByteArray, failing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("recording.ts"));
    QVERIFY(ClipMaker::make(ClipMaker::MidGopTs, path, 2.0));
    {
        FakeToolDir tools;
        const QByteArray real = QFile::encodeName(TestSupport::ffprobePath());
        QVERIFY(tools.writeTool("ffprobe", failing.isEmpty() ? QByteArray("kill -9 $$\n")
                                                             : "case \"$*\" in *" + failing + "*) kill -9 $$;; esac\n"
                                                                   "exec '" + real + "' \"$@\"\n"));
        ShownMedia::Facts facts;
        facts.frames = 7;
        QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::NoAnswer);
        QVERIFY(!facts.picture);
        QCOMPARE(facts.frames, 0);
    }
    TestWorkspace ws;
    ShownMedia::Facts facts;
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::Readable);
    Decoded decoded;
    QVERIFY(decode(path, &decoded));
    QCOMPARE(facts.frames, decoded.frames);
}

void TestShownMedia::keptReadOnlyWhileUnchanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("unchanged") << "" << true;
    QTest::newRow("written again, the same size") << "written" << false;
    QTest::newRow("written in place, its times set back") << "in place" << false;
    QTest::newRow("touched") << "touched" << false;
    QTest::newRow("replaced by a copy with its times") << "replaced" << false;
    QTest::newRow("removed") << "removed" << false;
}

// A read kept for a file is given back only while the file is the very
// one read: never for a file written to, touched or replaced since.
void TestShownMedia::keptReadOnlyWhileUnchanged()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film.mp4"));
    const QByteArray content(4096, 'a');
    QVERIFY(TestSupport::writeFile(path, content));
    JoinPlan::Part read;
    read.videoFrames = 42;
    const SourceStamp stamp = SourceStamp::of(path);
    MediaReads::keep(path, MediaReads::Whole, ShownMedia::Readable, read, stamp);
    untilTheClockMoves(dir.path(), stamp);

    const QDateTime modified = QFileInfo(path).lastModified();
    if (change == QLatin1String("written")) {
        QVERIFY(TestSupport::writeFile(path, QByteArray(content.size(), 'b')));
    } else if (change == QLatin1String("in place")) {
        QVERIFY(TestSupport::rewriteInPlace(path));
        QCOMPARE(QFileInfo(path).lastModified(), modified);
    } else if (change == QLatin1String("touched")) {
        QVERIFY(modifiedAt(path, QDateTime::currentDateTime()));
    } else if (change == QLatin1String("replaced")) {
        const QString copy = path + QStringLiteral(".new");
        QVERIFY(TestSupport::writeFile(copy, content));
        QVERIFY(modifiedAt(copy, modified));
        QVERIFY(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
    } else if (change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(path));
    }

    int answer = -1;
    JoinPlan::Part found;
    QCOMPARE(MediaReads::find(path, MediaReads::Whole, &answer, &found), kept);
    if (kept) {
        QCOMPARE(answer, int(ShownMedia::Readable));
        QCOMPARE(found.videoFrames, 42);
    }
    // A read of another kind is another read.
    QVERIFY(!MediaReads::find(path, MediaReads::PictureOnly, &answer, &found));
    // A read made while the file was as stamped, kept after it changed,
    // is not kept.
    if (!kept && change != QLatin1String("removed")) {
        MediaReads::keep(path, MediaReads::Whole, ShownMedia::Readable, read, stamp);
        QVERIFY(!MediaReads::find(path, MediaReads::Whole, &answer, &found));
    }
}

// A file read and kept, then written over with another film of the same
// size, or only touched, is read again with ffprobe; unchanged, it is not.
void TestShownMedia::fileRewrittenIsReadAnew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("film.ts"));
    const QString other = dir.filePath(QStringLiteral("other.ts"));
    QVERIFY(makeTwoOfOneSize(path, other));
    FakeToolDir tools;
    const QString runs = tools.filePath(QStringLiteral("runs"));
    QVERIFY(tools.writeTool("ffprobe", "echo run >> '" + QFile::encodeName(runs) + "'\nexec '"
                                           + QFile::encodeName(TestSupport::ffprobePath()) + "' \"$@\"\n"));
    const auto runCount = [&runs]() { return TestSupport::readFile(runs).count('\n'); };

    ShownMedia::Facts facts;
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::Readable);
    QCOMPARE(facts.frameUs, 40 * kMs);
    const int firstRead = runCount();
    QVERIFY(firstRead > 0);
    const ShownMedia::Facts before = facts;

    // Unchanged: what was read, without a run.
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::Readable);
    QCOMPARE(runCount(), firstRead);
    QCOMPARE(facts.frames, before.frames);
    QCOMPARE(facts.lastUs, before.lastUs);

    // Written over in place with the other film, the same size.
    untilTheClockMoves(dir.path(), SourceStamp::of(path));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = TestSupport::readFile(other);
        QCOMPARE(file.size(), qint64(bytes.size()));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::Readable);
    QVERIFY(runCount() > firstRead);
    QCOMPARE(facts.frameUs, 100 * kMs);

    // Touched only: read again all the same.
    const int secondRead = runCount();
    untilTheClockMoves(dir.path(), SourceStamp::of(path));
    QVERIFY(modifiedAt(path, QDateTime::currentDateTime()));
    QCOMPARE(ShownMedia::read(path, kLimitMs, &facts), ShownMedia::Readable);
    QVERIFY(runCount() > secondRead);
    QCOMPARE(facts.frameUs, 100 * kMs);
}

QTEST_MAIN(TestShownMedia)
#include "test_shown_media.moc"
