#include "SegmentJoin.h"

#include "AppPaths.h"
#include "Logger.h"
#include "MediaReads.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "ShownMedia.h"
#include "ZNProcessManager.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A join reads every file it joins, and then what it made, once more with
// ffprobe (packet by packet, without decoding): as long as the join itself
// may take.
const int kJoinLimitMs = 1800000;
const int kJoinProbeLimitMs = kJoinLimitMs;
// Without the parts sent to measure by: the most a box may have made the
// joined picture longer for it to be taken as added at the first part's
// start (a frame or two).
const qint64 kMaxLeadUs = 250000;

// At most so many of a join's reads run at once: a box with room for
// many parts gives a join many files.
class ReadSlots
{
public:
    explicit ReadSlots(int count) : m_free(qMax(1, count)) {}
    // Runs work once a slot is free.
    template <typename Work>
    auto run(Work work) -> decltype(work())
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_freed.wait(lock, [this]() { return m_free > 0; });
            --m_free;
        }
        const auto release = qScopeGuard([this]() {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_free;
            }
            m_freed.notify_one();
        });
        return work();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_free;
};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString secondsText(qint64 us)
{
    const qint64 magnitude = qAbs(us);
    return QStringLiteral("%1%2.%3")
        .arg(us < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000000)
        .arg(magnitude % 1000000, 6, 10, QLatin1Char('0'));
}

// What a player shows of a file's picture: how many frames, from where,
// for how long (its last frame taken as long as its frames are on average
// where the file does not tell, as in a split's segments) and the mean
// length of a frame, in microseconds. What a recording holds before its
// first key frame, what a key frame's open GOP needs from before it and
// what an edit list hides are no frames a player shows.
struct Shown
{
    int frames = 0;
    qint64 startUs = 0;
    qint64 lengthUs = 0;
    qint64 frameUs = 0;
};

Shown shownOf(const JoinPlan::Part &part)
{
    Shown shown;
    shown.frames = JoinPlan::shownPts(part).size();
    if (shown.frames <= 0)
        return shown;
    shown.startUs = JoinPlan::shownStartUs(part);
    const qint64 spanUs =
        JoinPlan::rescale(part.videoEnd, part.videoTimeBaseNum * 1000000, part.videoTimeBaseDen) - shown.startUs;
    shown.frameUs = part.videoEndTimed || shown.frames < 2 ? spanUs / shown.frames : spanUs / (shown.frames - 1);
    shown.lengthUs = spanUs + (part.videoEndTimed ? 0 : shown.frameUs);
    return shown;
}

// The usual distance between the frames a player shows of a file (the
// median), in microseconds; 0 with fewer than two.
qint64 usualFrameUs(const JoinPlan::Part &part, const QVector<qint64> &shown)
{
    if (shown.size() < 2)
        return 0;
    QVector<qint64> distances;
    for (int i = 1; i < shown.size(); ++i)
        distances << shown.at(i) - shown.at(i - 1);
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    return JoinPlan::rescale(distances.at(distances.size() / 2), part.videoTimeBaseNum * 1000000,
                             part.videoTimeBaseDen);
}

} // namespace

SegmentJoin::SegmentJoin(const QString &output, const QStringList &files, const QString &key, const Runner &runner)
    : m_output(output)
    , m_files(files)
    , m_key(key)
    , m_runner(runner)
{
}

bool SegmentJoin::noAnswer(const char *what, const QString &path)
{
    Logger::write(Logger::Error, "[SegmentJoin] %s could not be checked (ffprobe gave no answer), %s", what,
                  utf8(path).c_str());
    m_unanswered = true;
    return false;
}

