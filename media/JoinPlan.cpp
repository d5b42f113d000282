#include "JoinPlan.h"

#include "FileClock.h"
#include "ZNUtil.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

const qint64 kMicroseconds = 1000000;

QByteArray valueOf(const QByteArray &line, const QByteArray &key)
{
    return ZNUtil::compactField(line, key);
}

// "num/den" of a time base; false when it has no such form.
bool parseTimeBase(const QByteArray &text, qint64 *num, qint64 *den)
{
    const QList<QByteArray> parts = text.trimmed().split('/');
    if (parts.size() != 2)
        return false;
    bool okNum = false;
    bool okDen = false;
    *num = parts.at(0).toLongLong(&okNum);
    *den = parts.at(1).toLongLong(&okDen);
    return okNum && okDen && *num > 0 && *den > 0;
}

// A timestamp field of ffprobe's output ("N/A" or missing: false).
bool readTicks(const QByteArray &text, qint64 *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// A time in seconds as ffprobe writes it ("0.023000"), in microseconds.
bool readMicroseconds(const QByteArray &value, qint64 *us)
{
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    *us = static_cast<qint64>(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5));
    return true;
}

// Microseconds into ticks of num/den, as the concat demuxer moves a file's
// packets.
qint64 ticksOf(qint64 us, qint64 num, qint64 den)
{
    return JoinPlan::rescale(us, den, num * kMicroseconds);
}

// The microsecond value nearest to the given number of ticks of num/den
// that the concat demuxer turns back into exactly that many (one exists: a
// tick is longer than a microsecond for every time base the join meets).
qint64 microsecondsFor(qint64 ticks, qint64 num, qint64 den)
{
    const qint64 guess = JoinPlan::rescale(ticks, num * kMicroseconds, den);
    for (qint64 step = 0; step <= 3; ++step) {
        if (ticksOf(guess - step, num, den) == ticks)
            return guess - step;
        if (ticksOf(guess + step, num, den) == ticks)
            return guess + step;
    }
    return guess;
}

// "1+sgn(N-k+0.5)" halved: 1 from the k-th packet on, 0 before (the
// expressions of a bitstream filter's options can hold no comma).
QString fromPacket(qint64 k)
{
    return QStringLiteral("(1+sgn(N-%1+0.5))/2").arg(k);
}

// A packet of the first moving video as ffprobe lists it, in file order.
struct Frame
{
    qint64 pts = 0;
    qint64 dts = 0;
    qint64 duration = 0;
    bool timed = false;       // it has a presentation time
    bool decodeTimed = false; // it has a decoding time
    bool lasting = false;     // its length is known
};

// A picture that begins in a PES packet whose time is another picture's
// has no presentation time of its own, only the decoding time its demuxer
// reckons; a decoder shows it all the same, where its place in the order
// says: a B picture (shown as decoded) has its decoding time, which the
// demuxer gives it as its presentation time too; any other picture is
// shown where the next picture kept for others is decoded (as ffmpeg's
// generated times place it), the last one a frame after it is decoded.
void placeUntimedFrames(std::vector<Frame> *frames)
{
    // Further than any reordering reaches.
    const size_t reach = 64;
    for (size_t i = 0; i < frames->size(); ++i) {
        Frame &frame = (*frames)[i];
        if (frame.timed)
            continue;
        frame.pts = frame.dts + (frame.lasting ? frame.duration : 0);
        for (size_t j = i + 1; j < frames->size() && j <= i + reach; ++j) {
            const Frame &after = (*frames)[j];
            if (after.timed && after.decodeTimed && after.dts > frame.dts && after.pts != after.dts) {
                frame.pts = after.dts;
                break;
            }
        }
        frame.timed = true;
    }
}

} // namespace

qint64 JoinPlan::mostCommon(const QHash<qint64, int> &counts, int *count)
{
    qint64 value = 0;
    int most = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most || (it.value() == most && it.key() > value)) {
            value = it.key();
            most = it.value();
        }
    }
    if (count)
        *count = most;
    return value;
}

