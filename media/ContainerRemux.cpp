#include "ContainerRemux.h"

#include "AppPaths.h"
#include "AviSoundStart.h"
#include "ChildProcess.h"
#include "JoinPlan.h"
#include "Logger.h"
#include "MediaRunLimits.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <string>

namespace {

// A remux alone is a short run; one with another file's streams reads
// that whole file, as a join does, and so does its probe of an AVI's sound.
const int kFormatLimitMs = 60000;
const int kConcatLimitMs = 1800000;
const int kRemuxProbeLimitMs = 30000;
const int kJoinProbeLimitMs = kConcatLimitMs;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The same file, by absolute path or (when both exist) by canonical path.
bool samePath(const QString &a, const QString &b)
{
    const QFileInfo ia(a);
    const QFileInfo ib(b);
    if (a == b || ia.absoluteFilePath() == ib.absoluteFilePath())
        return true;
    const QString ca = ia.canonicalFilePath();
    return !ca.isEmpty() && ca == ib.canonicalFilePath();
}

// "HH:MM:SS.nnnnnnnnn" (a Matroska track's DURATION tag) in seconds; 0 for
// another form.
double tagSeconds(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return 0.0;
    return match.captured(1).toDouble() * 3600.0 + match.captured(2).toDouble() * 60.0 + match.captured(3).toDouble();
}

// Muxers of the QuickTime family, which write tags of their own keys only
// when told.
bool muxerWritesMovTags(const QString &muxer)
{
    return muxer == QLatin1String("mp4") || muxer == QLatin1String("mov") || muxer == QLatin1String("ipod")
           || muxer == QLatin1String("3gp") || muxer == QLatin1String("3g2");
}

// Stream copies that ffmpeg writes without complaint (or refuses) and that
// nothing decodes afterwards: H.265 in ASF (WMV) and in FLV.
bool knownBadRemux(const QString &videoCodec, const QString &muxer)
{
    const bool hevc = videoCodec == QLatin1String("hevc") || videoCodec == QLatin1String("h265");
    return hevc && (muxer == QLatin1String("asf") || muxer == QLatin1String("flv"));
}

// A remux result: its first video frame decodes and its video lasts as
// long as the input's, within half a second plus 2 %. The video is what is
// judged, not the container: a subtitle or a sound track that runs past
// the picture's end (as the source's may) makes the file longer, not worse.
bool remuxResultSound(const ContainerRemux::Picture &input, const ContainerRemux::Picture &output)
{
    if (!output.decodes || output.duration <= 0.0)
        return false;
    return ZNUtil::sameDuration(input.duration, output.duration);
}

// When a decoder shows the first frame of a file's first moving video, in
// microseconds of the file's own time; false when it could not be read.
bool firstShownFrameUs(const QString &path, int limitMs, qint64 *us)
{
    QByteArray output;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                             QStringLiteral("V:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#16"),
                             QStringLiteral("-show_entries"), QStringLiteral("frame=best_effort_timestamp_time"),
                             QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
                            &output, limitMs))
        return false;
    for (const QByteArray &line : output.split('\n')) {
        bool ok = false;
        const double seconds = line.split(',').value(0).trimmed().toDouble(&ok);
        if (ok) {
            *us = qint64(std::llround(seconds * 1e6));
            return true;
        }
    }
    return false;
}