bool SegmentJoin::measureSent(const QList<JoinPlan::Part> &parts, const QList<JoinPlan::Part> &sent,
                              Measures *measures, QString *fault, const JoinPlan::Part *source)
{
    *measures = Measures();
    // The source's frames in the order a player shows them: the parts hold
    // them one after another, each part from a frame where the one before
    // ended.
    QVector<qint64> shown;
    if (source)
        shown = JoinPlan::shownPts(*source);
    const qint64 sourceFrameUs = source ? usualFrameUs(*source, shown) : 0;
    int framesBefore = 0;
    qint64 sentUs = 0; // where a part begins, from the source's first picture shown
    for (int i = 0; i < parts.size() && i < sent.size(); ++i) {
        if (i > 0 && framesBefore < shown.size())
            sentUs = JoinPlan::rescale(shown.at(framesBefore) - shown.first(),
                                       source->videoTimeBaseNum * 1000000, source->videoTimeBaseDen);
        const JoinPlan::Part &made = parts.at(i);
        const JoinPlan::Part &from = sent.at(i);
        const Shown madeShown = shownOf(made);
        Shown fromShown = shownOf(from);
        const int firstFrame = framesBefore;
        framesBefore += fromShown.frames;
        // A part lasts to where the next one begins among the source's
        // frames: its last frame may last far longer than its frames do on
        // average (a still screen's before a cut), and the part does not
        // tell how long. A frame is the source's usual one: a still
        // screen's sparse frames are no longer frames to be within.
        if (framesBefore < shown.size())
            fromShown.lengthUs = JoinPlan::rescale(shown.at(framesBefore) - shown.at(firstFrame),
                                                   source->videoTimeBaseNum * 1000000, source->videoTimeBaseDen);
        const qint64 madeFrameUs = madeShown.frameUs;
        const qint64 fromFrameUs = sourceFrameUs > 0 ? sourceFrameUs : fromShown.frameUs;
        // Frames count where both run at one rate; the time shown counts
        // always, within a frame: a box that returns a variable-rate part at
        // a constant rate rounds its length to its own frames.
        const bool sameRate = madeFrameUs > 0 && fromShown.frameUs > 0
                              && qAbs(madeFrameUs - fromShown.frameUs) * 50 <= fromShown.frameUs;
        if (!from.hasVideo || fromShown.frames <= 0 || (sameRate && madeShown.frames < fromShown.frames)
            || madeShown.lengthUs + qMax(madeFrameUs, fromFrameUs) + 1000 < fromShown.lengthUs) {
            *fault = QStringLiteral("file %1 shows %2 frames in %3 us of the %4 frames in %5 us it was made from")
                         .arg(i + 1)
                         .arg(madeShown.frames)
                         .arg(madeShown.lengthUs)
                         .arg(fromShown.frames)
                         .arg(fromShown.lengthUs);
            return false;
        }
        // What the box added at the file's start: copies of its first frame
        // from where the part began (its sound, often) to where its picture
        // did. The box's file begins at zero (or where its own timestamps
        // begin, when later), as the part did at its start. At the first
        // file, the joined picture begins that much earlier against the
        // sound; a further file's picture is wanted where its part's lies
        // against the source's sound.
        const qint64 madeOriginUs = qMax<qint64>(0, made.startUs);
        const qint64 addedUs = (fromShown.startUs - from.startUs) - (madeShown.startUs - madeOriginUs);
        Logger::write(Logger::Debug, "[SegmentJoin] file %d: %d frames from %lld us (its start %lld us) made of %d "
                      "frames from %lld us (its start %lld us), %lld us added", i + 1, madeShown.frames,
                      static_cast<long long>(madeShown.startUs), static_cast<long long>(made.startUs),
                      fromShown.frames, static_cast<long long>(fromShown.startUs),
                      static_cast<long long>(from.startUs), static_cast<long long>(addedUs));
        if (i == 0)
            measures->leadUs = qMax<qint64>(0, addedUs);
        measures->addedUs << addedUs;
        measures->sentAtUs << sentUs;
        measures->earliestUs << measures->leadUs + sentUs - addedUs;
        measures->frameUs =
            sourceFrameUs > 0 ? sourceFrameUs : qMax(measures->frameUs, qMax(madeFrameUs, fromFrameUs));
        sentUs += fromShown.lengthUs;
    }
    return true;
}

bool SegmentJoin::placedAsSent(const Measures &measures, const QList<qint64> &joinsUs, QString *fault)
{
    for (int i = 1; i < measures.addedUs.size() && i - 1 < joinsUs.size(); ++i) {
        const qint64 driftUs =
            joinsUs.at(i - 1) + measures.addedUs.at(i) - (measures.leadUs + measures.sentAtUs.at(i));
        if (qAbs(driftUs) > measures.frameUs + 1000) {
            *fault = QStringLiteral("the picture of file %1 lies %2 us from its place against the sound (%3 us added "
                                    "at its start)")
                         .arg(i + 1)
                         .arg(driftUs)
                         .arg(measures.addedUs.at(i));
            return false;
        }
    }
    return true;
}