qint64 JoinPlan::rescale(qint64 a, qint64 b, qint64 c)
{
    if (c <= 0)
        return 0;
    if (a < 0)
        return -rescale(-a, b, c);
    const qint64 half = c / 2;
    if (a <= INT_MAX && b <= INT_MAX && c <= INT_MAX)
        return (a * b + half) / c;
    // Split a so that no product overflows for the values the join meets.
    return (a / c) * b + ((a % c) * b + half) / c;
}

JoinPlan::Probe JoinPlan::probe(const QString &path, Part *part, int limitMs, QByteArray *listed)
{
    return probeStreams(path, part, limitMs, listed, false);
}

JoinPlan::Probe JoinPlan::probePicture(const QString &path, Part *part, int limitMs)
{
    return probeStreams(path, part, limitMs, nullptr, true);
}

JoinPlan::Probe JoinPlan::probeStreams(const QString &path, Part *part, int limitMs, QByteArray *listed,
                                       bool pictureOnly)
{
    *part = Part();
    QByteArray output;
    if (listed)
        listed->clear();
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    QString packets = QStringLiteral("stream_index,pts,dts,duration,flags");
    if (pictureOnly) {
        arguments << QStringLiteral("-select_streams") << QStringLiteral("V:0");
    } else {
        // Each packet's data is summed up too (adler32 costs next to nothing
        // beside the read): what a file holds, not only when.
        arguments << QStringLiteral("-show_data_hash") << QStringLiteral("adler32");
        packets += QStringLiteral(",data_hash");
    }
    arguments << QStringLiteral("-show_entries")
              << QStringLiteral("format=start_time,format_name:stream=index,codec_type,time_base,start_pts:"
                                "stream_disposition=attached_pic:packet=")
                     + packets
              << QStringLiteral("-of") << QStringLiteral("compact") << path;
    if (!ZNUtil::runFfprobe(arguments, &output, limitMs))
        return NoAnswer;
    if (listed)
        *listed = output;
    if (!pictureOnly)
        part->content = QCryptographicHash::hash(output, QCryptographicHash::Sha1);
    const QList<QByteArray> lines = output.split('\n');

    // The streams the plan follows: the first moving video stream, and
    // every audio stream in file order. A file with programs (MPEG-TS)
    // lists its streams in each program first, then once more on their own
    // with their dispositions: each stream counts once, as listed last.
    QMap<int, QByteArray> streamLines;
    bool clockFollowed = false;
    for (const QByteArray &line : lines) {
        if (line.startsWith("format|")) {
            part->startKnown = readMicroseconds(valueOf(line, "start_time"), &part->startUs);
            clockFollowed = FileClock::followed(valueOf(line, "format_name"));
            continue;
        }
        const int at = line.startsWith("stream|") ? 0 : line.indexOf("|stream|");
        if (at < 0)
            continue;
        const QByteArray streamLine = at == 0 ? line : line.mid(at + 1);
        bool indexed = false;
        const int index = valueOf(streamLine, "index").toInt(&indexed);
        if (indexed)
            streamLines.insert(index, streamLine);
    }
    int videoIndex = -1;
    QHash<int, int> audioOrdinal;
    const int streams = streamLines.size();
    for (auto it = streamLines.constBegin(); it != streamLines.constEnd(); ++it) {
        const QByteArray &line = it.value();
        const int index = it.key();
        const QByteArray type = valueOf(line, "codec_type");
        qint64 num = 0;
        qint64 den = 0;
        const bool timeBase = parseTimeBase(valueOf(line, "time_base"), &num, &den);
        if (type == "video" && valueOf(line, "disposition:attached_pic") != "1" && videoIndex < 0 && timeBase) {
            videoIndex = index;
            part->videoTimeBaseNum = num;
            part->videoTimeBaseDen = den;
        } else if (type == "audio") {
            Track track;
            track.timed = timeBase;
            track.timeBaseNum = timeBase ? num : 1;
            track.timeBaseDen = timeBase ? den : 1;
            track.hasStart = readTicks(valueOf(line, "start_pts"), &track.start);
            audioOrdinal.insert(index, part->audio.size());
            part->audio << track;
        }
    }
    if (streams == 0)
        return Unreadable;

    // The frames as listed, in file order; those without a presentation
    // time of their own are placed once the frames after them are known.
    std::vector<Frame> frames;
    FileClock clock;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("packet|"))
            continue;
        bool ok = false;
        const int index = valueOf(line, "stream_index").toInt(&ok);
        if (!ok)
            continue;
        Frame frame;
        frame.timed = readTicks(valueOf(line, "pts"), &frame.pts);
        frame.decodeTimed = readTicks(valueOf(line, "dts"), &frame.dts);
        frame.lasting = readTicks(valueOf(line, "duration"), &frame.duration) && frame.duration > 0;
        const bool audio = audioOrdinal.contains(index);
        if (clockFollowed && (index == videoIndex || audio) && (frame.timed || frame.decodeTimed)) {
            const Track *track = audio ? &part->audio.at(audioOrdinal.value(index)) : nullptr;
            const qint64 shift =
                clock.shift(index, track ? track->timeBaseNum : part->videoTimeBaseNum,
                            track ? track->timeBaseDen : part->videoTimeBaseDen,
                            frame.decodeTimed ? frame.dts : frame.pts, frame.lasting ? frame.duration : 0);
            frame.pts += shift;
            frame.dts += shift;
        }
        if (index == videoIndex) {
            // A container without presentation times (AVI) times its frames
            // in the order they are decoded.
            if (!frame.timed && frame.decodeTimed && (part->videoFrames == 0 || part->videoDecodeTimes)) {
                part->videoDecodeTimes = true;
                frame.pts = frame.dts;
                frame.timed = true;
            } else if (!frame.timed && !frame.decodeTimed) {
                continue;
            }
            ++part->videoFrames;
            frames.push_back(frame);
            const QByteArray flags = valueOf(line, "flags");
            const bool key = flags.startsWith('K');
            if (key)
                part->videoKeys << (frame.decodeTimed ? frame.dts : frame.pts);
            part->videoFlags << quint8((key ? KeyFrame : 0) | (flags.contains('D') ? Hidden : 0));
        } else if (audio) {
            Track &track = part->audio[audioOrdinal.value(index)];
            if (!frame.timed || !frame.lasting)
                track.timed = false;
            track.packets << Packet{frame.pts, frame.duration, valueOf(line, "flags").contains('D')};
        }
    }
    placeUntimedFrames(&frames);
    bool videoSeen = false;
    for (const Frame &frame : frames) {
        const qint64 end = frame.pts + (frame.lasting ? frame.duration : 0);
        part->videoPts << frame.pts;
        if (frame.decodeTimed && frame.dts != frame.pts)
            part->videoReordered = true;
        if (!videoSeen) {
            part->videoStart = frame.pts;
            part->videoEnd = end;
            part->videoEndTimed = frame.lasting;
            videoSeen = true;
        } else {
            part->videoStart = qMin(part->videoStart, frame.pts);
            if (end > part->videoEnd || (end == part->videoEnd && frame.lasting)) {
                part->videoEnd = end;
                part->videoEndTimed = frame.lasting;
            }
        }
    }
    part->hasVideo = videoSeen && part->videoEnd > part->videoStart;
    return Read;
}

