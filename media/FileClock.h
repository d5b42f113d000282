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
// seconds from where the stream's packet before it ended (what ffmpeg
// takes as a clock's discontinuity in such files). The first stream that
// meets it decides where the new recording goes.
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
    // Whether a recording began anew (the clock started again or jumped).
    bool jumped() const { return m_jumped; }

    enum Probe {
        Read,       // the picture's packets were read (or the format holds no such clock)
        NoAnswer,   // ffprobe could not run or gave no answer
    };
    // Whether the clock of the file's picture starts again or jumps
    // (*jumps); the packets are read only for formats that may.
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
};