bool SegmentJoin::inOneTimeBase(const RunFolder &runFolder, Work *work)
{
    QStringList *files = &work->files;
    QList<JoinPlan::Part> *parts = &work->parts;
    // The finest time base of the files' pictures (of one tick each).
    qint64 finest = 0;
    for (const JoinPlan::Part &part : qAsConst(*parts)) {
        if (!part.hasVideo)
            return true; // nothing to place by: the plan says so
        if (part.videoTimeBaseNum == 1 && part.videoTimeBaseDen > finest)
            finest = part.videoTimeBaseDen;
    }
    if (finest <= 0)
        return true; // no time base of one tick to copy them into: the plan refuses them
    bool alike = true;
    for (const JoinPlan::Part &part : qAsConst(*parts))
        alike = alike && part.videoTimeBaseNum == 1 && part.videoTimeBaseDen == finest;
    if (alike)
        return true;
    for (int i = 0; i < parts->size(); ++i) {
        const JoinPlan::Part &part = parts->at(i);
        if (part.videoTimeBaseNum == 1 && part.videoTimeBaseDen == finest)
            continue;
        const QString copy = runFolder.filePath(QStringLiteral("timed-%1.mp4").arg(i + 1));
        const QStringList arguments{QStringLiteral("-i"), files->at(i), QStringLiteral("-map"), QStringLiteral("0"),
                                    QStringLiteral("-c"), QStringLiteral("copy"),
                                    QStringLiteral("-video_track_timescale"), QString::number(finest),
                                    QStringLiteral("-y"), copy};
        QStringList shown = arguments;
        shown[1] = quoted(files->at(i));
        shown.last() = quoted(copy);
        Logger::write(Logger::Debug, "[SegmentJoin] file %d in time base %lld/%lld copied into 1/%lld, Start Cmd %s %s",
                      i + 1, static_cast<long long>(part.videoTimeBaseNum),
                      static_cast<long long>(part.videoTimeBaseDen), static_cast<long long>(finest),
                      utf8(quoted(AppPaths::toolPath(QStringLiteral("ffmpeg")))).c_str(),
                      utf8(shown.join(QLatin1Char(' '))).c_str());
        if (!m_runner(arguments, kJoinLimitMs) || !PlatformFiles::isPlainFile(copy)) {
            Logger::write(Logger::Error, "[SegmentJoin] file %d not copied into one time base, join refused, %s", i + 1,
                          utf8(m_output).c_str());
            return false;
        }
        // Read as the file it stands for was: whole for the first, else its
        // picture (with the sound of the source, that is all it gives).
        JoinPlan::Part read;
        const JoinPlan::Probe probe = m_streamsSource.isEmpty() || i == 0
                                          ? JoinPlan::probe(copy, &read, kJoinProbeLimitMs)
                                          : JoinPlan::probePicture(copy, &read, kJoinProbeLimitMs);
        if (probe == JoinPlan::NoAnswer)
            return noAnswer("a file copied into one time base", copy);
        if (probe != JoinPlan::Read || read.videoTimeBaseNum != 1 || read.videoTimeBaseDen != finest
            || read.videoFrames != part.videoFrames) {
            Logger::write(Logger::Error, "[SegmentJoin] file %d copied into one time base does not show as it did, "
                          "join refused, %s", i + 1, utf8(m_output).c_str());
            return false;
        }
        (*files)[i] = copy;
        (*parts)[i] = read;
    }
    return true;
}

bool SegmentJoin::run()
{
    m_unanswered = false;
    m_joinsAt.clear();
    // The list and the joined file are written in a folder made new for
    // this run; the joined file then moves to output.
    const RunFolder runFolder(QFileInfo(m_output).absolutePath(), m_key);
    Work work;
    if (!begin(runFolder, &work) || !read(&work) || !inOneTimeBase(runFolder, &work) || !measure(&work)
        || !place(&work) || !writeList(work))
        return false;
    placeSound(&work);
    return putInPlace(&work, joinAndCheck(&work));
}

