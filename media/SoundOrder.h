#pragma once

#include "JoinPlan.h"

#include <QList>
#include <QString>

// The sound of a file as a player plays it: its packets decoded in file
// order, one after the other. A demuxer may time a packet as the one after
// it (an MPEG program stream's PES packet whose time belongs to the next
// frame, as ffmpeg's own VOB muxer writes them): the packet then seems to
// leave a gap that the next one overlaps, or to overlap what the next one
// then leaves out. Resampled by its times, such a sound gets silence where
// the source plays on and loses a packet where it goes on. Such packets are
// put back in their place; a packet given twice (the next one where the
// first would have it) and a true pause are left to the times they have.
class SoundOrder
{
public:
    // A packet timed where it does not play: at `atUs` (its time against
    // the file's start, as ffmpeg's command line reads it), after a packet
    // at `afterUs`, it plays `moveUs` from there.
    struct Misplaced
    {
        qint64 atUs = 0;
        qint64 afterUs = 0;
        qint64 moveUs = 0;
    };
    // The misplaced packets of one audio track of a file whose packets are
    // read (JoinPlan::probe), in file order.
    static QList<Misplaced> misplaced(const JoinPlan::Part &part, int track);
    // A filter that puts the misplaced packets of a track in their place
    // before its sound is resampled by its times (an "asetpts" filter, its
    // expression quoted), empty when none is misplaced.
    static QString placingFilter(const QList<Misplaced> &packets);
};
