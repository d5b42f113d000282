#pragma once

#include <QList>
#include <QString>
#include <QVector>

// Where a video can be cut so that every part decodes whole on its own.
//
// A keyframe is not always such a point: in an open GOP (x265 by default,
// H.264 from TV recorders) the pictures that follow a keyframe in decode
// order may include some shown before it, which refer to the GOP before.
// Cut there, those pictures go into the next part without what they need,
// and a decoder drops them. A keyframe is a clean point when no packet after
// it in decode order is shown before it. The packets' timestamps tell that
// without decoding anything.
//
// The points are given as the segment muxer counts frames: the number of
// the keyframe's packet among the video packets in decode order, from the
// first keyframe on (ffmpeg's stream copy leaves out what comes before it).
class SplitPoints
{
public:
    // One packet of the video stream, in decode order.
    struct Packet
    {
        bool timed = false; // it has a presentation time
        qint64 pts = 0;
        bool key = false;
    };
    enum Probe
    {
        Read,       // the packets were read
        NoAnswer,   // ffprobe did not finish: no verdict on the file
        Unreadable, // ffprobe finished but gave no timed video packet
    };

    // The last part is at least this long: a shorter one would only be
    // joined to the part before it again.
    static constexpr double kShortestLastPartSeconds = 2.0;

    // Reads the packets of one video stream of the file (streamSpecifier as
    // ffprobe's -select_streams takes it, e.g. "0" or "V:0") and their time
    // base; the run is allowed limitMs.
    static Probe probe(const QString &path, const QString &streamSpecifier, int limitMs, QVector<Packet> *packets,
                       qint64 *timeBaseNum, qint64 *timeBaseDen);

    // The frame numbers to cut at for parts of about segmentSeconds each:
    // for every wanted cut (each multiple of segmentSeconds that leaves a
    // last part of kShortestLastPartSeconds or more) the clean keyframe
    // nearest to it within half a segment, each part at least half a
    // segment long and the last one at least kShortestLastPartSeconds. A
    // wanted cut with no such keyframe is left out (that part grows); empty
    // when the file is better sent whole.
    static QList<int> choose(const QVector<Packet> &packets, qint64 timeBaseNum, qint64 timeBaseDen,
                             double segmentSeconds);

    // The clean keyframes, as frame numbers counted as above.
    static QList<int> cleanFrames(const QVector<Packet> &packets);
};
