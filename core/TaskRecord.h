#pragma once

#include "CompressParams.h"

#include <QMetaType>
#include <QString>

// One row of the task table CurTaskTable; fields are named like the columns.
struct TaskRecord
{
    QString selfTaskId;           // the task's id; identifies the row
    QString intPath;              // the source video
    QString time;                 // start time, "yyyy-MM-dd hh:mm:ss"
    QString outPath;              // the result file
    QString fileName;             // always stored empty
    int status = 0;               // 0 not finished or failed, 1 finished
    int compressMode = -1;        // -1 params as chosen, 0..2 a strategy
    CompressParams params;        // one column per field
    bool isAuto = false;          // created by the automatic file organization
    QString end_time;             // end time, "yyyy-MM-dd hh:mm:ss"; empty unless finished
    float compress_ratio = 0.0f;  // source size / result size; 0 when unknown
    bool auto_replace = false;    // the result replaced the source
    QString output_format = QStringLiteral("mp4"); // container of the result
};

Q_DECLARE_METATYPE(TaskRecord)
