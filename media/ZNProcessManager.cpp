#include "ZNProcessManager.h"

#include "AppPaths.h"
#include "ChildProcess.h"
#include "JoinPlan.h"
#include "Logger.h"
#include "MediaRunLimits.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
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

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

namespace {

const int kConvertLimitMs = 7200000;
const int kSplitLimitMs = 1800000;
const int kConcatLimitMs = 1800000;
const int kFormatLimitMs = 60000;
const int kRemuxProbeLimitMs = 30000;
// A join reads every file it joins, and then what it made, once more with
// ffprobe (packet by packet, without decoding): as long as the join itself
// may take.
const int kJoinProbeLimitMs = kConcatLimitMs;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::string utf8(const QString &text)
{
    return text.toStdString();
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

// What ffprobe reads of a file's first video stream: its codec, whether its
// first frame decodes, and the container's duration in seconds.
struct VideoFacts
{
    QString codec;
    bool decodes = false;
    double duration = 0.0;
};

VideoFacts probeVideo(const QString &path)
{
    VideoFacts facts;
    ChildProcess process;
    process.start(AppPaths::toolPath(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-read_intervals"),
                   QStringLiteral("%+#1"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,nb_read_frames:format=duration"), QStringLiteral("-of"),
                   QStringLiteral("json"), path},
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
    const double d =
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(&ok);
    facts.duration = ok && d > 0.0 ? d : 0.0;
    return facts;
}

// Stream copies that ffmpeg writes without complaint (or refuses) and that
// nothing decodes afterwards: H.265 in ASF (WMV) and in FLV.
bool knownBadRemux(const QString &videoCodec, const QString &muxer)
{
    const bool hevc = videoCodec == QLatin1String("hevc") || videoCodec == QLatin1String("h265");
    return hevc && (muxer == QLatin1String("asf") || muxer == QLatin1String("flv"));
}

// A remux result: its first video frame decodes and its duration is the
// input's within half a second plus 2 %.
bool remuxResultSound(const VideoFacts &input, const VideoFacts &output)
{
    if (!output.decodes || output.duration <= 0.0)
        return false;
    return ZNUtil::sameDuration(input.duration, output.duration);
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
    const QStringList selection = MediaStreams::mapArguments(streams, container);
    const QStringList subtitleCodecs = MediaStreams::subtitleCodecArguments(streams, container);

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
    // stream); the subtitles' own codecs follow them.
    QStringList arguments{QStringLiteral("-i"), input};
    arguments << selection << codecArgs << subtitleCodecs << tmpPath;
    if (withReports) {
        QStringList shown{quoted(program), QStringLiteral("-i"), quoted(input)};
        shown << selection << codecText << subtitleCodecs << quoted(tmpPath);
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

    // The segment muxer reads the whole pattern as a format: a "%" of the
    // folder's own name is written "%%" so that it stays a plain character.
    QString escapedDir = outDir;
    escapedDir.replace(QLatin1String("%"), QLatin1String("%%"));
    const QString pattern = escapedDir + QStringLiteral("/%03d.mp4");
    QStringList arguments{QStringLiteral("-fflags"), QStringLiteral("+genpts"), QStringLiteral("-i"), input};
    arguments << MediaStreams::mapArguments(streams, container) << QStringLiteral("-c") << QStringLiteral("copy")
              << MediaStreams::subtitleCodecArguments(streams, container);
    arguments << QStringLiteral("-segment_time") << QString::number(segmentSeconds)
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

bool ZNProcessManager::concatenateFile(QString output, QStringList files, QString key, bool *unanswered)
{
    if (unanswered)
        *unanswered = false;
    const auto noAnswer = [&](const char *what, const QString &path) {
        Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:%s could not be checked (ffprobe gave no "
                      "answer), %s", what, utf8(path).c_str());
        if (unanswered)
            *unanswered = true;
        return false;
    };
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    // The list and the joined file are written in a folder made new for
    // this run; the joined file then moves to output.
    const QFileInfo outInfo(output);
    const RunFolder runFolder(outInfo.absolutePath(), key);
    if (!runFolder.isValid()) {
        Logger::write(Logger::Debug, "[ZNProcessManager] concatenateFile:no run folder beside %s",
                      utf8(output).c_str());
        return false;
    }
    const QString listPath = runFolder.filePath(QStringLiteral("list.txt"));
    const QString joinedPath = runFolder.filePath(QStringLiteral("out.") + outInfo.suffix());

    QByteArray listText;
    if (!concatListText(files, listText)) {
        Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:line break in a file path, join refused %s",
                      utf8(output).c_str());
        return false;
    }
    // What the files hold: the streams kept are those of the first file (the
    // concat demuxer's), every one the output's container can carry; each
    // file is placed where the video of the one before ends, and the audio
    // packets that would overlap at a join are left out (JoinPlan).
    QList<MediaStreams::Stream> streams;
    const MediaStreams::Probe read =
        files.isEmpty() ? MediaStreams::Unreadable : MediaStreams::probe(files.first(), &streams);
    if (read == MediaStreams::NoAnswer)
        return noAnswer("the streams", files.first());
    if (read != MediaStreams::Read) {
        Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:no stream in %s, join refused",
                      utf8(files.isEmpty() ? output : files.first()).c_str());
        return false;
    }
    QList<JoinPlan::Part> parts;
    for (const QString &file : qAsConst(files)) {
        JoinPlan::Part part;
        const JoinPlan::Probe probe = JoinPlan::probe(file, &part, kJoinProbeLimitMs);
        if (probe == JoinPlan::NoAnswer)
            return noAnswer("a file to join", file);
        if (probe != JoinPlan::Read) {
            Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:no stream in %s, join refused",
                          utf8(file).c_str());
            return false;
        }
        parts << part;
    }
    const JoinPlan plan = JoinPlan::make(parts);
    if (plan.isValid() && !JoinPlan::listText(files, plan.durationsUs(), listText))
        return false;
    if (!plan.isValid())
        Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:files without video or of different time "
                      "bases, joined as they are, %s", utf8(output).c_str());

    QFile listFile(listPath);
    if (!listFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Logger::write(Logger::Debug, "[ZNProcessManager] concatenateFile:failed to open file %s",
                      utf8(listPath).c_str());
        return false;
    }
    const bool listWritten = listFile.write(listText) == listText.size();
    listFile.close();
    if (!listWritten || listFile.error() != QFileDevice::NoError) {
        Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:failed to write file %s",
                      utf8(listPath).c_str());
        return false;
    }

    const QString container = outInfo.suffix();
    QStringList selection = MediaStreams::mapArguments(streams, container);
    selection << QStringLiteral("-c") << QStringLiteral("copy")
              << MediaStreams::subtitleCodecArguments(streams, container);
    if (plan.isValid())
        selection << plan.audioFilterArguments();
    const QString whitelist = QStringLiteral("file, pipe");
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                          QStringLiteral("0"), QStringLiteral("-protocol_whitelist"), whitelist,
                          QStringLiteral("-i"), listPath};
    arguments << selection << QStringLiteral("-y") << joinedPath;
    QStringList shown = arguments;
    shown[5] = quoted(whitelist);
    shown[7] = quoted(listPath);
    shown.last() = quoted(joinedPath);
    Logger::write(Logger::Debug, "[ZNProcessManager] concatenateFile Start Cmd %s",
                  utf8(quoted(program) + QLatin1Char(' ') + shown.join(QLatin1Char(' '))).c_str());