bool SegmentJoin::begin(const RunFolder &runFolder, Work *work)
{
    if (!runFolder.isValid()) {
        Logger::write(Logger::Debug, "[SegmentJoin] no run folder beside %s", utf8(m_output).c_str());
        return false;
    }
    const QFileInfo outInfo(m_output);
    work->container = outInfo.suffix();
    work->listPath = runFolder.filePath(QStringLiteral("list.txt"));
    work->joinedPath = runFolder.filePath(QStringLiteral("out.") + outInfo.suffix());
    work->soundFromSource = !m_streamsSource.isEmpty();
    work->files = m_files;
    if (!JoinPlan::listText(m_files, {}, work->listText)) {
        Logger::write(Logger::Error, "[SegmentJoin] line break in a file path, join refused %s", utf8(m_output).c_str());
        return false;
    }
    // What the files hold: the streams kept are those of the first file (the
    // concat demuxer's), every one the output's container can carry; each
    // file is placed where the video of the one before ends, and the audio
    // packets that would overlap at a join are left out (JoinPlan). With a
    // streams source, the files give the picture only, and the sound, the
    // subtitles, the metadata and the chapters come whole from that file.
    work->streamsFile = work->soundFromSource ? m_streamsSource : m_files.value(0);
    work->measured = work->soundFromSource && !m_sentFiles.isEmpty() && !m_sentFiles.contains(QString());
    if (work->measured && m_sentFiles.size() != m_files.size()) {
        Logger::write(Logger::Error, "[SegmentJoin] %d files made of %d parts, join refused, %s", int(m_files.size()),
                      int(m_sentFiles.size()), utf8(m_output).c_str());
        return false;
    }
    return true;
}

bool SegmentJoin::read(Work *work)
{
    // Every file is read once, all side by side: the streams, each file to
    // join, the source (as a player shows it) and each part it was made
    // from. With the sound of the source, the sound of the files counts
    // only where the first one begins (the concat demuxer's start): the
    // others, and the parts sent, are read for their picture only.
    struct PartRead
    {
        JoinPlan::Probe probe = JoinPlan::NoAnswer;
        JoinPlan::Part part;
    };
    ReadSlots reading(QThread::idealThreadCount() + 1);
    const auto readPart = [&reading](const QString &file, bool pictureOnly) {
        return std::async(std::launch::async, [&reading, file, pictureOnly]() {
            return reading.run([&]() {
                PartRead read;
                read.probe = pictureOnly ? JoinPlan::probePicture(file, &read.part, kJoinProbeLimitMs)
                                         : JoinPlan::probe(file, &read.part, kJoinProbeLimitMs);
                return read;
            });
        });
    };
    const QString streamsFile = work->streamsFile;
    std::future<QPair<MediaStreams::Probe, QList<MediaStreams::Stream>>> streamsRead =
        std::async(std::launch::async, [&reading, streamsFile]() {
            return reading.run([&]() {
                QList<MediaStreams::Stream> listed;
                const MediaStreams::Probe probe =
                    streamsFile.isEmpty() ? MediaStreams::Unreadable : MediaStreams::probe(streamsFile, &listed);
                return qMakePair(probe, listed);
            });
        });
    std::vector<std::future<PartRead>> partReads;
    for (int i = 0; i < m_files.size(); ++i)
        partReads.push_back(readPart(m_files.at(i), work->soundFromSource && i > 0));
    std::future<QPair<ShownMedia::Read, JoinPlan::Part>> sourceRead;
    if (work->soundFromSource) {
        const QString streamsSource = m_streamsSource;
        sourceRead = std::async(std::launch::async, [&reading, streamsSource]() {
            return reading.run([&]() {
                ShownMedia::Facts facts;
                JoinPlan::Part part;
                const ShownMedia::Read read = ShownMedia::read(streamsSource, kJoinProbeLimitMs, &facts, &part);
                return qMakePair(read, part);
            });
        });
    }
    // The parts sent were read while the box compressed them, most often.
    std::vector<std::future<PartRead>> sentReads;
    for (const QString &file : (work->measured ? m_sentFiles : QStringList())) {
        sentReads.push_back(std::async(std::launch::async, [&reading, file]() {
            return reading.run([&]() {
                PartRead read;
                read.probe = MediaReads::readPicture(file, kJoinProbeLimitMs, &read.part);
                return read;
            });
        }));
    }
    // Each answer is weighed in that order once all have come (none runs
    // on after the join is given up).
    const auto streamsAnswer = streamsRead.get();
    QList<PartRead> partAnswers;
    for (std::future<PartRead> &read : partReads)
        partAnswers << read.get();
    const auto sourceAnswer =
        work->soundFromSource ? sourceRead.get() : qMakePair(ShownMedia::Unreadable, JoinPlan::Part());
    QList<PartRead> sentAnswers;
    for (std::future<PartRead> &read : sentReads)
        sentAnswers << read.get();

    work->streams = streamsAnswer.second;
    if (streamsAnswer.first == MediaStreams::NoAnswer)
        return noAnswer("the streams", streamsFile);
    if (streamsAnswer.first != MediaStreams::Read) {
        Logger::write(Logger::Error, "[SegmentJoin] no stream in %s, join refused",
                      utf8(streamsFile.isEmpty() ? m_output : streamsFile).c_str());
        return false;
    }
    for (int i = 0; i < partAnswers.size(); ++i) {
        if (partAnswers.at(i).probe == JoinPlan::NoAnswer)
            return noAnswer("a file to join", m_files.at(i));
        if (partAnswers.at(i).probe != JoinPlan::Read) {
            Logger::write(Logger::Error, "[SegmentJoin] no stream in %s, join refused", utf8(m_files.at(i)).c_str());
            return false;
        }
        work->parts << partAnswers.at(i).part;
    }
    // Where a player shows the source's first picture, as a decoder gives
    // it.
    work->source = sourceAnswer.second;
    if (work->soundFromSource) {
        if (sourceAnswer.first == ShownMedia::NoAnswer)
            return noAnswer("the file that was split", m_streamsSource);
        if (sourceAnswer.first != ShownMedia::Readable) {
            Logger::write(Logger::Error, "[SegmentJoin] no video in %s to place the sound by, join refused",
                          utf8(m_streamsSource).c_str());
            return false;
        }
    }
    for (int i = 0; i < sentAnswers.size(); ++i) {
        if (sentAnswers.at(i).probe == JoinPlan::NoAnswer)
            return noAnswer("a part sent", m_sentFiles.at(i));
        if (sentAnswers.at(i).probe != JoinPlan::Read) {
            Logger::write(Logger::Error, "[SegmentJoin] no stream in the part sent %s, join refused",
                          utf8(m_sentFiles.at(i)).c_str());
            return false;
        }
        work->sent << sentAnswers.at(i).part;
    }
    return true;
}