JoinPlan JoinPlan::make(const QList<Part> &parts, const QList<qint64> &earliestUs)
{
    JoinPlan plan;
    if (parts.isEmpty())
        return plan;
    for (const Part &part : parts) {
        if (!part.hasVideo)
            return plan;
    }

    // Each file starts where the video of the one before ends. The concat
    // demuxer moves a file's packets by its start in the join less its own
    // start, in microseconds turned into ticks of each stream's time base.
    QList<qint64> startsUs{0};
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const Part &part = parts.at(i);
        const Part &next = parts.at(i + 1);
        const qint64 num = part.videoTimeBaseNum;
        const qint64 den = part.videoTimeBaseDen;
        if (next.videoTimeBaseNum != num || next.videoTimeBaseDen != den)
            return plan; // files the concat demuxer cannot join as one stream
        const qint64 shift = ticksOf(startsUs.at(i) - part.startUs, num, den);
        qint64 nextShift = shift + part.videoEnd - next.videoStart;
        if (i + 1 < earliestUs.size()) {
            // Later where the next file's picture is wanted later: the last
            // frame before it then shows longer.
            const qint64 joinStart = parts.first().videoStart + ticksOf(-parts.first().startUs, num, den);
            const qint64 wanted = joinStart + ticksOf(earliestUs.at(i + 1), num, den);
            nextShift = qMax(nextShift, wanted - next.videoStart);
        }
        const qint64 nextStartUs = next.startUs + microsecondsFor(nextShift, num, den);
        if (nextStartUs <= startsUs.at(i))
            return plan;
        plan.m_durationsUs << nextStartUs - startsUs.at(i);
        startsUs << nextStartUs;
    }
    plan.m_valid = true;
    qint64 placedUs = 0;
    for (qint64 us : qAsConst(plan.m_durationsUs))
        placedUs += us;
    plan.m_videoLengthUs = placedUs + videoLengthUs(parts.last());

    // Each audio stream, as numbered among the audio streams of the first
    // file (the concat demuxer's streams are those of the first file).
    for (int k = 0; k < parts.first().audio.size(); ++k) {
        const Track &first = parts.first().audio.at(k);
        bool plannable = true;
        for (const Part &part : parts) {
            if (part.audio.size() <= k || !part.audio.at(k).timed
                || part.audio.at(k).timeBaseNum != first.timeBaseNum
                || part.audio.at(k).timeBaseDen != first.timeBaseDen)
                plannable = false;
        }
        if (!plannable)
            continue;

        // A packet decodes to as many samples as its codec's packets have,
        // also where its file says it lasts less (the last one of a file,
        // mostly encoder padding): for codecs whose packets are all of one
        // length, that length counts.
        QHash<qint64, int> lengths;
        int count = 0;
        for (const Part &part : parts) {
            for (const Packet &packet : part.audio.at(k).packets) {
                ++lengths[packet.duration];
                ++count;
            }
        }
        int usualCount = 0;
        const qint64 usual = mostCommon(lengths, &usualCount);
        const bool regular = usual > 0 && usualCount * 10 >= count * 9;

        QStringList drops;
        QMap<qint64, qint64> shifts; // from the kept packet number on, the shift in ticks
        qint64 packetIn = 0;
        qint64 packetOut = 0;
        qint64 currentShift = 0;
        bool started = false;
        qint64 next = 0; // where the next kept packet goes
        for (int i = 0; i < parts.size(); ++i) {
            const Track &track = parts.at(i).audio.at(k);
            const qint64 move = ticksOf(startsUs.at(i) - parts.at(i).startUs, track.timeBaseNum, track.timeBaseDen);
            // Where the next file's sound begins in the join (its audio
            // stream's start: after the encoder delay its first packet may
            // hold), when there is one.
            bool nextStartKnown = false;
            qint64 nextStart = 0;
            if (i + 1 < parts.size() && parts.at(i + 1).audio.at(k).hasStart) {
                const Part &following = parts.at(i + 1);
                nextStartKnown = true;
                nextStart = following.audio.at(k).start
                            + ticksOf(startsUs.at(i + 1) - following.startUs, track.timeBaseNum, track.timeBaseDen);
            }
            for (int n = 0; n < track.packets.size(); ++n) {
                const Packet &packet = track.packets.at(n);
                const qint64 placed = packet.pts + move;
                const qint64 length = regular ? qMax(usual, packet.duration) : packet.duration;
                bool keep = true;
                if (!started) {
                    next = placed;
                    started = true;
                } else if (next > placed + length / 2) {
                    keep = false; // its time has passed: the packets kept cover it
                } else if (next < placed - length / 2) {
                    next = placed; // a gap in the file itself stays as it is
                }
                // The last packet of a file may be mostly the encoder's
                // padding (its file says it lasts less): it goes when the
                // next file's sound then follows on more closely.
                if (keep && n + 1 == track.packets.size() && nextStartKnown
                    && qAbs(next - nextStart) < qAbs(next + length - nextStart))
                    keep = false;
                if (keep) {
                    const qint64 shift = next - placed;
                    if (shift != currentShift) {
                        shifts.insert(packetOut, shift - currentShift);
                        currentShift = shift;
                    }
                    next += length;
                    ++packetOut;
                } else {
                    drops << QStringLiteral("not(n-%1)").arg(packetIn);
                }
                ++packetIn;
            }
        }
        if (drops.isEmpty() && shifts.isEmpty())
            continue;
        QStringList filters;
        if (!drops.isEmpty())
            filters << QStringLiteral("noise=drop=") + drops.join(QLatin1Char('+'));
        if (!shifts.isEmpty()) {
            QString ts = QStringLiteral("TS");
            for (auto it = shifts.constBegin(); it != shifts.constEnd(); ++it) {
                const QString amount = QString::number(it.value());
                ts += (it.value() < 0 ? QString() : QStringLiteral("+")) + amount;
                if (it.key() > 0)
                    ts += QLatin1Char('*') + fromPacket(it.key());
            }
            filters << QStringLiteral("setts=ts=") + ts;
        }
        plan.m_audioFilters << QStringLiteral("-bsf:a:%1").arg(k) << filters.join(QLatin1Char(','));
    }
    return plan;
}

