#include "FileClock.h"

#include "JoinPlan.h"
#include "ZNUtil.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace {

const qint64 kMicroseconds = 1000000;
// How far a stream's clock may go back, or forward past where its last
// packet ended, within one recording.
const qint64 kBackUs = 100000;
const qint64 kForwardUs = 10 * kMicroseconds;
// MPEG's clock: 33 bits of 90 kHz.
const qint64 kClockTicks = qint64(1) << 33;
const qint64 kClockRate = 90000;

} // namespace

bool FileClock::followed(const QByteArray &formatName)
{
    for (const QByteArray &name : formatName.trimmed().split(',')) {
        if (name == "mpeg" || name == "mpegts" || name == "vob" || name == "mpegtsraw")
            return true;
    }
    return false;
}

qint64 FileClock::shift(int stream, qint64 num, qint64 den, qint64 time, qint64 duration)
{
    if (num <= 0 || den <= 0)
        return 0;
    Stream &s = m_streams[stream];
    // The clock's range in the stream's ticks: a step of more than half
    // of it goes the other way round.
    const qint64 range = JoinPlan::rescale(kClockTicks, den, kClockRate * num);
    qint64 unwrapped = time + s.wraps;
    if (s.seen && range > 0) {
        const qint64 step = unwrapped - s.last;
        if (step > range / 2) {
            s.wraps -= range;
            unwrapped -= range;
        } else if (step < -range / 2) {
            s.wraps += range;
            unwrapped += range;
        }
    }
    qint64 us = JoinPlan::rescale(unwrapped, num * kMicroseconds, den) + m_offsetUs;
    if (s.seen) {
        bool anew = us < s.lastUs - kBackUs;
        if (!anew && us > s.nextUs + kForwardUs) {
            // Forward: a pause of this stream where the others went on and
            // the file's clock is near; a new recording where it left them
            // all behind.
            bool others = false;
            qint64 clockUs = 0;
            for (auto it = m_streams.constBegin(); it != m_streams.constEnd(); ++it) {
                if (it.key() == stream || !it.value().seen)
                    continue;
                clockUs = others ? qMax(clockUs, it.value().nextUs) : it.value().nextUs;
                others = true;
            }
            if (others && us <= clockUs + kForwardUs) {
                m_paused = true;
            } else {
                anew = true;
                m_jumpedAhead = true;
            }
        }
        if (anew) {
            m_offsetUs += s.nextUs - us;
            us = s.nextUs;
            m_jumped = true;
        }
    }
    const qint64 lengthUs = duration > 0 ? JoinPlan::rescale(duration, num * kMicroseconds, den)
                                         : (s.seen ? qMax<qint64>(0, us - s.lastUs) : 0);
    s.seen = true;
    s.last = unwrapped;
    s.lastUs = us;
    s.nextUs = us + lengthUs;
    return s.wraps + JoinPlan::rescale(m_offsetUs, den, num * kMicroseconds);
}

FileClock::Probe FileClock::readJumps(const QString &path, int limitMs, bool *jumps)
{
    Reading reading;
    const Probe probe = read(path, limitMs, &reading);
    *jumps = reading.jumps;
    return probe;
}

FileClock::Probe FileClock::read(const QString &path, int limitMs, Reading *reading)
{
    *reading = Reading();
    QByteArray format;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                             QStringLiteral("format=format_name"), QStringLiteral("-of"),
                             QStringLiteral("default=nw=1:nk=1"), path},
                            &format, limitMs))
        return NoAnswer;
    if (!followed(format))
        return Read;
    // The picture (the first moving one) and every sound, as a player
    // follows them; subtitles and data come and go as they please.
    QByteArray listed;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                             QStringLiteral("stream=index,codec_type,time_base:stream_disposition=attached_pic:"
                                            "packet=stream_index,pts,dts,duration"),
                             QStringLiteral("-of"), QStringLiteral("compact"), path},
                            &listed, limitMs))
        return NoAnswer;
    const QList<QByteArray> lines = listed.split('\n');
    // A transport stream lists its streams in each program first, then once
    // more on their own: each counts once, as listed last.
    QMap<int, QByteArray> streamLines;
    for (const QByteArray &line : lines) {
        const int at = line.startsWith("stream|") ? 0 : line.indexOf("|stream|");
        if (at < 0)
            continue;
        const QByteArray streamLine = at == 0 ? line : line.mid(at + 1);
        bool indexed = false;
        const int index = ZNUtil::compactField(streamLine, "index").toInt(&indexed);
        if (indexed)
            streamLines.insert(index, streamLine);
    }
    struct Base
    {
        qint64 num = 0;
        qint64 den = 0;
    };
    QHash<int, Base> followedStreams;
    bool picture = false;
    for (auto it = streamLines.constBegin(); it != streamLines.constEnd(); ++it) {
        const QByteArray type = ZNUtil::compactField(it.value(), "codec_type");
        const bool video = type == "video" && ZNUtil::compactField(it.value(), "disposition:attached_pic") != "1";
        if (!(video && !picture) && type != "audio")
            continue;
        const QList<QByteArray> base = ZNUtil::compactField(it.value(), "time_base").split('/');
        if (base.size() != 2)
            continue;
        followedStreams.insert(it.key(), Base{base.at(0).toLongLong(), base.at(1).toLongLong()});
        picture = picture || video;
    }
    FileClock clock;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("packet|"))
            continue;
        bool indexed = false;
        const int index = ZNUtil::compactField(line, "stream_index").toInt(&indexed);
        const auto base = followedStreams.constFind(index);
        if (!indexed || base == followedStreams.constEnd())
            continue;
        bool timed = false;
        qint64 time = ZNUtil::compactField(line, "dts").toLongLong(&timed);
        if (!timed)
            time = ZNUtil::compactField(line, "pts").toLongLong(&timed);
        if (timed)
            clock.shift(index, base->num, base->den, time, ZNUtil::compactField(line, "duration").toLongLong());
    }
    reading->jumps = clock.jumped();
    reading->ahead = clock.jumpedAhead();
    reading->pauses = clock.paused();
    return Read;
}
