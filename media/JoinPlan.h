#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <climits>

// How files that each begin at (about) zero are joined into one without
// overlap or gap, by stream copy with ffmpeg's concat demuxer.
//
// The concat demuxer places each file right after the one before, by the
// length it is told (a "duration" line after the file's line in the list)
// or else by the file's own length, the longest of its streams. Segments
// compressed one by one have an audio stream a little longer than their
// video (the encoder's padding), and each one's audio begins with a packet
// of encoder delay before its zero: joined back to back, the video holds a
// frame at every join and the audio packets of one segment overlap those of
// the next, which a decoder reports as timestamps that go back.
//
// The plan places each file where the video of the file before ends, so
// that the video frames follow one another exactly. Of each audio stream it
// keeps the packets that fit: a packet that would begin more than half its
// length before the end of the last one kept is left out (the delay packet
// at a join), and so is the last packet of a file when the next file's
// sound follows on more closely without it (a packet of mostly padding);
// the packets kept are shifted to follow one another exactly. A packet
// counts as long as its codec's packets decode to, also where its file
// says it lasts less. The audio stays within half a packet of the video at
// every join and nothing accumulates.
// Both happen in ffmpeg's bitstream filters ("noise" drops packets by
// their number, "setts" shifts timestamps), without re-encoding anything.
class JoinPlan
{
public:
    struct Packet
    {
        qint64 pts = 0;
        qint64 duration = 0;
        bool hidden = false; // its file hides it (an edit list): a player never plays it
    };
    // One audio stream of one file, in its stream's time base.
    struct Track
    {
        qint64 timeBaseNum = 1;
        qint64 timeBaseDen = 1;
        QVector<Packet> packets; // in file order
        bool timed = true;       // every packet has a time and a length
        bool hasStart = false;   // the stream's start is known:
        qint64 start = 0;        // where its sound begins (after an encoder delay its first packet holds)
        // Where a decoder gives the first sound of it (LLONG_MIN: not
        // decoded; some decoders give nothing of their first packets), and
        // the priming its codec's encoders put before the sound (0: none
        // known), in ticks: ShownMedia::findFirstSounds reads them.
        qint64 shownFrom = LLONG_MIN;
        qint64 priming = 0;
    };
    static constexpr qint64 kNoTime = LLONG_MIN;
    enum FrameFlag : quint8 {
        KeyFrame = 1,
        Hidden = 2, // its file hides it (an edit list), as ffprobe's "D" says
    };
    // What the plan needs of one file of the join.
    struct Part
    {
        qint64 startUs = 0; // the file's start as its demuxer reports it (microseconds)
        bool startKnown = false; // the demuxer reported it
        bool hasVideo = false;
        qint64 videoTimeBaseNum = 1;
        qint64 videoTimeBaseDen = 1;
        qint64 videoStart = 0; // first presentation time of its first moving video stream
        qint64 videoEnd = 0;   // end of its last frame
        bool videoEndTimed = false; // its last frame's length is known (else videoEnd is where it begins)
        int videoFrames = 0;   // its frames (packets with a time of their own or a decoding time)
        QVector<qint64> videoKeys; // decoding times of its key frames, in file order
        QVector<qint64> videoPts;  // presentation times of its frames, in file order
        QVector<quint8> videoFlags; // per frame of videoPts: KeyFrame, Hidden
        bool videoReordered = false; // frames are shown in another order than decoded
        bool videoDecodeTimes = false; // its container times frames as decoded only (AVI): videoPts hold those
        // Where a decoder was seen to show its first picture (none: where
        // shownPts() reckons it from the packets).
        qint64 shownFrom = kNoTime;
        QList<Track> audio;    // its audio streams in file order
        bool soundsShown = false; // the opening of its sounds was decoded (each Track's shownFrom, priming)
        // A digest of what probe() listed of the file: its streams and every
        // packet's times, flags and data (probePicture: none). Two reads of
        // one digest read the same content.
        QByteArray content;
    };

    enum Probe {
        Read,       // ffprobe answered and the file has streams
        Unreadable, // ffprobe answered and read no stream
        NoAnswer,   // ffprobe could not run or gave no answer
    };
    // Reads a file's start, its first moving video stream's extent and its
    // audio packets (one pass over the file), and the digest of its content.
    // limitMs bounds each ffprobe run.
    // *listed gets what ffprobe listed, which checkTimestamps() can judge.
    static Probe probe(const QString &path, Part *part, int limitMs, QByteArray *listed = nullptr);
    // The same of the first moving video stream only (no audio).
    static Probe probePicture(const QString &path, Part *part, int limitMs);

