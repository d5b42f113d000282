#pragma once

#include <QList>
#include <QString>

// An AVI file keeps no time for its packets: a player places each frame by
// its number and each sample of sound by its count from the stream's
// start. That start is the one time the file keeps of a stream ("dwStart"
// of its stream header, in the stream's own units): sound that begins
// later than the picture (a recording whose sound came in late, or a
// picture that a decoder shows only after the frames it reorders) is told
// there, without a sample added.
class AviSoundStart
{
public:
    // Sets the start of each audio stream of the AVI file at path, in the
    // order of its audio streams, to the given seconds (below 0: left as
    // it is), rounded to the stream's units. False when the file is no AVI
    // of that many audio streams or could not be written; only a plain
    // file is opened.
    static bool setStarts(const QString &path, const QList<double> &seconds);
    // The starts the file's audio streams have, in seconds, in order; empty
    // when it is no AVI.
    static QList<double> starts(const QString &path);

private:
    AviSoundStart() = delete;
};
