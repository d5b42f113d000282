#include "ClipMaker.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const int kWidth = 160;
const int kHeight = 90;

int frameRate(ClipMaker::Kind kind)
{
    return ClipMaker::variableRate(kind) ? 30 : 25;
}

// NTSC's 29.97 frames a second.
bool ntscKind(ClipMaker::Kind kind)
{
    return kind == ClipMaker::CamcorderPs || kind == ClipMaker::TwoRecordingsPs || kind == ClipMaker::DvdCamcorderPs;
}

// The test picture, white on the frame that begins each whole second, at
// a rate as ffmpeg takes it ("25", "60000/1001") whose frames last
// frameSeconds.
QString picture(const QString &rate, double frameSeconds, double seconds)
{
    return QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4,"
                          "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t\\,1)\\,%5)'")
        .arg(kWidth)
        .arg(kHeight)
        .arg(rate)
        .arg(seconds, 0, 'f', 3)
        .arg(0.999 * frameSeconds, 0, 'f', 5);
}

QString picture(int rate, double seconds)
{
    return picture(QString::number(rate), 1.0 / rate, seconds);
}

// A film with cuts: the test picture and colour bars of turning hue take
// turns every 1.15 s, where an encoder starts a new GOP of its own choosing.
QString film(int rate, double seconds)
{
    return QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4[a];"
                          "smptehdbars=size=%1x%2:rate=%3:duration=%4,hue=H=2*PI*t/5[b];"
                          "[a][b]overlay=enable='lt(mod(t\\,2.3)\\,1.15)',"
                          "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t\\,1)\\,%5)'")
        .arg(kWidth)
        .arg(kHeight)
        .arg(rate)
        .arg(seconds, 0, 'f', 3)
        .arg(0.999 / rate, 0, 'f', 5);
}

// A tone of 50 ms at every whole second of the track's time plus lead, in
// the given channels of the layout (the others silent).
QString beeps(int frequency, double seconds, double lead, const QString &layout = QStringLiteral("stereo"),
              int sounding = 2, double period = 1.0)
{
    const int channels = layout == QLatin1String("5.1(side)") ? 6 : 2;
    const QString tone = QStringLiteral("if(lt(mod(t+%1\\,%3)\\,0.05)\\,sin(2*PI*%2*t)\\,0)")
                             .arg(lead, 0, 'f', 3)
                             .arg(frequency)
                             .arg(period);
    QStringList each;
    for (int c = 0; c < channels; ++c)
        each << (c < sounding ? tone : QStringLiteral("0"));
    return QStringLiteral("aevalsrc='%1':c=%2:s=48000:d=%3").arg(each.join(QLatin1Char('|')), layout)
        .arg(seconds, 0, 'f', 3);
}

QStringList lavfi(const QString &graph)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

// H.264 with B-frames, as cameras and most encoders write it.
QStringList h264(int gop)
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-g"), QString::number(gop),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

QStringList aac()
{
    return {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k")};
}

// H.264 with every GOP open but for one that starts afresh every 8 s
// (where a recorder's programme or its advertising changes), and AAC, in
// MPEG-TS.
QStringList openGopTs(int rate, double seconds)
{
    return lavfi(picture(rate, seconds)) + lavfi(beeps(440, seconds, 0.0)) + h264(50)
           + QStringList{QStringLiteral("-x264-params"),
                         QStringLiteral("open-gop=1:keyint=50:min-keyint=50:scenecut=0"), QStringLiteral("-forced-idr"),
                         QStringLiteral("1"), QStringLiteral("-force_key_frames"),
                         QStringLiteral("expr:gte(t,n_forced*8)")}
           + aac() + QStringList{QStringLiteral("-f"), QStringLiteral("mpegts")};
}

// ffmpeg runs as long as it takes: a starved machine makes a clip slowly,
// and CTest's limit of the whole test ends a run that hangs.
bool runQuiet(const QStringList &args, QByteArray *out = nullptr)
{
    return TestSupport::runTool(TestSupport::ffmpegPath(),
                                QStringList{QStringLiteral("-y"), QStringLiteral("-nostdin"),
                                            QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                            QStringLiteral("error")}
                                    + args,
                                out);
}

// ffprobe's packets of a stream of the file (JSON objects, in decode
// order), with the entries asked for; none when it could not read it.
QJsonArray packetsOf(const QString &path, const QString &stream, const QString &entries,
                     const QStringList &options = QStringList())
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              options
                                  + QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                QStringLiteral("-select_streams"), stream,
                                                QStringLiteral("-show_entries"), QStringLiteral("packet=") + entries,
                                                QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return QJsonArray();
    return QJsonDocument::fromJson(out).object().value(QLatin1String("packets")).toArray();
}

QJsonArray videoPackets(const QString &path, const QString &entries, const QStringList &options = QStringList())
{
    return packetsOf(path, QStringLiteral("v:0"), entries, options);
}

// The steps of more than 10 s from one packet's time to the next (in
// presentation order) of a stream of the file.
int longStepsOf(const QString &path, const QString &stream)
{
    QVector<double> times;
    for (const QJsonValue &v : packetsOf(path, stream, QStringLiteral("pts_time"))) {
        bool ok = false;
        const double pts = v.toObject().value(QLatin1String("pts_time")).toString().toDouble(&ok);
        if (ok)
            times << pts;
    }
    std::sort(times.begin(), times.end());
    int steps = 0;
    for (int i = 1; i < times.size(); ++i)
        steps += times.at(i) - times.at(i - 1) > 10.0 ? 1 : 0;
    return steps;
}

// Whether a sound of the file steps ahead by more than 10 s while its
// picture goes on: a sound that pauses, which a player plays by its times.
// A step of the whole file's clock (a new recording) is none.
bool soundPausesAlone(const QString &path)
{
    if (longStepsOf(path, QStringLiteral("V:0")) > 0)
        return false;
    // Each sound by itself: another that goes on fills the pause of one.
    for (int track = 0; !packetsOf(path, QStringLiteral("a:%1").arg(track), QStringLiteral("pts_time")).isEmpty();
         ++track) {
        if (longStepsOf(path, QStringLiteral("a:%1").arg(track)) > 0)
            return true;
    }
    return false;
}

// Where (its byte in the file) the video's first packet decoded `after`
// seconds or more after the first begins that is a keyframe (key) or is
// none; -1 when there is none.
qint64 videoPacketAfter(const QString &path, double after, bool key)
{
    double first = std::numeric_limits<double>::quiet_NaN();
    for (const QJsonValue &v : videoPackets(path, QStringLiteral("dts_time,pos,flags"))) {
        const QJsonObject o = v.toObject();
        bool ok = false;
        const double dts = o.value(QLatin1String("dts_time")).toString().toDouble(&ok);
        if (!ok)
            continue;
        if (std::isnan(first))
            first = dts;
        if (dts >= first + after && o.value(QLatin1String("flags")).toString().startsWith(QLatin1Char('K')) == key)
            return o.value(QLatin1String("pos")).toString().toLongLong();
    }
    return -1;
}

// What a recording begun at any moment of a transport stream keeps: the
// whole file's TS packets from the one after the start of the first video
// packet `after` seconds in that is no keyframe (inside its GOP), on.
bool cutTransportStream(const QString &whole, const QString &path, double after)
{
    const qint64 at = videoPacketAfter(whole, after, false);
    const qint64 cut = at < 0 ? -1 : at + 188;
    QFile in(whole);
    if (cut <= 0 || cut % 188 != 0 || !in.open(QIODevice::ReadOnly) || !in.seek(cut))
        return false;
    return TestSupport::writeFile(path, in.readAll());
}

// Where a file made in steps is made first: beside the clip, with its suffix.
QString stepPath(const QString &path, const QString &step)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + step
           + QLatin1Char('.') + info.suffix();
}

// An action camera's rate, 59.94 fps, and its telemetry: a packet of
// binary metadata every 1.001 s.
const char kCameraRate[] = "60000/1001";
const double kCameraFrameSeconds = 1001.0 / 60000.0;
const int kTelemetryBytes = 400;

// The 33-bit clock of MPEG-TS (90 kHz) wraps after this many seconds.
const double kClockWrapSeconds = 8589934592.0 / 90000.0;
// Where a trimmed clip's film was cut: 1.6 s after its keyframe at 3 s.
const double kTrimmedAt = 4.6;
// How far into a TV recording the file begins: 1 s before the next keyframe.
const double kRecordingCutAt = 3.0;
// Where a recorded screen stood still, and how many frames of it were
// written there: one in ten.
const double kStillFrom = 10.0;
const double kStillTo = 25.0;
const int kStillEvery = 10;
// What an editor's lossless cut takes out of its film.
const double kCutFrom = 10.0;
const double kCutTo = 15.0;

quint32 bigEndian32(const QByteArray &bytes, int at)
{
    return (quint32(quint8(bytes.at(at))) << 24) | (quint32(quint8(bytes.at(at + 1))) << 16)
           | (quint32(quint8(bytes.at(at + 2))) << 8) | quint32(quint8(bytes.at(at + 3)));
}

void putBigEndian32(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// The boxes of an MP4 between from and to: where each begins, its size and
// type (sizes of 32 bits, as ffmpeg writes a short file's).
struct IsoBox
{
    int at = 0;
    int size = 0;
    QByteArray type;
};

QList<IsoBox> isoBoxes(const QByteArray &bytes, int from, int to)
{
    QList<IsoBox> boxes;
    for (int at = from; at + 8 <= to;) {
        IsoBox box;
        box.at = at;
        box.size = int(bigEndian32(bytes, at));
        box.type = bytes.mid(at + 4, 4);
        if (box.size < 8 || at + box.size > to)
            return QList<IsoBox>();
        boxes << box;
        at += box.size;
    }
    return boxes;
}

IsoBox isoChild(const QByteArray &bytes, const IsoBox &parent, const char *type)
{
    for (const IsoBox &box : isoBoxes(bytes, parent.at + 8, parent.at + parent.size)) {
        if (box.type == type)
            return box;
    }
    return IsoBox();
}

// How far back a DVB recording's clock jumps at its programme change, and
// where (the first keyframe after half its length).
const double kProgrammeChangeBack = 2600.0;
// Which AC3 frame a DVD's demuxer gives twice: the one 4.5 s in.
const int kRepeatedAc3Frame = 140;

// MPEG-2 camcorders and DVDs: a picture 352 pixels wide (half D1, as
// long-play modes write it and DVDs hold it; small, for the tests' sake),
// interlaced, top field first; a white picture every second's worth of
// frames (30 at 29.97 fps) and a beep at the same moment.
const int kMpeg2Width = 352;

// The picture and the sound of an MPEG-2 recording of the kind, as
// elementary streams (MPEG-2 video; MP2, or AC3 for a DVD).
bool encodeMpeg2(ClipMaker::Kind kind, double seconds, const QString &video, const QString &audio)
{
    const bool ntsc = ntscKind(kind);
    const int framesPerMark = ntsc ? 30 : 25;
    const QString graph = QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4,"
                                         "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='not(mod(n\\,%5))'")
                              .arg(kMpeg2Width)
                              .arg(ntsc ? 240 : 288)
                              .arg(ntsc ? QStringLiteral("30000/1001") : QStringLiteral("25"))
                              .arg(seconds, 0, 'f', 3)
                              .arg(framesPerMark);
    const bool ac3 = kind == ClipMaker::DvdVob;
    return runQuiet(QStringList()
                    << lavfi(graph) << lavfi(beeps(440, seconds, 0.0, QStringLiteral("stereo"), 2, ntsc ? 1.001 : 1.0))
                    << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-c:v")
                    << QStringLiteral("mpeg2video") << QStringLiteral("-b:v") << QStringLiteral("600k")
                    << QStringLiteral("-flags") << QStringLiteral("+ilme+ildct") << QStringLiteral("-top")
                    << QStringLiteral("1") << QStringLiteral("-g") << QString::number(ntsc ? 15 : 12)
                    << QStringLiteral("-bf") << QStringLiteral("2") << QStringLiteral("-f")
                    << QStringLiteral("mpeg2video") << video << QStringLiteral("-map") << QStringLiteral("1:a")
                    << QStringLiteral("-c:a") << (ac3 ? QStringLiteral("ac3") : QStringLiteral("mp2"))
                    << QStringLiteral("-b:a") << QStringLiteral("192k") << QStringLiteral("-f")
                    << (ac3 ? QStringLiteral("ac3") : QStringLiteral("mp2")) << audio);
}

