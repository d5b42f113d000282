#include "SplitPoints.h"

#include "ZNUtil.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QByteArray valueOf(const QByteArray &line, const QByteArray &key)
{
    return ZNUtil::compactField(line, key);
}

// The packets from the first keyframe on, which is where ffmpeg's stream
// copy begins and the segment muxer starts counting.
int firstKey(const QVector<SplitPoints::Packet> &packets)
{
    for (int i = 0; i < packets.size(); ++i) {
        if (packets.at(i).key)
            return i;
    }
    return packets.size();
}

} // namespace

SplitPoints::Probe SplitPoints::probe(const QString &path, const QString &streamSpecifier, int limitMs,
                                      QVector<Packet> *packets, qint64 *timeBaseNum, qint64 *timeBaseDen)
{
    packets->clear();
    *timeBaseNum = 0;
    *timeBaseDen = 0;
    QByteArray output;
    if (!ZNUtil::runFfprobe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-fflags"),
                             QStringLiteral("+genpts"), QStringLiteral("-select_streams"), streamSpecifier,
                             QStringLiteral("-show_entries"), QStringLiteral("stream=time_base:packet=pts,flags"),
                             QStringLiteral("-of"), QStringLiteral("compact"), path},
                            &output, limitMs))
        return NoAnswer;
    bool timedKey = false;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("packet|")) {
            Packet packet;
            bool ok = false;
            packet.pts = valueOf(line, "pts").toLongLong(&ok);
            packet.timed = ok;
            packet.key = valueOf(line, "flags").startsWith('K');
            timedKey = timedKey || (packet.key && packet.timed);
            packets->append(packet);
        } else if (line.startsWith("stream|")) {
            const QList<QByteArray> parts = valueOf(line, "time_base").split('/');
            bool okNum = false;
            bool okDen = false;
            const qint64 num = parts.size() == 2 ? parts.at(0).toLongLong(&okNum) : 0;
            const qint64 den = parts.size() == 2 ? parts.at(1).toLongLong(&okDen) : 0;
            if (okNum && okDen && num > 0 && den > 0) {
                *timeBaseNum = num;
                *timeBaseDen = den;
            }
        }
    }
    if (*timeBaseNum <= 0 || !timedKey) {
        packets->clear();
        return Unreadable;
    }
    return Read;
}

QList<int> SplitPoints::cleanFrames(const QVector<Packet> &packets)
{
    const int first = firstKey(packets);
    QList<int> clean;
    // The earliest time shown by any packet after the one looked at; a
    // packet without a time could be shown at any time, before all others.
    qint64 earliestAfter = std::numeric_limits<qint64>::max();
    for (int i = packets.size() - 1; i >= first; --i) {
        const Packet &packet = packets.at(i);
        if (packet.key && packet.timed && packet.pts <= earliestAfter)
            clean.prepend(i - first);
        const qint64 shown = packet.timed ? packet.pts : std::numeric_limits<qint64>::min();
        earliestAfter = std::min(earliestAfter, shown);
    }
    return clean;
}

QList<int> SplitPoints::choose(const QVector<Packet> &packets, qint64 timeBaseNum, qint64 timeBaseDen,
                               double segmentSeconds)
{
    QList<int> cuts;
    if (!(segmentSeconds > 0) || timeBaseNum <= 0 || timeBaseDen <= 0)
        return cuts;
    const int first = firstKey(packets);
    // The picture's first and last times shown, and a frame's length (the
    // last frame lasts about as long as the one before it).
    QVector<qint64> shown;
    for (int i = first; i < packets.size(); ++i) {
        if (packets.at(i).timed)
            shown.append(packets.at(i).pts);
    }
    if (shown.size() < 2)
        return cuts;
    std::sort(shown.begin(), shown.end());
    const qint64 start = shown.first();
    const qint64 end = shown.last() + (shown.last() - shown.at(shown.size() - 2));
    const auto seconds = [&](qint64 pts) {
        return static_cast<double>(pts - start) * static_cast<double>(timeBaseNum) / static_cast<double>(timeBaseDen);
    };
    const double length = seconds(end);
    const double reach = segmentSeconds / 2;

    const QList<int> clean = cleanFrames(packets);
    double lastCut = 0.0;
    // A cut that would leave a short last part is not made (nor moved
    // earlier): that part belongs to the one before.
    for (int k = 1; length - k * segmentSeconds >= kShortestLastPartSeconds; ++k) {
        const double wanted = k * segmentSeconds;
        int best = -1;
        double bestAt = 0.0;
        for (int frame : clean) {
            const double at = seconds(packets.at(first + frame).pts);
            if (at - lastCut < reach || length - at < kShortestLastPartSeconds || std::fabs(at - wanted) > reach)
                continue;
            if (best < 0 || std::fabs(at - wanted) < std::fabs(bestAt - wanted)) {
                best = frame;
                bestAt = at;
            }
        }
        if (best > 0) {
            cuts.append(best);
            lastCut = bestAt;
        }
    }
    return cuts;
}