// An AVI written by stream copy from a file with timestamps: the start of
// each of its audio streams is set so that the sound lies against the
// picture where it lay in the input. In an AVI the first frame shows only
// after the frames a decoder reorders (B-frames), and sound that began late
// would begin with the picture: the stream's start is the one place the
// file has to say where it begins. 1 when set (or nothing to set), 0 when
// it could not be, -1 when a file could not be read (no verdict).
int alignAviSound(const QString &input, const QString &avi, int limitMs)
{
    JoinPlan::Part in;
    JoinPlan::Part out;
    const JoinPlan::Probe readIn = JoinPlan::probe(input, &in, limitMs);
    const JoinPlan::Probe readOut = readIn == JoinPlan::Read ? JoinPlan::probe(avi, &out, limitMs) : readIn;
    if (readIn == JoinPlan::NoAnswer || readOut == JoinPlan::NoAnswer)
        return -1;
    if (readIn != JoinPlan::Read || readOut != JoinPlan::Read || out.audio.size() != in.audio.size())
        return 0;
    if (!in.hasVideo || in.audio.isEmpty())
        return 1;
    qint64 shownUs = 0;
    if (!firstShownFrameUs(avi, limitMs, &shownUs))
        return -1;
    const auto firstUs = [](const JoinPlan::Track &track) {
        return JoinPlan::rescale(track.packets.first().pts, track.timeBaseNum * 1000000, track.timeBaseDen);
    };
    QList<double> starts;
    for (int k = 0; k < in.audio.size(); ++k) {
        if (in.audio.at(k).packets.isEmpty() || out.audio.at(k).packets.isEmpty()) {
            starts << -1.0;
            continue;
        }
        const qint64 wantedUs = firstUs(in.audio.at(k)) - JoinPlan::videoStartUs(in);
        const qint64 thereUs = firstUs(out.audio.at(k)) - shownUs;
        const qint64 startUs = wantedUs - thereUs;
        if (startUs < 0)
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat: the sound of audio %d would begin %lld us "
                          "before the file in %s, left at its start", k + 1, static_cast<long long>(-startUs),
                          utf8(avi).c_str());
        starts << qMax<qint64>(0, startUs) / 1e6;
    }
    return AviSoundStart::setStarts(avi, starts) ? 1 : 0;
}

} // namespace

ContainerRemux::ContainerRemux(const QString &input, const QString &output, const QString &format,
                               const QString &key, const Runner &runner)
    : m_input(input)
    , m_output(output)
    , m_format(format)
    , m_muxer(ZNProcessManager::muxerForContainer(format))
    , m_key(key)
    , m_runner(runner)
{
}

bool ContainerRemux::isM2ts(const QString &container)
{
    const QString name = container.trimmed().toLower();
    return name == QLatin1String("m2ts") || name == QLatin1String("mts");
}

ContainerRemux::Picture ContainerRemux::readPicture(const QString &path, int limitMs)
{
    Picture facts;
    ChildProcess process;
    process.start(AppPaths::toolPath(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("V:0"), QStringLiteral("-count_frames"), QStringLiteral("-read_intervals"),
                   QStringLiteral("%+#1"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,nb_read_frames,duration:stream_tags:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("json"), path},
                  QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return facts;
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(MediaRunLimits::wait(limitMs));
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        return facts;
    }
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().at(0).toObject();
    facts.codec = stream.value(QStringLiteral("codec_name")).toString().trimmed().toLower();
    if (facts.codec == QLatin1String("unknown"))
        facts.codec.clear();
    facts.decodes = !facts.codec.isEmpty()
                    && stream.value(QStringLiteral("nb_read_frames")).toString().trimmed().toInt() >= 1;
    bool ok = false;
    double d = stream.value(QStringLiteral("duration")).toString().toDouble(&ok);
    if (!ok || d <= 0.0) {
        const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
        d = 0.0;
        for (auto it = tags.constBegin(); it != tags.constEnd() && d <= 0.0; ++it) {
            if (it.key().startsWith(QLatin1String("DURATION"), Qt::CaseInsensitive))
                d = tagSeconds(it.value().toString());
        }
    }
    if (d <= 0.0)
        d = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(&ok);
    facts.duration = d > 0.0 ? d : 0.0;
    return facts;
}


bool ContainerRemux::run()
{
    if (samePath(m_input, m_output))
        return false;
    const QFileInfo outInfo(m_output);
    if (outInfo.exists() || outInfo.isSymLink()) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat: %s is taken already, left as it is",
                      utf8(m_output).c_str());
        return false;
    }
    // ffmpeg writes into a folder made new for this run; the checked file
    // then moves to output.
    const RunFolder runFolder(outInfo.absolutePath(), m_key);
    if (!runFolder.isValid()) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat no run folder beside %s",
                      utf8(m_output).c_str());
        return false;
    }
    if (refused() || !keepStreams() || !copyCoversOut(runFolder))
        return false;
    const bool ok = runAndCheck(runFolder.filePath(QStringLiteral("out.") + outInfo.suffix()));
    if (ok && !QFile::remove(m_input))
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat remove failed %s", utf8(m_input).c_str());
    return ok;
}