bool SegmentJoin::measure(Work *work)
{
    // What the box did to each part it was sent: a file that shows less
    // lost pictures, and what it added at a file's start moves the picture
    // against the sound.
    if (!work->measured)
        return true;
    // The box decodes the first part as a player decodes the source,
    // and shows its first picture where a decoder begins the source's.
    JoinPlan::Part reckoned = work->source;
    reckoned.shownFrom = JoinPlan::kNoTime;
    const qint64 laterUs = JoinPlan::shownStartUs(work->source) - JoinPlan::shownStartUs(reckoned);
    if (laterUs > 0 && !work->sent.isEmpty()) {
        JoinPlan::Part &first = work->sent.first();
        first.shownFrom = JoinPlan::rescale(JoinPlan::shownStartUs(first) + laterUs, first.videoTimeBaseDen,
                                            first.videoTimeBaseNum * 1000000);
    }
    QString fault;
    if (!measureSent(work->parts, work->sent, &work->measures, &fault, &work->source)) {
        Logger::write(Logger::Error, "[SegmentJoin] %s, join refused, %s", utf8(fault).c_str(),
                      utf8(m_output).c_str());
        return false;
    }
    return true;
}

bool SegmentJoin::place(Work *work)
{
    work->plan = JoinPlan::make(work->parts, work->measures.earliestUs);
    const JoinPlan &plan = work->plan;
    if (work->measured && plan.isValid()) {
        QString fault;
        if (!placedAsSent(work->measures, plan.joinsUs(), &fault)) {
            Logger::write(Logger::Error, "[SegmentJoin] %s, join refused, %s", utf8(fault).c_str(),
                          utf8(m_output).c_str());
            return false;
        }
    }
    if (plan.isValid() && !JoinPlan::listText(work->files, plan.durationsUs(), work->listText))
        return false;
    if (!plan.isValid()) {
        // Without a place for each file, the sound of the source could be
        // put against nothing.
        if (work->soundFromSource) {
            Logger::write(Logger::Error, "[SegmentJoin] files without video or of different time bases, join "
                          "refused, %s", utf8(m_output).c_str());
            return false;
        }
        Logger::write(Logger::Error, "[SegmentJoin] files without video or of different time bases, joined as they "
                      "are, %s", utf8(m_output).c_str());
    }
    // Each place where one file meets the next, in seconds from the joined
    // picture's start: the decoding there runs beside the reading of the
    // joined file (and is waited for before that file goes).
    for (qint64 us : plan.joinsUs())
        work->meetings << double(us) / 1e6;
    return true;
}

