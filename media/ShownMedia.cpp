#include "ShownMedia.h"

#include "MediaReads.h"
#include "ZNUtil.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace {

const qint64 kMicroseconds = 1000000;

// The frames read past the first key frame for the decoder to give its
// first picture: more than any reordering delays it by.
const int kFramesToFirstPicture = 64;

// The first pictures kept apart: more than a box puts copies of the first
// one before it (the sound a recording begins with before its first
// picture, seconds of it at most).
const int kOpeningPictures = 1500;

qint64 microseconds(qint64 ticks, qint64 num, qint64 den)
{
    return JoinPlan::rescale(ticks, num * kMicroseconds, den);
}

// The presentation time of the first picture in a listing of the frames
// a decoder gave (false when it gave none).
bool firstDecoded(const QByteArray &listed, qint64 *pts)
{
    for (const QByteArray &line : listed.split('\n')) {
        bool ok = false;
        const qint64 value = line.split(',').value(0).trimmed().toLongLong(&ok);
        if (ok) {
            *pts = value;
            return true;
        }
    }
    return false;
}

// The first picture a decoder gives of path's first moving picture, read
// from its first `packets` packets (0: all of them): Readable with *pts,
// Unreadable when it gives none, NoAnswer when ffprobe gave no answer.
ShownMedia::Read firstPictureOf(const QString &path, int packets, int limitMs, qint64 *pts)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                          QStringLiteral("V:0")};
    if (packets > 0)
        arguments << QStringLiteral("-read_intervals") << QStringLiteral("%+#%1").arg(packets);
    arguments << QStringLiteral("-show_entries") << QStringLiteral("frame=best_effort_timestamp")
              << QStringLiteral("-of") << QStringLiteral("csv=p=0") << path;
    QByteArray listed;
    if (!ZNUtil::runFfprobe(arguments, &listed, limitMs))
        return ShownMedia::NoAnswer;
    return firstDecoded(listed, pts) ? ShownMedia::Readable : ShownMedia::Unreadable;
}

QString seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 3);
}

// The sources read while they were the files their attempts stamped: many
// more than a join keeps of its files, each only what the check needs.
struct AsStamped
{
    SourceStamp stamp;
    ShownMedia::Read read = ShownMedia::NoAnswer;
    ShownMedia::Facts facts;
};
const int kKeptAsStamped = 64;

std::mutex &asStampedMutex()
{
    static std::mutex *const mutex = new std::mutex;
    return *mutex;
}

QList<AsStamped> &asStamped()
{
    static QList<AsStamped> *const kept = new QList<AsStamped>;
    return *kept;
}

// What earlier runs read of sources as they were sent (the results of their
// tasks wait for a check): only the digest of their content.
struct SentContent
{
    SourceStamp stamp;
    QByteArray content;
};

QList<SentContent> &sentContents()
{
    static QList<SentContent> *const given = new QList<SentContent>;
    return *given;
}

} // namespace

ShownMedia::Read ShownMedia::readAsStamped(const QString &path, const SourceStamp &stamp, int limitMs, Facts *facts)
{
    *facts = Facts();
    // A source no attempt stamped is read as it is.
    if (!stamp.isSet())
        return read(path, limitMs, facts);
    Read kept = NoAnswer;
    if (keptAsStamped(stamp, &kept, facts))
        return kept;
    if (!stamp.sameContent(path))
        return NoAnswer;
    // Written since in place, its size and time put back: what an earlier
    // run read of it as sent tells whether it still holds that.
    const QByteArray sent = stamp.matches(path) ? QByteArray() : sentContent(stamp);
    const Read answer = read(path, limitMs, facts);
    // Only an answer on the stamped file stands for it.
    if (answer == NoAnswer || !stamp.sameContent(path) || (!sent.isEmpty() && facts->content != sent)) {
        *facts = Facts();
        return NoAnswer;
    }
    std::lock_guard<std::mutex> lock(asStampedMutex());
    QList<AsStamped> &list = asStamped();
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).stamp == stamp)
            list.removeAt(i);
    }
    list.prepend(AsStamped{stamp, answer, *facts});
    while (list.size() > kKeptAsStamped)
        list.removeLast();
    return answer;
}