// A 33-bit time of MPEG's 90 kHz clock as a PES header holds it, after
// its 4-bit prefix.
QByteArray timeField(int prefix, qint64 ticks)
{
    const quint64 v = quint64(ticks) & ((quint64(1) << 33) - 1);
    QByteArray field(5, '\0');
    field[0] = char((prefix << 4) | (((v >> 30) & 7) << 1) | 1);
    field[1] = char((v >> 22) & 0xff);
    field[2] = char((((v >> 15) & 0x7f) << 1) | 1);
    field[3] = char((v >> 7) & 0xff);
    field[4] = char(((v & 0x7f) << 1) | 1);
    return field;
}

qint64 readTimeField(const char *b)
{
    const auto u = [b](int i) { return qint64(quint8(b[i])); };
    return ((u(0) >> 1) & 7) << 30 | u(1) << 22 | (u(2) >> 1) << 15 | u(3) << 7 | u(4) >> 1;
}

// An MPEG-2 pack header (14 bytes) with its system clock at scr.
QByteArray packHeader(qint64 scr)
{
    const quint64 v = quint64(scr) & ((quint64(1) << 33) - 1);
    const quint32 muxRate = 25200; // 10.08 Mbit/s, in units of 50 bytes a second
    QByteArray pack("\x00\x00\x01\xba", 4);
    pack += char(0x44 | ((v >> 27) & 0x38) | ((v >> 28) & 0x03));
    pack += char((v >> 20) & 0xff);
    pack += char(((v >> 12) & 0xf8) | 0x04 | ((v >> 13) & 0x03));
    pack += char((v >> 5) & 0xff);
    pack += char(((v << 3) & 0xf8) | 0x04);
    pack += char(0x01);
    pack += char((muxRate >> 14) & 0xff);
    pack += char((muxRate >> 6) & 0xff);
    pack += char(((muxRate << 2) & 0xfc) | 0x03);
    pack += char(0xf8);
    return pack;
}

// One unit of a program stream: a picture or a few frames of sound, put
// in PES packets of their own (in 2048-byte packs, as DVDs and camcorders
// write them), the first stamped with its time unless it carries none.
struct PsUnit
{
    qint64 at = 0;     // where it goes in the stream: its decoding time
    int order = 0;     // pictures before sound at the same time, each in its order
    quint8 streamId = 0;
    QByteArray data;
    bool timed = true;
    qint64 pts = 0;
    qint64 dts = 0;
    int ac3Frames = 0; // of an AC3 unit (private stream 1): its frames
};

const int kPackSize = 2048;

QByteArray unitPacks(const PsUnit &unit, qint64 *scr)
{
    QByteArray out;
    int from = 0;
    bool first = true;
    while (first || from < unit.data.size()) {
        QByteArray header;
        quint8 flags = 0;
        if (first && unit.timed) {
            if (unit.dts != unit.pts) {
                header = timeField(3, unit.pts) + timeField(1, unit.dts);
                flags = 0xc0;
            } else {
                header = timeField(2, unit.pts);
                flags = 0x80;
            }
        }
        // AC3 in private stream 1: its substream (0x80), how many frames
        // begin here, and where the first one does (right after this).
        QByteArray substream;
        if (unit.streamId == 0xbd)
            substream = QByteArray("\x80", 1) + char(first ? unit.ac3Frames : 0) + QByteArray("\x00\x01", 2);
        const int room = kPackSize - 14 - 6 - 3 - header.size() - substream.size();
        const QByteArray chunk = unit.data.mid(from, room);
        from += chunk.size();
        const int gap = room - chunk.size();
        // A short last packet is filled up: by stuffing in its header where
        // a padding packet has no room.
        QByteArray padding;
        if (gap > 0 && gap < 6)
            header += QByteArray(gap, char(0xff));
        else if (gap >= 6)
            padding = QByteArray("\x00\x00\x01\xbe", 4) + char((gap - 6) >> 8) + char((gap - 6) & 0xff)
                      + QByteArray(gap - 6, char(0xff));
        const QByteArray body = QByteArray(1, char(0x81)) + char(flags) + char(header.size()) + header + substream + chunk;
        out += packHeader(*scr) + QByteArray("\x00\x00\x01", 3) + char(unit.streamId) + char(body.size() >> 8)
               + char(body.size() & 0xff) + body + padding;
        *scr += 1;
        first = false;
    }
    return out;
}

// The pictures of an MPEG-2 elementary stream, each with the sequence and
// GOP headers before it.
QList<QByteArray> accessUnits(const QByteArray &es)
{
    QList<QByteArray> units;
    int start = 0;
    int pending = -1;
    bool picture = false;
    for (int i = es.indexOf(QByteArray("\x00\x00\x01", 3)); i >= 0 && i + 3 < es.size();
         i = es.indexOf(QByteArray("\x00\x00\x01", 3), i + 3)) {
        const quint8 code = quint8(es.at(i + 3));
        if ((code == 0xb3 || code == 0xb8) && picture && pending < 0)
            pending = i;
        if (code == 0x00) {
            if (picture) {
                const int begin = pending >= 0 ? pending : i;
                units << es.mid(start, begin - start);
                start = begin;
            }
            picture = true;
            pending = -1;
        }
    }
    units << es.mid(start);
    return units;
}

// What a program stream holds: the MPEG-2 picture, the sound (MP2, or AC3
// as on a DVD), whose clock begins at 0.5 s.
struct ProgramStream
{
    QByteArray video;
    QByteArray audio;
    bool ac3 = false;
    qint64 frameTicks = 3003;      // a picture, in 90 kHz ticks
    QList<int> untimedPictures;    // in decoding order: pictures whose PES packet has no time
    int repeatedSoundFrame = -1;   // written twice, each time in a packet of its own
};

// The program stream, packed as a camcorder or a DVD packs it; empty when
// the elementary streams are not as made.
QByteArray programStream(const ProgramStream &ps)
{
    const qint64 start = 45000;
    QList<PsUnit> units;
    // Pictures: shown in the order of their temporal reference within
    // their GOP, decoded a frame before the first is shown (B-frames).
    const QList<QByteArray> pictures = accessUnits(ps.video);
    int shownBefore = 0; // pictures of the GOPs before
    int inGop = 0;
    for (int i = 0; i < pictures.size(); ++i) {
        const QByteArray &picture = pictures.at(i);
        const int at = picture.indexOf(QByteArray("\x00\x00\x01\x00", 4));
        if (at < 0 || at + 6 > picture.size())
            return QByteArray();
        if (picture.indexOf(QByteArray("\x00\x00\x01\xb8", 4)) >= 0) {
            shownBefore += inGop;
            inGop = 0;
        }
        ++inGop;
        const int temporalReference = (quint8(picture.at(at + 4)) << 2) | (quint8(picture.at(at + 5)) >> 6);
        PsUnit unit;
        unit.streamId = 0xe0;
        unit.data = picture;
        unit.order = i;
        unit.dts = start + (i - 1) * ps.frameTicks;
        unit.pts = start + (shownBefore + temporalReference) * ps.frameTicks;
        unit.at = unit.dts;
        unit.timed = !ps.untimedPictures.contains(i);
        units << unit;
    }
    // Sound: frames of one length (MP2 at 192 kbit/s and 48 kHz: 576 bytes
    // of 1152 samples; AC3: 768 bytes of 1536), three or two to a packet.
    const int frameBytes = ps.ac3 ? 768 : 576;
    const qint64 frameTicks = ps.ac3 ? 2880 : 2160;
    const int perPacket = ps.ac3 ? 2 : 3;
    const int frames = ps.audio.size() / frameBytes;
    int order = pictures.size();
    for (int k = 0; k < frames;) {
        const char *head = ps.audio.constData() + k * frameBytes;
        const bool synced = ps.ac3 ? (quint8(head[0]) == 0x0b && quint8(head[1]) == 0x77)
                                   : (quint8(head[0]) == 0xff && (quint8(head[1]) & 0xf0) == 0xf0);
        if (!synced)
            return QByteArray();
        int count = qMin(perPacket, frames - k);
        if (k == ps.repeatedSoundFrame)
            count = 1;
        else if (k < ps.repeatedSoundFrame && ps.repeatedSoundFrame < k + count)
            count = ps.repeatedSoundFrame - k;
        PsUnit unit;
        unit.streamId = ps.ac3 ? 0xbd : 0xc0;
        unit.data = ps.audio.mid(k * frameBytes, count * frameBytes);
        unit.pts = unit.dts = unit.at = start + k * frameTicks;
        unit.ac3Frames = count;
        for (int copies = k == ps.repeatedSoundFrame ? 2 : 1; copies > 0; --copies) {
            unit.order = order++;
            units << unit;
        }
        k += count;
    }
    std::stable_sort(units.begin(), units.end(), [](const PsUnit &a, const PsUnit &b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    QByteArray out;
    qint64 scr = 0;
    for (const PsUnit &unit : qAsConst(units)) {
        scr = qMax(scr, unit.at - 30000);
        out += unitPacks(unit, &scr);
    }
    return out;
}

// The elementary streams of an MPEG-2 recording of the kind, packed as a
// program stream (without its end code: recordings follow on).
bool mpeg2Recording(ClipMaker::Kind kind, const QString &path, double seconds, QByteArray *stream,
                    bool untimedPictures, int repeatedSoundFrame)
{
    const QString video = stepPath(path, QStringLiteral("video")) + QStringLiteral(".m2v");
    const QString audio = stepPath(path, QStringLiteral("audio")) + QStringLiteral(".es");
    const bool made = encodeMpeg2(kind, seconds, video, audio);
    ProgramStream ps;
    ps.video = TestSupport::readFile(video);
    ps.audio = TestSupport::readFile(audio);
    QFile::remove(video);
    QFile::remove(audio);
    if (!made)
        return false;
    ps.ac3 = kind == ClipMaker::DvdVob;
    ps.frameTicks = ntscKind(kind) ? 3003 : 3600;
    ps.repeatedSoundFrame = repeatedSoundFrame;
    if (untimedPictures) {
        // Two pictures a decoder keeps for others (I or P: a B picture's
        // time is its decoding time, which the demuxer knows), a third and
        // two thirds in.
        const QList<QByteArray> pictures = accessUnits(ps.video);
        for (int from : {int(pictures.size()) / 3, int(pictures.size()) * 2 / 3}) {
            for (int i = from; i < pictures.size(); ++i) {
                const QByteArray &picture = pictures.at(i);
                const int at = picture.indexOf(QByteArray("\x00\x00\x01\x00", 4));
                const int type = at >= 0 && at + 6 <= picture.size() ? (quint8(picture.at(at + 5)) >> 3) & 7 : 0;
                if (type == 1 || type == 2) {
                    ps.untimedPictures << i;
                    break;
                }
            }
        }
    }
    *stream = programStream(ps);
    return !stream->isEmpty();
}

// A transport stream whose clock jumps back by `back` seconds (modulo its
// 33 bits) from the TS packet at byte `from` on: every PCR, and every PES
// packet's times.
QByteArray clockJumpedBack(QByteArray ts, qint64 from, double back)
{
    const qint64 ticks = qint64(back * 90000.0);
    const quint64 mask = (quint64(1) << 33) - 1;
    for (qint64 p = from; p + 188 <= ts.size(); p += 188) {
        char *packet = ts.data() + p;
        if (quint8(packet[0]) != 0x47)
            return QByteArray();
        const bool unitStart = packet[1] & 0x40;
        const int control = (quint8(packet[3]) >> 4) & 3;
        int at = 4;
        if (control & 2) {
            const int length = quint8(packet[at]);
            if (length > 0 && (quint8(packet[at + 1]) & 0x10)) {
                quint8 *pcr = reinterpret_cast<quint8 *>(packet + at + 2);
                quint64 base = quint64(pcr[0]) << 25 | quint64(pcr[1]) << 17 | quint64(pcr[2]) << 9
                               | quint64(pcr[3]) << 1 | (pcr[4] >> 7);
                base = (base - quint64(ticks)) & mask;
                pcr[0] = quint8(base >> 25);
                pcr[1] = quint8(base >> 17);
                pcr[2] = quint8(base >> 9);
                pcr[3] = quint8(base >> 1);
                pcr[4] = quint8(((base & 1) << 7) | (pcr[4] & 0x7f));
            }
            at += 1 + length;
        }
        if (!unitStart || !(control & 1) || at + 19 > 188 || packet[at] != 0 || packet[at + 1] != 0
            || packet[at + 2] != 1 || quint8(packet[at + 3]) < 0xbd)
            continue;
        const int flags = quint8(packet[at + 7]) >> 6;
        if (flags & 2)
            ts.replace(p + at + 9, 5, timeField(flags == 2 ? 2 : 3, readTimeField(packet + at + 9) - ticks));
        if (flags == 3)
            ts.replace(p + at + 14, 5, timeField(1, readTimeField(ts.constData() + p + at + 14) - ticks));
    }
    return ts;
}

// A broadcast camera's MXF as XDCAM HD422 writes it (OP1a), but for its
// size, for the tests' sake: 352 by 288 pixels at 2.5 Mbit/s, not 1920 by
// 1080 at 50. MPEG-2 of the 4:2:2 profile, interlaced (top field first),
// at a constant rate, GOPs of 12 pictures with two B-pictures between the
// others (the first GOP closed, the others open); four mono tracks of
// 24-bit PCM at 48 kHz, each beeping with the white pictures; the camera's
// timecode. The film cuts between the test picture and colour bars every
// 1.15 s, where a conversion's encoder begins a GOP of its own.
const int kMxfTracks = 4;
const char kMxfSize[] = "352x288";

QStringList broadcastMxf(double seconds)
{
    const QString graph = QStringLiteral("testsrc2=size=%1:rate=25:duration=%2[a];"
                                         "smptehdbars=size=%1:rate=25:duration=%2,hue=H=2*PI*t/5[b];"
                                         "[a][b]overlay=enable='lt(mod(t\\,2.3)\\,1.15)',"
                                         "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='not(mod(n\\,25))'")
                              .arg(kMxfSize)
                              .arg(seconds, 0, 'f', 3);
    const QString beep = QStringLiteral("aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,sin(2*PI*440*t)\\,0)':c=mono:s=48000:d=%1")
                             .arg(seconds, 0, 'f', 3);
    QString split = QStringLiteral("[1:a]asplit=%1").arg(kMxfTracks);
    QStringList maps{QStringLiteral("-map"), QStringLiteral("0:v")};
    for (int i = 0; i < kMxfTracks; ++i) {
        split += QStringLiteral("[a%1]").arg(i);
        maps << QStringLiteral("-map") << QStringLiteral("[a%1]").arg(i);
    }
    return lavfi(graph) + lavfi(beep)
           + QStringList{QStringLiteral("-filter_complex"), split} + maps
           + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-pix_fmt"),
                         QStringLiteral("yuv422p"), QStringLiteral("-b:v"), QStringLiteral("2500k"),
                         QStringLiteral("-minrate"), QStringLiteral("2500k"), QStringLiteral("-maxrate"),
                         QStringLiteral("2500k"), QStringLiteral("-bufsize"), QStringLiteral("1000k"),
                         QStringLiteral("-flags"), QStringLiteral("+ilme+ildct"), QStringLiteral("-top"),
                         QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("12"), QStringLiteral("-bf"),
                         QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"),
                         QStringLiteral("-timecode"), QStringLiteral("10:00:00:00"), QStringLiteral("-f"),
                         QStringLiteral("mxf")};
}

} // namespace