bool ContainerRemux::refused()
{
    // What the result must show before the input goes: a decodable video
    // stream of the input's duration. Combinations known to give a file
    // that nothing decodes are refused before ffmpeg runs.
    m_picture = readPicture(m_input, kRemuxProbeLimitMs);
    if (m_picture.decodes && m_picture.duration > 0.0 && !knownBadRemux(m_picture.codec, m_muxer))
        return false;
    Logger::write(Logger::Error, "[ZNProcessManager] convertFormat refused %s (video %s) into %s",
                  utf8(m_input).c_str(), utf8(m_picture.codec).c_str(), utf8(m_muxer).c_str());
    return true;
}

bool ContainerRemux::keepStreams()
{
    // ffmpeg left to itself keeps one audio and one subtitle stream: the
    // streams kept are named, the input's video and audio and, with a
    // streams source, that file's subtitles, attachments and covers in
    // place of the input's, with its metadata and chapters. A probe that
    // could not run gives nothing to name them by: the remux does not run.
    const MediaStreams::Probe read = MediaStreams::probe(m_input, &m_content);
    const MediaStreams::Probe sourceRead =
        withSource() ? MediaStreams::probe(m_streamsSource, &m_source) : MediaStreams::Read;
    if (read != MediaStreams::Read || sourceRead != MediaStreams::Read) {
        const bool noAnswer = read == MediaStreams::NoAnswer || sourceRead == MediaStreams::NoAnswer;
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat streams not read (%s), %s%s%s",
                      noAnswer ? "ffprobe gave no answer" : "no stream", utf8(m_input).c_str(),
                      withSource() ? ", streams from " : "", utf8(m_streamsSource).c_str());
        return false;
    }
    m_own = m_content.streams;
    m_taken.clear();
    if (withSource()) {
        m_own.clear();
        for (const MediaStreams::Stream &stream : qAsConst(m_content.streams)) {
            if ((stream.type == QLatin1String("video") && !stream.attachedPicture) || stream.type == QLatin1String("audio"))
                m_own << stream;
        }
        for (const MediaStreams::Stream &stream : qAsConst(m_source.streams)) {
            if (stream.type != QLatin1String("audio") && !(stream.type == QLatin1String("video") && !stream.attachedPicture))
                m_taken << stream;
        }
    }
    return true;
}

QStringList ContainerRemux::streamArguments() const
{
    QStringList selection = MediaStreams::mapArguments(m_own, m_format, 0);
    // The film's other pictures (its other angles) as they are, where the
    // container holds them: the box compressed the first alone.
    selection << MediaStreams::pictureMapArguments(pictureFile().streams, m_format, withSource() ? 1 : 0);
    selection << MediaStreams::mapArguments(m_taken, m_format, 1);
    selection << MediaStreams::attachmentMapArguments(extras(), m_format, withSource() ? 1 : 0);
    // A camera's data tracks (its telemetry) where the container holds
    // them; with a streams source, that file's, which the box never had.
    selection << MediaStreams::dataMapArguments(extras(), m_format, withSource() ? 1 : 0);
    return selection;
}

