#include "SoundOrder.h"

#include <QStringList>

namespace {

const qint64 kMicroseconds = 1000000;

// A filter's expression holds at most so many packets: a file with more
// misplaced ones is resampled by its times (a little silence here and
// there) rather than given an expression no run should parse.
const int kMostPlaced = 400;

qint64 microseconds(qint64 ticks, qint64 num, qint64 den)
{
    return JoinPlan::rescale(ticks, num * kMicroseconds, den);
}

QString seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 6);
}

} // namespace

QList<SoundOrder::Misplaced> SoundOrder::misplaced(const JoinPlan::Part &part, int track)
{
    QList<Misplaced> found;
    if (track < 0 || track >= part.audio.size())
        return found;
    const JoinPlan::Track &sound = part.audio.at(track);
    const qint64 num = sound.timeBaseNum;
    const qint64 den = sound.timeBaseDen;
    const QVector<JoinPlan::Packet> &packets = sound.packets;
    bool started = false;
    qint64 end = 0;      // where the packets played so far end (ticks)
    qint64 previous = 0; // the last packet's own time
    for (int n = 0; n < packets.size(); ++n) {
        const JoinPlan::Packet &packet = packets.at(n);
        if (packet.hidden || packet.duration <= 0) {
            started = false;
            continue;
        }
        // Within a quarter of a packet is in its place (a container's
        // rounding).
        const qint64 slack = packet.duration / 4;
        qint64 placed = packet.pts;
        if (started && qAbs(packet.pts - end) > slack && n + 1 < packets.size()) {
            // Off its place, and the next packet lies where it would follow
            // had this one played in its place: this one is timed as another.
            const JoinPlan::Packet &next = packets.at(n + 1);
            if (!next.hidden && qAbs(next.pts - (end + packet.duration)) <= slack) {
                placed = end;
                Misplaced misplaced;
                misplaced.atUs = microseconds(packet.pts, num, den) - part.startUs;
                misplaced.afterUs = microseconds(previous, num, den) - part.startUs;
                misplaced.moveUs = microseconds(placed - packet.pts, num, den);
                found << misplaced;
            }
        }
        // A packet given twice, or one that overlaps, ends no later than the
        // packets before it; a pause, or a clock gone back by more than a
        // second, goes on from the packet's own time.
        if (!started || placed + packet.duration > end || end - placed > den / num)
            end = placed + packet.duration;
        previous = packet.pts;
        started = true;
    }
    return found;
}

QString SoundOrder::placingFilter(const QList<Misplaced> &packets)
{
    if (packets.isEmpty() || packets.size() > kMostPlaced)
        return QString();
    // Each packet told by its own time and the time of the packet before it
    // (a packet given twice has the same time as the one it repeats, but
    // follows another), within a quarter of the shortest packet either way.
    QStringList terms;
    for (const Misplaced &packet : packets) {
        const qint64 slackUs = 4000;
        terms << QStringLiteral("if(between(T,%1,%2)*between(PREV_INT,%3,%4),%5/TB,0)")
                     .arg(seconds(packet.atUs - slackUs), seconds(packet.atUs + slackUs),
                          seconds(packet.afterUs - slackUs), seconds(packet.afterUs + slackUs),
                          seconds(packet.moveUs));
    }
    return QStringLiteral("asetpts='PTS+%1'").arg(terms.join(QLatin1Char('+')));
}