bool ClipMaker::setEdits(const QString &path, const QList<QPair<double, double>> &edits)
{
    QByteArray bytes = TestSupport::readFile(path);
    IsoBox moov;
    for (const IsoBox &box : isoBoxes(bytes, 0, bytes.size())) {
        if (box.type == "moov")
            moov = box;
    }
    const IsoBox mvhd = moov.size > 0 ? isoChild(bytes, moov, "mvhd") : IsoBox();
    if (edits.isEmpty() || mvhd.size == 0 || moov.at + moov.size != bytes.size() || bytes.at(mvhd.at + 8) != 0)
        return false;
    const quint32 movieScale = bigEndian32(bytes, mvhd.at + 20);
    quint32 length = 0;
    for (const QPair<double, double> &edit : edits)
        length += quint32(qRound64(edit.second * movieScale));
    putBigEndian32(bytes, mvhd.at + 24, length);
    QList<IsoBox> tracks;
    for (const IsoBox &box : isoBoxes(bytes, moov.at + 8, moov.at + moov.size)) {
        if (box.type == "trak")
            tracks << box;
    }
    const int grows = 12 * (edits.size() - 1);
    // From the last track on: what grows moves none still to be edited.
    for (int t = tracks.size() - 1; t >= 0; --t) {
        const IsoBox &trak = tracks.at(t);
        const IsoBox tkhd = isoChild(bytes, trak, "tkhd");
        const IsoBox edts = isoChild(bytes, trak, "edts");
        const IsoBox elst = edts.size > 0 ? isoChild(bytes, edts, "elst") : IsoBox();
        const IsoBox mdia = isoChild(bytes, trak, "mdia");
        const IsoBox mdhd = mdia.size > 0 ? isoChild(bytes, mdia, "mdhd") : IsoBox();
        if (tkhd.size == 0 || elst.size == 0 || mdhd.size == 0 || bytes.at(tkhd.at + 8) != 0
            || bytes.at(elst.at + 8) != 0 || bigEndian32(bytes, elst.at + 12) != 1 || bytes.at(mdhd.at + 8) != 0)
            return false;
        putBigEndian32(bytes, tkhd.at + 28, length);
        const quint32 mediaScale = bigEndian32(bytes, mdhd.at + 20);
        // The media's time where the film began (a B-frame delay, a
        // codec's priming): the edits' times count from there.
        const quint32 mediaStart = bigEndian32(bytes, elst.at + 20);
        const QByteArray rate = bytes.mid(elst.at + 24, 4);
        QByteArray entries;
        for (const QPair<double, double> &edit : edits) {
            QByteArray entry(12, '\0');
            putBigEndian32(entry, 0, quint32(qRound64(edit.second * movieScale)));
            putBigEndian32(entry, 4,
                           edit.first < 0 ? 0xffffffffu : mediaStart + quint32(qRound64(edit.first * mediaScale)));
            entry.replace(8, 4, rate);
            entries += entry;
        }
        bytes.replace(elst.at + 16, 12, entries);
        putBigEndian32(bytes, elst.at + 12, quint32(edits.size()));
        for (const IsoBox &grown : {elst, edts, trak, moov})
            putBigEndian32(bytes, grown.at, quint32(grown.size + grows));
        moov.size += grows;
    }
    return TestSupport::writeFile(path, bytes);
}

bool ClipMaker::makeTelemetry(const QString &path, double seconds)
{
    const QFileInfo info(path);
    const QString raw = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".bin");
    QByteArray bytes;
    const int packets = int(seconds / 1.001);
    for (int i = 0; i < packets * kTelemetryBytes; ++i)
        bytes.append(char((i * 7 + i / kTelemetryBytes) % 251));
    const bool made =
        TestSupport::writeFile(raw, bytes)
        && runQuiet({QStringLiteral("-f"), QStringLiteral("data"), QStringLiteral("-raw_packet_size"),
                     QString::number(kTelemetryBytes), QStringLiteral("-i"), raw, QStringLiteral("-map"),
                     QStringLiteral("0:d"), QStringLiteral("-c:d"), QStringLiteral("copy"), QStringLiteral("-bsf:d"),
                     QStringLiteral("setts=ts=N*1001:duration=1001:time_base=1/1000"), QStringLiteral("-tag:d"),
                     QStringLiteral("gpmd"), QStringLiteral("-metadata:s:d:0"),
                     QStringLiteral("handler_name=CameraMeta"), QStringLiteral("-f"), QStringLiteral("mov"), path});
    QFile::remove(raw);
    return made;
}

namespace {

// Files cut, converted or written by other tools: a lossless cut, Windows
// Media, Flash Video.

// How many frames among the last pictures of a file a player holds the
// picture before over: its pictures' presentation times, in the order
// shown, step there by more than a frame of frameSeconds.
int picturesHeldAtEnd(const QString &path, double frameSeconds)
{
    QList<double> times;
    for (const QJsonValue &v : videoPackets(path, QStringLiteral("pts_time"))) {
        bool ok = false;
        const double at = v.toObject().value(QLatin1String("pts_time")).toString().toDouble(&ok);
        if (ok)
            times << at;
    }
    std::sort(times.begin(), times.end());
    int held = 0;
    for (int i = qMax(1, int(times.size()) - 8); i < times.size(); ++i)
        held += qMax(0, int(std::lround((times.at(i) - times.at(i - 1)) / frameSeconds)) - 1);
    return held;
}

// The sample rate of the file's first audio stream (0 when unread).
int soundRate(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=sample_rate"), QStringLiteral("-of"),
                               QStringLiteral("default=nw=1:nk=1"), path},
                              &out))
        return 0;
    return out.trimmed().toInt();
}

// A multi-angle film's second view: colour bars of turning hue.
QString secondAngle(int rate, double seconds)
{
    return QStringLiteral("smptehdbars=size=%1x%2:rate=%3:duration=%4,hue=H=2*PI*t/5")
        .arg(kWidth)
        .arg(kHeight)
        .arg(rate)
        .arg(seconds, 0, 'f', 3);
}

// HDR10 as a film's H.265 carries it: 10 bits, BT.2020, PQ, and (in x265's
// SEI of every key frame) the mastering display and the content light
// level; a key frame every gop frames.
QStringList hdr10(int gop)
{
    return {QStringLiteral("-c:v"),
            QStringLiteral("libx265"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p10le"),
            QStringLiteral("-color_primaries"),
            QStringLiteral("bt2020"),
            QStringLiteral("-color_trc"),
            QStringLiteral("smpte2084"),
            QStringLiteral("-colorspace"),
            QStringLiteral("bt2020nc"),
            QStringLiteral("-x265-params"),
            QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:hdr10=1:repeat-headers=1:"
                           "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):"
                           "max-cll=1000,400")
                .arg(gop)};
}

// What the picture of an HDR film is: its pixels, transfer and primaries,
// and what its first key frame carries ("yuv420p10le smpte2084 bt2020
// mastering light").
QString hdrOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("V:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
                               QStringLiteral("-show_entries"),
                               QStringLiteral("stream=pix_fmt,color_transfer,color_primaries:frame_side_data="
                                              "side_data_type"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return QStringLiteral("(not read)");
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    const QJsonObject stream = root.value(QLatin1String("streams")).toArray().at(0).toObject();
    QStringList said{stream.value(QLatin1String("pix_fmt")).toString(),
                     stream.value(QLatin1String("color_transfer")).toString(),
                     stream.value(QLatin1String("color_primaries")).toString()};
    const QJsonArray frames = root.value(QLatin1String("frames")).toArray();
    for (const QJsonValue &v : frames.at(0).toObject().value(QLatin1String("side_data_list")).toArray()) {
        const QString type = v.toObject().value(QLatin1String("side_data_type")).toString();
        if (type == QLatin1String("Mastering display metadata"))
            said << QStringLiteral("mastering");
        else if (type == QLatin1String("Content light level metadata"))
            said << QStringLiteral("light");
    }
    return said.join(QLatin1Char(' '));
}

} // namespace