bool ContainerRemux::copyCoversOut(const RunFolder &runFolder)
{
    // Covers Matroska keeps only as attachments: each is copied out of its
    // file into the run folder first (one run for all of them), then
    // attached under its name and type.
    m_covers = MediaStreams::coversToAttach(extras(), m_format);
    m_coverPaths.clear();
    if (m_covers.isEmpty())
        return true;
    const QString coverFile = withSource() ? m_streamsSource : m_input;
    QStringList extraction{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-i"), coverFile};
    for (int i = 0; i < m_covers.size(); ++i) {
        const QString path = runFolder.filePath(
            QStringLiteral("cover-%1.%2")
                .arg(i + 1)
                .arg(QFileInfo(MediaStreams::coverFileName(m_covers.at(i), 1)).suffix()));
        extraction << QStringLiteral("-map") << QStringLiteral("0:%1").arg(m_covers.at(i).index)
                   << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-frames:v")
                   << QStringLiteral("1") << QStringLiteral("-f") << QStringLiteral("image2")
                   << QStringLiteral("-update") << QStringLiteral("1") << path;
        m_coverPaths << path;
    }
    bool extracted = m_runner(extraction, kFormatLimitMs);
    for (const QString &path : qAsConst(m_coverPaths))
        extracted = extracted && PlatformFiles::isPlainFile(path) && QFileInfo(path).size() > 0;
    if (!extracted)
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat covers not copied out of %s",
                      utf8(coverFile).c_str());
    return extracted;
}

QStringList ContainerRemux::coverArguments() const
{
    // Attached after the attachments mapped, each under its name and type.
    int attachments = 0;
    for (const MediaStreams::Stream &stream : MediaStreams::ofType(extras(), QStringLiteral("attachment"))) {
        if (MediaStreams::containerHolds(m_format, stream))
            ++attachments;
    }
    QStringList arguments;
    for (int i = 0; i < m_covers.size(); ++i) {
        const QString stream = QStringLiteral("-metadata:s:t:%1").arg(attachments + i);
        arguments << stream << QStringLiteral("mimetype=") + MediaStreams::coverMimeType(m_covers.at(i)) << stream
                  << QStringLiteral("filename=") + MediaStreams::coverFileName(m_covers.at(i), i + 1);
    }
    return arguments;
}

