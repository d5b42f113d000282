#pragma once

#include "CompressParams.h"
#include "SegmentTask.h"
#include "SourceStamp.h"
#include "VideoInfo.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One compression task in memory, from its creation to its end. Copied by
// value into pool jobs and queued signals; a copy never follows the list
// entry, nor the entry a copy.
struct NetworkTaskStruct
{
    // Task status numbers.
    enum Status {
        StatusFailed = 0,
        StatusNew = 1,
        StatusNeedsConversion = 2,
        StatusConverting = 3,
        StatusReadyToUpload = 4,
        StatusUploading = 5,
        StatusCompressing = 6,
        StatusDownloading = 7,
        StatusDone = 8,
    };

    QString taskId;               // the box's task id for the whole file
    QString intPath;              // the source video
    QString uploadPath;           // the file to upload (source or converted copy)
    QString time;                 // start time, "yyyy-MM-dd hh:mm:ss"
    QString outPath;              // the result file
    bool compressed = false;      // the box reported 100 % or more
    qint64 outputSize = 0;        // result size in bytes as the box reported it (64-bit)
    bool downloadStarted = false; // the download job (or the check of the kept download) has been queued
    qint64 recheckAt = 0;         // TaskFinishing::recheckClockMs() before which a download (a split task:
                                  // the join) whose check could not run is not checked again; 0: none waits
    int rechecks = 0;             // checks so far of the download (join) that could not run; from the
                                  // first on, its file is kept at the staging name for the next one
    bool resultLocal = false;     // the whole result is on this computer: the box is no longer needed
    bool abandoned = false;       // being removed or given up
    int statusFailures = 0;       // failed status queries so far
    int status = StatusNew;       // see Status
    QString selfTaskId;           // the client's id of the task
    CompressParams params;        // encoder settings
    int compressMode = -1;        // -1 params as chosen; 0..2 a strategy
    int progress = 0;             // percent for the current status
    int splitState = -1;          // -1 undecided, -2 splitting, 0 whole file, 1 split
    bool convertBeforeSplit = false; // its clock starts again or jumps: converted first, then split
    QList<SegmentTask> segments;  // when splitState is 1
    VideoInfo videoInfo;          // facts about the source
    bool isAuto = false;          // created by the automatic file organization
    bool auto_replace = false;    // the result replaces the source after success
    QString output_format = QStringLiteral("mp4"); // container of the result
    SourceStamp sourceStamp;      // the source as this attempt took it (the scan, or the first probe)
    QList<double> joinSeconds;    // a joined result: where its files meet, seconds from its start
};

Q_DECLARE_METATYPE(NetworkTaskStruct)
