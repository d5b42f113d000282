#include "FileClock.h"

#include "JoinPlan.h"
#include "ZNUtil.h"

#include <QList>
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
    if (s.seen && (us < s.lastUs - kBackUs || us > s.nextUs + kForwardUs)) {
        m_offsetUs += s.nextUs - us;
        us = s.nextUs;
        m_jumped = true;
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
    *jumps = false;
    QByteArray format;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                             QStringLiteral("format=format_name"), QStringLiteral("-of"),
                             QStringLiteral("default=nw=1:nk=1"), path},
                            &format, limitMs))
        return NoAnswer;
    if (!followed(format))
        return Read;
    QByteArray listed;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                             QStringLiteral("V:0"), QStringLiteral("-show_entries"),
                             QStringLiteral("stream=time_base:packet=pts,dts,duration"), QStringLiteral("-of"),
                             QStringLiteral("compact"), path},
                            &listed, limitMs))
        return NoAnswer;
    qint64 num = 0;
    qint64 den = 0;
    const QList<QByteArray> lines = listed.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("stream|"))
            continue;
        const QList<QByteArray> base = ZNUtil::compactField(line, "time_base").split('/');
        if (base.size() == 2) {
            num = base.at(0).toLongLong();
            den = base.at(1).toLongLong();
        }
    }
    FileClock clock;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("packet|"))
            continue;
        bool timed = false;
        qint64 time = ZNUtil::compactField(line, "dts").toLongLong(&timed);
        if (!timed)
            time = ZNUtil::compactField(line, "pts").toLongLong(&timed);
        if (timed)
            clock.shift(0, num, den, time, ZNUtil::compactField(line, "duration").toLongLong());
    }
    *jumps = clock.jumped();
    return Read;
}