bool SegmentJoin::writeList(const Work &work)
{
    QFile listFile(work.listPath);
    if (!listFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Logger::write(Logger::Debug, "[SegmentJoin] failed to open file %s", utf8(work.listPath).c_str());
        return false;
    }
    const bool listWritten = listFile.write(work.listText) == work.listText.size();
    listFile.close();
    if (!listWritten || listFile.error() != QFileDevice::NoError) {
        Logger::write(Logger::Error, "[SegmentJoin] failed to write file %s", utf8(work.listPath).c_str());
        return false;
    }
    return true;
}

void SegmentJoin::placeSound(Work *work) const
{
    // How much earlier against the sound the joined picture begins than the
    // source's: a box that makes a whole frame of a first part whose picture
    // began a little after its sound gives its result a frame more at the
    // start. The picture then ends where the source's ends.
    // How much later the joined picture goes against the source's sound
    // than where ffmpeg would put the two: ffmpeg starts each input at its
    // earliest packet, the concat demuxer's at its first file's. The first
    // run goes by that; should the joined file show the sound elsewhere
    // (a container's own rule), a second run moves the picture by what it
    // showed.
    work->leadUs = 0;
    work->shiftUs = 0;
    if (!work->soundFromSource)
        return;
    const JoinPlan::Part &source = work->source;
    const Shown sourceShown = shownOf(source);
    const qint64 extraUs =
        work->plan.videoLengthUs()
        - (JoinPlan::rescale(source.videoEnd, source.videoTimeBaseNum * 1000000, source.videoTimeBaseDen)
           - sourceShown.startUs);
    if (work->measured)
        work->leadUs = work->measures.leadUs;
    else if (extraUs > 0 && extraUs <= kMaxLeadUs)
        work->leadUs = extraUs;
    // The picture goes where a player shows the source's first picture:
    // a recording begun inside a GOP holds pictures before it that
    // nothing decodes, and the split leaves them out.
    work->shiftUs = (sourceShown.startUs - JoinPlan::firstPacketUs(source) - work->leadUs)
                    - (JoinPlan::videoStartUs(work->parts.first()) - JoinPlan::firstPacketUs(work->parts.first()));
    // An MP4 or MOV written by stream copy takes a sound whose first
    // packet lies before the source's start (the codec's priming, as in
    // an MP4 source) as primed anew, and puts it that much earlier: it
    // goes in that much later, so that one run is enough. Time before
    // zero is no priming: a transport stream whose clock wrapped reads
    // its time before the wrap as below zero.
    const QString muxer = ZNProcessManager::muxerForContainer(work->container);
    if (muxer == QLatin1String("mp4") || muxer == QLatin1String("mov") || muxer == QLatin1String("m4v")) {
        for (const JoinPlan::Track &track : qAsConst(source.audio)) {
            if (track.packets.isEmpty())
                continue;
            const qint64 firstUs =
                JoinPlan::rescale(track.packets.first().pts, track.timeBaseNum * 1000000, track.timeBaseDen);
            const qint64 startUs = source.startKnown ? source.startUs : JoinPlan::videoStartUs(source);
            work->shiftUs -= qMax<qint64>(0, startUs - firstUs);
            break;
        }
    }
}