bool ShownMedia::keptAsStamped(const SourceStamp &stamp, Read *read, Facts *facts)
{
    if (!stamp.isSet())
        return false;
    std::lock_guard<std::mutex> lock(asStampedMutex());
    for (const AsStamped &kept : qAsConst(asStamped())) {
        if (kept.stamp == stamp) {
            *read = kept.read;
            *facts = kept.facts;
            return true;
        }
    }
    return false;
}

ShownMedia::Sent ShownMedia::holdsAsSent(const QString &path, const SourceStamp &stamp, int limitMs)
{
    if (!stamp.isSet())
        return NotKnown;
    if (stamp.matches(path))
        return AsSent;
    if (!stamp.sameContent(path))
        return NotAsSent;
    const QByteArray sent = sentContent(stamp);
    if (sent.isEmpty())
        return NotKnown;
    // The packets as a join or a remux reads them: the read is kept for
    // theirs while the file stays as it is now.
    Facts now;
    if (read(path, limitMs, &now) == NoAnswer || now.content.isEmpty())
        return stamp.sameContent(path) ? NoVerdict : NotAsSent;
    return now.content == sent && stamp.sameContent(path) ? AsSent : NotAsSent;
}

QByteArray ShownMedia::sentContent(const SourceStamp &stamp)
{
    if (!stamp.isSet())
        return QByteArray();
    std::lock_guard<std::mutex> lock(asStampedMutex());
    for (const AsStamped &kept : qAsConst(asStamped())) {
        if (kept.stamp == stamp && !kept.facts.content.isEmpty())
            return kept.facts.content;
    }
    for (const SentContent &given : qAsConst(sentContents())) {
        if (given.stamp == stamp)
            return given.content;
    }
    return QByteArray();
}

void ShownMedia::rememberSent(const SourceStamp &stamp, const QByteArray &content)
{
    if (!stamp.isSet() || content.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(asStampedMutex());
    QList<SentContent> &list = sentContents();
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).stamp == stamp)
            list.removeAt(i);
    }
    list.prepend(SentContent{stamp, content});
    while (list.size() > kKeptAsStamped)
        list.removeLast();
}

ShownMedia::EarlyPicture ShownMedia::readEarlyPicture(const QString &path, int limitMs)
{
    EarlyPicture early;
    early.packets = kFramesToFirstPicture;
    early.read = firstPictureOf(path, early.packets, limitMs, &early.pts);
    return early;
}

ShownMedia::Read ShownMedia::findFirstPicture(const QString &path, JoinPlan::Part *part, int limitMs,
                                              const EarlyPicture *early)
{
    part->shownFrom = JoinPlan::kNoTime;
    if (!part->hasVideo)
        return Unreadable;
    int firstKey = 0;
    while (firstKey < part->videoFlags.size() && !(part->videoFlags.at(firstKey) & JoinPlan::KeyFrame))
        ++firstKey;
    // A short read first; the whole picture only where that gave nothing.
    const int packets = firstKey + kFramesToFirstPicture;
    for (const bool whole : {false, true}) {
        if (whole && packets >= part->videoPts.size())
            break;
        const bool readEarly = !whole && early && early->packets == packets;
        qint64 pts = readEarly ? early->pts : 0;
        const Read read = readEarly ? early->read : firstPictureOf(path, whole ? 0 : packets, limitMs, &pts);
        if (read == NoAnswer)
            return NoAnswer;
        if (read == Readable) {
            part->shownFrom = pts;
            return Readable;
        }
    }
    return Unreadable;
}