    // The plan for the files in join order. Without a video stream in every
    // file there is nothing to place by: no plan (isValid() false).
    // earliestUs: where the picture of each file may begin at the earliest,
    // from the start of the join's video, in microseconds (none: right
    // after the one before; the first file's entry is not used).
    static JoinPlan make(const QList<Part> &parts, const QList<qint64> &earliestUs = QList<qint64>());
    bool isValid() const { return m_valid; }
    // The length each file but the last takes in the join, in microseconds
    // (the list's "duration" lines).
    const QList<qint64> &durationsUs() const { return m_durationsUs; }
    // How long the video of the join lasts, from the first frame of the
    // first file to the end of the last frame of the last, in microseconds.
    qint64 videoLengthUs() const { return m_videoLengthUs; }
    // Where each file but the first begins, from the start of the join's
    // video, in microseconds.
    QList<qint64> joinsUs() const;
    // The ffmpeg arguments that drop and shift the packets of the output's
    // audio streams: "-bsf:a:0", "noise=drop=...,setts=ts=...", ... (only
    // for the streams that need it).
    const QStringList &audioFilterArguments() const { return m_audioFilters; }

    // One "file" line per file ("'" written '\'', the list's quoting) and,
    // after each but the last, its "duration" line when durationsUs has one
    // per join. False (and no text) when a path holds a line break.
    static bool listText(const QStringList &files, const QList<qint64> &durationsUs, QByteArray &text);

    enum Timing {
        Sound,   // every stream's timestamps go forward, audio without overlap
        Faulty,  // a timestamp goes back, or audio packets overlap
        Unknown, // ffprobe could not run or gave no answer: no verdict
    };
    // A packet-level pass over a file (no decoding): the decoding time of
    // each video and audio stream increases packet by packet, and no audio
    // packet begins before the one before it has ended (up to 1 ms or two
    // ticks of its time base, what rounding to a container's clock gives).
    // Containers that store no packet lengths are judged by the length most
    // of a stream's packets have. *fault gets what was found.
    static Timing checkTimestamps(const QString &path, int limitMs, QString *fault = nullptr);
    // The same on what probe() listed of a file; with overlaps false, the
    // audio packets' decoding times only (a sound taken whole from a
    // source holds what the source holds: followsSource() judges it).
    static Timing checkTimestamps(const QByteArray &listed, QString *fault = nullptr, bool overlaps = true);

    // A join that took its sound from the file that was split (source): the
    // joined file's audio tracks with sound are those of the source (a
    // track declared without a packet has none to follow), each packet by
    // packet at the same distance from the one before (no packet left out,
    // no hole, no overlap) and at the same place against the picture, where
    // the picture of the join begins leadUs earlier against the sound than
    // the source's does (a box that gave the first part a frame more at its
    // start). A packet may be off by a millisecond and a tick of its time
    // base, what rounding between containers' clocks gives. *fault gets
    // what was found; *offsetUs how much later against the picture than
    // wanted the sound lies as a whole (0 when there is no sound), also
    // when that is all that is wrong.
    static Timing followsSource(const Part &source, const Part &joined, qint64 leadUs, QString *fault = nullptr,
                                qint64 *offsetUs = nullptr);
    // Where ffmpeg starts a file read as an input, in microseconds: its
    // start as its demuxer reports it (what ffmpeg takes as the input's
    // zero), or a packet of sound before it (a codec's priming, which a
    // muxer that takes no time before zero moves everything after).
    static qint64 firstPacketUs(const Part &part);
    // The first moving video of a file read by probe(): where it begins and
    // how long it lasts, in microseconds.
    static qint64 videoStartUs(const Part &part);
    static qint64 videoLengthUs(const Part &part);
    // The presentation times of the frames a player shows of a file's
    // first moving video, in the order shown: from its first key frame on
    // in decoding order (what comes before it cannot be decoded), none its
    // file hides, none shown before that key frame (in an open GOP they
    // need the pictures before it), none before shownFrom.
    static QVector<qint64> shownPts(const Part &part);
    // Where the first picture a player shows begins, in microseconds (the
    // first packet's time when none would be shown).
    static qint64 shownStartUs(const Part &part);

    // The value counted most often (the larger of two counted as often);
    // *count gets how often. 0 for no values.
    static qint64 mostCommon(const QHash<qint64, int> &counts, int *count = nullptr);
    // a * b / c rounded to the nearest, halves away from zero (as ffmpeg
    // rescales timestamps).
    static qint64 rescale(qint64 a, qint64 b, qint64 c);

private:
    static Probe probeStreams(const QString &path, Part *part, int limitMs, QByteArray *listed, bool pictureOnly);

    bool m_valid = false;
    QList<qint64> m_durationsUs;
    qint64 m_videoLengthUs = 0;
    QStringList m_audioFilters;
};