bool SegmentJoin::runConcat(const Work &work)
{
    const QString program = AppPaths::toolPath(QStringLiteral("ffmpeg"));
    const QString whitelist = QStringLiteral("file, pipe");
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                          QStringLiteral("-protocol_whitelist"), whitelist};
    QStringList selection;
    if (work.soundFromSource) {
        // An input can only be moved later: the picture, or else the sound.
        if (work.shiftUs > 0)
            arguments << QStringLiteral("-itsoffset") << secondsText(work.shiftUs);
        arguments << QStringLiteral("-i") << work.listPath;
        if (work.shiftUs < 0)
            arguments << QStringLiteral("-itsoffset") << secondsText(-work.shiftUs);
        arguments << QStringLiteral("-i") << m_streamsSource;
        QList<MediaStreams::Stream> taken; // all but the moving picture
        for (const MediaStreams::Stream &stream : qAsConst(work.streams)) {
            if (stream.type != QLatin1String("video") || stream.attachedPicture)
                taken << stream;
        }
        selection << QStringLiteral("-map") << QStringLiteral("0:v:0")
                  << MediaStreams::mapArguments(taken, work.container, 1)
                  << MediaStreams::dataMapArguments(taken, work.container, 1) << QStringLiteral("-c")
                  << QStringLiteral("copy") << MediaStreams::subtitleCodecArguments(taken, work.container)
                  << QStringLiteral("-map_metadata") << QStringLiteral("1") << QStringLiteral("-map_chapters")
                  << QStringLiteral("1");
    } else {
        arguments << QStringLiteral("-i") << work.listPath;
        selection = MediaStreams::mapArguments(work.streams, work.container);
        selection << QStringLiteral("-c") << QStringLiteral("copy")
                  << MediaStreams::subtitleCodecArguments(work.streams, work.container);
        if (work.plan.isValid())
            selection << work.plan.audioFilterArguments();
    }
    // Every stream moved (earlier, mostly: a first sound packet of a
    // codec's priming that the concat demuxer starts its first file by),
    // and kept where it is moved to.
    if (work.outputShiftUs != 0)
        selection << QStringLiteral("-output_ts_offset") << secondsText(work.outputShiftUs)
                  << QStringLiteral("-avoid_negative_ts") << QStringLiteral("disabled");
    arguments << selection << QStringLiteral("-y") << work.joinedPath;
    QStringList shown = arguments;
    shown[5] = quoted(whitelist);
    shown[shown.indexOf(work.listPath)] = quoted(work.listPath);
    if (work.soundFromSource)
        shown[shown.lastIndexOf(m_streamsSource)] = quoted(m_streamsSource);
    shown.last() = quoted(work.joinedPath);
    Logger::write(Logger::Debug, "[SegmentJoin] Start Cmd %s",
                  utf8(quoted(program) + QLatin1Char(' ') + shown.join(QLatin1Char(' '))).c_str());
    return m_runner(arguments, kJoinLimitMs) && PlatformFiles::isPlainFile(work.joinedPath);
}

// The reads that run beside the look at a joined file with the sound of
// its source: the decoding where its files meet, and where its first
// picture shows (a joined file begins with the key frame its first part
// begins with). Both are waited for before the file goes.
struct SegmentJoin::Checks
{
    struct Decoded
    {
        ZNProcessManager::Decoding decoding = ZNProcessManager::DecodingUnknown;
        QString printed;
    };
    std::future<Decoded> decoding;
    std::future<ShownMedia::EarlyPicture> earlyPicture;

    void start(const QString &joinedPath, const QList<double> &meetings)
    {
        decoding = std::async(std::launch::async, [joinedPath, meetings]() {
            Decoded decoded;
            decoded.decoding = ZNProcessManager::decodingAroundPicture(joinedPath, meetings, kJoinProbeLimitMs,
                                                                       &decoded.printed);
            return decoded;
        });
        earlyPicture = std::async(std::launch::async,
                                  [joinedPath]() { return ShownMedia::readEarlyPicture(joinedPath, kJoinProbeLimitMs); });
    }
    void wait()
    {
        if (decoding.valid())
            decoding.wait();
        if (earlyPicture.valid())
            earlyPicture.wait();
    }
    ~Checks() { wait(); }
};