    std::unique_ptr<QProcess> process = newRunProcess(true, true);
    setPid(concatMutex, concatPidMap, key, startRun(*process, program, arguments));
    bool ok = waitForCleanExit(*process, kConcatLimitMs);
    removePid(concatMutex, concatPidMap, key);
    endRun(*process);
    process.reset();
    ok = ok && PlatformFiles::isPlainFile(joinedPath);
    // A joined file whose timestamps go back or whose audio overlaps at a
    // join is no sound result, whatever ffmpeg said.
    if (ok) {
        QString fault;
        const JoinPlan::Timing timing = JoinPlan::checkTimestamps(joinedPath, kJoinProbeLimitMs, &fault);
        if (timing == JoinPlan::Unknown)
            return noAnswer("the joined file", output);
        if (timing == JoinPlan::Faulty) {
            Logger::write(Logger::Error, "[ZNProcessManager] concatenateFile:timestamps of the joined file faulty, %s, "
                          "%s", utf8(fault).c_str(), utf8(output).c_str());
            ok = false;
        }
    }
    // Never over a file at output: the caller did not make it here.
    ok = ok && PlatformFiles::renameNoReplace(joinedPath, output);
    Logger::write(Logger::Debug, "[ZNProcessManager] concatenateFile End %d", ok ? 1 : 0);
    return ok;
}