QStringList ContainerRemux::metadataArguments() const
{
    // The metadata (the recording date among it, which ffmpeg leaves out
    // unless told) and the chapters of the file the streams come from.
    const QString metadataInput = withSource() ? QStringLiteral("1") : QStringLiteral("0");
    QStringList arguments{QStringLiteral("-map_metadata"), metadataInput, QStringLiteral("-map_chapters"),
                          metadataInput};
    // MP4 writes the place only under its own key: a place that the source
    // names in Apple's key alone is written there too.
    const MediaStreams::Content &file = described();
    if (MediaStreams::containerHoldsTag(m_format, QStringLiteral("location")) && file.location.isEmpty()
        && !file.appleLocation.isEmpty())
        arguments << QStringLiteral("-metadata") << QStringLiteral("location=") + file.appleLocation;
    // MP4 and MOV write the camera's make and model only under their own
    // keys, as phones do.
    if ((!file.make.isEmpty() || !file.model.isEmpty()) && muxerWritesMovTags(m_muxer))
        arguments << QStringLiteral("-movflags") << QStringLiteral("use_metadata_tags");
    // The names of the tracks, where the container keeps them. ffmpeg
    // copies a track's title with it, which Matroska keeps; MP4 and MOV
    // keep a name only as the track's handler's, which ffmpeg writes from
    // "handler_name" alone (and a title, which it reads back from none).
    const bool namesHeld = MediaStreams::containerHoldsTrackNames(m_format);
    const bool handlerNames = namesHeld && muxerWritesMovTags(m_muxer);
    const auto handlerName = [&](const QString &stream, const QString &title) {
        if (handlerNames && !title.trimmed().isEmpty())
            arguments << QStringLiteral("-metadata:s:") + stream << QStringLiteral("handler_name=") + title;
    };
    const QList<MediaStreams::Stream> ownAudio = MediaStreams::ofType(m_own, QStringLiteral("audio"));
    if (withSource()) {
        // The picture and the sound come from the input, whose container
        // (a box's MP4) kept no names of its tracks and no timecode: they
        // come from the source, the sound's track by track. The picture is
        // the result's first video stream; MP4 and MOV make a timecode
        // track of its timecode tag, Matroska keeps the tag as it is.
        const QList<MediaStreams::Stream> picture = MediaStreams::ofType(m_source.streams, QStringLiteral("video"));
        const QString pictureName = picture.isEmpty() ? QString() : picture.first().title;
        if (namesHeld && !pictureName.trimmed().isEmpty()) {
            arguments << QStringLiteral("-metadata:s:v:0") << QStringLiteral("title=") + pictureName;
            handlerName(QStringLiteral("v:0"), pictureName);
        }
        if (!m_source.timecode.isEmpty() && MediaStreams::containerHoldsTag(m_format, QStringLiteral("timecode")))
            arguments << QStringLiteral("-metadata:s:v:0") << QStringLiteral("timecode=") + m_source.timecode;
        if (namesHeld) {
            const QList<MediaStreams::Stream> named = MediaStreams::ofType(m_source.streams, QStringLiteral("audio"));
            for (int i = 0; i < named.size() && i < ownAudio.size(); ++i) {
                if (named.at(i).title.trimmed().isEmpty())
                    continue;
                arguments << QStringLiteral("-metadata:s:a:%1").arg(i) << QStringLiteral("title=") + named.at(i).title;
                handlerName(QStringLiteral("a:%1").arg(i), named.at(i).title);
            }
        }
    } else {
        // The input's own names, which came with its tracks.
        const QList<MediaStreams::Stream> picture = MediaStreams::ofType(m_own, QStringLiteral("video"));
        if (!picture.isEmpty())
            handlerName(QStringLiteral("v:0"), picture.first().title);
        for (int i = 0; i < ownAudio.size(); ++i)
            handlerName(QStringLiteral("a:%1").arg(i), ownAudio.at(i).title);
    }
    // The other pictures, after the film's; the subtitles, the input's
    // before those of the source.
    const QList<MediaStreams::Stream> pictures = MediaStreams::ofType(pictureFile().streams, QStringLiteral("video"));
    int number = 1;
    for (int i = 1; i < pictures.size(); ++i) {
        if (MediaStreams::containerHolds(m_format, pictures.at(i)))
            handlerName(QStringLiteral("v:%1").arg(number++), pictures.at(i).title);
    }
    number = 0;
    for (const QList<MediaStreams::Stream> *streams : {&m_own, &m_taken}) {
        for (const MediaStreams::Stream &stream : MediaStreams::ofType(*streams, QStringLiteral("subtitle"))) {
            if (MediaStreams::containerHolds(m_format, stream))
                handlerName(QStringLiteral("s:%1").arg(number++), stream.title);
        }
    }
    return arguments;
}

