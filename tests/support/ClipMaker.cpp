#include "ClipMaker.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

const int kWidth = 160;
const int kHeight = 90;

int frameRate(ClipMaker::Kind kind)
{
    return kind == ClipMaker::ScreenRecording ? 30 : 25;
}

// The test picture, white on the frame that begins each whole second.
QString picture(int rate, double seconds)
{
    return QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4,"
                          "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t\\,1)\\,%5)'")
        .arg(kWidth)
        .arg(kHeight)
        .arg(rate)
        .arg(seconds, 0, 'f', 3)
        .arg(0.999 / rate, 0, 'f', 5);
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
              int sounding = 2)
{
    const int channels = layout == QLatin1String("5.1(side)") ? 6 : 2;
    const QString tone = QStringLiteral("if(lt(mod(t+%1\\,1)\\,0.05)\\,sin(2*PI*%2*t)\\,0)")
                             .arg(lead, 0, 'f', 3)
                             .arg(frequency);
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

bool runQuiet(const QStringList &args, QByteArray *out = nullptr)
{
    return TestSupport::runTool(TestSupport::ffmpegPath(),
                                QStringList{QStringLiteral("-y"), QStringLiteral("-nostdin"),
                                            QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                            QStringLiteral("error")}
                                    + args,
                                out, 300000);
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
    }
    return QString();
}

double ClipMaker::frameSeconds(Kind kind)
{
    return 1.0 / frameRate(kind);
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
        // Every GOP open but for one that starts afresh every 8 s (where a
        // recorder's programme or its advertising changes).
        args << lavfi(picture(rate, seconds)) << lavfi(beeps(440, seconds, 0.0)) << h264(50)
             << QStringLiteral("-x264-params") << QStringLiteral("open-gop=1:keyint=50:min-keyint=50:scenecut=0")
             << QStringLiteral("-forced-idr") << QStringLiteral("1") << QStringLiteral("-force_key_frames")
             << QStringLiteral("expr:gte(t,n_forced*8)") << aac() << QStringLiteral("-f") << QStringLiteral("mpegts");
        break;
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
    }
    args << path;
    return runQuiet(args);
}

int ClipMaker::openKeyframes(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                               QStringLiteral("packet=pts_time,flags"), QStringLiteral("-of"),
                               QStringLiteral("csv=p=0"), path},
                              &out, 300000))
        return -1;
    QList<double> pts;
    QList<bool> key;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double at = fields.value(0).toDouble(&ok);
        if (fields.size() >= 2 && ok) {
            pts << at;
            key << fields.at(1).startsWith('K');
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

QString ClipMaker::unlike(Kind kind, const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                               QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_type,codec_name,channel_layout,nb_read_packets,start_time:"
                                              "format=format_name"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out, 300000))
        return QStringLiteral("ffprobe could not read it");
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    QStringList video;
    QStringList audio;
    double pictureStart = 0.0;
    double soundStart = 0.0;
    for (const QJsonValue &v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        // A stream without a packet has no count at all.
        const QString packets = o.value(QLatin1String("nb_read_packets")).toString();
        const QString said = o.value(QLatin1String("codec_name")).toString() + QLatin1Char(' ')
                             + o.value(QLatin1String("channel_layout")).toString() + QLatin1Char(' ')
                             + (packets.isEmpty() ? QStringLiteral("0") : packets);
        if (o.value(QLatin1String("codec_type")).toString() == QLatin1String("video")) {
            video << said.trimmed();
            pictureStart = o.value(QLatin1String("start_time")).toString().toDouble();
        } else if (o.value(QLatin1String("codec_type")).toString() == QLatin1String("audio")) {
            if (audio.isEmpty())
                soundStart = o.value(QLatin1String("start_time")).toString().toDouble();
            audio << said.trimmed();
        }
    }
    const QString seen = QStringLiteral("video %1; audio %2").arg(video.join(QLatin1String(", ")),
                                                                   audio.join(QLatin1String(", ")));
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
                               QStringLiteral("-select_streams"), QStringLiteral("a"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=channels,nb_read_packets:stream_tags=title"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out, 300000)) {
        *error = QStringLiteral("ffprobe could not read %1").arg(path);
        return false;
    }
    QList<bool> sounding;
    for (const QJsonValue &v : QJsonDocument::fromJson(out).object().value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        const bool packets = o.value(QLatin1String("nb_read_packets")).toString().toLongLong() > 0;
        sounding << packets;
        marks->channels << (packets ? o.value(QLatin1String("channels")).toInt() : 0);
        marks->titles << o.value(QLatin1String("tags")).toObject().value(QLatin1String("title")).toString();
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
    for (int i = 0; i < sounding.size(); ++i)
        onsets << QList<double>();
    bool pictureRead = false;
    for (int track : qAsConst(runs)) {
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                         QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-i"), path,
                         QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vf"),
                         QStringLiteral("signalstats,metadata=print:key=lavfi.signalstats.YAVG")};
        if (track >= 0)
            args << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(track) << QStringLiteral("-af")
                 << QStringLiteral("silencedetect=n=-40dB:d=0.1");
        args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TestSupport::ffmpegPath(), args);
        if (!p.waitForStarted() || !p.waitForFinished(600000) || p.exitCode() != 0) {
            *error = QStringLiteral("ffmpeg could not decode %1: %2")
                         .arg(path, QString::fromUtf8(p.readAll().right(1500)));
            return false;
        }
        static const QRegularExpression framePts(QStringLiteral("pts_time:([-0-9.e]+)"));
        static const QRegularExpression luma(QStringLiteral("YAVG=([0-9.]+)"));
        static const QRegularExpression silenceEnd(QStringLiteral("silence_end: ([-0-9.e]+)"));
        int frames = 0;
        double at = 0.0;
        bool lastWhite = false;
        bool opening = true; // in the run of white that opens the picture
        int copies = 0;
        double first = 0.0;
        QList<double> white;
        for (const QString &line : QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'))) {
            QRegularExpressionMatch m = framePts.match(line);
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
            if (m.hasMatch() && track >= 0)
                onsets[track] << m.captured(1).toDouble();
        }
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
        const QList<double> &was = source.offsets.at(i);
        const QList<double> &is = result.offsets.at(i);
        for (int k = 0; k < was.size(); ++k) {
            if (std::isnan(was.at(k)))
                continue;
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
