#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The clock of an MPEG program or transport stream, followed as a player
// (and ffmpeg) follows it: in file order. Such a file may hold recordings
// one after the other whose clock starts again (a camcorder's), or a clock
// that jumps where a broadcast's programme changes: each recording goes
// right after the one before, all streams moved alike. The 33-bit clock
// also wraps (after 26.5 hours): a step across 2^33 ticks that then goes on
// as before is a wrap, and only that is.
//
// A packet is taken as a new recording's where its stream's clock goes
// back by more than a tenth of a second, or forward by more than ten
// seconds past where the file's clock stands (the furthest any stream's
// packets reached). The first stream that meets it decides where the new
// recording goes. A stream that goes forward by more than that from its
// own last packet while the others went on steadily (a TV recording whose
// sound stops for a while, a second language on air for part of it) only
// paused: a player plays it by its clock, after the pause, and so it stays
// where its times say. (ffmpeg's command line takes such a step as a new
// clock too and pulls the stream back: a conversion that must keep the
// pause in its place tells it otherwise.)
class FileClock
{
public:
    // Whether files of ffprobe's format (its format_name) may hold such
    // clocks: MPEG program streams (VOB among them) and transport streams.
    static bool followed(const QByteArray &formatName);

    // The next packet of a stream, in file order: its decoding time (else
    // its presentation time) and length (0: unknown) in ticks of num/den.
    // Returns how many ticks to add to the packet's times.
    qint64 shift(int stream, qint64 num, qint64 den, qint64 time, qint64 duration);
    // Whether a recording began anew (the clock started again or jumped),
    // and whether one began ahead of where the clock stood (a jump forward).
    bool jumped() const { return m_jumped; }
    bool jumpedAhead() const { return m_jumpedAhead; }
    // Whether a stream paused for longer than a new recording's step while
    // the others went on.
    bool paused() const { return m_paused; }

    enum Probe {
        Read,       // the picture's packets were read (or the format holds no such clock)
        NoAnswer,   // ffprobe could not run or gave no answer
    };
    // What the clock of the file's picture and sound does: whether it
    // starts again or jumps (*jumps, *ahead when forward), and whether a
    // stream pauses while the others go on (*pauses); the packets are read
    // only for formats that may.
    struct Reading
    {
        bool jumps = false;
        bool ahead = false;
        bool pauses = false;
    };
    static Probe read(const QString &path, int limitMs, Reading *reading);
    // Whether the clock starts again or jumps (*jumps), as read().
    static Probe readJumps(const QString &path, int limitMs, bool *jumps);

private:
    struct Stream
    {
        bool seen = false;
        qint64 wraps = 0;  // ticks added for wraps of its 33 bits
        qint64 last = 0;   // its last packet's time, with the wraps (ticks)
        qint64 lastUs = 0; // where that packet went (microseconds)
        qint64 nextUs = 0; // where it ended
    };
    QHash<int, Stream> m_streams;
    qint64 m_offsetUs = 0; // added to every stream since the first recording
    bool m_jumped = false;
    bool m_jumpedAhead = false;
    bool m_paused = false;
};