QString ZNProcessManager::muxerForContainer(const QString &container)
{
    const QString name = container.trimmed().toLower();
    if (name == QLatin1String("mkv"))
        return QStringLiteral("matroska");
    if (name == QLatin1String("ts"))
        return QStringLiteral("mpegts");
    if (name == QLatin1String("wmv"))
        return QStringLiteral("asf");
    // ffmpeg's program-stream muxer ("mpeg") cannot carry H.264/H.265 by
    // stream copy (it refuses AAC and writes an unreadable video track), so
    // an MPG result is an MPEG transport stream, which players open by content.
    if (name == QLatin1String("mpg") || name == QLatin1String("mpeg"))
        return QStringLiteral("mpegts");
    return name;
}

bool ZNProcessManager::convertFormat(QString input, QString output, QString format, QString key,
                                     QString subtitleSource)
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
    // streams kept are named, those of the input and, with a subtitle
    // source, that file's subtitles in place of the input's. A probe that
    // could not run gives nothing to name them by: the remux does not run.
    QList<MediaStreams::Stream> streams;
    QList<MediaStreams::Stream> sourceStreams;
    const MediaStreams::Probe read = MediaStreams::probe(input, &streams);
    const MediaStreams::Probe sourceRead =
        subtitleSource.isEmpty() ? MediaStreams::Read : MediaStreams::probe(subtitleSource, &sourceStreams);
    if (read != MediaStreams::Read || sourceRead != MediaStreams::Read) {
        const bool noAnswer = read == MediaStreams::NoAnswer || sourceRead == MediaStreams::NoAnswer;
        Logger::write(Logger::Error, "[ZNProcessManager] convertFormat streams not read (%s), %s%s%s",
                      noAnswer ? "ffprobe gave no answer" : "no stream", utf8(input).c_str(),
                      subtitleSource.isEmpty() ? "" : ", subtitles from ", utf8(subtitleSource).c_str());
        return false;
    }
    QList<MediaStreams::Stream> subtitles; // those of the subtitle source the container holds
    if (!subtitleSource.isEmpty()) {
        QList<MediaStreams::Stream> own;
        for (const MediaStreams::Stream &stream : qAsConst(streams)) {
            if (stream.type != QLatin1String("subtitle"))
                own << stream;
        }
        streams = own;
        for (const MediaStreams::Stream &stream : MediaStreams::ofType(sourceStreams, QStringLiteral("subtitle"))) {
            if (MediaStreams::containerHolds(format, stream))
                subtitles << stream;
        }
    }
    int ownSubtitles = 0; // the input's subtitles kept, before the source's
    for (const MediaStreams::Stream &stream : MediaStreams::ofType(streams, QStringLiteral("subtitle"))) {
        if (MediaStreams::containerHolds(format, stream))
            ++ownSubtitles;
    }
    QStringList arguments{QStringLiteral("-i"), input};
    QStringList shown{quoted(program), QStringLiteral("-i"), quoted(input)};
    if (!subtitles.isEmpty()) {
        arguments << QStringLiteral("-i") << subtitleSource;
        shown << QStringLiteral("-i") << quoted(subtitleSource);
    }
    QStringList selection = MediaStreams::mapArguments(streams, format, 0);
    selection << MediaStreams::mapArguments(subtitles, format, 1);
    selection << QStringLiteral("-c") << QStringLiteral("copy");
    selection << MediaStreams::subtitleCodecArguments(streams, format, 0);
    selection << MediaStreams::subtitleCodecArguments(subtitles, format, ownSubtitles);
    arguments << selection << QStringLiteral("-f") << muxer << tmpPath;
    shown << selection << QStringLiteral("-f") << quoted(muxer) << quoted(tmpPath);
    const QString commandText = shown.join(QLatin1Char(' '));
    Logger::write(Logger::Debug, "[ZNProcessManager] convertFormat %s", utf8(commandText).c_str());

    std::unique_ptr<QProcess> process = newRunProcess(true, true);
    setPid(formatMutex, formatPidMap, key, startRun(*process, program, arguments));
    // Subtitles of another file are read through that whole file (a source
    // of any length): such a run has the time of a join.
    bool ok = waitForCleanExit(*process, subtitles.isEmpty() ? kFormatLimitMs : kConcatLimitMs);
    removePid(formatMutex, formatPidMap, key);
    endRun(*process);

    if (ok) {
        if (!PlatformFiles::isPlainFile(tmpPath)) {
            ok = false;
        } else if (!remuxResultSound(inputFacts, probeVideo(tmpPath))) {
            Logger::write(Logger::Error, "[ZNProcessManager] convertFormat result not decodable %s",
                          utf8(tmpPath).c_str());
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