QString ClipMaker::fileName(Kind kind)
{
    switch (kind) {
    case X265DefaultGop:
        return QStringLiteral("holiday.mkv");
    case OpenGopTs:
        return QStringLiteral("broadcast.ts");
    case SoundFirst:
        return QStringLiteral("camera.mp4");
    case ScreenRecording:
        return QStringLiteral("screen.mov");
    case EmptyAudioTrack:
        return QStringLiteral("recorder.mkv");
    case SurroundAc3:
        return QStringLiteral("surround.mkv");
    case NamedAudioTracks:
        return QStringLiteral("film.mkv");
    case Avchd:
        return QStringLiteral("00001.m2ts");
    case MidGopTs:
        return QStringLiteral("recording.ts");
    case TrimmedMp4:
        return QStringLiteral("trimmed.mp4");
    case TrimmedMov:
        return QStringLiteral("trimmed.mov");
    case ClockWrapTs:
        return QStringLiteral("late-show.ts");
    case CameraTimecode:
        return QStringLiteral("A001C002.mov");
    case NamedVideoTrack:
        return QStringLiteral("a-film.mkv");
    case Cover:
        return QStringLiteral("song.mp4");
    case StillScreenMov:
        return QStringLiteral("still-screen.mov");
    case StillScreenMkv:
        return QStringLiteral("still-screen.mkv");
    case TwoEditMp4:
        return QStringLiteral("edited.mp4");
    case CamcorderPs:
        return QStringLiteral("MOV001.mpg");
    case TwoRecordingsPs:
        return QStringLiteral("MOV002.mpg");
    case ProgrammeChangeTs:
        return QStringLiteral("evening.ts");
    case DvdVob:
        return QStringLiteral("VTS_01_1.vob");
    case ActionCamera:
        return QStringLiteral("trail.mp4");
    case SoundPauseTs:
        return QStringLiteral("news.ts");
    case SecondSoundPauseTs:
        return QStringLiteral("described.ts");
    case MuxedVob:
        return QStringLiteral("VTS_02_1.vob");
    case LosslessCutTs:
        return QStringLiteral("recording-cut.ts");
    case WindowsMedia:
        return QStringLiteral("film.wmv");
    case FlashVideo:
        return QStringLiteral("clip.flv");
    case TwoAngles:
        return QStringLiteral("concert.mkv");
    case Hdr10Hevc:
        return QStringLiteral("hdr-film.mkv");
    case BroadcastMxf:
        return QStringLiteral("C0001.mxf");
    case OggVideo:
        return QStringLiteral("lecture.ogv");
    case CutShortMp4:
        return QStringLiteral("download.mp4");
    case DvdCamcorderPs:
        return QStringLiteral("MOV003.mpg");
    case PrivateDataTs:
        return QStringLiteral("news.ts");
    }
    return QString();
}

double ClipMaker::frameSeconds(Kind kind)
{
    return ntscKind(kind) ? 1001.0 / 30000.0 : kind == ActionCamera ? kCameraFrameSeconds : 1.0 / frameRate(kind);
}

namespace {

// Where the sound of a TV recording goes off air, and for how long: longer
// than the 10 s that ffmpeg's command line takes for a new clock.
const double kSoundOffFrom = 8.5;
const double kSoundOffFor = 14.0;
// Where its second sound (audio description) goes off air, and for how long.
const double kSecondOffFrom = 5.5;
const double kSecondOffFor = 12.0;

// A sound of the given beeps off air from `from` for `length` seconds: the
// frames of sound there are never sent, and those after keep their times.
QString offAir(const QString &sound, double from, double length)
{
    return sound + QStringLiteral(",aselect='not(between(t\\,%1\\,%2))'")
                       .arg(from, 0, 'f', 3)
                       .arg(from + length, 0, 'f', 3);
}

// A TV recording as a DVB receiver writes it: H.264 with B-frames (a GOP a
// second), AAC, in MPEG-TS; the second sound (660 Hz beeps) when given.
QStringList pausedRecording(int rate, double seconds, const QString &first, const QString &second)
{
    QStringList args = lavfi(picture(rate, seconds)) + lavfi(first);
    if (!second.isEmpty())
        args << lavfi(second) << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map")
             << QStringLiteral("1:a") << QStringLiteral("-map") << QStringLiteral("2:a");
    return args + h264(rate) + aac() + QStringList{QStringLiteral("-f"), QStringLiteral("mpegts")};
}

// A DVD-like VOB muxed by ffmpeg's own VOB muxer, its marks a white picture
// every 25 frames and, at the same moment, the start of the steady tone's
// second (silent for its last 0.15 s). At 800 kbit/s of picture, the muxer
// packs the sound so that its demuxer times the AC3 packet 4.45 s in as
// the next one.
QStringList muxedVob(double seconds)
{
    const QString graph = QStringLiteral("testsrc2=size=%1x288:rate=25:duration=%2,"
                                         "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='not(mod(n\\,25))'")
                              .arg(kMpeg2Width)
                              .arg(seconds, 0, 'f', 3);
    const QString tone = QStringLiteral("if(lt(mod(t\\,1)\\,0.85)\\,sin(2*PI*440*t)\\,0)");
    const QString sound = QStringLiteral("aevalsrc='%1|%1':c=stereo:s=48000:d=%2").arg(tone).arg(seconds, 0, 'f', 3);
    return lavfi(graph) + lavfi(sound)
           + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-b:v"),
                         QStringLiteral("800k"), QStringLiteral("-flags"), QStringLiteral("+ilme+ildct"),
                         QStringLiteral("-top"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("12"),
                         QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("ac3"),
                         QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-f"), QStringLiteral("vob")};
}

// Files damaged, and files carrying more than a film that no one reads.

// How much longer a film a cut-short file's index declares than it holds.
const double kCutShortDeclares = 1.8;

// An MP4 cut short: the film written whole, a keyframe every second and
// its index before its media, then only its bytes up to the middle of the
// keyframe at `plays` seconds (the next whole second) kept. What comes
// before it plays whole.
bool cutShortMp4(const QString &path, double plays)
{
    const QString whole = stepPath(path, QStringLiteral("whole"));
    const double declared = plays * kCutShortDeclares;
    bool made = runQuiet(QStringList() << lavfi(picture(25, declared)) << lavfi(beeps(440, declared, 0.0)) << h264(25)
                                       << aac() << QStringLiteral("-movflags") << QStringLiteral("+faststart") << whole);
    qint64 cut = -1;
    for (const QJsonValue &v : videoPackets(whole, QStringLiteral("pts_time,pos,size,flags"))) {
        const QJsonObject o = v.toObject();
        if (made && o.value(QLatin1String("flags")).toString().startsWith(QLatin1Char('K'))
            && o.value(QLatin1String("pts_time")).toString().toDouble() >= plays - 0.001) {
            cut = o.value(QLatin1String("pos")).toString().toLongLong()
                  + o.value(QLatin1String("size")).toString().toLongLong() / 2;
            break;
        }
    }
    const QByteArray bytes = TestSupport::readFile(whole);
    QFile::remove(whole);
    return cut > 0 && cut < bytes.size() && TestSupport::writeFile(path, bytes.left(int(cut)));
}

// A DVD camcorder's recording as DVD-Video holds it (ffmpeg's DVD muxer
// writes its packs and a navigation pack before every GOP): the picture
// 352 pixels wide, white on every 30th frame, and a beep every 1.001 s.
QStringList dvdCamcorder(double seconds)
{
    const QString graph = QStringLiteral("testsrc2=size=%1x240:rate=30000/1001:duration=%2,"
                                         "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='not(mod(n\\,30))'")
                              .arg(kMpeg2Width)
                              .arg(seconds, 0, 'f', 3);
    return QStringList() << lavfi(graph) << lavfi(beeps(440, seconds, 0.0, QStringLiteral("stereo"), 2, 1.001))
                         << QStringLiteral("-c:v") << QStringLiteral("mpeg2video") << QStringLiteral("-b:v")
                         << QStringLiteral("600k") << QStringLiteral("-flags") << QStringLiteral("+ilme+ildct")
                         << QStringLiteral("-top") << QStringLiteral("1") << QStringLiteral("-g")
                         << QStringLiteral("15") << QStringLiteral("-bf") << QStringLiteral("2")
                         << QStringLiteral("-c:a") << QStringLiteral("ac3") << QStringLiteral("-b:a")
                         << QStringLiteral("192k") << QStringLiteral("-f") << QStringLiteral("dvd");
}

// A broadcast recording with a private data stream: ffmpeg writes raw
// data it knows no codec of as PES packets of stream type 6.
QStringList privateDataTs(const QString &data, double seconds)
{
    return lavfi(picture(25, seconds)) + lavfi(beeps(440, seconds, 0.0))
           + QStringList{QStringLiteral("-f"), QStringLiteral("data"), QStringLiteral("-raw_packet_size"),
                         QString::number(kTelemetryBytes), QStringLiteral("-i"), data, QStringLiteral("-map"),
                         QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-map"),
                         QStringLiteral("2:d")}
           + h264(25) + aac()
           + QStringList{QStringLiteral("-c:d"), QStringLiteral("copy"), QStringLiteral("-bsf:d"),
                         QStringLiteral("setts=ts=N*90090:duration=90090:time_base=1/90000"), QStringLiteral("-f"),
                         QStringLiteral("mpegts")};
}

} // namespace

bool ClipMaker::soundOffAt(Kind kind, int track, double second)
{
    if (kind == SoundPauseTs && track == 0)
        return second >= kSoundOffFrom && second < kSoundOffFrom + kSoundOffFor;
    if (kind == SecondSoundPauseTs && track == 1)
        return second >= kSecondOffFrom && second < kSecondOffFrom + kSecondOffFor;
    return false;
}

bool ClipMaker::make(Kind kind, const QString &path, double seconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int rate = frameRate(kind);
    QStringList args;
    switch (kind) {
    case X265DefaultGop:
        // Only the speed and the log are set: keyframes, open GOPs (their
        // leading pictures at the cuts) and B-frames are x265's own defaults.
        args << lavfi(film(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << QStringLiteral("-c:v")
             << QStringLiteral("libx265") << QStringLiteral("-preset") << QStringLiteral("veryfast")
             << QStringLiteral("-x265-params") << QStringLiteral("log-level=error") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p") << aac();
        break;
    case OpenGopTs:
        args << openGopTs(rate, seconds);
        break;
    case MidGopTs: {
        // Recorded from a second before a keyframe: about as long a film
        // follows as asked for.
        const QString whole = stepPath(path, QStringLiteral("whole"));
        const bool made = runQuiet(openGopTs(rate, seconds + kRecordingCutAt + 1.0) << whole)
                          && cutTransportStream(whole, path, kRecordingCutAt);
        QFile::remove(whole);
        return made;
    }
    case TrimmedMp4:
    case TrimmedMov: {
        // A keyframe every 3 s; the trim as "ffmpeg -ss X -i film -c copy"
        // and phone editors make it keeps from the keyframe before on.
        const QString whole = stepPath(path, QStringLiteral("whole"));
        const bool made =
            runQuiet(QStringList() << lavfi(picture(rate, seconds + kTrimmedAt))
                                   << lavfi(beeps(440, seconds + kTrimmedAt, 0.0)) << h264(3 * rate) << aac() << whole)
            && runQuiet({QStringLiteral("-ss"), QString::number(kTrimmedAt, 'f', 3), QStringLiteral("-i"), whole,
                         QStringLiteral("-c"), QStringLiteral("copy"), path});
        QFile::remove(whole);
        return made;
    }
    case CamcorderPs: {
        QByteArray stream;
        return mpeg2Recording(kind, path, seconds, &stream, true, -1)
               && TestSupport::writeFile(path, stream + QByteArray("\x00\x00\x01\xb9", 4));
    }
    case TwoRecordingsPs: {
        // Recorded one after the other, each from its own clock's start: a
        // whole number of seconds each, so that the marks go on a second
        // apart (17 s and 16 s of 33).
        const double first = std::ceil(seconds / 2.0);
        QByteArray one;
        QByteArray two;
        return mpeg2Recording(kind, path, first, &one, false, -1)
               && mpeg2Recording(kind, path, seconds - first, &two, false, -1)
               && TestSupport::writeFile(path, one + two + QByteArray("\x00\x00\x01\xb9", 4));
    }
    case DvdVob: {
        QByteArray stream;
        return mpeg2Recording(kind, path, seconds, &stream, false, kRepeatedAc3Frame)
               && TestSupport::writeFile(path, stream + QByteArray("\x00\x00\x01\xb9", 4));
    }
    case ProgrammeChangeTs: {
        // H.264 (a GOP a second, B-frames) and AAC, as DVB-T2 broadcasts
        // them; the new programme's clock begins where a keyframe does.
        const QString whole = stepPath(path, QStringLiteral("whole"));
        const bool made = runQuiet(QStringList() << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0))
                                           << h264(rate) << aac() << QStringLiteral("-f") << QStringLiteral("mpegts")
                                           << whole);
        const qint64 change = made ? videoPacketAfter(whole, seconds / 2, true) : -1;
        const QByteArray changed =
            change > 0 ? clockJumpedBack(TestSupport::readFile(whole), change, kProgrammeChangeBack) : QByteArray();
        QFile::remove(whole);
        return !changed.isEmpty() && TestSupport::writeFile(path, changed);
    }
    case ClockWrapTs:
        // The muxer's own start (1.4 s) and the offset put the wrap 10.6 s in.
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << h264(50) << aac()
             << QStringLiteral("-output_ts_offset") << QString::number(kClockWrapSeconds - 12.0, 'f', 6)
             << QStringLiteral("-f") << QStringLiteral("mpegts");
        break;
    case CameraTimecode:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << h264(rate) << QStringLiteral("-c:a")
             << QStringLiteral("pcm_s16le") << QStringLiteral("-timecode") << QStringLiteral("10:00:00:00");
        break;
    case NamedVideoTrack:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << h264(50) << aac()
             << QStringLiteral("-metadata:s:v:0") << QStringLiteral("title=A Film 360p");
        break;
    case ActionCamera: {
        // The picture, its sound and its telemetry from the start on, a
        // keyframe every second, the timecode as a track of its own.
        const QFileInfo info(path);
        const QString telemetry =
            info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".telemetry.mov");
        args << lavfi(picture(QString::fromLatin1(kCameraRate), kCameraFrameSeconds, seconds))
             << lavfi(beeps(440, seconds, 0.0)) << QStringLiteral("-i") << telemetry << QStringLiteral("-map")
             << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:a") << QStringLiteral("-map")
             << QStringLiteral("2:d") << h264(60) << aac() << QStringLiteral("-c:d") << QStringLiteral("copy")
             << QStringLiteral("-timecode") << QStringLiteral("10:00:00:00") << path;
        const bool made = makeTelemetry(telemetry, seconds) && runQuiet(args);
        QFile::remove(telemetry);
        return made;
    }
    case Cover: {
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << h264(50) << aac() << path;
        ClipOptions cover;
        cover.seconds = seconds;
        cover.cover = true;
        return runQuiet(args) && TestClips::addContent(path, cover);
    }
    case SoundFirst:
        // The picture comes in 0.6 s after the sound; the beeps fall on its
        // white pictures.
        args << QStringLiteral("-itsoffset") << QStringLiteral("0.6") << lavfi(picture(rate, seconds - 0.6))
             << lavfi(beeps(440, seconds, 0.4)) << QStringLiteral("-vsync") << QStringLiteral("passthrough")
             << h264(50) << aac();
        break;
    case ScreenRecording:
        // Every frame while the screen moves (two seconds of four), one in
        // six while it rests, and each white picture: a variable rate. The
        // first picture comes two frames after the sound begins; B-frames,
        // and a keyframe every 2.5 s of the picture's time, wherever it falls.
        args << QStringLiteral("-itsoffset") << QStringLiteral("0.067")
             << lavfi(picture(rate, seconds - 0.067)
                      + QStringLiteral(",select='lt(mod(t\\,1)\\,0.03)+lt(mod(t\\,4)\\,2)+not(mod(n\\,6))'"))
             << lavfi(beeps(440, seconds, 0.933)) << QStringLiteral("-vsync") << QStringLiteral("passthrough")
             << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-force_key_frames")
             << QStringLiteral("expr:gte(t,n_forced*2.5)") << QStringLiteral("-bf") << QStringLiteral("3")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << aac();
        break;
    case StillScreenMov:
    case StillScreenMkv:
        // Every frame while the screen moves, one in ten while it stands
        // still (the white pictures among them), timed as recorded.
        args << lavfi(picture(rate, seconds)
                      + QStringLiteral(",select='not(between(t\\,%1\\,%2))+not(mod(n\\,%3))'")
                            .arg(kStillFrom)
                            .arg(kStillTo)
                            .arg(kStillEvery))
             << lavfi(beeps(440, seconds, 0.0)) << QStringLiteral("-vsync") << QStringLiteral("passthrough")
             << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-force_key_frames")
             << (kind == StillScreenMov ? QStringLiteral("expr:gte(t,n_forced*2.5)")
                                        : QStringLiteral("expr:gte(t,n_forced*2)"))
             << QStringLiteral("-bf") << QStringLiteral("3") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << aac();
        break;
    case TwoEditMp4: {
        // The whole film, a keyframe every 2 s; the cut is the edit lists'.
        const double whole = seconds + (kCutTo - kCutFrom);
        args << lavfi(picture(rate, whole)) << lavfi(beeps(440, whole, 0.0)) << h264(2 * rate) << aac() << path;
        return runQuiet(args) && setEdits(path, {{0.0, kCutFrom}, {kCutTo, whole - kCutTo}});
    }
    case EmptyAudioTrack:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0))
             << lavfi(QStringLiteral("aevalsrc=0:c=stereo:s=48000:d=0")) << QStringLiteral("-map")
             << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:a") << QStringLiteral("-map")
             << QStringLiteral("2:a") << h264(50) << aac();
        break;
    case SurroundAc3:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0, QStringLiteral("5.1(side)"), 3))
             << h264(50) << QStringLiteral("-c:a") << QStringLiteral("ac3") << QStringLiteral("-b:a")
             << QStringLiteral("384k");
        break;
    case NamedAudioTracks:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << lavfi(beeps(660, seconds, 0.0))
             << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:a")
             << QStringLiteral("-map") << QStringLiteral("2:a") << h264(50) << aac()
             << QStringLiteral("-metadata:s:a:0") << QStringLiteral("language=eng")
             << QStringLiteral("-metadata:s:a:0") << QStringLiteral("title=Original")
             << QStringLiteral("-metadata:s:a:1") << QStringLiteral("language=ger")
             << QStringLiteral("-metadata:s:a:1") << QStringLiteral("title=Deutsch");
        break;
    case Avchd:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << h264(25) << QStringLiteral("-c:a")
             << QStringLiteral("ac3") << QStringLiteral("-b:a") << QStringLiteral("192k") << QStringLiteral("-f")
             << QStringLiteral("mpegts") << QStringLiteral("-mpegts_m2ts_mode") << QStringLiteral("1");
        break;
    case SoundPauseTs:
        args << pausedRecording(rate, seconds, offAir(beeps(440, seconds, 0.0), kSoundOffFrom, kSoundOffFor),
                                QString());
        break;
    case SecondSoundPauseTs:
        args << pausedRecording(rate, seconds, beeps(440, seconds, 0.0),
                                offAir(beeps(660, seconds, 0.0), kSecondOffFrom, kSecondOffFor));
        break;
    case MuxedVob:
        args << muxedVob(seconds);
        break;
    case LosslessCutTs: {
        // A recording with a GOP every 2 s, cut by "-t" and stream copy: of
        // the lengths a frame apart from the one asked for on, the first
        // whose cut leaves pictures out before its last one.
        const QString whole = stepPath(path, QStringLiteral("whole"));
        const double longer = seconds + 3.0;
        bool made = runQuiet(QStringList() << lavfi(picture(rate, longer)) << lavfi(beeps(440, longer, 0.0))
                                           << h264(2 * rate) << aac() << QStringLiteral("-f") << QStringLiteral("mpegts")
                                           << whole);
        bool held = false;
        for (int k = 0; made && !held && k < 8; ++k) {
            made = runQuiet({QStringLiteral("-i"), whole, QStringLiteral("-t"),
                             QString::number(seconds + k * frameSeconds(kind), 'f', 3), QStringLiteral("-c"),
                             QStringLiteral("copy"), path});
            held = made && picturesHeldAtEnd(path, frameSeconds(kind)) > 0;
        }
        QFile::remove(whole);
        return made && held;
    }
    case WindowsMedia:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << QStringLiteral("-c:v")
             << QStringLiteral("wmv2") << QStringLiteral("-b:v") << QStringLiteral("400k") << QStringLiteral("-c:a")
             << QStringLiteral("wmav2") << QStringLiteral("-b:a") << QStringLiteral("128k") << QStringLiteral("-ar")
             << QStringLiteral("44100");
        break;
    case FlashVideo:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << QStringLiteral("-c:v")
             << QStringLiteral("flv1") << QStringLiteral("-b:v") << QStringLiteral("400k") << QStringLiteral("-c:a")
             << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << QStringLiteral("64k")
             << QStringLiteral("-ar") << QStringLiteral("22050");
        break;
    case TwoAngles:
        args << lavfi(picture(rate, seconds)) << lavfi(secondAngle(rate, seconds)) << lavfi(beeps(440, seconds, 0.0))
             << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:v")
             << QStringLiteral("-map") << QStringLiteral("2:a") << h264(50) << aac() << QStringLiteral("-metadata:s:v:0")
             << QStringLiteral("title=Angle 1") << QStringLiteral("-metadata:s:v:1") << QStringLiteral("title=Angle 2");
        break;
    case Hdr10Hevc:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << hdr10(2 * rate) << aac();
        break;
    case BroadcastMxf:
        args << broadcastMxf(seconds);
        break;
    case OggVideo:
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << QStringLiteral("-c:v")
             << QStringLiteral("libtheora") << QStringLiteral("-q:v") << QStringLiteral("7") << QStringLiteral("-c:a")
             << QStringLiteral("libvorbis") << QStringLiteral("-q:a") << QStringLiteral("4");
        break;
    case CutShortMp4:
        return cutShortMp4(path, seconds);
    case DvdCamcorderPs:
        args << dvdCamcorder(seconds);
        break;
    case PrivateDataTs: {
        // The data: a packet's worth a second, of no kind any reader knows.
        const QString data = stepPath(path, QStringLiteral("data")) + QStringLiteral(".bin");
        QByteArray bytes;
        for (int i = 0; i < int(seconds / 1.001) * kTelemetryBytes; ++i)
            bytes.append(char((i * 13 + i / kTelemetryBytes) % 241));
        const bool made = TestSupport::writeFile(data, bytes) && runQuiet(privateDataTs(data, seconds) << path);
        QFile::remove(data);
        return made;
    }
    }
    args << path;
    return runQuiet(args);
}

