#pragma once

#include <QString>

// What an MP4 or MOV file holds against what it declares, read from its
// own index (the sample tables of its movie box), never its media: each
// sample's place and size in the file, and its time. A file cut short, as
// an interrupted copy or download leaves it with its index whole, declares
// its full length but holds only its first part: its index names samples
// past the end of the file, and a player stops where they begin.
class HeldMedia
{
public:
    enum Verdict {
        Whole,    // every sample the index names lies in the file
        CutShort, // samples lie past the end of the file (facts: how long it says it is, how much plays)
        Unknown,  // nothing to tell by: no MP4 or MOV, or an index read otherwise (fragments, an odd table)
        Unread,   // the file could not be read: no verdict
    };
    struct Facts
    {
        qint64 declaredUs = -1; // the film's length as its movie header says
        qint64 playsUs = -1;    // how much of it the file holds: its picture up to where it ends (its
                                // picture whole, the track cut short that ends first)
    };
    // The verdict on the file at path; facts (when given) get the lengths
    // of one cut short.
    static Verdict of(const QString &path, Facts *facts = nullptr);

private:
    HeldMedia() = delete;
};
