// Media queries of ZNUtil: ffprobe facts, thumbnails and the stream check
// that decides whether the box takes a file unchanged.
#include "ZNUtil.h"

#include "AppPaths.h"
#include "ChildProcess.h"
#include "EditLists.h"
#include "FileClock.h"
#include "HeldMedia.h"
#include "Logger.h"
#include "MediaRunLimits.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "VideoInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QSet>

#include <cmath>
#include <future>

#include <string>

namespace {

const int kProbeLimitMs = 30000;
// How long the look at a stream's clock may take (its packets, all of them).
const int kClockReadLimitMs = 1800000;
const int kScreenLimitMs = 3000;
// A frame grab still running at its limit goes on while it keeps using the
// processor, looked at once a second, up to the limit of a probe.
const int kScreenWorkingLimitMs = 30000;
const int kScreenLookMs = 1000;

struct ToolOutput
{
    QByteArray standardOutput;
    QByteArray standardError;
    // The tool ran to its end: what it wrote is its answer. Not so when it
    // could not start (missing, not executable, no resources), overstayed
    // its limit, was killed, said it ran out of resources, or ended with an
    // error (a read that failed half way: what it wrote is cut short) but
    // for the one error that is a verdict on the file itself.
    bool answered = false;
};

// What a tool that runs out of memory or processes says before it ends.
bool outOfResources(const QByteArray &standardError)
{
    return standardError.contains("Cannot allocate memory")
           || standardError.contains("Resource temporarily unavailable");
}

// Whether a tool that ended with an error said only that the file holds
// nothing it reads as media: an answer on the file. Any other error (a
// failing disk's or a share's "Input/output error", a file another program
// holds, no rights) is none.
bool refusedAsNoMedia(const QByteArray &standardError)
{
    return ZNUtil::saysNoMedia(standardError) && !ZNUtil::saysReadFailed(standardError);
}

// One ffprobe run of its own: separate arguments, waited for at most 30 s
// (or limitMs); whatever it wrote so far is returned, and a tool still
// running is killed. Started and waited for on the calling thread (see
// ChildProcess).
ToolOutput runProbe(const QStringList &arguments, int limitMs = kProbeLimitMs)
{
    ChildProcess process;
    process.start(AppPaths::toolPath(QStringLiteral("ffprobe")), arguments, QIODevice::ReadWrite);
    const bool ended = process.waitForFinished(MediaRunLimits::wait(limitMs));
    ToolOutput result;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    const bool endedClean = ended && process.exitStatus() == QProcess::NormalExit;
    const int exitCode = endedClean ? process.exitCode() : -1;
    result.answered = endedClean && !outOfResources(result.standardError)
                      && (exitCode == 0 ? !ZNUtil::saysReadFailed(result.standardError)
                                        : refusedAsNoMedia(result.standardError));
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!result.answered)
        Logger::write(Logger::Error, "[ZNUtil] ffprobe gave no answer (%s), %s",
                      process.error() == QProcess::FailedToStart ? "not started"
                      : !ended                                  ? "no end within its limit, stopped"
                      : process.exitStatus() != QProcess::NormalExit ? "killed"
                      : outOfResources(result.standardError)         ? "out of resources"
                                                                     : "ended with an error",
                      arguments.isEmpty() ? "" : arguments.last().toUtf8().constData());
    if (!result.answered && exitCode > 0)
        Logger::write(Logger::Error, "[ZNUtil] ffprobe exit code %d: %s", exitCode,
                      result.standardError.trimmed().right(300).constData());
    return result;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The text after the last "=".
QString valueAfterLastEquals(const QString &text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('=')) + 1);
}

// "num/den" as frames per second in single precision; 0 when it has no
// such form or den is not above 0.
float rateFromFraction(const QString &text)
{
    const QStringList parts = text.simplified().split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return 0.0f;
    const float den = parts.at(1).toFloat();
    if (!(den > 0.0f))
        return 0.0f;
    return parts.at(0).toFloat() / den;
}

QString lowerSimplified(const QJsonValue &value)
{
    return value.toString().toLower().simplified();
}

int tagAsInt(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().trimmed().toInt();
    return value.toInt();
}