int ClipMaker::openKeyframes(const QString &path)
{
    const QJsonArray packets = videoPackets(path, QStringLiteral("pts_time,flags"));
    if (packets.isEmpty())
        return -1;
    QList<double> pts;
    QList<bool> key;
    for (const QJsonValue &v : packets) {
        const QJsonObject o = v.toObject();
        bool ok = false;
        const double at = o.value(QLatin1String("pts_time")).toString().toDouble(&ok);
        if (ok) {
            pts << at;
            key << o.value(QLatin1String("flags")).toString().startsWith(QLatin1Char('K'));
        }
    }
    int open = 0;
    for (int i = 1; i < pts.size(); ++i) {
        if (!key.at(i))
            continue;
        for (int j = i + 1; j < pts.size() && j < i + 32; ++j) {
            if (pts.at(j) < pts.at(i)) {
                ++open;
                break;
            }
        }
    }
    return open;
}

namespace {

// How many video packets come before the first keyframe, in decode order.
int packetsBeforeKeyframe(const QString &path)
{
    int before = 0;
    for (const QJsonValue &v : videoPackets(path, QStringLiteral("flags"))) {
        if (v.toObject().value(QLatin1String("flags")).toString().startsWith(QLatin1Char('K')))
            return before;
        ++before;
    }
    return -1;
}

// How many video packets an edit list hides (ffprobe flags them "D").
int hiddenPackets(const QString &path)
{
    int hidden = 0;
    for (const QJsonValue &v : videoPackets(path, QStringLiteral("flags")))
        hidden += v.toObject().value(QLatin1String("flags")).toString().contains(QLatin1Char('D')) ? 1 : 0;
    return hidden;
}

// How many packets of the stream an edit list hides after one it shows
// (in the middle, not where the file begins).
int packetsHiddenLater(const QString &path, const QString &stream)
{
    int hidden = 0;
    bool shown = false;
    for (const QJsonValue &v : packetsOf(path, stream, QStringLiteral("flags"))) {
        const bool isHidden = v.toObject().value(QLatin1String("flags")).toString().contains(QLatin1Char('D'));
        hidden += shown && isHidden ? 1 : 0;
        shown = shown || !isHidden;
    }
    return hidden;
}

// What of a recording of a still screen is not as recorded: where the
// screen moves, every frame at 30 fps; where it stood still, one in ten;
// B-frames. Empty when it is as said.
QString unlikeStillScreen(const QString &path)
{
    QList<double> times;
    bool reordered = false;
    for (const QJsonValue &v : videoPackets(path, QStringLiteral("pts_time"))) {
        const double at = v.toObject().value(QLatin1String("pts_time")).toString().toDouble();
        reordered = reordered || (!times.isEmpty() && at < times.last());
        times << at;
    }
    std::sort(times.begin(), times.end());
    const auto within = [&times](double from, double to) {
        int count = 0;
        for (double at : qAsConst(times))
            count += at >= from - 0.005 && at < to - 0.005 ? 1 : 0;
        return count;
    };
    const double first = times.value(0);
    const int still = within(first + kStillFrom + 1.0, first + kStillTo - 1.0);
    const int moving = within(first + 1.0, first + kStillFrom - 1.0);
    const int wantedStill = int((kStillTo - kStillFrom - 2.0) * 30 / kStillEvery);
    const int wantedMoving = int((kStillFrom - 2.0) * 30);
    return reordered && still == wantedStill && moving == wantedMoving
               ? QString()
               : QStringLiteral("%1 frames where the screen stood still (%2 wanted), %3 where it moved (%4 wanted)%5")
                     .arg(still)
                     .arg(wantedStill)
                     .arg(moving)
                     .arg(wantedMoving)
                     .arg(reordered ? QString() : QStringLiteral(", no B-frames"));
}

// Where the video's decode clock, as the file holds it (no correction of
// ffprobe's), goes back by more than half its 33-bit range: in seconds from
// the first packet, or -1 when it never does.
double clockWrapsAt(const QString &path)
{
    qint64 previous = -1;
    qint64 first = -1;
    for (const QJsonValue &v : videoPackets(path, QStringLiteral("dts"),
                                            {QStringLiteral("-correct_ts_overflow"), QStringLiteral("0")})) {
        const QJsonValue value = v.toObject().value(QLatin1String("dts"));
        if (!value.isDouble())
            continue;
        const qint64 dts = qint64(value.toDouble());
        if (first < 0)
            first = dts;
        if (previous >= 0 && previous - dts > (qint64(1) << 32))
            return double(previous - first) / 90000.0;
        previous = dts;
    }
    return -1.0;
}

// How many video packets have no presentation time of their own.
int untimedVideoPackets(const QString &path)
{
    const QJsonArray packets = videoPackets(path, QStringLiteral("pts,dts"));
    int untimed = 0;
    for (const QJsonValue &v : packets)
        untimed += v.toObject().value(QLatin1String("pts")).isDouble() ? 0 : 1;
    return packets.isEmpty() ? -1 : untimed;
}

// The video's largest step back of its decode clock as the file holds it
// (no correction of ffprobe's), read modulo its 33 bits so that a wrap is
// a step forward: how far back in seconds (0 when it never goes back), and
// how far into the file's packets, as a fraction of them.
struct StepBack
{
    double seconds = 0.0;
    double at = -1.0;
};

StepBack largestStepBack(const QString &path)
{
    const QJsonArray packets =
        videoPackets(path, QStringLiteral("dts"), {QStringLiteral("-correct_ts_overflow"), QStringLiteral("0")});
    const qint64 range = qint64(1) << 33;
    StepBack largest;
    qint64 previous = -1;
    for (int i = 0; i < packets.size(); ++i) {
        const QJsonValue value = packets.at(i).toObject().value(QLatin1String("dts"));
        if (!value.isDouble())
            continue;
        const qint64 dts = qint64(value.toDouble());
        if (previous >= 0) {
            const qint64 step = ((dts - previous) % range + range + range / 2) % range - range / 2;
            if (double(step) / 90000.0 < -largest.seconds) {
                largest.seconds = -double(step) / 90000.0;
                largest.at = double(i) / packets.size();
            }
        }
        previous = dts;
    }
    return largest;
}

// How many audio packets come at the very time of the one before.
int repeatedSoundPackets(const QString &path)
{
    int repeated = 0;
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (const QJsonValue &v : packetsOf(path, QStringLiteral("a:0"), QStringLiteral("pts"))) {
        const QJsonValue pts = v.toObject().value(QLatin1String("pts"));
        if (!pts.isDouble())
            continue;
        repeated += pts.toDouble() == previous ? 1 : 0;
        previous = pts.toDouble();
    }
    return repeated;
}

// The steps of more than a second that the audio track's packets (track
// numbered from 0) take ahead, in seconds, in file order.
QList<double> soundSteps(const QString &path, int track)
{
    QList<double> steps;
    double end = std::numeric_limits<double>::quiet_NaN();
    for (const QJsonValue &v : packetsOf(path, QStringLiteral("a:%1").arg(track), QStringLiteral("pts_time,duration_time"))) {
        const QJsonObject o = v.toObject();
        const double pts = o.value(QLatin1String("pts_time")).toString().toDouble();
        if (!std::isnan(end) && pts - end > 1.0)
            steps << pts - end;
        end = pts + o.value(QLatin1String("duration_time")).toString().toDouble();
    }
    return steps;
}

// How many audio packets are timed as the one after them: a step of two
// packets ahead, the next packet at the same time.
int soundPacketsTimedAsNext(const QString &path)
{
    const QJsonArray packets = packetsOf(path, QStringLiteral("a:0"), QStringLiteral("pts,duration"));
    int found = 0;
    for (int i = 1; i + 1 < packets.size(); ++i) {
        const qint64 before = qint64(packets.at(i - 1).toObject().value(QLatin1String("pts")).toDouble());
        const qint64 at = qint64(packets.at(i).toObject().value(QLatin1String("pts")).toDouble());
        const qint64 after = qint64(packets.at(i + 1).toObject().value(QLatin1String("pts")).toDouble());
        const qint64 length = qint64(packets.at(i).toObject().value(QLatin1String("duration")).toDouble());
        found += length > 0 && at - before == 2 * length && after == at ? 1 : 0;
    }
    return found;
}

// What of a broadcast camera's MXF is not as XDCAM writes it: OP1a MXF,
// MPEG-2 of the 4:2:2 profile, interlaced (top field first), with
// B-pictures, and four mono PCM tracks of 24 bits. Empty when it is.
QString unlikeBroadcastMxf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_type,codec_name,profile,pix_fmt,field_order,has_b_frames,"
                                              "channels:format=format_name"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return QStringLiteral("ffprobe could not read it");
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    QStringList seen{root.value(QLatin1String("format")).toObject().value(QLatin1String("format_name")).toString()};
    for (const QJsonValue &v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        QStringList stream{o.value(QLatin1String("codec_name")).toString()};
        if (o.value(QLatin1String("codec_type")).toString() == QLatin1String("video"))
            stream << o.value(QLatin1String("profile")).toString() << o.value(QLatin1String("pix_fmt")).toString()
                   << o.value(QLatin1String("field_order")).toString()
                   << QString::number(o.value(QLatin1String("has_b_frames")).toInt());
        else
            stream << QString::number(o.value(QLatin1String("channels")).toInt());
        seen << stream.join(QLatin1Char(' '));
    }
    QStringList wanted{QStringLiteral("mxf"), QStringLiteral("mpeg2video 4:2:2 yuv422p tt 1")};
    for (int i = 0; i < kMxfTracks; ++i)
        wanted << QStringLiteral("pcm_s24le 1");
    return seen == wanted ? QString() : seen.join(QLatin1String("; "));
}

} // namespace

