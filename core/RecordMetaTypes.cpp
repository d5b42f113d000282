/*
 * Enters the record structs and two of their list types in Qt's type registry, once per process.
 */
#include "RecordMetaTypes.h"

#include "CompressParams.h"
#include "CopyFileTaskItemDetail.h"
#include "NetworkTaskStruct.h"
#include "SegmentTask.h"
#include "TaskRecord.h"
#include "VideoInfo.h"

#include <QList>
#include <mutex>

void registerRecordMetaTypes()
{
    static std::once_flag once;
    // A thread that arrives during the first call waits here until it is done, so every caller
    // returns with the whole set registered.
    std::call_once(once, [] {
        qRegisterMetaType<CompressParams>("CompressParams");
        qRegisterMetaType<VideoInfo>("VideoInfo");
        qRegisterMetaType<SegmentTask>("SegmentTask");
        qRegisterMetaType<NetworkTaskStruct>("NetworkTaskStruct");
        qRegisterMetaType<QList<NetworkTaskStruct>>("QList<NetworkTaskStruct>");
        qRegisterMetaType<TaskRecord>("TaskRecord");
        qRegisterMetaType<QList<TaskRecord>>("QList<TaskRecord>");
        qRegisterMetaType<CopyFileTaskItemDetail>("CopyFileTaskItemDetail");
    });
}