// Waits for a frame grab to end. A run still going at its limit is stuck
// (a video on a share that stopped answering) or only slow: a busy machine
// gives it a small share of a core, and its one frame then takes longer
// than the limit. A slow run keeps using the processor and may go on; a run
// that used none since the last look is stuck. True when it ended.
bool waitForScreen(ChildProcess &process)
{
    const int limit = MediaRunLimits::wait(kScreenLimitMs);
    if (process.waitForFinished(limit))
        return true;
    const int longest = MediaRunLimits::wait(kScreenWorkingLimitMs);
    qint64 used = process.processorTimeMs();
    for (int waited = limit; waited < longest && used >= 0;) {
        const int look = qMin(kScreenLookMs, longest - waited);
        if (process.waitForFinished(look))
            return true;
        waited += look;
        const qint64 now = process.processorTimeMs();
        if (now <= used)
            return false;
        used = now;
    }
    return false;
}

// Whether a file hides part of its picture or sound at its start, by its
// first packets. -1 when ffprobe gave no answer.
int hiddenAtStart(const QString &path)
{
    const ToolOutput output = runProbe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-read_intervals"),
                                        QStringLiteral("%+#200"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=index,codec_type:stream_disposition=attached_pic:"
                                                       "packet=stream_index,flags"),
                                        QStringLiteral("-of"), QStringLiteral("compact"), path});
    if (!output.answered)
        return -1;
    // ffprobe lists the packets first, the streams after them.
    const QList<QByteArray> lines = output.standardOutput.split('\n');
    QHash<int, QByteArray> types; // moving video and audio streams by index
    for (const QByteArray &line : lines) {
        const int at = line.startsWith("stream|") ? 0 : line.indexOf("|stream|");
        if (at < 0)
            continue;
        const QByteArray stream = line.mid(at == 0 ? 0 : at + 1);
        const QByteArray type = ZNUtil::compactField(stream, "codec_type");
        if (ZNUtil::compactField(stream, "disposition:attached_pic") != "1" && (type == "video" || type == "audio"))
            types.insert(ZNUtil::compactField(stream, "index").toInt(), type);
    }
    QHash<int, int> hiddenSound; // hidden packets of each audio stream
    QSet<int> seen;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("packet|"))
            continue;
        const int index = ZNUtil::compactField(line, "stream_index").toInt();
        const bool hidden = ZNUtil::compactField(line, "flags").contains('D');
        const QByteArray type = types.value(index);
        if (type == "video" && !seen.contains(index) && hidden)
            return 1;
        if (type == "audio" && hidden && ++hiddenSound[index] > 2)
            return 1;
        seen.insert(index);
    }
    return 0;
}

// Whether a file hides part of its picture or sound (an edit list, as a
// lossless trim leaves it: the GOP before the trim point stays in the file,
// marked "D" by ffprobe). Past the start, the edit lists tell at once (a
// lossless cut in the middle, a pause); at the start, the packets: of those
// only the first are read. A codec's priming (a packet or two of sound)
// hides nothing a player would show. -1 when the file could not be read
// or ffprobe gave no answer.
int hiddenMedia(const QString &path)
{
    const EditLists::Hiding later = EditLists::pastStart(path);
    if (later == EditLists::Something)
        return 1;
    const int atStart = hiddenAtStart(path);
    return atStart == 0 && later == EditLists::Unread ? -1 : atStart;
}

} // namespace

bool ZNUtil::saysReadFailed(const QByteArray &said)
{
    // As ffmpeg and ffprobe name the system's errors (strerror).
    static const char *const failures[] = {"Input/output error", "Permission denied", "No such file or directory",
                                           "Device or resource busy", "Stale file handle", "Operation timed out",
                                           "Connection timed out"};
    for (const char *failure : failures) {
        if (said.contains(failure))
            return true;
    }
    return false;
}

bool ZNUtil::saysNoMedia(const QByteArray &said)
{
    return said.contains(": Invalid data found when processing input");
}

bool ZNUtil::runFfprobe(const QStringList &arguments, QByteArray *standardOutput, int limitMs)
{
    const ToolOutput output = runProbe(arguments, limitMs);
    if (standardOutput)
        *standardOutput = output.standardOutput;
    return output.answered;
}