QList<qint64> JoinPlan::joinsUs() const
{
    QList<qint64> joins;
    qint64 at = 0;
    for (qint64 us : m_durationsUs) {
        at += us;
        joins << at;
    }
    return joins;
}

qint64 JoinPlan::videoStartUs(const Part &part)
{
    return rescale(part.videoStart, part.videoTimeBaseNum * kMicroseconds, part.videoTimeBaseDen);
}

qint64 JoinPlan::videoLengthUs(const Part &part)
{
    return rescale(part.videoEnd - part.videoStart, part.videoTimeBaseNum * kMicroseconds, part.videoTimeBaseDen);
}

QVector<qint64> JoinPlan::shownPts(const Part &part)
{
    QVector<qint64> shown;
    int first = 0;
    while (first < part.videoFlags.size() && !(part.videoFlags.at(first) & KeyFrame))
        ++first;
    // Without a frame marked key (nothing says where decoding may start),
    // every frame the file does not hide counts.
    const bool keyed = first < part.videoPts.size();
    if (!keyed)
        first = 0;
    if (part.videoDecodeTimes) {
        // Shown in that order, each as late as a decoder puts the first.
        const qint64 delay = part.shownFrom == kNoTime ? 0 : part.shownFrom - part.videoPts.at(first);
        for (int i = first; i < part.videoPts.size(); ++i) {
            if (!(part.videoFlags.value(i) & Hidden))
                shown << part.videoPts.at(i) + delay;
        }
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    const qint64 from = keyed ? qMax(part.videoPts.at(first), part.shownFrom) : part.shownFrom;
    for (int i = first; i < part.videoPts.size(); ++i) {
        if (!(part.videoFlags.value(i) & Hidden) && part.videoPts.at(i) >= from)
            shown << part.videoPts.at(i);
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

qint64 JoinPlan::shownStartUs(const Part &part)
{
    const QVector<qint64> shown = shownPts(part);
    return shown.isEmpty() ? videoStartUs(part)
                           : rescale(shown.first(), part.videoTimeBaseNum * kMicroseconds, part.videoTimeBaseDen);
}

qint64 JoinPlan::firstPacketUs(const Part &part)
{
    // Not the earliest picture: what a recording holds before its first key
    // frame may be timed earlier than anything ffmpeg starts the input by.
    qint64 first = part.startKnown ? part.startUs : videoStartUs(part);
    for (const Track &track : part.audio) {
        if (!track.packets.isEmpty())
            first = qMin(first, rescale(track.packets.first().pts, track.timeBaseNum * kMicroseconds,
                                        track.timeBaseDen));
    }
    return first;
}

JoinPlan::Timing JoinPlan::followsSource(const Part &source, const Part &joined, qint64 leadUs, QString *fault,
                                         qint64 *offsetUs)
{
    QString ignored;
    QString &found = fault ? *fault : ignored;
    found.clear();
    if (offsetUs)
        *offsetUs = 0;
    if (!source.hasVideo || !joined.hasVideo) {
        found = QStringLiteral("no video to place the sound by");
        return Faulty;
    }
    // A track declared without a packet holds no sound to follow (a
    // container may not even keep it): the tracks with sound are compared,
    // in order.
    const auto withSound = [](const Part &part) {
        QList<Track> tracks;
        for (const Track &track : part.audio) {
            if (!track.packets.isEmpty())
                tracks << track;
        }
        return tracks;
    };
    const QList<Track> sourceAudio = withSound(source);
    const QList<Track> joinedAudio = withSound(joined);
    if (joinedAudio.size() != sourceAudio.size()) {
        found = QStringLiteral("%1 audio tracks of %2").arg(joinedAudio.size()).arg(sourceAudio.size());
        return Faulty;
    }
    // Each picture from where a player shows its first one.
    const qint64 sourceVideo = shownStartUs(source);
    const qint64 joinedVideo = shownStartUs(joined);
    bool measured = false;
    qint64 offset = 0;
    Timing timing = Sound;
    for (int k = 0; k < sourceAudio.size(); ++k) {
        const Track &from = sourceAudio.at(k);
        const Track &to = joinedAudio.at(k);
        // A container may leave out one packet at a track's very start or
        // end (a packet of encoder delay before the track's own start): one
        // audio frame, no hole. Any other packet missing is.
        const int missing = from.packets.size() - to.packets.size();
        if (missing < 0 || missing > 1 || (missing == 1 && to.packets.isEmpty())) {
            found = QStringLiteral("audio %1: %2 packets of %3").arg(k + 1).arg(to.packets.size()).arg(from.packets.size());
            return Faulty;
        }
        const qint64 tolerance = 1000 + rescale(1, from.timeBaseNum * kMicroseconds, from.timeBaseDen)
                                 + rescale(1, to.timeBaseNum * kMicroseconds, to.timeBaseDen);
        const auto wantedAt = [&](int n) {
            return rescale(from.packets.at(n).pts, from.timeBaseNum * kMicroseconds, from.timeBaseDen) - sourceVideo
                   + leadUs;
        };
        const auto thereAt = [&](int n) {
            return rescale(to.packets.at(n).pts, to.timeBaseNum * kMicroseconds, to.timeBaseDen) - joinedVideo;
        };
        // Which packet of the source the joined track begins with: the
        // first, or (one left out at the start) the second.
        int skipped = 0;
        if (missing == 1 && from.packets.size() > 1) {
            const qint64 lastGap = thereAt(to.packets.size() - 1) - thereAt(0);
            const qint64 fromFirst = wantedAt(from.packets.size() - 2) - wantedAt(0);
            skipped = qAbs(lastGap - fromFirst) <= tolerance ? 0 : 1;
        }
        for (int n = 0; n < to.packets.size(); ++n) {
            const qint64 wanted = wantedAt(n + skipped);
            const qint64 there = thereAt(n);
            // The sound as a whole is measured by the first packet; every
            // packet must then lie where that one says.
            if (!measured) {
                measured = true;
                offset = there - wanted;
                if (offsetUs)
                    *offsetUs = offset;
                if (qAbs(offset) > tolerance) {
                    found = QStringLiteral("the sound lies %1 us from its place against the picture").arg(offset);
                    timing = Faulty;
                }
            }
            if (qAbs(there - wanted - offset) > tolerance) {
                found = QStringLiteral("audio %1, packet %2: %3 us from the picture's start, %4 us wanted")
                            .arg(k + 1)
                            .arg(n)
                            .arg(there)
                            .arg(wanted + offset);
                return Faulty;
            }
        }
    }
    return timing;
}

bool JoinPlan::listText(const QStringList &files, const QList<qint64> &durationsUs, QByteArray &text)
{
    const bool withDurations = durationsUs.size() + 1 == files.size();
    QByteArray result;
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        if (file.contains(QLatin1Char('\n')) || file.contains(QLatin1Char('\r')))
            return false;
        QString escaped = file;
        escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
        result += "file '" + escaped.toUtf8() + "'\n";
        if (withDurations && i + 1 < files.size()) {
            const qint64 us = durationsUs.at(i);
            result += QStringLiteral("duration %1.%2\n")
                          .arg(us / kMicroseconds)
                          .arg(us % kMicroseconds, 6, 10, QLatin1Char('0'))
                          .toUtf8();
        }
    }
    text = result;
    return true;
}

JoinPlan::Timing JoinPlan::checkTimestamps(const QString &path, int limitMs, QString *fault)
{
    if (fault)
        fault->clear();
    QByteArray output;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                             QStringLiteral("stream=index,codec_type,time_base:packet=stream_index,pts,dts,duration"),
                             QStringLiteral("-of"), QStringLiteral("compact"), path},
                            &output, limitMs))
        return Unknown;
    return checkTimestamps(output, fault);
}

