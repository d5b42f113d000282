#include "ZNProcessManager.h"

#include "AppPaths.h"
#include "ChildProcess.h"
#include "ContainerRemux.h"
#include "JoinPlan.h"
#include "Logger.h"
#include "MediaRunLimits.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "SegmentJoin.h"
#include "SoundOrder.h"
#include "SplitPoints.h"
#include "SystemServices.h"
#include "TreeRemover.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <future>
#include <memory>
#include <sstream>
#include <string>

namespace {

const int kConvertLimitMs = 7200000;
const int kSplitLimitMs = 1800000;
const int kConcatLimitMs = 1800000;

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

// The filter of a sound made AAC by a conversion (allSound: one the codec
// words give every sound, in its place). Its samples go where their times
// say (a demuxer that gives a packet twice, a sound that overlaps or
// leaves a gap where a recording begins anew, the last packet before a cut
// of an edit list lasting past it): what overlaps by more than 2 ms goes
// (less is a container's rounding), a gap as long is filled with silence,
// and the sound stays whole and within that of the picture. Its channels
// go in a layout AAC can say (5.1(side) as 5.1, say): written as they are,
// they would read back as so many channels without a layout, which the box
// does not take.
//
// Packets a demuxer times as others (placing: SoundOrder's filter, when
// some are) are put back in their place first: the sound is the source's,
// played in order, silence only where it truly pauses.
QString aacSoundFilter(const MediaStreams::Stream &stream, const QString &allSound, const QString &placing)
{
    QString filter = allSound.isEmpty() ? QStringLiteral("aresample=async=1:min_hard_comp=0.002") : allSound;
    if (!placing.isEmpty())
        filter = placing + QLatin1Char(',') + filter;
    const QString layout = MediaStreams::aacLayoutFor(stream.channelLayout, stream.channels);
    if (!layout.isEmpty())
        filter += QStringLiteral(",aformat=channel_layouts=") + layout;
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
        // The sound's packets as the file times them (a read that gives no
        // answer leaves each sound to its times, as before).
        JoinPlan::Part packets;
        const bool packetsRead =
            !audio.isEmpty() && JoinPlan::probe(input, &packets, kConvertLimitMs) == JoinPlan::Read;
        for (int n = 0; n < audio.size() && (limit < 0 || n < limit); ++n) {
            const QList<SoundOrder::Misplaced> misplaced =
                packetsRead ? SoundOrder::misplaced(packets, n) : QList<SoundOrder::Misplaced>();
            if (!misplaced.isEmpty())
                Logger::write(Logger::Debug, "[ZNProcessManager] convertToMp4WithKeyCmdStr audio %d: %d packets "
                              "timed as others, put in their place, %s", n + 1, int(misplaced.size()),
                              utf8(input).c_str());
            soundFilters << QStringLiteral("-filter:a:%1").arg(n)
                         << aacSoundFilter(audio.at(n), allSound, SoundOrder::placingFilter(misplaced));
        }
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
    // Each part keeps its times as they lie against its own start, the
    // first one too: left to itself, the segment muxer moves every stream
    // of the first part later by as much as a stream begins before zero
    // (the decoding delay of a picture with B-frames, a codec's priming),
    // and a box then shows its first picture that much later than the
    // part's start, or fills the time with copies of it.
    arguments << QStringLiteral("-segment_frames") << frames.join(QLatin1Char(','))
              << QStringLiteral("-reset_timestamps") << QStringLiteral("1") << QStringLiteral("-avoid_negative_ts")
              << QStringLiteral("disabled") << QStringLiteral("-y") << QStringLiteral("-f")
              << QStringLiteral("segment") << pattern;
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
    if (name == QLatin1String("ts") || ContainerRemux::isM2ts(name))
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
    // The remux itself (what it keeps, its checks) is ContainerRemux's;
    // here its ffmpeg runs, registered under the caller's key.
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    ContainerRemux remux(input, output, format, key, [&](const QStringList &arguments, int limitMs) {
        std::unique_ptr<QProcess> process = newRunProcess(true, true);
        setPid(formatMutex, formatPidMap, key, startRun(*process, program, arguments));
        const bool finished = waitForCleanExit(*process, limitMs);
        removePid(formatMutex, formatPidMap, key);
        endRun(*process);
        return finished;
    });
    remux.setStreamsSource(streamsSource);
    remux.setDecodeAt(decodeAt);
    return remux.run();
}