bool ZNUtil::getVideoStreamInfo(const QString &path, QString &codecName, QString &width, QString &height,
                                float &bitRate, QString &frameRate)
{
    const ToolOutput output = runProbe(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
         QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,width,height,bit_rate,r_frame_rate"),
         QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    const QStringList pieces = QString::fromUtf8(output.standardOutput).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString &piece : pieces) {
        const QString value = valueAfterLastEquals(piece);
        if (piece.contains(QLatin1String("codec_name=")))
            codecName = value.simplified();
        if (piece.contains(QLatin1String("width=")))
            width = value.simplified();
        if (piece.contains(QLatin1String("height=")))
            height = value.simplified();
        if (piece.contains(QLatin1String("bit_rate=")))
            bitRate = static_cast<float>(value.trimmed().toInt() / 1024.0);
        if (piece.contains(QLatin1String("r_frame_rate=")))
            frameRate = QString::number(static_cast<int>(rateFromFraction(value)));
    }
    return output.answered;
}

bool ZNUtil::GetVideoDuration(const QString &path, double &duration)
{
    const ToolOutput output = runProbe({QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                                        QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"),
                                        path});
    duration = QString::fromUtf8(output.standardOutput).trimmed().toDouble();
    Logger::write(Logger::Debug, "[ZNUtil] GetVideoDuration %s,%f", utf8(path).c_str(), duration);
    return output.answered;
}

bool ZNUtil::getAudioCodec(const QString &path, QString &audioCodec)
{
    const ToolOutput output = runProbe(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
         QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
         QStringLiteral("default=noprint_wrappers=1"), path});
    const QString text = QString::fromUtf8(output.standardOutput);
    if (text.contains(QLatin1String("codec_name")))
        audioCodec = valueAfterLastEquals(text).simplified();
    return true;
}