JoinPlan::Timing JoinPlan::checkTimestamps(const QByteArray &output, QString *fault, bool overlaps)
{
    QString ignored;
    QString &found = fault ? *fault : ignored;
    found.clear();
    struct Stream
    {
        bool audio = false;
        qint64 num = 1;
        qint64 den = 1;
        QVector<qint64> pts;
        QVector<qint64> dts;
        QVector<qint64> durations;
    };
    const QList<QByteArray> lines = output.split('\n');
    QHash<int, Stream> checked;
    for (const QByteArray &line : lines) {
        const QByteArray type = valueOf(line, "codec_type");
        bool indexed = false;
        const int index = valueOf(line, "index").toInt(&indexed);
        Stream stream;
        if (!line.startsWith("stream|") || !indexed || (type != "video" && type != "audio")
            || !parseTimeBase(valueOf(line, "time_base"), &stream.num, &stream.den))
            continue;
        stream.audio = type == "audio";
        checked.insert(index, stream);
    }
    const qint64 none = LLONG_MIN;
    for (const QByteArray &line : lines) {
        bool ok = false;
        if (!line.startsWith("packet|"))
            continue;
        const int index = valueOf(line, "stream_index").toInt(&ok);
        if (!ok || !checked.contains(index))
            continue;
        Stream &stream = checked[index];
        qint64 value = 0;
        stream.pts << (readTicks(valueOf(line, "pts"), &value) ? value : none);
        stream.dts << (readTicks(valueOf(line, "dts"), &value) ? value : none);
        stream.durations << (readTicks(valueOf(line, "duration"), &value) && value > 0 ? value : 0);
    }

    for (auto it = checked.constBegin(); it != checked.constEnd(); ++it) {
        const Stream &stream = it.value();
        const int count = stream.dts.size();
        for (int n = 1; n < count; ++n) {
            if (stream.dts.at(n) != none && stream.dts.at(n - 1) != none && stream.dts.at(n) <= stream.dts.at(n - 1)) {
                found = QStringLiteral("stream %1: decoding time %2 after %3 (packet %4)")
                            .arg(it.key())
                            .arg(stream.dts.at(n))
                            .arg(stream.dts.at(n - 1))
                            .arg(n);
                return Faulty;
            }
        }
        if (!stream.audio || count < 2 || !overlaps)
            continue;
        // The length most packets have: a container that shortens a packet
        // to make room for the next one hides an overlap in the lengths.
        QHash<qint64, int> lengths;
        for (qint64 duration : stream.durations)
            ++lengths[duration];
        qint64 usual = 0;
        int usualCount = 0;
        for (auto l = lengths.constBegin(); l != lengths.constEnd(); ++l) {
            if (l.value() > usualCount) {
                usual = l.key();
                usualCount = l.value();
            }
        }
        // Only for codecs whose packets are all of one length (AAC, MP3,
        // AC-3, ...): nine in ten packets or more.
        const bool regular = usual > 0 && usualCount * 10 >= count * 9;
        const qint64 tolerance = qMax<qint64>(2, rescale(1000, stream.den, stream.num * kMicroseconds));
        for (int n = 1; n < count; ++n) {
            const qint64 before = stream.pts.at(n - 1);
            const qint64 at = stream.pts.at(n);
            if (before == none || at == none)
                continue;
            const qint64 length = regular ? qMax(usual, stream.durations.at(n - 1)) : stream.durations.at(n - 1);
            if (at < before + length - tolerance) {
                found = QStringLiteral("stream %1: audio packet at %2 begins before the one at %3 ends (%4)")
                            .arg(it.key())
                            .arg(at)
                            .arg(before)
                            .arg(before + length);
                return Faulty;
            }
        }
    }
    return Sound;
}
