#pragma once

#include "NetworkTaskStruct.h"
#include "TaskRecord.h"

// A new task (status 1) for a task-table row: the same id, source, output,
// start time, parameters, mode and container. Everything the scheduler
// works out (probe, split, the box's ids) is left for it to work out.
inline NetworkTaskStruct newTaskFromRecord(const TaskRecord &record)
{
    NetworkTaskStruct task;
    task.intPath = record.intPath;
    task.time = record.time;
    task.outPath = record.outPath;
    task.selfTaskId = record.selfTaskId;
    task.params = record.params;
    task.compressMode = record.compressMode;
    task.isAuto = record.isAuto;
    task.auto_replace = record.auto_replace;
    task.output_format = record.output_format;
    task.status = NetworkTaskStruct::StatusNew;
    return task;
}
