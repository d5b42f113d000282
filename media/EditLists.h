#pragma once

#include <QString>

// What the edit lists of an MP4 or MOV file hide of its picture and sound,
// read from the file's own boxes (its movie box only, never its media).
//
// An edit list says which stretches of a track's media a player plays, in
// which order: a lossless editor cuts a film by its edits alone, and the
// packets it cut out stay in the file. ffprobe marks what an edit hides
// ("D"), but only as it reads the packets, all of them for a cut late in
// a long film; the edits themselves tell it at once.
class EditLists
{
public:
    enum Hiding {
        Nothing,   // no edit list hides anything past the track's start (or the file is no MP4 or MOV)
        Something, // an edit list hides or repeats media past its track's start, or pauses it
        Unread,    // the file could not be read: no verdict
    };
    // Past the start of a video or sound track (what its first edit hides
    // of the media's start is the packets' to tell: a B-frame delay or a
    // codec's priming hides nothing a player would show): an edit that does
    // not go on where the one before ended (a cut, a repeat), an empty edit
    // after the first one (a pause), a rate other than one, or more media
    // after the last edit than a codec's padding.
    static Hiding pastStart(const QString &path);
};