namespace {

// What of a file cut short, or carrying more than a film, is not as its
// kind says (root: ffprobe's streams and format of it; seen: what it holds).
QString unlikeDamagedOrCarrying(ClipMaker::Kind kind, const QString &path, const QJsonObject &root,
                                const QString &seen)
{
    QStringList data; // each data stream: "codec tag packets"
    for (const QJsonValue &v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(QLatin1String("codec_type")).toString() == QLatin1String("data"))
            data << QStringList{o.value(QLatin1String("codec_name")).toString(),
                                o.value(QLatin1String("codec_tag_string")).toString(),
                                o.value(QLatin1String("nb_read_packets")).toString()}
                        .join(QLatin1Char(' '));
    }
    const QString format =
        root.value(QLatin1String("format")).toObject().value(QLatin1String("format_name")).toString();
    switch (kind) {
    case ClipMaker::CutShortMp4: {
        // Its index read, declaring far more than the picture that plays.
        QByteArray out;
        TestSupport::runTool(TestSupport::ffprobePath(),
                             {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-show_entries"),
                              QStringLiteral("format=duration"), QStringLiteral("-of"),
                              QStringLiteral("default=nw=1:nk=1"), path},
                             &out);
        const double declared = out.trimmed().toDouble();
        double last = 0.0;
        for (const QJsonValue &v : videoPackets(path, QStringLiteral("pts_time")))
            last = qMax(last, v.toObject().value(QLatin1String("pts_time")).toString().toDouble());
        return last > 1.0 && declared > 1.5 * last ? QString()
                                                   : QStringLiteral("declares %1 s, its picture ends at %2 s; ")
                                                             .arg(declared)
                                                             .arg(last)
                                                         + seen;
    }
    case ClipMaker::DvdCamcorderPs:
        return format == QLatin1String("mpeg") && data.size() == 1
                       && data.at(0).startsWith(QLatin1String("dvd_nav_packet "))
                       && seen.contains(QLatin1String("video mpeg2video")) && seen.contains(QLatin1String("audio ac3"))
                   ? QString()
                   : QStringLiteral("%1, data %2; ").arg(format, data.join(QLatin1String(", "))) + seen;
    case ClipMaker::PrivateDataTs: {
        const QStringList stream = data.value(0).split(QLatin1Char(' '));
        return format == QLatin1String("mpegts") && data.size() == 1 && stream.value(0) == QLatin1String("bin_data")
                       && stream.value(1) == QLatin1String("[6][0][0][0]") && stream.value(2).toInt() >= 10
                   ? QString()
                   : QStringLiteral("%1, data %2; ").arg(format, data.join(QLatin1String(", "))) + seen;
    }
    default:
        break;
    }
    return QString();
}

} // namespace