QStringList ContainerRemux::copyArguments() const
{
    QStringList arguments;
    // A transport stream of 192-byte packets, as Blu-ray and camcorders
    // write them.
    if (isM2ts(m_format))
        arguments << QStringLiteral("-mpegts_m2ts_mode") << QStringLiteral("1");
    arguments << QStringLiteral("-c") << QStringLiteral("copy");
    // A box whose picture says no colour loses an HDR source's in the
    // result (an HDR picture shown without its transfer shows washed out):
    // the source's goes into a container that keeps it, where the input's
    // picture says none at all.
    if (withSource() && MediaStreams::containerHoldsColour(m_format)) {
        const MediaStreams::Stream own = MediaStreams::ofType(m_content.streams, QStringLiteral("video")).value(0);
        const MediaStreams::Stream source = MediaStreams::ofType(m_source.streams, QStringLiteral("video")).value(0);
        if (MediaStreams::mayBeHdr(source) && own.colorPrimaries.isEmpty() && own.transfer.isEmpty()
            && own.colorSpace.isEmpty()) {
            if (!source.colorPrimaries.isEmpty())
                arguments << QStringLiteral("-color_primaries:v:0") << source.colorPrimaries;
            if (!source.transfer.isEmpty())
                arguments << QStringLiteral("-color_trc:v:0") << source.transfer;
            if (!source.colorSpace.isEmpty())
                arguments << QStringLiteral("-colorspace:v:0") << source.colorSpace;
        }
    }
    // ASF keeps H.264 in its start-code form, and ffmpeg does not turn it
    // so by itself: a joined picture, whose parameter sets come anew where
    // its files met, would not decode there.
    if (m_muxer == QLatin1String("asf") && m_picture.codec == QLatin1String("h264"))
        arguments << QStringLiteral("-bsf:v") << QStringLiteral("h264_mp4toannexb");
    // Text subtitles the container has no codec of theirs for are written
    // in its own; the source's are numbered after the input's.
    int ownSubtitles = 0;
    for (const MediaStreams::Stream &stream : MediaStreams::ofType(m_own, QStringLiteral("subtitle"))) {
        if (MediaStreams::containerHolds(m_format, stream))
            ++ownSubtitles;
    }
    arguments << MediaStreams::subtitleCodecArguments(m_own, m_format, 0);
    arguments << MediaStreams::subtitleCodecArguments(m_taken, m_format, ownSubtitles);
    return arguments;
}

bool ContainerRemux::runAndCheck(const QString &tmpPath)
{
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    QStringList arguments{QStringLiteral("-i"), m_input};
    QStringList shown{quoted(program), QStringLiteral("-i"), quoted(m_input)};
    if (withSource()) {
        arguments << QStringLiteral("-i") << m_streamsSource;
        shown << QStringLiteral("-i") << quoted(m_streamsSource);
    }
    for (const QString &path : qAsConst(m_coverPaths)) {
        arguments << QStringLiteral("-attach") << path;
        shown << QStringLiteral("-attach") << quoted(path);
    }
    const QStringList selection = streamArguments() + metadataArguments() + copyArguments() + coverArguments();
    arguments << selection << QStringLiteral("-f") << m_muxer << tmpPath;
    shown << selection << QStringLiteral("-f") << quoted(m_muxer) << quoted(tmpPath);
    Logger::write(Logger::Debug, "[ZNProcessManager] convertFormat %s", utf8(shown.join(QLatin1Char(' '))).c_str());

    // The streams of another file are read through that whole file (a
    // source of any length): such a run has the time of a join.
    if (!m_runner(arguments, withSource() ? kConcatLimitMs : kFormatLimitMs) || !PlatformFiles::isPlainFile(tmpPath))
        return false;
    if (m_muxer == QLatin1String("avi") && alignAviSound(m_input, tmpPath, kJoinProbeLimitMs) != 1) {
        // An AVI whose sound could not be placed against its picture
        // would play out of step.
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat the sound of %s not placed against its "
                      "picture", utf8(tmpPath).c_str());
        return false;
    }
    if (!remuxResultSound(m_picture, readPicture(tmpPath, kRemuxProbeLimitMs))) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat result not decodable %s",
                      utf8(tmpPath).c_str());
        return false;
    }
    if (!m_decodeAt.isEmpty()
        && ZNProcessManager::decodingAround(tmpPath, m_decodeAt, kConcatLimitMs) != ZNProcessManager::DecodesCleanly) {
        // A check that could not run is no verdict either: the input
        // stays the result.
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat result does not decode cleanly where its "
                      "parts meet (or could not be checked) %s", utf8(tmpPath).c_str());
        return false;
    }
    if (!PlatformFiles::renameNoReplace(tmpPath, m_output)) {
        // Also when anything holds output: nothing this run made, it
        // stays as it is.
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat rename failed %s, %s",
                      utf8(tmpPath).c_str(), utf8(m_output).c_str());
        return false;
    }
    return true;
}