bool ZNUtil::getBitRate(const QString &path, float &bitRate)
{
    const ToolOutput output = runProbe({QStringLiteral("-v"), QStringLiteral("quiet"),
                                        QStringLiteral("-show_entries"), QStringLiteral("format=bit_rate"),
                                        QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    const QString text = QString::fromUtf8(output.standardOutput);
    if (text.contains(QLatin1String("bit_rate")))
        bitRate = static_cast<float>(valueAfterLastEquals(text).trimmed().toInt() / 1024.0);
    return true;
}

bool ZNUtil::getVideoInfo(const QString &path, VideoInfo &info)
{
    QString codecName;
    QString width;
    QString height;
    QString frameRate;
    float bitRate = 0.0f;
    // The two queries run side by side: most of each is ffprobe's start.
    double duration = 0.0;
    std::future<bool> durationRead =
        std::async(std::launch::async, [&path, &duration]() { return GetVideoDuration(path, duration); });
    const bool streamAnswered = getVideoStreamInfo(path, codecName, width, height, bitRate, frameRate);
    const bool result = durationRead.get() && streamAnswered;
    info.codecName = codecName;
    info.frameRate = frameRate.toInt();
    info.bitRateKbps = static_cast<int>(bitRate);
    info.width = width.toInt();
    info.height = height.toInt();
    info.durationSeconds = static_cast<float>(duration);
    return result;
}

bool ZNUtil::getVideoScreen(const QString &videoPath, const QString &imagePath)
{
    return getVideoScreen(videoPath, imagePath, nullptr);
}

bool ZNUtil::getVideoScreen(const QString &videoPath, const QString &imagePath, bool *timedOut)
{
    if (timedOut)
        *timedOut = false;
    const QString folder = QFileInfo(imagePath).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkdir(folder))
        Logger::write(Logger::Debug, "[ZNUtil] getVideoScreen create screen dir fail");
    // ffmpeg writes the picture into a folder made new for this run; it
    // then moves to its name (never into what a link there points at).
    const RunFolder runFolder(folder, QStringLiteral("screen"));
    if (!runFolder.isValid())
        return false;
    const QString shot = runFolder.filePath(QStringLiteral("shot.png"));

    // "-y": with its input closed ffmpeg could not wait on a prompt anyway.
    ChildProcess process;
    process.start(AppPaths::toolPath(QStringLiteral("ffmpeg")),
                  {QStringLiteral("-y"), QStringLiteral("-i"), videoPath, QStringLiteral("-ss"), QStringLiteral("1"),
                   QStringLiteral("-vframes"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"),
                   QStringLiteral("-s"), QStringLiteral("200*120"), shot},
                  QIODevice::ReadWrite);
    if (process.waitForStarted())
        process.closeWriteChannel();
    if (waitForScreen(process))
        return PlatformFiles::isPlainFile(shot) && RunFolder::placeAt(shot, imagePath);
    if (process.state() != QProcess::NotRunning) {
        if (timedOut)
            *timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    return false;
}

bool ZNUtil::sameDuration(double video, double copy)
{
    return std::abs(copy - video) <= 0.5 + video * 0.02;
}

bool ZNUtil::checkVideoEroor(const QString &path)
{
    const ToolOutput output = runProbe({QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-i"), path});
    const QString errorText = QString::fromUtf8(output.standardError);
    Logger::write(Logger::Debug, "[ZNUtil] checkVideoEroor %s, %s", utf8(path).c_str(), utf8(errorText).c_str());
    return !(errorText.contains(QLatin1String("unsupported color_parameter_type aclc"))
             || errorText.contains(QLatin1String("missing picture")));
}

bool ZNUtil::parseFileStream(const QString &path, int &errorNo, float &avgFrameRate)
{
    errorNo = 0;
    bool isOK = true;
    const ToolOutput output = runProbe({QStringLiteral("-v"), QStringLiteral("warning"),
                                        QStringLiteral("-show_streams"), QStringLiteral("-of"),
                                        QStringLiteral("json"), path, QStringLiteral("-probesize"),
                                        QStringLiteral("10000000"), QStringLiteral("-analyzeduration"),
                                        QStringLiteral("10000000")});
    QString warnText = QString::fromUtf8(output.standardError);
    warnText.remove(QLatin1Char('\n'));
    QString reportText = QString::fromUtf8(output.standardOutput);
    reportText.remove(QLatin1Char('\n'));
    Logger::write(Logger::Debug, "[ZNUtil] parseFileStream [info] file: %s", utf8(path).c_str());
    Logger::write(Logger::Debug, "[ZNUtil] parseFileStream [info] warn: %s", utf8(warnText).c_str());
    Logger::write(Logger::Debug, "[ZNUtil] parseFileStream [info] output: %s", utf8(reportText).c_str());

    int isExitFFmpegError = 0;
    if (warnText.contains(QLatin1String("unsupported color_parameter_type aclc"))
        || warnText.contains(QLatin1String("missing picture"))
        || warnText.contains(QLatin1String("Missing key frame"))) {
        errorNo |= 3;
        isOK = false;
        isExitFFmpegError = 1;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output.standardOutput, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull() || !document.isObject()) {
        errorNo |= 3;
        return false;
    }

    int video_codec_valid = 1;
    int audio_codec_valid = 1;
    int pixfmt_valid = 1;
    int is_exist_tmcd_stream = 0;
    int video_fps_valid = 1;
    int video_rotate_valid = 1;
    int video_num = 0;

    const QJsonArray streams = document.object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &entry : streams) {
        const QJsonObject stream = entry.toObject();
        const QString codecType = lowerSimplified(stream.value(QStringLiteral("codec_type")));
        if (codecType == QLatin1String("video")) {
            const QString codecName = lowerSimplified(stream.value(QStringLiteral("codec_name")));
            if (!(codecName.contains(QLatin1String("h264")) || codecName.contains(QLatin1String("h265"))
                  || codecName.contains(QLatin1String("avc")) || codecName.contains(QLatin1String("hevc"))))
                video_codec_valid = 0;
            const QString pixFmt = lowerSimplified(stream.value(QStringLiteral("pix_fmt")));
            if (pixFmt != QLatin1String("yuv420p") && pixFmt != QLatin1String("yuvj420p"))
                pixfmt_valid = 0;
            // A cover picture (a film's or a music video's) has no rate of
            // its own, whatever ffprobe reads for it: the film's picture
            // keeps its rate. The cover still counts as a second picture and
            // goes through the conversion, which copies it.
            const bool cover = stream.value(QStringLiteral("disposition"))
                                   .toObject()
                                   .value(QStringLiteral("attached_pic"))
                                   .toInt()
                               != 0;
            if (!cover) {
                const float rate = rateFromFraction(lowerSimplified(stream.value(QStringLiteral("r_frame_rate"))));
                if (rate > 200.0f || rate < 1.0f)
                    video_fps_valid = 0;
                avgFrameRate = rateFromFraction(lowerSimplified(stream.value(QStringLiteral("avg_frame_rate"))));
            }
            const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
            if (tagAsInt(tags.value(QStringLiteral("rotate"))) != 0)
                video_rotate_valid = 0;
            ++video_num;
        } else if (codecType == QLatin1String("audio")) {
            const QString codecName = lowerSimplified(stream.value(QStringLiteral("codec_name")));
            if (!codecName.contains(QLatin1String("aac")))
                audio_codec_valid = 0;
            // AAC read back as so many channels without a layout (5.1(side)
            // written as it was) is no sound the box's encoder takes: it is
            // written again in a layout AAC can say.
            QString layout = stream.value(QStringLiteral("channel_layout")).toString();
            if (layout == QLatin1String("unknown"))
                layout.clear();
            if (!MediaStreams::aacLayoutFor(layout, stream.value(QStringLiteral("channels")).toInt(0)).isEmpty())
                audio_codec_valid = 0;
        } else if (codecType == QLatin1String("data")) {
            if (lowerSimplified(stream.value(QStringLiteral("codec_tag_string"))) == QLatin1String("tmcd"))
                is_exist_tmcd_stream = 1;
        }
    }

    if (video_codec_valid == 0) {
        errorNo |= 1;
        isOK = false;
    }
    if (audio_codec_valid == 0) {
        errorNo |= 2;
        isOK = false;
    }
    if (video_num > 1) {
        errorNo |= 3;
        isOK = false;
    }
    if (video_fps_valid == 0) {
        errorNo |= 1 | 4;
        isOK = false;
    }
    if (is_exist_tmcd_stream == 1) {
        errorNo |= 8;
        isOK = false;
    }
    if (pixfmt_valid == 0) {
        errorNo |= 1 | 16;
        isOK = false;
    }
    // What an edit list hides, the box would show: a file that hides part
    // of its picture or sound goes through the conversion, whose decoder
    // leaves out what a player leaves out (32: its sound, packets whole,
    // overlaps itself where an edit ends inside a packet). A file that could
    // not be read is not taken as one that hides nothing.
    const int hidden = video_num > 0 ? hiddenMedia(path) : 0;
    if (hidden != 0) {
        errorNo |= 3 | 32;
        isOK = false;
    }
    // A program or transport stream whose sound (or picture) pauses while
    // the rest goes on goes through the conversion (64: its sound made
    // anew, the pause kept in its place and filled with silence): sent as it
    // is, the box's ffmpeg would take the pause for a new clock and pull the
    // sound after it back. Where the clock also jumps ahead, which the
    // conversion follows only as ffmpeg reads every step, the check judges
    // the result. A clock that could not be read is not taken as one that
    // never pauses.
    if (video_num > 0) {
        FileClock::Reading clock;
        if (FileClock::read(path, kClockReadLimitMs, &clock) == FileClock::NoAnswer) {
            errorNo |= 3;
            isOK = false;
        } else if (clock.pauses && !clock.ahead) {
            errorNo |= 2 | 64;
            isOK = false;
        }
    }
    // A file cut short (its index names media past its end, as an
    // interrupted copy or download leaves it) goes through the conversion
    // too: what plays of it is made anew, and the box, the split and the
    // join read a file as long as what it holds.
    if (video_num > 0 && HeldMedia::of(path) == HeldMedia::CutShort) {
        errorNo |= 3;
        isOK = false;
        Logger::write(Logger::Debug, "[ZNUtil] parseFileStream the file is cut short, converted first, %s",
                      utf8(path).c_str());
    }
    // ffprobe reports a missing file, or one it cannot read, as an empty
    // object; a file without any video stream is nothing the box can compress.
    if (video_num == 0) {
        errorNo |= 3;
        isOK = false;
    }

    Logger::write(Logger::Debug,
                  "[ZNUtil] parseFileStream video_codec_valid %d, audio_codec_valid %d,pixfmt_valid %d, "
                  "is_exist_tmcd_stream %d",
                  video_codec_valid, audio_codec_valid, pixfmt_valid, is_exist_tmcd_stream);
    Logger::write(Logger::Debug,
                  "[ZNUtil] parseFileStream video_num %d, video_fps_valid %d, video_rotate_valid %d, "
                  "isExitFFmpegError %d, hidden_media %d, pauses %d",
                  video_num, video_fps_valid, video_rotate_valid, isExitFFmpegError, hidden, (errorNo & 64) ? 1 : 0);
    Logger::write(Logger::Debug, "[ZNUtil] parseFileStream result isOK %d, errorNo %d", isOK ? 1 : 0, errorNo);
    return isOK;
}

QByteArray ZNUtil::compactField(const QByteArray &line, const QByteArray &key)
{
    const QByteArray marker = '|' + key + '=';
    const int at = line.indexOf(marker);
    if (at < 0)
        return QByteArray();
    const int begin = at + marker.size();
    const int end = line.indexOf('|', begin);
    return line.mid(begin, end < 0 ? -1 : end - begin).trimmed();
}
