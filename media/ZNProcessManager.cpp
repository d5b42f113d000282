#include "ZNProcessManager.h"

#include "AppPaths.h"
#include "AviSoundStart.h"
#include "ChildProcess.h"
#include "JoinPlan.h"
#include "Logger.h"
#include "MediaRunLimits.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "SegmentJoin.h"
#include "SplitPoints.h"
#include "SystemServices.h"
#include "TreeRemover.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <sstream>
#include <string>

namespace {

const int kConvertLimitMs = 7200000;
const int kSplitLimitMs = 1800000;
const int kConcatLimitMs = 1800000;
const int kFormatLimitMs = 60000;
const int kRemuxProbeLimitMs = 30000;
// A remux with another file's streams reads that whole file, as a join
// does, and so does its probe of an AVI's sound.
const int kJoinProbeLimitMs = kConcatLimitMs;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Whether the codec words write the sound as AAC: the last word naming the
// codec of every audio stream says "aac".
bool encodesAudioAsAac(const QStringList &codecWords)
{
    QString codec;
    for (int i = 0; i + 1 < codecWords.size(); ++i) {
        const QString &word = codecWords.at(i);
        if (word == QLatin1String("-c:a") || word == QLatin1String("-codec:a") || word == QLatin1String("-acodec"))
            codec = codecWords.at(i + 1);
    }
    return codec == QLatin1String("aac");
}

// The filter of every audio stream the codec words give ("-af" or
// "-filter:a"), empty when none.
QString soundFilterOfAll(const QStringList &codecWords)
{
    QString filter;
    for (int i = 0; i + 1 < codecWords.size(); ++i) {
        const QString &word = codecWords.at(i);
        if (word == QLatin1String("-af") || word == QLatin1String("-filter:a"))
            filter = codecWords.at(i + 1);
    }
    return filter;
}

// A process object for one run: no parent, standard error merged into
// standard output. With discardOutput the output goes nowhere, since these
// runs never read it. Every run is started and waited for on the calling
// thread, inside one call, so that thread outlives the ffmpeg it started
// (which ends with the client, see ChildProcess).
std::unique_ptr<QProcess> newRunProcess(bool mergeChannels, bool discardOutput)
{
    std::unique_ptr<QProcess> process(new ChildProcess);
    if (mergeChannels)
        process->setProcessChannelMode(QProcess::MergedChannels);
    if (discardOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    return process;
}

// Starts the program; the process id, or 0 when it did not start.
qint64 startRun(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return 0;
    // Nothing is ever typed to ffmpeg: should it ask whether to overwrite a
    // file that could not be removed, it reads the end of input and gives up
    // at once instead of waiting out its time limit.
    process.closeWriteChannel();
    return process.processId();
}

// Waits for the run within its limit; true when it finished with exit code 0.
// A process that still runs afterwards is left running for the caller.
bool waitForCleanExit(QProcess &process, int limitMs)
{
    if (process.state() == QProcess::NotRunning)
        return false;
    if (!process.waitForFinished(MediaRunLimits::wait(limitMs)))
        return false;
    return process.exitCode() == 0;
}

// Ends a process that is still running (a run past its limit), so that
// its files can be removed.
void endRun(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Removes a file of a run: only a plain file, never what a link there is.
void removeIfExists(const QString &path)
{
    if (PlatformFiles::isPlainFile(path))
        QFile::remove(path);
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

// What ffprobe reads of a file's first moving video stream (a cover
// picture is none): its codec, whether its first frame decodes, and how
// long it lasts in seconds: the stream's own duration (in Matroska, the
// DURATION tag that ffmpeg and mkvmerge write for each track), else the
// container's.
struct VideoFacts
{
    QString codec;
    bool decodes = false;
    double duration = 0.0;
};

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

VideoFacts probeVideo(const QString &path)
{
    VideoFacts facts;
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
    const bool finished = process.waitForFinished(MediaRunLimits::wait(kRemuxProbeLimitMs));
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

// A container named by a suffix of MPEG transport streams with 192-byte
// packets.
bool isM2ts(const QString &container)
{
    const QString name = container.trimmed().toLower();
    return name == QLatin1String("m2ts") || name == QLatin1String("mts");
}

// The filter of a sound made AAC by a conversion (allSound: one the codec
// words give every sound, in its place). Its samples go where their times
// say (a demuxer that gives a packet twice, a sound that overlaps or
// leaves a gap where a recording begins anew, the last packet before a cut
// of an edit list lasting past it): what overlaps by more than 2 ms goes
// (less is a container's rounding), a gap as long is filled with silence,
// and the sound stays whole and within that of the picture. Its channels go in a
// layout AAC can say (5.1(side) as 5.1, say): written as they are, they
// would read back as so many channels without a layout, which the box
// does not take.
QString aacSoundFilter(const MediaStreams::Stream &stream, const QString &allSound)
{
    QString filter = allSound.isEmpty() ? QStringLiteral("aresample=async=1:min_hard_comp=0.002") : allSound;
    const QString layout = MediaStreams::aacLayoutFor(stream.channelLayout, stream.channels);
    if (!layout.isEmpty())
        filter += QStringLiteral(",aformat=channel_layouts=") + layout;
    return filter;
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
bool remuxResultSound(const VideoFacts &input, const VideoFacts &output)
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

ZNProcessManager::ZNProcessManager()
    : QObject(nullptr)
{
}

ZNProcessManager *ZNProcessManager::getInstance()
{
    // Function-local statics are made once, also when several threads come first.
    static ZNProcessManager *instance = new ZNProcessManager;
    return instance;
}

void ZNProcessManager::setPid(std::mutex &mutex, QMap<QString, qint64> &map, const QString &key, qint64 pid)
{
    std::lock_guard<std::mutex> lock(mutex);
    map.insert(key, pid);
}

void ZNProcessManager::removePid(std::mutex &mutex, QMap<QString, qint64> &map, const QString &key)
{
    std::lock_guard<std::mutex> lock(mutex);
    map.remove(key);
}

bool ZNProcessManager::convertToMp4WithKeyCmdStr(QString input, QString output, QString key, QString cmdStr)
{
    QStringList codecArgs;
    QString codecText;
    if (cmdStr.isEmpty()) {
        codecArgs = QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                                QStringLiteral("aac")};
        codecText = codecArgs.join(QLatin1Char(' '));
    } else {
        codecArgs = QProcess::splitCommand(cmdStr);
        codecText = cmdStr;
    }
    return runConversion(input, output, key, codecArgs, true, codecText);
}

bool ZNProcessManager::convertToMp4WithKeyCmdStr(QString input, QString output, QString key, int frameRate)
{
    QStringList codecArgs{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                          QStringLiteral("aac")};
    if (frameRate > 0)
        codecArgs << QStringLiteral("-r") << QString::number(frameRate);
    return runConversion(input, output, key, codecArgs, false, QString());
}

bool ZNProcessManager::runConversion(const QString &input, const QString &output, const QString &key,
                                     const QStringList &codecArgs, bool withReports, const QString &codecText)
{
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    const QFileInfo outInfo(output);
    // ffmpeg writes into a folder made new for this run, never at a name
    // that someone else could have prepared.
    const RunFolder runFolder(outInfo.absolutePath(), key);
    if (!runFolder.isValid()) {
        Logger::write(Logger::Debug, "[ZNProcessManager] convertToMp4WithKeyCmdStr create tmp fail");
        return false;
    }
    const QString tmpPath = runFolder.filePath(QStringLiteral("out.") + outInfo.suffix());
    removeIfExists(output);

    // ffmpeg left to itself keeps one audio and one subtitle stream: the
    // streams kept are named. A probe that could not run gives nothing to
    // name them by, and the run does not go ahead without.
    QList<MediaStreams::Stream> streams;
    const MediaStreams::Probe probe = MediaStreams::probe(input, &streams);
    if (probe != MediaStreams::Read) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertToMp4WithKeyCmdStr streams not read (%s), %s",
                      probe == MediaStreams::NoAnswer ? "ffprobe gave no answer" : "no stream", utf8(input).c_str());
        return false;
    }
    const QString container = outInfo.suffix();
    QStringList selection = MediaStreams::mapArguments(streams, container);
    // The covers go along as they are, after the other streams; the
    // metadata (the recording date among it, which ffmpeg drops unless
    // told) and the chapters of the input with them.
    const QStringList coverMaps = MediaStreams::attachmentMapArguments(streams, container);
    selection << coverMaps << QStringLiteral("-map_metadata") << QStringLiteral("0")
              << QStringLiteral("-map_chapters") << QStringLiteral("0");
    QStringList streamCodecs = MediaStreams::subtitleCodecArguments(streams, container);
    // A cover is copied: the words that filter every video stream ("-vf")
    // then name the moving one only (ffmpeg cannot filter a copied stream).
    QStringList codecWords = codecArgs;
    if (!coverMaps.isEmpty()) {
        for (int i = 0; i + 1 < codecWords.size(); ++i) {
            if (codecWords.at(i) == QLatin1String("-vf") || codecWords.at(i) == QLatin1String("-filter:v")) {
                codecWords[i] = QStringLiteral("-filter:v:0");
                ++i;
            }
        }
        const int firstCover = MediaStreams::ofType(streams, QStringLiteral("video")).isEmpty() ? 0 : 1;
        for (int i = 0; i < coverMaps.size() / 2; ++i)
            streamCodecs << QStringLiteral("-c:v:%1").arg(firstCover + i) << QStringLiteral("copy");
    }
    // Sound written as AAC follows the picture without a gap or an
    // overlap, and keeps its channels in a layout AAC can say. A filter the
    // codec words give every sound ("-af") goes before a track's own.
    QStringList soundFilters;
    if (encodesAudioAsAac(codecWords)) {
        const QString allSound = soundFilterOfAll(codecWords);
        const int limit = MediaStreams::audioLimit(container);
        const QList<MediaStreams::Stream> audio = MediaStreams::ofType(streams, QStringLiteral("audio"));
        for (int n = 0; n < audio.size() && (limit < 0 || n < limit); ++n)
            soundFilters << QStringLiteral("-filter:a:%1").arg(n) << aacSoundFilter(audio.at(n), allSound);
    }

    // The run's data outlives its process object, whose handler refers to it.
    TranscodeRun run;
    std::unique_ptr<QProcess> process = newRunProcess(withReports, false);
    run.process = process.get();
    run.key = key;
    run.sinceReport.start();
    if (withReports) {
        connect(process.get(), &QProcess::readyRead, process.get(), [this, &run]() { onTranscodeOutput(run); },
                Qt::DirectConnection);
    }

    // The codec words name all streams of a kind ("-c:a aac" every audio
    // stream); the subtitles' and covers' own codecs follow them.
    QStringList arguments{QStringLiteral("-i"), input};
    arguments << selection << codecWords << soundFilters << streamCodecs << tmpPath;
    if (withReports) {
        QStringList shown{quoted(program), QStringLiteral("-i"), quoted(input)};
        shown << selection << (coverMaps.isEmpty() ? codecText : codecWords.join(QLatin1Char(' '))) << soundFilters
              << streamCodecs << quoted(tmpPath);
        const QString commandText = shown.join(QLatin1Char(' '));
        Logger::write(Logger::Debug, "[ZNProcessManager] convertToMp4WithKeyCmdStr %s", utf8(commandText).c_str());
    }
    const qint64 pid = startRun(*process, program, arguments);
    setPid(convertMutex, convertPidMap, key, pid);
    bool ok = waitForCleanExit(*process, kConvertLimitMs);
    removePid(convertMutex, convertPidMap, key);
    endRun(*process);

    if (ok)
        ok = PlatformFiles::isPlainFile(tmpPath) && RunFolder::placeAt(tmpPath, output);
    if (!ok)
        removeIfExists(output);
    return ok;
}

void ZNProcessManager::onTranscodeOutput(TranscodeRun &run)
{
    const QString chunk = QString::fromUtf8(run.process->readAll());
    if (chunk.contains(QLatin1String("frame=")) && chunk.contains(QLatin1String("time"))
        && run.sinceReport.elapsed() > 2000) {
        static const QRegularExpression frameExp(QStringLiteral("frame\\s*=\\s*(\\d+)"));
        static const QRegularExpression timeExp(QStringLiteral("time\\s*=\\s*(\\d{2}:\\d{2}:\\d{2}.\\d{2})"));
        qint64 frameNo = 0;
        const QRegularExpressionMatch frameMatch = frameExp.match(chunk);
        if (frameMatch.hasMatch())
            frameNo = frameMatch.captured(1).toLongLong();
        qint64 msecs = -1;
        const QRegularExpressionMatch timeMatch = timeExp.match(chunk);
        if (timeMatch.hasMatch())
            msecs = parseTimeToMsecs(timeMatch.captured(1));
        if (frameNo > 0 && msecs > 0) {
            run.sinceReport.restart();
            Logger::write(Logger::All, "[ZNProcessManager] [pull] statistics time %lld, frameNo %lld",
                          static_cast<long long>(msecs), static_cast<long long>(frameNo));
            emit sig_convertMp4Info(run.key, msecs, frameNo);
        }
    }
    Logger::write(Logger::All, "[ZNProcessManager] [Transcode] %s", utf8(chunk).c_str());
}

qint64 ZNProcessManager::parseTimeToMsecs(QString text)
{
    std::istringstream in(text.toStdString());
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    char first = 0;
    char second = 0;
    double fraction = 0.0;
    if (!(in >> hours >> first >> minutes >> second >> seconds >> fraction))
        return -1;
    if (first != ':' || second != ':')
        return -1;
    const qint64 wide = qint64(hours) * 3600 + qint64(minutes) * 60 + qint64(seconds);
    const qint32 whole = static_cast<qint32>(wide);
    return static_cast<qint64>((static_cast<double>(whole) + fraction) * 1000.0);
}

bool ZNProcessManager::stopConvert(QString key)
{
    qint64 pid = 0;
    {
        std::lock_guard<std::mutex> lock(convertMutex);
        auto it = convertPidMap.find(key);
        if (it != convertPidMap.end()) {
            pid = it.value();
            convertPidMap.erase(it);
        }
    }
    if (pid <= 0)
        return true;
    return SystemServices::killProcess(pid);
}

bool ZNProcessManager::stopAllConvert()
{
    QList<qint64> pids;
    {
        std::lock_guard<std::mutex> lock(convertMutex);
        pids = convertPidMap.values();
        convertPidMap.clear();
    }
    for (qint64 pid : pids) {
        if (pid > 0)
            SystemServices::killProcess(pid);
    }
    return true;
}

bool ZNProcessManager::splitFile(QString input, QString outDir, int segmentSeconds, QString key)
{
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    // An empty folder name would stand for the working folder, whose whole
    // contents the split clears first.
    if (outDir.trimmed().isEmpty())
        return false;
    // The segments go into a folder made new here: a link at its name goes
    // (the link, never what it points at), and a folder that cannot be made
    // fails the split.
    const QFileInfo dirInfo(outDir);
    if (dirInfo.isSymLink() || (dirInfo.exists() && !dirInfo.isDir()))
        QFile::remove(outDir);
    else
        TreeRemover::removeTree(outDir);
    if (!QDir().mkdir(outDir)) {
        Logger::write(Logger::Error, "[ZNProcessManager] splitFile cannot make %s", utf8(outDir).c_str());
        return false;
    }

    // Every segment keeps the video, every audio stream and the text
    // subtitles (as MP4 subtitles, which the segment muxer writes like any
    // MP4): ffmpeg left to itself keeps one audio stream and, in segments,
    // no subtitle. A probe that could not run gives nothing to name them by.
    QList<MediaStreams::Stream> streams;
    const MediaStreams::Probe probe = MediaStreams::probe(input, &streams);
    if (probe != MediaStreams::Read) {
        Logger::write(Logger::Error, "[ZNProcessManager] splitFile streams not read (%s), %s",
                      probe == MediaStreams::NoAnswer ? "ffprobe gave no answer" : "no stream", utf8(input).c_str());
        TreeRemover::removeTree(outDir);
        return false;
    }
    const QString container = QStringLiteral("mp4");

    // The parts are cut only at keyframes where each one decodes whole on
    // its own, counted in the video stream the segment muxer follows (the
    // first one mapped). Packets that could not be read give no verdict:
    // the split fails. A file with no such point goes whole: no part made.
    const QList<MediaStreams::Stream> video = MediaStreams::ofType(streams, QStringLiteral("video"));
    QList<int> cuts;
    if (!video.isEmpty()) {
        QVector<SplitPoints::Packet> packets;
        qint64 timeBaseNum = 0;
        qint64 timeBaseDen = 0;
        const SplitPoints::Probe read = SplitPoints::probe(input, QString::number(video.first().index), kSplitLimitMs,
                                                           &packets, &timeBaseNum, &timeBaseDen);
        if (read != SplitPoints::Read) {
            Logger::write(Logger::Error, "[ZNProcessManager] splitFile packets not read (%s), %s",
                          read == SplitPoints::NoAnswer ? "ffprobe gave no answer" : "no timed keyframe",
                          utf8(input).c_str());
            TreeRemover::removeTree(outDir);
            return false;
        }
        cuts = SplitPoints::choose(packets, timeBaseNum, timeBaseDen, segmentSeconds);
    }
    if (cuts.isEmpty()) {
        Logger::write(Logger::Debug, "[ZNProcessManager] splitFile no point where every part decodes whole, "
                      "the file goes whole, %s", utf8(input).c_str());
        return true;
    }
    QStringList frames;
    for (int frame : qAsConst(cuts))
        frames << QString::number(frame);

    // The segment muxer reads the whole pattern as a format: a "%" of the
    // folder's own name is written "%%" so that it stays a plain character.
    QString escapedDir = outDir;
    escapedDir.replace(QLatin1String("%"), QLatin1String("%%"));
    const QString pattern = escapedDir + QStringLiteral("/%03d.mp4");
    QStringList arguments{QStringLiteral("-fflags"), QStringLiteral("+genpts"), QStringLiteral("-i"), input};
    arguments << MediaStreams::mapArguments(streams, container) << QStringLiteral("-c") << QStringLiteral("copy")
              << MediaStreams::subtitleCodecArguments(streams, container);
    arguments << QStringLiteral("-segment_frames") << frames.join(QLatin1Char(','))
              << QStringLiteral("-reset_timestamps") << QStringLiteral("1") << QStringLiteral("-y")
              << QStringLiteral("-f") << QStringLiteral("segment") << pattern;
    QStringList shown = arguments;
    shown[3] = quoted(input);
    Logger::write(Logger::Debug, "[ZNProcessManager] splitFile Start Cmd %s",
                  utf8(quoted(program) + QLatin1Char(' ') + shown.join(QLatin1Char(' '))).c_str());

    std::unique_ptr<QProcess> process = newRunProcess(true, true);
    setPid(splitMutex, splitPidMap, key, startRun(*process, program, arguments));
    const bool ok = waitForCleanExit(*process, kSplitLimitMs);
    removePid(splitMutex, splitPidMap, key);
    endRun(*process);
    if (!ok)
        TreeRemover::removeTree(outDir);
    process.reset();
    Logger::write(Logger::Debug, "[ZNProcessManager] splitFile End %d", ok ? 1 : 0);
    return ok;
}

bool ZNProcessManager::concatListText(const QStringList &files, QByteArray &text)
{
    return JoinPlan::listText(files, {}, text);
}

QString ZNProcessManager::conversionTempPath(const QString &output)
{
    const QFileInfo outInfo(output);
    return outInfo.absolutePath() + QStringLiteral("/tmp/") + outInfo.fileName();
}

QString ZNProcessManager::remuxTempPath(const QString &output)
{
    const QFileInfo outInfo(output);
    return outInfo.absolutePath() + QLatin1Char('/') + outInfo.completeBaseName() + QStringLiteral("_kvtmp.")
           + outInfo.suffix();
}

QString ZNProcessManager::concatListPath(const QString &key)
{
    return QStringLiteral("%1/%2.txt").arg(AppPaths::appDir(), key);
}

bool ZNProcessManager::concatenateFile(QString output, QStringList files, QString key, bool *unanswered,
                                       QString streamsSource, QList<double> *joinsAt, QStringList sentFiles)
{
    // The join itself (probes, plan, checks) is SegmentJoin's; here its
    // ffmpeg runs, registered under the caller's key.
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    SegmentJoin join(output, files, key, [&](const QStringList &arguments, int limitMs) {
        std::unique_ptr<QProcess> process = newRunProcess(true, true);
        setPid(concatMutex, concatPidMap, key, startRun(*process, program, arguments));
        const bool finished = waitForCleanExit(*process, limitMs);
        removePid(concatMutex, concatPidMap, key);
        endRun(*process);
        return finished;
    });
    join.setStreamsSource(streamsSource);
    join.setSentFiles(sentFiles);
    const bool ok = join.run();
    if (unanswered)
        *unanswered = join.unanswered();
    if (joinsAt)
        *joinsAt = join.joinsAt();
    return ok;
}

double ZNProcessManager::keyframeSeekPoint(double dtsSeconds, bool reordered)
{
    // ffmpeg seeks a file without an index (a transport stream) to the
    // last packet of the picture decoded at or before the time asked for,
    // whatever its kind, and asks for 3/23 s earlier than told when the
    // picture has frames shown out of order: told that much after the key
    // frame's decoding time (and half a millisecond more for rounding), it
    // lands on the key frame. A file with an index lands on that key frame
    // or on one before.
    return dtsSeconds + (reordered ? 130434e-6 : 0.0) + 0.0005;
}

bool ZNProcessManager::keyframeSeekPoints(const QString &path, int limitMs, QList<double> *points,
                                          double *pictureStart)
{
    points->clear();
    bool timed = false;
    double earliest = 0.0;
    QByteArray output;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                             QStringLiteral("V:0"), QStringLiteral("-show_entries"),
                             QStringLiteral("format=start_time:packet=pts_time,dts_time,flags"), QStringLiteral("-of"),
                             QStringLiteral("compact"), path},
                            &output, limitMs))
        return false;
    const auto field = &ZNUtil::compactField;
    QList<double> keys;
    double start = 0.0;
    bool reordered = false;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("format|")) {
            start = field(line, "start_time").toDouble();
            continue;
        }
        if (!line.startsWith("packet|"))
            continue;
        bool hasPts = false;
        bool hasDts = false;
        const double pts = field(line, "pts_time").toDouble(&hasPts);
        const double dts = field(line, "dts_time").toDouble(&hasDts);
        if (hasPts && hasDts && qAbs(pts - dts) > 1e-6)
            reordered = true;
        if (field(line, "flags").startsWith('K') && (hasDts || hasPts))
            keys << (hasDts ? dts : pts);
        if (hasPts && (!timed || pts < earliest)) {
            earliest = pts;
            timed = true;
        }
    }
    for (double key : qAsConst(keys))
        *points << keyframeSeekPoint(key - start, reordered);
    std::sort(points->begin(), points->end());
    if (pictureStart)
        *pictureStart = timed ? earliest - start : 0.0;
    return true;
}

