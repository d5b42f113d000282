#pragma once

#include <QMetaType>
#include <QString>

// One segment of a task whose file was split into parts.
struct SegmentTask
{
    QString subSelfTaskId;        // "<selfTaskId>_<segment base name>"
    QString path;                 // the segment file
    QString subTaskId;            // the box's task id; empty until uploaded
    QString outPath;              // "<segment output folder>/<base name>_compress.mp4"
    int status = 0;               // same numbers as NetworkTaskStruct::status
    int progress = 0;             // percent reported by the box
    qint64 outputSize = 0;        // result size in bytes as the box reported it (64-bit)
    bool compressed = false;      // the box reported 100 % or more
    bool downloadStarted = false; // the download job (or the check of the kept download) has been queued
    qint64 recheckAt = 0;         // TaskFinishing::recheckClockMs() before which a download whose check
                                  // could not run is not checked again; 0: none waits
    int rechecks = 0;             // checks so far of the download that could not run; from the first on,
                                  // the downloaded file is kept at its staging name for the next one
    int failures = 0;             // failed status queries so far
};

Q_DECLARE_METATYPE(SegmentTask)