ShownMedia::Read ShownMedia::read(const QString &path, int limitMs, Facts *facts, JoinPlan::Part *part)
{
    *facts = Facts();
    JoinPlan::Part own;
    JoinPlan::Part &read = part ? *part : own;
    // A file read before, and unchanged since, is not read again: a join
    // and the check of its result read the same source.
    int kept = NoAnswer;
    Read answer = NoAnswer;
    if (MediaReads::find(path, MediaReads::Whole, &kept, &read)) {
        answer = Read(kept);
    } else {
        const SourceStamp stamp = SourceStamp::of(path);
        read = JoinPlan::Part();
        const JoinPlan::Probe probe = JoinPlan::probe(path, &read, limitMs);
        if (probe == JoinPlan::NoAnswer)
            return NoAnswer;
        answer = probe == JoinPlan::Read && read.hasVideo ? findFirstPicture(path, &read, limitMs) : Unreadable;
        if (answer == NoAnswer)
            return NoAnswer;
        MediaReads::keep(path, MediaReads::Whole, answer, read, stamp);
    }
    if (answer != Readable) {
        facts->content = read.content;
        return answer;
    }
    *facts = factsOf(read);
    return facts->picture ? Readable : Unreadable;
}

ShownMedia::Facts ShownMedia::factsOf(const JoinPlan::Part &part)
{
    Facts facts;
    const QVector<qint64> shown = JoinPlan::shownPts(part);
    const qint64 num = part.videoTimeBaseNum;
    const qint64 den = part.videoTimeBaseDen;
    facts.frames = shown.size();
    facts.picture = part.hasVideo && !shown.isEmpty();
    if (facts.picture) {
        facts.firstUs = microseconds(shown.first(), num, den);
        facts.lastUs = microseconds(shown.last(), num, den);
        for (int i = 0; i < shown.size() && i < kOpeningPictures; ++i)
            facts.openingUs << microseconds(shown.at(i), num, den);
        QVector<qint64> distances;
        for (int i = 1; i < shown.size(); ++i)
            distances << shown.at(i) - shown.at(i - 1);
        if (!distances.isEmpty()) {
            std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
            facts.frameUs = microseconds(distances.at(distances.size() / 2), num, den);
            // Steady: the whole span is as long as its frames at the usual
            // distance (a variable-rate recording's still screen is not).
            const qint64 spanUs = facts.lastUs - facts.firstUs;
            const qint64 expectedUs = facts.frameUs * (facts.frames - 1);
            facts.steadyRate = facts.frameUs > 0 && qAbs(spanUs - expectedUs) * 50 <= expectedUs;
        }
    }
    for (const JoinPlan::Track &track : part.audio) {
        qint64 hiddenUs = 0;
        int first = -1;
        for (int n = 0; n < track.packets.size(); ++n) {
            const JoinPlan::Packet &packet = track.packets.at(n);
            if (!packet.hidden) {
                first = n;
                break;
            }
            hiddenUs = microseconds(packet.duration, track.timeBaseNum, track.timeBaseDen);
        }
        if (first < 0)
            continue;
        facts.soundUs << microseconds(track.packets.at(first).pts, track.timeBaseNum, track.timeBaseDen);
        facts.soundHiddenUs << hiddenUs;
        // Where its sound ends: the latest end of a packet a player plays,
        // and the length most of its packets have.
        qint64 end = JoinPlan::kNoTime;
        QHash<qint64, int> lengths;
        for (int n = first; n < track.packets.size(); ++n) {
            const JoinPlan::Packet &packet = track.packets.at(n);
            if (packet.hidden)
                continue;
            end = qMax(end, packet.pts + packet.duration);
            ++lengths[packet.duration];
        }
        const qint64 usual = JoinPlan::mostCommon(lengths);
        facts.soundEndUs << microseconds(end, track.timeBaseNum, track.timeBaseDen);
        facts.soundPacketUs << microseconds(usual, track.timeBaseNum, track.timeBaseDen);
    }
    facts.content = part.content;
    return facts;
}

