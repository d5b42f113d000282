#include "ShownMedia.h"

#include "MediaReads.h"
#include "ZNUtil.h"

#include <QHash>
#include <QPair>
#include <QMap>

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

// A sound that plays no packet for longer than this pauses there (shorter
// gaps a player, and a conversion, play over).
const qint64 kPauseUs = 500000;
// The packets of each sound read for a decoder to give its first sound:
// more than any decoder leaves out before it.
const int kSoundPacketsToFirstSound = 32;

// How far after its first packet a decoder's first sound may lie and be
// taken for the sound's start (else the packets' time stands).
const qint64 kFirstSoundWithinUs = 10 * kMicroseconds;

// The priming the encoders of a codec put before its sound, in samples,
// which a player plays where its file does not hide it: AAC's frame of
// 1024 samples; MP3's encoder and decoder delay (576 and 529 samples, as
// LAME and every encoder after it write it).
qint64 primingSamples(const QByteArray &codec)
{
    if (codec == "aac")
        return 1024;
    if (codec == "mp3")
        return 1105;
    return 0;
}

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

ShownMedia::Read ShownMedia::findFirstSounds(const QString &path, JoinPlan::Part *part, int limitMs)
{
    for (JoinPlan::Track &track : part->audio) {
        track.shownFrom = LLONG_MIN;
        track.priming = 0;
    }
    part->soundsShown = false;
    if (part->audio.isEmpty()) {
        part->soundsShown = true;
        return Readable;
    }
    const QStringList arguments{QStringLiteral("-v"),
                                QStringLiteral("error"),
                                QStringLiteral("-select_streams"),
                                QStringLiteral("a"),
                                QStringLiteral("-read_intervals"),
                                QStringLiteral("%+#%1").arg(kSoundPacketsToFirstSound * part->audio.size()),
                                QStringLiteral("-show_entries"),
                                QStringLiteral("stream=index,codec_name,sample_rate:frame=stream_index,"
                                               "best_effort_timestamp"),
                                QStringLiteral("-of"),
                                QStringLiteral("compact"),
                                path};
    QByteArray listed;
    if (!ZNUtil::runFfprobe(arguments, &listed, limitMs))
        return NoAnswer;
    part->soundsShown = true;
    // The audio streams in file order (a transport stream lists each in its
    // programme too), and the first sound a decoder gave of each.
    struct Sound
    {
        QByteArray codec;
        qint64 rate = 0;
    };
    QMap<int, Sound> streams;
    QHash<int, qint64> firstSound;
    for (const QByteArray &line : listed.split('\n')) {
        bool ok = false;
        if (line.startsWith("frame|")) {
            const int index = ZNUtil::compactField(line, "stream_index").toInt(&ok);
            bool timed = false;
            const qint64 at = ZNUtil::compactField(line, "best_effort_timestamp").toLongLong(&timed);
            if (ok && timed && !firstSound.contains(index))
                firstSound.insert(index, at);
            continue;
        }
        const int at = line.startsWith("stream|") ? 0 : line.indexOf("|stream|");
        if (at < 0)
            continue;
        const QByteArray stream = line.mid(at);
        const int index = ZNUtil::compactField(stream, "index").toInt(&ok);
        if (ok)
            streams.insert(index, Sound{ZNUtil::compactField(stream, "codec_name"),
                                        ZNUtil::compactField(stream, "sample_rate").toLongLong()});
    }
    // Streams that are not the part's own: what the packets say stands.
    if (streams.size() != part->audio.size())
        return Readable;
    int k = 0;
    for (auto it = streams.constBegin(); it != streams.constEnd(); ++it, ++k) {
        JoinPlan::Track &track = part->audio[k];
        if (firstSound.contains(it.key()))
            track.shownFrom = firstSound.value(it.key());
        if (it.value().rate > 0)
            track.priming = JoinPlan::rescale(primingSamples(it.value().codec), track.timeBaseDen,
                                              it.value().rate * track.timeBaseNum);
    }
    return Readable;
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
    // Where its sounds begin as decoded, once (a join keeps the picture of
    // what it joined only).
    if (!read.soundsShown) {
        const SourceStamp stamp = SourceStamp::of(path);
        if (findFirstSounds(path, &read, limitMs) == NoAnswer)
            return NoAnswer;
        MediaReads::keep(path, MediaReads::Whole, answer, read, stamp);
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
            // Where a picture is held over frames without one of their own;
            // on the frames' grid where each next picture comes a whole
            // number of frames later (within a quarter of one).
            bool onGrid = facts.frameUs > 0;
            for (int i = 1; onGrid && i < shown.size(); ++i) {
                const qint64 fromUs = microseconds(shown.at(i - 1), num, den);
                const qint64 untilUs = microseconds(shown.at(i), num, den);
                const qint64 frames = (untilUs - fromUs + facts.frameUs / 2) / facts.frameUs;
                if (frames >= 2) {
                    facts.held << Facts::Held{fromUs, untilUs};
                    facts.heldFrames += int(frames - 1);
                }
                onGrid = frames >= 1 && qAbs(untilUs - fromUs - frames * facts.frameUs) * 4 <= facts.frameUs;
            }
            // Steady: on that grid, and the whole span as long as its frames
            // at the usual distance (a variable-rate recording is not). Only
            // a steady picture's held frames are weighed.
            const qint64 spanUs = facts.lastUs - facts.firstUs;
            const qint64 expectedUs = facts.frameUs * (facts.frames - 1 + facts.heldFrames);
            facts.steadyRate = onGrid && qAbs(spanUs - expectedUs) * 50 <= expectedUs;
            if (!facts.steadyRate) {
                facts.held.clear();
                facts.heldFrames = 0;
            }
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
        // Where a player plays its first sound: where a decoder gives it,
        // which leaves the first packets out of some codecs (WMA), else
        // where its first packet shown begins.
        const qint64 firstPts = track.packets.at(first).pts;
        qint64 start = firstPts;
        if (track.shownFrom != LLONG_MIN && track.shownFrom > firstPts
            && microseconds(track.shownFrom - firstPts, track.timeBaseNum, track.timeBaseDen) <= kFirstSoundWithinUs)
            start = track.shownFrom;
        facts.soundUs << microseconds(start, track.timeBaseNum, track.timeBaseDen);
        facts.soundHiddenUs << hiddenUs;
        // Its codec's priming it plays: none hidden, nor left out by its
        // decoder.
        const qint64 played = hiddenUs > 0 ? 0 : qMax<qint64>(0, track.priming - (start - firstPts));
        facts.soundPrimingUs << microseconds(played, track.timeBaseNum, track.timeBaseDen);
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
        // Where it pauses: the packets a player plays, by their times.
        QVector<QPair<qint64, qint64>> playing;
        for (int n = first; n < track.packets.size(); ++n) {
            const JoinPlan::Packet &packet = track.packets.at(n);
            if (!packet.hidden)
                playing << qMakePair(packet.pts, packet.pts + packet.duration);
        }
        std::sort(playing.begin(), playing.end());
        QVector<qint64> pauses;
        qint64 reached = JoinPlan::kNoTime;
        for (const QPair<qint64, qint64> &packet : qAsConst(playing)) {
            if (reached != JoinPlan::kNoTime) {
                const qint64 fromUs = microseconds(reached, track.timeBaseNum, track.timeBaseDen);
                const qint64 toUs = microseconds(packet.first, track.timeBaseNum, track.timeBaseDen);
                if (toUs - fromUs > kPauseUs)
                    pauses << fromUs << toUs;
            }
            reached = reached == JoinPlan::kNoTime ? packet.second : qMax(reached, packet.second);
        }
        facts.soundPausesUs << pauses;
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
    // A codec's priming before the first sound, which one file hides and
    // the other plays, or a conversion carries on as sound (it decodes
    // what its source plays): the first sound may begin that much earlier
    // or later against what follows.
    const auto primingOf = [](const Facts &facts) {
        return qMax(facts.soundHiddenUs.value(0), facts.soundPrimingUs.value(0));
    };
    const qint64 primingUs = sound ? qMax(primingOf(source), primingOf(result)) : 0;
    const qint64 sourceStart = source.firstUs - sourceRef;
    const qint64 resultStart = result.firstUs - resultRef;
    // How much earlier against the sound the result's picture begins: a
    // box makes copies of a first picture that begins after the sound. They
    // stand for the time before it only where the source has sound there:
    // pictures shown before the sound where the source shows none (nor
    // sound) are time added, copies or not, and put every picture after
    // them early against its sound.
    const qint64 leadUs = sourceStart - resultStart;
    const bool inStep = qAbs(leadUs) <= oneFrame + primingUs;
    int leading = 0; // the copies before the first picture
    if (!inStep && (leadUs < 0 || resultStart < qMin<qint64>(sourceStart, 0) - (oneFrame + primingUs))) {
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
    // Frame by frame where both run at one rate. Copies of the first
    // picture before it (where the source has sound before its picture)
    // are no pictures of the source's; nor are those a result at a
    // constant rate shows again where the source holds a picture over
    // frames without one of their own. A picture the result holds where
    // the source shows pictures of their own lacks them.
    if (source.steadyRate && result.steadyRate && qAbs(source.frameUs - result.frameUs) * 50 <= source.frameUs) {
        const int more = result.frames - leading - source.frames;
        if (more < -2 || more > source.heldFrames + 2)
            found << QStringLiteral("%1 pictures (%2 of them before the first), the source shows %3%4")
                         .arg(result.frames)
                         .arg(leading)
                         .arg(source.frames)
                         .arg(source.heldFrames > 0
                                  ? QStringLiteral(" and holds pictures over %1 frames").arg(source.heldFrames)
                                  : QString());
        const qint64 slack = oneFrame + primingUs;
        int lacking = 0;
        qint64 lackingFrom = 0;
        for (const Facts::Held &held : result.held) {
            const qint64 fromUs = held.fromUs - resultRef;
            const qint64 untilUs = held.untilUs - resultRef;
            bool heldThere = false;
            for (const Facts::Held &own : source.held) {
                if (own.fromUs - sourceRef - slack <= fromUs && untilUs <= own.untilUs - sourceRef + slack) {
                    heldThere = true;
                    break;
                }
            }
            if (heldThere)
                continue;
            if (lacking == 0)
                lackingFrom = fromUs;
            lacking += int((untilUs - fromUs + result.frameUs / 2) / result.frameUs - 1);
        }
        if (lacking > 2)
            found << QStringLiteral("pictures held over %1 frames from %2 s against the sound on, where the source "
                                    "shows pictures of their own")
                         .arg(lacking)
                         .arg(seconds(lackingFrom));
    }
    if (sound && source.soundUs.size() == result.soundUs.size()) {
        for (int k = 0; k < source.soundUs.size(); ++k) {
            const qint64 slack =
                oneFrame + qMax(source.soundHiddenUs.value(k), result.soundHiddenUs.value(k)) + primingUs;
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
            // Each pause of the result's within one of the source's: a sound
            // may be filled with silence where the source's pauses, but is
            // never lost (nor moved away) where it plays.
            const QVector<qint64> sourcePauses = source.soundPausesUs.value(k);
            const QVector<qint64> resultPauses = result.soundPausesUs.value(k);
            for (int p = 0; p + 1 < resultPauses.size(); p += 2) {
                const qint64 from = resultPauses.at(p) - resultRef;
                const qint64 to = resultPauses.at(p + 1) - resultRef;
                bool paused = false;
                for (int q = 0; q + 1 < sourcePauses.size() && !paused; q += 2)
                    paused = sourcePauses.at(q) - sourceRef <= from + slack && sourcePauses.at(q + 1) - sourceRef >= to - slack;
                if (!paused)
                    found << QStringLiteral("audio %1 pauses from %2 s to %3 s against the first sound, where the "
                                            "source's plays")
                                 .arg(k + 1)
                                 .arg(seconds(from), seconds(to));
            }
        }
    }
    return found;
}