QString ClipMaker::unlike(Kind kind, const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                               QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_type,codec_name,codec_tag_string,channel_layout,"
                                              "nb_read_packets,start_time,r_frame_rate,has_b_frames:"
                                              "stream_disposition=attached_pic:stream_tags=title,timecode,"
                                              "handler_name:format=format_name"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return QStringLiteral("ffprobe could not read it");
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    QStringList video;
    QStringList audio;
    QStringList data;
    QStringList telemetry; // the data tracks but a timecode's: "gpmd CameraMeta 32"
    QString pictureRate;
    bool reordered = false;
    double pictureStart = 0.0;
    double soundStart = 0.0;
    for (const QJsonValue &v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        // A stream without a packet has no count at all.
        const QString packets = o.value(QLatin1String("nb_read_packets")).toString();
        const QJsonObject tags = o.value(QLatin1String("tags")).toObject();
        QStringList said{o.value(QLatin1String("codec_name")).toString(),
                         o.value(QLatin1String("channel_layout")).toString(),
                         packets.isEmpty() ? QStringLiteral("0") : packets};
        const QString type = o.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("video")) {
            if (o.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() != 0) {
                said << QStringLiteral("cover");
            } else {
                pictureStart = o.value(QLatin1String("start_time")).toString().toDouble();
                pictureRate = o.value(QLatin1String("r_frame_rate")).toString();
                reordered = o.value(QLatin1String("has_b_frames")).toInt() > 0;
                said << tags.value(QLatin1String("title")).toString();
            }
            said.removeAll(QString());
            video << said.join(QLatin1Char(' '));
        } else if (type == QLatin1String("audio")) {
            if (audio.isEmpty())
                soundStart = o.value(QLatin1String("start_time")).toString().toDouble();
            said.removeAll(QString());
            audio << said.join(QLatin1Char(' '));
        } else if (type == QLatin1String("data")) {
            const QString tag = o.value(QLatin1String("codec_tag_string")).toString();
            data << tag + QLatin1Char(' ') + tags.value(QLatin1String("timecode")).toString();
            if (tag != QLatin1String("tmcd"))
                telemetry << QStringList{tag, tags.value(QLatin1String("handler_name")).toString(), said.last()}.join(
                    QLatin1Char(' '));
        }
    }
    const QString seen = QStringLiteral("video %1; audio %2; data %3")
                             .arg(video.join(QLatin1String(", ")), audio.join(QLatin1String(", ")),
                                  data.join(QLatin1String(", ")));
    switch (kind) {
    case X265DefaultGop:
    case OpenGopTs:
        return openKeyframes(path) > 0 ? QString() : QStringLiteral("no open GOP; ") + seen;
    case SoundFirst:
        return pictureStart - soundStart > 0.5 ? QString()
                                               : QStringLiteral("picture from %1 s, sound from %2 s")
                                                     .arg(pictureStart)
                                                     .arg(soundStart);
    case ScreenRecording:
        return QString(); // its rate is judged by its frames against its span
    case EmptyAudioTrack:
        return audio.size() == 2 && audio.at(1).endsWith(QLatin1String(" 0")) ? QString()
                                                                               : QStringLiteral("no empty track; ") + seen;
    case SurroundAc3:
        return audio.value(0).startsWith(QLatin1String("ac3 5.1(side)")) ? QString() : seen;
    case NamedAudioTracks:
        return audio.size() == 2 ? QString() : seen;
    case Avchd:
        return ClipMeasure::containerOf(path) == QLatin1String("m2ts") ? QString() : seen;
    case MidGopTs: {
        const int before = packetsBeforeKeyframe(path);
        return before > 0 && openKeyframes(path) > 0
                   ? QString()
                   : QStringLiteral("%1 video packets before the first keyframe; ").arg(before) + seen;
    }
    case TrimmedMp4:
    case TrimmedMov: {
        const double hidden = hiddenPackets(path) * frameSeconds(kind);
        return hidden >= 1.0 ? QString() : QStringLiteral("%1 s of video hidden; ").arg(hidden) + seen;
    }
    case ClockWrapTs: {
        const double wrap = clockWrapsAt(path);
        return wrap > 3.0 && wrap < 25.0 ? QString() : QStringLiteral("the clock wraps at %1 s; ").arg(wrap) + seen;
    }
    case CameraTimecode:
        return data == QStringList{QStringLiteral("tmcd 10:00:00:00")}
                       && audio.value(0).startsWith(QLatin1String("pcm_s16le"))
                   ? QString()
                   : seen;
    case NamedVideoTrack:
        return video.size() == 1 && video.at(0).endsWith(QLatin1String(" A Film 360p")) ? QString() : seen;
    case Cover:
        return video.size() == 2 && video.at(1).endsWith(QLatin1String(" cover")) ? QString() : seen;
    case StillScreenMov:
    case StillScreenMkv:
        return unlikeStillScreen(path);
    case TwoEditMp4: {
        // Packets of the cut hidden on both tracks, past the file's start
        // (ffmpeg lists those of the cut's GOPs that the edits touch).
        const double video = packetsHiddenLater(path, QStringLiteral("v:0")) * frameSeconds(kind);
        const double sound = packetsHiddenLater(path, QStringLiteral("a:0")) * 1024.0 / 48000.0;
        return video >= 1.0 && sound >= 0.5 ? QString()
                                                 : QStringLiteral("%1 s of video and %2 s of sound hidden later; ")
                                                           .arg(video)
                                                           .arg(sound)
                                                       + seen;
    }
    case CamcorderPs: {
        const int untimed = untimedVideoPackets(path);
        return untimed == 2 && video.value(0).startsWith(QLatin1String("mpeg2video"))
                       && audio.value(0).startsWith(QLatin1String("mp2"))
                   ? QString()
                   : QStringLiteral("%1 video packets without a time; ").arg(untimed) + seen;
    }
    case TwoRecordingsPs:
    case ProgrammeChangeTs: {
        // The clock starts again (as far back as the first recording is
        // long, far more than any reordering) or jumps back 2600 s, halfway:
        // no wrap, which goes forward.
        const StepBack back = largestStepBack(path);
        const bool restart = kind == TwoRecordingsPs ? back.seconds > 1.0 && back.seconds < 20.0
                                                     : qAbs(back.seconds - kProgrammeChangeBack) < 1.0;
        return restart && back.at > 0.3 && back.at < 0.7
                   ? QString()
                   : QStringLiteral("the clock goes back %1 s at %2 of the packets; ").arg(back.seconds).arg(back.at)
                         + seen;
    }
    case DvdVob: {
        const int repeated = repeatedSoundPackets(path);
        return repeated == 1 && audio.value(0).startsWith(QLatin1String("ac3"))
                       && video.value(0).startsWith(QLatin1String("mpeg2video"))
                   ? QString()
                   : QStringLiteral("%1 sound packets given twice; ").arg(repeated) + seen;
    }
    case ActionCamera:
        return pictureRate == QLatin1String("60000/1001") && reordered && audio.value(0).startsWith(QLatin1String("aac"))
                       && data.contains(QStringLiteral("tmcd 10:00:00:00"))
                       && telemetry.size() == 1 && telemetry.at(0).startsWith(QLatin1String("gpmd CameraMeta "))
                       && !telemetry.at(0).endsWith(QLatin1String(" 0"))
                   ? QString()
                   : QStringLiteral("rate %1, B-frames %2, telemetry %3; ")
                             .arg(pictureRate)
                             .arg(reordered)
                             .arg(telemetry.join(QLatin1String(", ")))
                         + seen;
    case SoundPauseTs:
    case SecondSoundPauseTs: {
        // The paused sound's packets step far ahead once; the picture, and
        // the other sound, go on.
        const int paused = kind == SoundPauseTs ? 0 : 1;
        const QList<double> steps = soundSteps(path, paused);
        const double wanted = kind == SoundPauseTs ? kSoundOffFor : kSecondOffFor;
        const bool pause = steps.size() == 1 && qAbs(steps.at(0) - wanted) < 0.1;
        const bool others = kind == SoundPauseTs || soundSteps(path, 0).isEmpty();
        QStringList said;
        for (double step : steps)
            said << QString::number(step, 'f', 3);
        return pause && others && audio.size() == paused + 1 && audio.at(paused).startsWith(QLatin1String("aac"))
                       && video.value(0).startsWith(QLatin1String("h264")) && reordered
                   ? QString()
                   : QStringLiteral("sound %1 steps ahead by %2 s; ").arg(paused + 1).arg(said.join(QLatin1String(", ")))
                         + seen;
    }
    case MuxedVob: {
        const int misplaced = soundPacketsTimedAsNext(path);
        return misplaced >= 1 && repeatedSoundPackets(path) == misplaced && audio.value(0).startsWith(QLatin1String("ac3"))
                       && video.value(0).startsWith(QLatin1String("mpeg2video"))
                   ? QString()
                   : QStringLiteral("%1 sound packets timed as the next; ").arg(misplaced) + seen;
    }
    case LosslessCutTs: {
        const int held = picturesHeldAtEnd(path, frameSeconds(kind));
        return held > 0 && reordered && audio.value(0).startsWith(QLatin1String("aac"))
                   ? QString()
                   : QStringLiteral("%1 frames held at the end, B-frames %2; ").arg(held).arg(reordered) + seen;
    }
    case WindowsMedia:
    case FlashVideo: {
        const bool windows = kind == WindowsMedia;
        const int rate = soundRate(path);
        return video.value(0).startsWith(windows ? QLatin1String("wmv2") : QLatin1String("flv1"))
                       && audio.value(0).startsWith(windows ? QLatin1String("wmav2") : QLatin1String("mp3"))
                       && rate == (windows ? 44100 : 22050)
                   ? QString()
                   : QStringLiteral("sound at %1 Hz; ").arg(rate) + seen;
    }
    case TwoAngles:
        return video.size() == 2 && video.at(0).startsWith(QLatin1String("h264")) && video.at(0).endsWith(QLatin1String(" Angle 1"))
                       && video.at(1).startsWith(QLatin1String("h264")) && video.at(1).endsWith(QLatin1String(" Angle 2"))
                       && audio.size() == 1
                   ? QString()
                   : seen;
    case Hdr10Hevc: {
        const QString hdr = hdrOf(path);
        return hdr == QLatin1String("yuv420p10le smpte2084 bt2020 mastering light")
                       && video.value(0).startsWith(QLatin1String("hevc")) && audio.size() == 1
                   ? QString()
                   : hdr + QStringLiteral("; ") + seen;
    }
    case BroadcastMxf: {
        const QString mxf = unlikeBroadcastMxf(path);
        return mxf.isEmpty() && openKeyframes(path) > 0 && data.isEmpty() ? QString() : mxf + QStringLiteral("; ") + seen;
    }
    case OggVideo:
        return ClipMeasure::containerOf(path) == QLatin1String("ogg") && video.value(0).startsWith(QLatin1String("theora"))
                       && audio.value(0).startsWith(QLatin1String("vorbis"))
                   ? QString()
                   : seen;
    case CutShortMp4:
    case DvdCamcorderPs:
    case PrivateDataTs:
        return unlikeDamagedOrCarrying(kind, path, root, seen);
    }
    return QString();
}

QString ClipMeasure::containerOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("format=format_name"), QStringLiteral("-of"),
                               QStringLiteral("default=nw=1:nk=1"), path},
                              &out))
        return QStringLiteral("(no answer)");
    const QString format = QString::fromUtf8(out).trimmed();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const QByteArray head = f.read(400);
    if (format.contains(QLatin1String("matroska")))
        return QStringLiteral("mkv");
    if (format.contains(QLatin1String("mp4")))
        return head.mid(8, 4) == "qt  " ? QStringLiteral("mov") : QStringLiteral("mp4");
    if (format == QLatin1String("mpegts")) {
        if (head.size() > 196 && head.at(4) == 0x47 && head.at(196) == 0x47)
            return QStringLiteral("m2ts");
        if (head.size() > 188 && head.at(0) == 0x47 && head.at(188) == 0x47)
            return QStringLiteral("ts");
    }
    return format;
}

