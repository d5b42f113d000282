#pragma once

#include "NetworkTaskStruct.h"
#include "SourceStamp.h"
#include "TaskRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// What a task whose result is kept for its next check (the check could not
// run) needs to be taken up again at a later start: the result is on the
// disk under its staging name, and only its check is left to do. It goes on
// record (FinishJournal) before the task waits, so that a kill or a crash
// during the waits costs neither the result nor the box's work.
struct KeptResult
{
    int rechecks = 0;            // the checks of the result so far that could not run
    SourceStamp file;            // the kept file as the attempt made it
    QString uploadPath;          // the file sent (the source or its MP4 copy), or the one split
    QString boxTaskId;           // a whole task: its task on the box
    qint64 outputSize = 0;       // a whole task: the size the box gave its result
    QList<SegmentTask> segments; // a split task: its parts (their tasks on the box, the parts sent and compressed)
    QList<double> joinSeconds;   // a joined result: where its files meet
    QByteArray sentContent;      // the source's content as it was sent (ShownMedia::Facts::content); empty: unknown
    VideoInfo video;             // the source's size and length as probed (what the pass would probe again)

    // What the task (its attempt's copy) needs kept, its result at the
    // staging name made as `file` is, with the checks so far.
    static KeptResult of(const NetworkTaskStruct &task, const SourceStamp &file, int rechecks);
    // The task as it waits for the next check of its kept result: the row's
    // names, parameters and container, the attempt's stamp of the source,
    // and what was kept here. Its next check is due at once; the caller
    // sets when.
    NetworkTaskStruct taskOf(const TaskRecord &row, const SourceStamp &sourceStamp) const;

    QJsonObject toJson() const;
    static KeptResult fromJson(const QJsonObject &object);
};