ZNProcessManager::Decoding ZNProcessManager::decodingAroundPicture(const QString &path,
                                                                  const QList<double> &fromPicture, int limitMs,
                                                                  QString *printed)
{
    if (fromPicture.isEmpty())
        return DecodesCleanly;
    QList<double> points;
    double pictureStart = 0.0;
    if (!keyframeSeekPoints(path, limitMs, &points, &pictureStart))
        return DecodingUnknown;
    QList<double> seconds;
    for (double at : fromPicture)
        seconds << pictureStart + at;
    return decodingAround(path, seconds, limitMs, printed, &points);
}

ZNProcessManager::Decoding ZNProcessManager::decodingAround(const QString &path, const QList<double> &seconds,
                                                           int limitMs, QString *printed,
                                                           const QList<double> *seekPoints)
{
    // From the last key frame at least half a second before each time, to
    // a second after it: where the files of a join meet, a picture that
    // refers to one across it shows within a GOP.
    const double before = 0.5;
    const double after = 1.0;
    if (seconds.isEmpty())
        return DecodesCleanly;
    // Decoding starts at a key frame: one seek that lands between key
    // frames (as in a transport stream, which has no index) makes the
    // decoder meet pictures whose references it never saw.
    QList<double> keys;
    if (seekPoints)
        keys = *seekPoints;
    else if (!keyframeSeekPoints(path, limitMs, &keys))
        return DecodingUnknown;
    // Each place is decoded by a run of its own, side by side (as many at
    // once as the machine has cores): a join of many parts waits for its
    // longest place, not for all of them one after the other.
    QList<QStringList> windows;
    for (double at : seconds) {
        double from = 0.0;
        for (double key : qAsConst(keys)) {
            if (key <= at - before + 0.0005)
                from = qMax(from, key);
        }
        QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")};
        if (from > 0.0)
            arguments << QStringLiteral("-ss") << QString::number(from, 'f', 6);
        // The pictures go out in the file's own time base: a join of parts
        // at different rates (a still screen's) has pictures closer than a
        // frame of the rate ffmpeg would time them by, which it then takes
        // for timestamps going back.
        arguments << QStringLiteral("-t") << QString::number(at - from + after, 'f', 3) << QStringLiteral("-i")
                  << path << QStringLiteral("-map") << QStringLiteral("0:V:0") << QStringLiteral("-enc_time_base")
                  << QStringLiteral("-1") << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
        windows << arguments;
    }
    struct Run
    {
        Decoding decoding = DecodingUnknown;
        QString said;
    };
    const auto decode = [limitMs](const QStringList &arguments) {
        Run run;
        ChildProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(AppPaths::toolPath(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
        if (!process.waitForStarted())
            return run;
        process.closeWriteChannel();
        if (!process.waitForFinished(MediaRunLimits::wait(limitMs))) {
            process.kill();
            process.waitForFinished(5000);
            return run;
        }
        const QByteArray said = process.readAll();
        run.said = QString::fromUtf8(said).trimmed();
        // A run that could not read the file, or ended with an error other
        // than what it found in the file, says nothing of its picture.
        const bool answered = process.exitStatus() == QProcess::NormalExit && !ZNUtil::saysReadFailed(said)
                              && (process.exitCode() == 0 || ZNUtil::saysNoMedia(said));
        if (answered)
            run.decoding = run.said.isEmpty() && process.exitCode() == 0 ? DecodesCleanly : DecodingFaulty;
        return run;
    };
    const int atOnce = qMax(1, QThread::idealThreadCount());
    QList<Run> runs;
    for (int first = 0; first < windows.size(); first += atOnce) {
        std::vector<std::future<Run>> batch;
        for (int i = first; i < qMin(int(windows.size()), first + atOnce); ++i)
            batch.push_back(std::async(std::launch::async, decode, windows.at(i)));
        for (std::future<Run> &run : batch)
            runs << run.get();
    }
    // A fault seen anywhere is a verdict; a place that gave no answer
    // leaves none where nothing else was seen.
    Decoding decoding = DecodesCleanly;
    QStringList said;
    for (const Run &run : qAsConst(runs)) {
        if (run.decoding == DecodingFaulty)
            decoding = DecodingFaulty;
        else if (run.decoding == DecodingUnknown && decoding == DecodesCleanly)
            decoding = DecodingUnknown;
        if (!run.said.isEmpty())
            said << run.said;
    }
    if (printed)
        *printed = said.join(QLatin1Char('\n'));
    return decoding;
}

QString ZNProcessManager::muxerForContainer(const QString &container)
{
    const QString name = container.trimmed().toLower();
    if (name == QLatin1String("mkv"))
        return QStringLiteral("matroska");
    // M2TS and MTS are MPEG transport streams with 192-byte packets
    // (convertFormat asks for those).
    if (name == QLatin1String("ts") || isM2ts(name))
        return QStringLiteral("mpegts");
    if (name == QLatin1String("wmv"))
        return QStringLiteral("asf");
    // ffmpeg's program-stream muxers ("mpeg", "vob") cannot carry
    // H.264/H.265 by stream copy (they refuse AAC and write an unreadable
    // video track), so an MPG or VOB result is an MPEG transport stream,
    // which players open by content.
    if (name == QLatin1String("mpg") || name == QLatin1String("mpeg") || name == QLatin1String("vob"))
        return QStringLiteral("mpegts");
    return name;
}

bool ZNProcessManager::convertFormat(QString input, QString output, QString format, QString key,
                                     QString streamsSource, QList<double> decodeAt)
{
    if (samePath(input, output))
        return false;
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    const QFileInfo outInfo(output);
    if (outInfo.exists() || outInfo.isSymLink()) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat: %s is taken already, left as it is",
                      utf8(output).c_str());
        return false;
    }
    // ffmpeg writes into a folder made new for this run; the checked file
    // then moves to output.
    const RunFolder runFolder(outInfo.absolutePath(), key);
    if (!runFolder.isValid()) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat no run folder beside %s",
                      utf8(output).c_str());
        return false;
    }
    const QString tmpPath = runFolder.filePath(QStringLiteral("out.") + outInfo.suffix());
    // What the result must show before the input goes: a decodable video
    // stream of the input's duration. Combinations known to give a file
    // that nothing decodes are refused before ffmpeg runs.
    const QString muxer = muxerForContainer(format);
    const VideoFacts inputFacts = probeVideo(input);
    const bool refused = !inputFacts.decodes || inputFacts.duration <= 0.0 || knownBadRemux(inputFacts.codec, muxer);
    if (refused) {
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat refused %s (video %s) into %s",
                      utf8(input).c_str(), utf8(inputFacts.codec).c_str(), utf8(muxer).c_str());
        return false;
    }

    // ffmpeg left to itself keeps one audio and one subtitle stream: the
    // streams kept are named, the input's video and audio and, with a
    // streams source, that file's subtitles, attachments and covers in
    // place of the input's, with its metadata and chapters. A probe that
    // could not run gives nothing to name them by: the remux does not run.
    const bool withSource = !streamsSource.isEmpty();
    MediaStreams::Content content;
    MediaStreams::Content source;
    const MediaStreams::Probe read = MediaStreams::probe(input, &content);
    const MediaStreams::Probe sourceRead = withSource ? MediaStreams::probe(streamsSource, &source) : MediaStreams::Read;
    if (read != MediaStreams::Read || sourceRead != MediaStreams::Read) {
        const bool noAnswer = read == MediaStreams::NoAnswer || sourceRead == MediaStreams::NoAnswer;
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat streams not read (%s), %s%s%s",
                      noAnswer ? "ffprobe gave no answer" : "no stream", utf8(input).c_str(),
                      withSource ? ", streams from " : "", utf8(streamsSource).c_str());
        return false;
    }
    QList<MediaStreams::Stream> streams = content.streams; // the input's kept
    QList<MediaStreams::Stream> taken;                     // the source's kept: all but its video and audio
    if (withSource) {
        streams.clear();
        for (const MediaStreams::Stream &stream : qAsConst(content.streams)) {
            if ((stream.type == QLatin1String("video") && !stream.attachedPicture) || stream.type == QLatin1String("audio"))
                streams << stream;
        }
        for (const MediaStreams::Stream &stream : qAsConst(source.streams)) {
            if (stream.type != QLatin1String("audio") && !(stream.type == QLatin1String("video") && !stream.attachedPicture))
                taken << stream;
        }
    }
    const int extrasInput = withSource ? 1 : 0;
    const QList<MediaStreams::Stream> &extras = withSource ? taken : streams;
    int ownSubtitles = 0; // the input's subtitles kept, before the source's
    for (const MediaStreams::Stream &stream : MediaStreams::ofType(streams, QStringLiteral("subtitle"))) {
        if (MediaStreams::containerHolds(format, stream))
            ++ownSubtitles;
    }
    int attachments = 0; // the attachments mapped, before the covers attached from files
    for (const MediaStreams::Stream &stream : MediaStreams::ofType(extras, QStringLiteral("attachment"))) {
        if (MediaStreams::containerHolds(format, stream))
            ++attachments;
    }

    // Covers Matroska keeps only as attachments: each is copied out of its
    // file into the run folder first (one run for all of them), then
    // attached under its name and type.
    const QList<MediaStreams::Stream> covers = MediaStreams::coversToAttach(extras, format);
    const QString coverFile = withSource ? streamsSource : input;
    QStringList coverPaths;
    if (!covers.isEmpty()) {
        QStringList extraction{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                               QStringLiteral("-i"), coverFile};
        for (int i = 0; i < covers.size(); ++i) {
            const QString path = runFolder.filePath(QStringLiteral("cover-%1.%2")
                                                        .arg(i + 1)
                                                        .arg(QFileInfo(MediaStreams::coverFileName(covers.at(i), 1))
                                                                 .suffix()));
            extraction << QStringLiteral("-map") << QStringLiteral("0:%1").arg(covers.at(i).index)
                       << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-frames:v")
                       << QStringLiteral("1") << QStringLiteral("-f") << QStringLiteral("image2")
                       << QStringLiteral("-update") << QStringLiteral("1") << path;
            coverPaths << path;
        }
        std::unique_ptr<QProcess> extractor = newRunProcess(true, true);
        setPid(formatMutex, formatPidMap, key, startRun(*extractor, program, extraction));
        bool extracted = waitForCleanExit(*extractor, kFormatLimitMs);
        removePid(formatMutex, formatPidMap, key);
        endRun(*extractor);
        for (const QString &path : qAsConst(coverPaths))
            extracted = extracted && PlatformFiles::isPlainFile(path) && QFileInfo(path).size() > 0;
        if (!extracted) {
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat covers not copied out of %s",
                          utf8(coverFile).c_str());
            return false;
        }
    }

    QStringList arguments{QStringLiteral("-i"), input};
    QStringList shown{quoted(program), QStringLiteral("-i"), quoted(input)};
    if (withSource) {
        arguments << QStringLiteral("-i") << streamsSource;
        shown << QStringLiteral("-i") << quoted(streamsSource);
    }
    for (const QString &path : qAsConst(coverPaths)) {
        arguments << QStringLiteral("-attach") << path;
        shown << QStringLiteral("-attach") << quoted(path);
    }
    QStringList selection = MediaStreams::mapArguments(streams, format, 0);
    selection << MediaStreams::mapArguments(taken, format, 1);
    selection << MediaStreams::attachmentMapArguments(extras, format, extrasInput);
    // The metadata (the recording date among it, which ffmpeg leaves out
    // unless told) and the chapters of the file the streams come from.
    const QString metadataInput = QString::number(extrasInput);
    selection << QStringLiteral("-map_metadata") << metadataInput << QStringLiteral("-map_chapters") << metadataInput;
    // MP4 writes the place only under its own key: a place that the source
    // names in Apple's key alone is written there too.
    const MediaStreams::Content &described = withSource ? source : content;
    if (MediaStreams::containerHoldsTag(format, QStringLiteral("location")) && described.location.isEmpty()
        && !described.appleLocation.isEmpty())
        selection << QStringLiteral("-metadata") << QStringLiteral("location=") + described.appleLocation;
    // MP4 and MOV write the camera's make and model only under their own
    // keys, as phones do.
    if ((!described.make.isEmpty() || !described.model.isEmpty()) && muxerWritesMovTags(muxer))
        selection << QStringLiteral("-movflags") << QStringLiteral("use_metadata_tags");
    // The picture and the sound come from the input, whose container (a
    // box's MP4) kept no names of its tracks and no timecode: they come
    // from the source, the sound's track by track. The picture is the
    // result's first video stream; MP4 and MOV make a timecode track of its
    // timecode tag, Matroska keeps the tag as it is.
    if (withSource) {
        const QList<MediaStreams::Stream> picture = MediaStreams::ofType(source.streams, QStringLiteral("video"));
        const QString pictureName = picture.isEmpty() ? QString() : picture.first().title;
        if (MediaStreams::containerHoldsTrackNames(format) && !pictureName.trimmed().isEmpty())
            selection << QStringLiteral("-metadata:s:v:0") << QStringLiteral("title=") + pictureName;
        if (!source.timecode.isEmpty() && MediaStreams::containerHoldsTag(format, QStringLiteral("timecode")))
            selection << QStringLiteral("-metadata:s:v:0") << QStringLiteral("timecode=") + source.timecode;
    }
    if (withSource && MediaStreams::containerHoldsTrackNames(format)) {
        const QList<MediaStreams::Stream> named = MediaStreams::ofType(source.streams, QStringLiteral("audio"));
        const int kept = MediaStreams::ofType(streams, QStringLiteral("audio")).size();
        for (int i = 0; i < named.size() && i < kept; ++i) {
            if (!named.at(i).title.trimmed().isEmpty())
                selection << QStringLiteral("-metadata:s:a:%1").arg(i) << QStringLiteral("title=") + named.at(i).title;
        }
    }
    // A transport stream of 192-byte packets, as Blu-ray and camcorders
    // write them.
    if (isM2ts(format))
        selection << QStringLiteral("-mpegts_m2ts_mode") << QStringLiteral("1");
    selection << QStringLiteral("-c") << QStringLiteral("copy");
    // ASF keeps H.264 in its start-code form, and ffmpeg does not turn it
    // so by itself: a joined picture, whose parameter sets come anew where
    // its files met, would not decode there.
    if (muxer == QLatin1String("asf") && inputFacts.codec == QLatin1String("h264"))
        selection << QStringLiteral("-bsf:v") << QStringLiteral("h264_mp4toannexb");
    selection << MediaStreams::subtitleCodecArguments(streams, format, 0);
    selection << MediaStreams::subtitleCodecArguments(taken, format, ownSubtitles);
    for (int i = 0; i < covers.size(); ++i) {
        const QString stream = QStringLiteral("-metadata:s:t:%1").arg(attachments + i);
        selection << stream << QStringLiteral("mimetype=") + MediaStreams::coverMimeType(covers.at(i)) << stream
                  << QStringLiteral("filename=") + MediaStreams::coverFileName(covers.at(i), i + 1);
    }
    arguments << selection << QStringLiteral("-f") << muxer << tmpPath;
    shown << selection << QStringLiteral("-f") << quoted(muxer) << quoted(tmpPath);
    const QString commandText = shown.join(QLatin1Char(' '));
    Logger::write(Logger::Debug, "[ZNProcessManager] convertFormat %s", utf8(commandText).c_str());

    std::unique_ptr<QProcess> process = newRunProcess(true, true);
    setPid(formatMutex, formatPidMap, key, startRun(*process, program, arguments));
    // The streams of another file are read through that whole file (a
    // source of any length): such a run has the time of a join.
    bool ok = waitForCleanExit(*process, withSource ? kConcatLimitMs : kFormatLimitMs);
    removePid(formatMutex, formatPidMap, key);
    endRun(*process);

    if (ok) {
        if (!PlatformFiles::isPlainFile(tmpPath)) {
            ok = false;
        } else if (muxer == QLatin1String("avi") && alignAviSound(input, tmpPath, kJoinProbeLimitMs) != 1) {
            // An AVI whose sound could not be placed against its picture
            // would play out of step.
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat the sound of %s not placed against its "
                          "picture", utf8(tmpPath).c_str());
            ok = false;
        } else if (!remuxResultSound(inputFacts, probeVideo(tmpPath))) {
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat result not decodable %s",
                          utf8(tmpPath).c_str());
            ok = false;
        } else if (!decodeAt.isEmpty() && decodingAround(tmpPath, decodeAt, kConcatLimitMs) != DecodesCleanly) {
            // A check that could not run is no verdict either: the input
            // stays the result.
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat result does not decode cleanly where its "
                          "parts meet (or could not be checked) %s", utf8(tmpPath).c_str());
            ok = false;
        } else if (!PlatformFiles::renameNoReplace(tmpPath, output)) {
            // Also when anything holds output: nothing this run made, it
            // stays as it is.
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat rename failed %s, %s",
                          utf8(tmpPath).c_str(), utf8(output).c_str());
            ok = false;
        }
    }
    if (ok && !QFile::remove(input))
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat remove failed %s", utf8(input).c_str());
    process.reset();
    return ok;
}