bool ClipMeasure::measure(const QString &path, ClipMarks *marks, QString *error)
{
    *marks = ClipMarks();
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                               QStringLiteral("-show_entries"),
                               QStringLiteral("stream=index,codec_type,codec_name,codec_tag_string,channels,"
                                              "nb_read_packets,start_time,pix_fmt:stream_disposition=attached_pic:"
                                              "stream_tags=title,timecode,handler_name:format=format_name:"
                                              "format_tags=timecode"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out)) {
        *error = QStringLiteral("ffprobe could not read %1").arg(path);
        return false;
    }
    const QJsonObject probed = QJsonDocument::fromJson(out).object();
    marks->timecode = probed.value(QLatin1String("format"))
                          .toObject()
                          .value(QLatin1String("tags"))
                          .toObject()
                          .value(QLatin1String("timecode"))
                          .toString();
    const QStringList formats = probed.value(QLatin1String("format"))
                                    .toObject()
                                    .value(QLatin1String("format_name"))
                                    .toString()
                                    .split(QLatin1Char(','));
    const bool mpegStream = formats.contains(QLatin1String("mpegts")) || formats.contains(QLatin1String("mpeg"));
    QList<bool> sounding;
    bool filmSeen = false;
    double filmStart = 0.0;
    bool deepFilm = false; // more than 8 bits a sample
    QMap<int, int> dataTracks; // stream index: number in marks->data
    // A track's name: its title, or its handler's where a muxer gave it one
    // of its own (MP4 and MOV keep names there).
    const auto nameOf = [](const QJsonObject &tags) {
        const QString title = tags.value(QLatin1String("title")).toString();
        const QString handler = tags.value(QLatin1String("handler_name")).toString();
        return !title.isEmpty() || handler.endsWith(QLatin1String("Handler")) ? title : handler;
    };
    for (const QJsonValue &v : probed.value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonObject tags = o.value(QLatin1String("tags")).toObject();
        if (marks->timecode.isEmpty())
            marks->timecode = tags.value(QLatin1String("timecode")).toString();
        const QString type = o.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("video")
            && o.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 0) {
            const double start = o.value(QLatin1String("start_time")).toString().toDouble();
            if (!filmSeen) {
                filmSeen = true;
                marks->videoTitle = nameOf(tags);
                filmStart = start;
                static const QRegularExpression deep(QStringLiteral("[0-9]{2}(le|be)$"));
                deepFilm = deep.match(o.value(QLatin1String("pix_fmt")).toString()).hasMatch();
            }
            marks->pictureNames << nameOf(tags);
            marks->picturePackets << o.value(QLatin1String("nb_read_packets")).toString().toInt();
            marks->pictureStarts << start - filmStart;
        }
        const QString tag = o.value(QLatin1String("codec_tag_string")).toString();
        // Not a DVD's navigation nor an MPEG stream's private data, which
        // are its container's and no track anyone reads.
        const QString codec = o.value(QLatin1String("codec_name")).toString();
        const bool structure = codec == QLatin1String("dvd_nav_packet")
                               || (codec == QLatin1String("bin_data") && mpegStream);
        if (type == QLatin1String("data") && tag != QLatin1String("tmcd") && !structure) {
            dataTracks.insert(o.value(QLatin1String("index")).toInt(), marks->data.size());
            ClipMarks::DataTrack track;
            track.tag = tag;
            track.handler = tags.value(QLatin1String("handler_name")).toString();
            marks->data << track;
        }
        if (type != QLatin1String("audio"))
            continue;
        const bool packets = o.value(QLatin1String("nb_read_packets")).toString().toLongLong() > 0;
        sounding << packets;
        marks->channels << (packets ? o.value(QLatin1String("channels")).toInt() : 0);
        marks->titles << nameOf(tags);
    }
    // The data tracks packet by packet.
    if (!dataTracks.isEmpty()) {
        QByteArray packets;
        if (!TestSupport::runTool(TestSupport::ffprobePath(),
                                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                   QStringLiteral("d"), QStringLiteral("-show_entries"),
                                   QStringLiteral("packet=stream_index,pts_time,size"), QStringLiteral("-of"),
                                   QStringLiteral("json"), path},
                                  &packets)) {
            *error = QStringLiteral("ffprobe could not read the data packets of %1").arg(path);
            return false;
        }
        for (const QJsonValue &v : QJsonDocument::fromJson(packets).object().value(QLatin1String("packets")).toArray()) {
            const QJsonObject o = v.toObject();
            const int index = o.value(QLatin1String("stream_index")).toInt(-1);
            if (!dataTracks.contains(index))
                continue;
            ClipMarks::DataTrack &track = marks->data[dataTracks.value(index)];
            track.sizes << o.value(QLatin1String("size")).toString().toInt();
            track.times << o.value(QLatin1String("pts_time")).toString().toDouble() - filmStart;
        }
    }
    // One decode per sounding track (one for the picture alone when none):
    // picture and sound of a run are timed alike, whatever the file's start.
    QList<int> runs;
    for (int i = 0; i < sounding.size(); ++i) {
        if (sounding.at(i))
            runs << i;
    }
    if (runs.isEmpty())
        runs << -1;
    QList<QList<double>> onsets;
    QList<QList<double>> holes;
    for (int i = 0; i < sounding.size(); ++i) {
        onsets << QList<double>();
        holes << QList<double>();
        marks->soundLeads << std::numeric_limits<double>::quiet_NaN();
    }
    bool pictureRead = false;
    const bool pausesAlone = soundPausesAlone(path);
    for (int track : qAsConst(runs)) {
        // Each stream by its own clock, as a player plays it: a sound that
        // pauses in a transport stream comes back where its times say, not
        // pulled back as ffmpeg's command line takes a step of more than
        // 10 s. A step of the whole clock (a new recording) it follows.
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                         QStringLiteral("-v"), QStringLiteral("info")};
        if (pausesAlone)
            args << QStringLiteral("-dts_delta_threshold") << QStringLiteral("1000000");
        args << QStringLiteral("-i") << path << QStringLiteral("-map") << QStringLiteral("0:V:0")
             << QStringLiteral("-vf")
             // A deeper picture's luma is measured on 8 bits, as the others'.
             << QStringLiteral("%1signalstats,metadata=print:key=lavfi.signalstats.YAVG")
                    .arg(deepFilm ? QStringLiteral("format=yuv420p,") : QString());
        if (track >= 0)
            args << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(track) << QStringLiteral("-af")
                 << QStringLiteral("silencedetect=n=-40dB:d=0.01,ashowinfo");
        args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TestSupport::ffmpegPath(), args);
        // As long as the decode takes: CTest's limit of the test ends a hang.
        if (!p.waitForStarted(-1) || !p.waitForFinished(-1) || p.exitCode() != 0) {
            *error = QStringLiteral("ffmpeg could not decode %1: %2")
                         .arg(path, QString::fromUtf8(p.readAll().right(1500)));
            return false;
        }
        static const QRegularExpression framePts(QStringLiteral("pts_time:([-0-9.e]+)"));
        static const QRegularExpression luma(QStringLiteral("YAVG=([0-9.]+)"));
        // Silences of a tenth of a second or more end where a beep begins;
        // shorter ones are gaps in a sound.
        static const QRegularExpression silenceEnd(
            QStringLiteral("silence_end: ([-0-9.e]+) \\| silence_duration: ([-0-9.e]+)"));
        int frames = 0;
        double at = 0.0;
        bool lastWhite = false;
        bool opening = true; // in the run of white that opens the picture
        int copies = 0;
        double first = 0.0;
        double soundStart = std::numeric_limits<double>::quiet_NaN();
        QList<double> white;
        for (const QString &line : QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'))) {
            QRegularExpressionMatch m = framePts.match(line);
            // A line of each block of sound: the first tells where it begins.
            if (line.contains(QLatin1String("Parsed_ashowinfo"))) {
                if (std::isnan(soundStart) && m.hasMatch())
                    soundStart = m.captured(1).toDouble();
                continue;
            }
            if (m.hasMatch()) {
                at = m.captured(1).toDouble();
                if (frames == 0)
                    first = at;
                marks->lastFrame = at;
                ++frames;
                continue;
            }
            m = luma.match(line);
            if (m.hasMatch()) {
                const bool isWhite = m.captured(1).toDouble() > 200;
                if (opening && isWhite && lastWhite) {
                    white.last() = at;
                    first = at;
                    ++copies;
                } else if (isWhite && !lastWhite) {
                    white << at;
                }
                opening = opening && isWhite;
                lastWhite = isWhite;
                continue;
            }
            m = silenceEnd.match(line);
            if (m.hasMatch() && track >= 0) {
                const double end = m.captured(1).toDouble();
                const double length = m.captured(2).toDouble();
                if (length >= 0.1)
                    onsets[track] << end;
                else
                    holes[track] << end - length;
            }
        }
        if (track >= 0)
            marks->soundLeads[track] = first - soundStart;
        if (!pictureRead) {
            marks->frames = frames;
            marks->leadingCopies = copies;
            marks->firstFrame = first;
            marks->white = white;
            pictureRead = true;
        }
    }
    for (int i = 0; i < sounding.size(); ++i) {
        QList<double> offsets;
        if (sounding.at(i)) {
            for (double w : qAsConst(marks->white)) {
                double nearest = std::numeric_limits<double>::quiet_NaN();
                for (double b : onsets.at(i)) {
                    const double ms = (b - w) * 1000.0;
                    if (qAbs(ms) < 500.0 && (std::isnan(nearest) || qAbs(ms) < qAbs(nearest)))
                        nearest = ms;
                }
                offsets << nearest;
            }
        }
        marks->offsets << offsets;
    }
    marks->holes = holes;
    return true;
}

QStringList ClipMeasure::syncFaults(const ClipMarks &source, const ClipMarks &result, double toleranceMs)
{
    QStringList faults;
    if (result.white.size() != source.white.size())
        faults << QStringLiteral("%1 white pictures, the source has %2").arg(result.white.size()).arg(source.white.size());
    for (int i = 0; i < source.offsets.size(); ++i) {
        if (source.channels.value(i) == 0)
            continue;
        if (i >= result.offsets.size() || result.channels.value(i) == 0) {
            faults << QStringLiteral("audio %1 has no sound").arg(i + 1);
            continue;
        }
        // Where the sound begins against the first picture, to the second:
        // a sound moved by whole seconds still has a beep at every white
        // picture. (Within a second, the beeps tell; the codec's priming
        // may move the first sound decoded by a packet.)
        const double lead = result.soundLeads.value(i) - source.soundLeads.value(i);
        if (!(qAbs(lead) < 0.5))
            faults << QStringLiteral("audio %1 begins %2 s before the first picture, the source's %3 s")
                          .arg(i + 1)
                          .arg(result.soundLeads.value(i), 0, 'f', 3)
                          .arg(source.soundLeads.value(i), 0, 'f', 3);
        const QList<double> &was = source.offsets.at(i);
        const QList<double> &is = result.offsets.at(i);
        for (int k = 0; k < was.size(); ++k) {
            // Where the source is silent (off air), so is the result (but
            // at the very start, where the source's beep may go unheard).
            if (std::isnan(was.at(k))) {
                if (k > 0 && k < is.size() && !std::isnan(is.at(k)))
                    faults << QStringLiteral("audio %1 at %2 s: a beep where the source has none")
                                  .arg(i + 1)
                                  .arg(source.white.at(k) - source.white.value(0), 0, 'f', 1);
                continue;
            }
            const double second = source.white.at(k) - source.white.value(0);
            if (k >= is.size() || std::isnan(is.at(k))) {
                faults << QStringLiteral("audio %1 at %2 s: no beep").arg(i + 1).arg(second, 0, 'f', 1);
            } else if (qAbs(is.at(k) - was.at(k)) > toleranceMs) {
                faults << QStringLiteral("audio %1 at %2 s: %3 ms against the source's %4 ms")
                              .arg(i + 1)
                              .arg(second, 0, 'f', 1)
                              .arg(is.at(k), 0, 'f', 0)
                              .arg(was.at(k), 0, 'f', 0);
            }
        }
    }
    return faults;
}

QStringList ClipMeasure::holeFaults(const ClipMarks &source, const ClipMarks &result, double toleranceMs)
{
    QStringList faults;
    for (int i = 0; i < source.holes.size() && i < result.holes.size(); ++i) {
        // Against the first picture of each.
        for (double hole : result.holes.at(i)) {
            const double at = hole - result.firstFrame;
            // (The sound's last silence may be cut short where it ends.)
            if (hole > result.lastFrame - 0.2)
                continue;
            bool known = false;
            for (double was : source.holes.at(i))
                known = known || qAbs((was - source.firstFrame) - at) * 1000.0 <= toleranceMs;
            if (!known)
                faults << QStringLiteral("audio %1 falls silent at %2 s where the source plays on")
                              .arg(i + 1)
                              .arg(at, 0, 'f', 3);
        }
    }
    return faults;
}

QStringList ClipMeasure::dataFaults(const ClipMarks &source, const ClipMarks &result, double toleranceMs)
{
    QStringList faults;
    for (int i = 0; i < source.data.size(); ++i) {
        const ClipMarks::DataTrack &was = source.data.at(i);
        const QString name = QStringLiteral("data %1 (%2 %3)").arg(i + 1).arg(was.tag, was.handler);
        if (i >= result.data.size()) {
            faults << name + QStringLiteral(" missing");
            continue;
        }
        const ClipMarks::DataTrack &is = result.data.at(i);
        if (is.tag != was.tag || is.handler != was.handler)
            faults << name + QStringLiteral(" came back as %1 %2").arg(is.tag, is.handler);
        if (is.sizes.size() != was.sizes.size()) {
            faults << name + QStringLiteral(": %1 packets, the source has %2").arg(is.sizes.size()).arg(was.sizes.size());
            continue;
        }
        if (is.sizes != was.sizes)
            faults << name + QStringLiteral(": packets of other sizes than the source's");
        for (int k = 0; k < was.times.size(); ++k) {
            if (qAbs(is.times.at(k) - was.times.at(k)) * 1000.0 > toleranceMs) {
                faults << name + QStringLiteral(": packet %1 at %2 s, the source's at %3 s")
                                     .arg(k + 1)
                                     .arg(is.times.at(k), 0, 'f', 3)
                                     .arg(was.times.at(k), 0, 'f', 3);
                break;
            }
        }
    }
    for (int i = source.data.size(); i < result.data.size(); ++i)
        faults << QStringLiteral("data %1 (%2 %3) added").arg(i + 1).arg(result.data.at(i).tag, result.data.at(i).handler);
    return faults;
}