SegmentJoin::Verdict SegmentJoin::check(Work *work, int run, Checks *checks)
{
    // A joined file whose timestamps go back or whose audio overlaps at a
    // join is no sound result, whatever ffmpeg said; with the sound of the
    // source, every audio track must follow the source's packet by packet,
    // in step with the picture, every frame of the files must be there, and
    // the picture decode where files meet. One pass of ffprobe over the
    // joined file tells all but the decoding; a second run (the sound moved
    // by what the first one showed) is checked as the first.
    JoinPlan::Part &joined = work->joined;
    joined = JoinPlan::Part();
    QByteArray listed;
    const JoinPlan::Probe probe = JoinPlan::probe(work->joinedPath, &joined, kJoinProbeLimitMs, &listed);
    if (probe == JoinPlan::NoAnswer) {
        noAnswer("the joined file", m_output);
        return Unknown;
    }
    // A sound taken whole from the source holds what the source holds
    // (packets that overlap as its demuxer gave them): it is judged against
    // the source, packet by packet, below.
    QString fault;
    const JoinPlan::Timing timestamps = JoinPlan::checkTimestamps(listed, &fault, !work->soundFromSource);
    if (timestamps != JoinPlan::Sound) {
        Logger::write(Logger::Error, "[SegmentJoin] timestamps of the joined file faulty, %s, %s",
                      utf8(fault).c_str(), utf8(m_output).c_str());
        return Refused;
    }
    if (!work->soundFromSource)
        return Holds;
    qint64 offsetUs = 0;
    const JoinPlan::Timing timing = probe == JoinPlan::Read
                                        ? JoinPlan::followsSource(work->source, joined, work->leadUs, &fault, &offsetUs)
                                        : JoinPlan::Faulty;
    if (timing != JoinPlan::Sound && run == 1 && offsetUs != 0 && fault.startsWith(QLatin1String("the sound"))) {
        Logger::write(Logger::Debug, "[SegmentJoin] %s, joined again with the picture moved, %s",
                      utf8(fault).c_str(), utf8(m_output).c_str());
        work->shiftUs += offsetUs;
        return JoinAgain;
    }
    if (timing != JoinPlan::Sound) {
        Logger::write(Logger::Error, "[SegmentJoin] the sound of the joined file does not follow its source, %s, "
                      "%s", utf8(fault).c_str(), utf8(m_output).c_str());
        return Refused;
    }
    // The picture, with the sound in its place against it, begins against
    // the file's start where the source's does (less the copies a box put
    // before it): what the result later takes from the source (a camera's
    // data track, subtitles) is placed by the files' starts.
    const qint64 wantedUs = JoinPlan::shownStartUs(work->source) - (work->source.startKnown ? work->source.startUs : 0)
                            - work->leadUs;
    const qint64 placedUs = JoinPlan::shownStartUs(joined) - (joined.startKnown ? joined.startUs : 0);
    if (run == 1 && wantedUs >= 0 && qAbs(placedUs - wantedUs) > 1000) {
        Logger::write(Logger::Debug, "[SegmentJoin] the picture begins %lld us after the joined file's start, the "
                      "source's %lld us, joined again with every stream moved, %s",
                      static_cast<long long>(placedUs), static_cast<long long>(wantedUs), utf8(m_output).c_str());
        work->outputShiftUs = wantedUs - placedUs;
        return JoinAgain;
    }
    int frames = 0;
    for (const JoinPlan::Part &part : qAsConst(work->parts))
        frames += part.videoFrames;
    if (joined.videoFrames != frames) {
        Logger::write(Logger::Error, "[SegmentJoin] the joined picture has %d frames of the %d of its files, %s",
                      joined.videoFrames, frames, utf8(m_output).c_str());
        return Refused;
    }
    // Where the joined file's first picture shows: what the check of
    // the result reads of it.
    const ShownMedia::EarlyPicture early = checks->earlyPicture.get();
    work->joinedShown = ShownMedia::findFirstPicture(work->joinedPath, &joined, kJoinProbeLimitMs, &early);
    const Checks::Decoded decoded = checks->decoding.get();
    if (decoded.decoding == ZNProcessManager::DecodingUnknown) {
        noAnswer("the joined file's picture", m_output);
        return Unknown;
    }
    if (decoded.decoding == ZNProcessManager::DecodingFaulty) {
        Logger::write(Logger::Error, "[SegmentJoin] the joined picture does not decode cleanly, %s, %s",
                      utf8(decoded.printed.left(500)).c_str(), utf8(m_output).c_str());
        return Refused;
    }
    // In seconds from the joined file's start.
    const double pictureStart = double(JoinPlan::videoStartUs(joined) - joined.startUs) / 1e6;
    for (double at : qAsConst(work->meetings))
        m_joinsAt << pictureStart + at;
    return Holds;
}

bool SegmentJoin::joinAndCheck(Work *work)
{
    Checks checks;
    for (int run = 1;; ++run) {
        if (!runConcat(*work))
            return false;
        if (work->soundFromSource)
            checks.start(work->joinedPath, work->meetings);
        const Verdict verdict = check(work, run, &checks);
        if (verdict != JoinAgain)
            return verdict == Holds;
        checks.wait();
        QFile::remove(work->joinedPath);
    }
}

bool SegmentJoin::putInPlace(Work *work, bool ok)
{
    // Never over a file at output: the caller did not make it here.
    const SourceStamp made = SourceStamp::of(work->joinedPath);
    ok = ok && PlatformFiles::renameNoReplace(work->joinedPath, m_output);
    // What was read of it stands for the file under its new name.
    if (ok && work->joinedShown == ShownMedia::Readable) {
        SourceStamp renamed = SourceStamp::of(m_output);
        if (renamed.size == made.size && renamed.modified == made.modified && renamed.identity == made.identity)
            MediaReads::keep(m_output, MediaReads::Whole, work->joinedShown, work->joined, renamed);
    }
    Logger::write(Logger::Debug, "[SegmentJoin] End %d, %s", ok ? 1 : 0, utf8(m_output).c_str());
    return ok;
}