QStringList ShownMedia::differences(const Facts &source, const Facts &result)
{
    QStringList found;
    if (!source.picture || !result.picture) {
        found << QStringLiteral("no picture shown");
        return found;
    }
    // A frame of either, whichever is longer (at least 1 ms more).
    const qint64 frameUs = qMax(qMax(source.frameUs, result.frameUs), qint64(1000));
    const qint64 oneFrame = frameUs + 1000;
    const qint64 twoFrames = 2 * frameUs + 1000;
    // Everything against the first sound (against the first picture
    // where there is none).
    const bool sound = !source.soundUs.isEmpty() && !result.soundUs.isEmpty();
    const qint64 sourceRef = sound ? source.soundUs.first() : source.firstUs;
    const qint64 resultRef = sound ? result.soundUs.first() : result.firstUs;
    // A codec's priming that one file hides and the other plays.
    const qint64 primingUs = sound ? qMax(source.soundHiddenUs.first(), result.soundHiddenUs.first()) : 0;
    const qint64 sourceStart = source.firstUs - sourceRef;
    const qint64 resultStart = result.firstUs - resultRef;
    // How much earlier against the sound the result's picture begins: a
    // box makes copies of a first picture that begins after the sound. They
    // stand for the time before it where the source has sound there; before
    // the sound, two frames of them at most.
    const qint64 leadUs = sourceStart - resultStart;
    const bool inStep = qAbs(leadUs) <= oneFrame + primingUs;
    int leading = 0; // the copies before the first picture
    if (!inStep && (leadUs < 0 || (resultStart < -(oneFrame + primingUs) && leadUs > twoFrames + primingUs))) {
        found << QStringLiteral("the first picture shows at %1 s against the sound, the source's at %2 s")
                     .arg(seconds(resultStart), seconds(sourceStart));
    } else if (!inStep && result.frameUs > 0) {
        leading = int(qMin<qint64>((leadUs + result.frameUs / 2) / result.frameUs, result.openingUs.size() - 1));
        const qint64 pictureStart = result.openingUs.value(leading) - resultRef;
        if (qAbs(pictureStart - sourceStart) > oneFrame + primingUs)
            found << QStringLiteral("the first picture after %1 copies of it shows at %2 s against the sound, the "
                                    "source's at %3 s")
                         .arg(leading)
                         .arg(seconds(pictureStart), seconds(sourceStart));
    }
    const qint64 sourceEnd = source.lastUs - sourceRef;
    const qint64 resultEnd = result.lastUs - resultRef;
    if (qAbs(resultEnd - sourceEnd) > twoFrames + primingUs)
        found << QStringLiteral("the last picture shows at %1 s against the sound, the source's at %2 s")
                     .arg(seconds(resultEnd), seconds(sourceEnd));
    // Copies of the first picture before it (where the source has sound
    // before its picture) are no pictures of the source's.
    if (source.steadyRate && result.steadyRate && qAbs(source.frameUs - result.frameUs) * 50 <= source.frameUs) {
        if (qAbs(result.frames - leading - source.frames) > 2)
            found << QStringLiteral("%1 pictures (%2 of them before the first), the source shows %3")
                         .arg(result.frames)
                         .arg(leading)
                         .arg(source.frames);
    }
    if (sound && source.soundUs.size() == result.soundUs.size()) {
        for (int k = 0; k < source.soundUs.size(); ++k) {
            const qint64 slack = oneFrame + qMax(source.soundHiddenUs.at(k), result.soundHiddenUs.at(k)) + primingUs;
            const qint64 was = source.soundUs.at(k) - sourceRef;
            const qint64 is = result.soundUs.at(k) - resultRef;
            if (k > 0 && qAbs(is - was) > slack)
                found << QStringLiteral("audio %1 begins at %2 s against the first sound, the source's at %3 s")
                             .arg(k + 1)
                             .arg(seconds(is), seconds(was));
            // Where it ends, beyond the padding of a last packet that one
            // container trims and another plays whole.
            const qint64 ended = source.soundEndUs.value(k) - sourceRef;
            const qint64 ends = result.soundEndUs.value(k) - resultRef;
            const qint64 padding = qMax(source.soundPacketUs.value(k), result.soundPacketUs.value(k));
            if (qAbs(ends - ended) > slack + padding)
                found << QStringLiteral("audio %1 ends at %2 s against the first sound, the source's at %3 s")
                             .arg(k + 1)
                             .arg(seconds(ends), seconds(ended));
        }
    }
    return found;
}
