#pragma once

#include "JoinPlan.h"
#include "SourceStamp.h"

#include <QString>

// The last reads of files' packets, each kept while its file is unchanged
// (the same SourceStamp): a join and the check of its result read one
// source, and the parts a source was cut into are read while the box
// compresses them, before the join needs them.
class MediaReads
{
public:
    enum Kind {
        Whole,       // ShownMedia::read: every packet, and where the first picture shows
        PictureOnly, // JoinPlan::probePicture
    };

    // The read of path of that kind kept from before, while the file is
    // still as it was then: *answer and *part get it.
    static bool find(const QString &path, Kind kind, int *answer, JoinPlan::Part *part);
    // Keeps a read of path made while its file was as stamped (and is so
    // still); a stamp of no file keeps nothing.
    static void keep(const QString &path, Kind kind, int answer, const JoinPlan::Part &part, const SourceStamp &stamp);
    // JoinPlan::probePicture, kept.
    static JoinPlan::Probe readPicture(const QString &path, int limitMs, JoinPlan::Part *part);

private:
    MediaReads() = delete;
};
