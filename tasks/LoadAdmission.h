#pragma once

#include "CompressParams.h"
#include "NetworkTaskStruct.h"
#include "VideoInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

// Whether the box can take one more conversion or upload now, measured
// against its /loadinfo answer and against the work this client already has
// on its way to or on the box; and the planning that goes with it: the
// cached maximum load of the box, the segment length of a long video, the
// joining of a too-short last segment and the QP values of the three
// compression strategies.
class LoadAdmission
{
public:
    // Results of checkdeviceLoad.
    enum Result {
        Admitted = 1,
        Busy = 0,
        ResolutionTooLarge = -1,
        DiskTooSmall = -2,
        NoLoadInfo = -3,
        NoResolution = -4,
    };

    // maxLoad: the window's cached maximum load of the box (0 = not fetched).
    explicit LoadAdmission(std::atomic<int> &maxLoad);

    // One of Result for the file and its video facts (probed into `video`
    // when its width or height is not positive, unless `probe` is false:
    // the scheduler's pass probes before it takes the task mutex). `tasks`
    // is the task list; the caller holds the task mutex.
    int checkdeviceLoad(const QString &filePath, VideoInfo &video, const QList<NetworkTaskStruct> &tasks,
                        bool probe = true);
    // Fetches the box's maximum load into the cache unless it holds one.
    void updateDeviceMaxLoad();
    // The segment length in seconds for splitting the file, 0 for no split;
    // uses (and fills) the cache.
    int getSegmentTime(const QString &filePath, VideoInfo &video);

    // The same planning on a copy of the cache, for jobs that may outlive the
    // window: `maxLoad` is read and, when it was not positive, replaced by
    // the fetched value (`fetched` tells whether that happened).
    static int segmentTime(const QString &filePath, VideoInfo &video, int &maxLoad, bool &fetched);
    // Joins a last segment shorter than 2 s into the one before. `files` are
    // the segment files sorted by name; true when nothing had to be done or
    // the join succeeded.
    static bool mergeShortLastSegment(QStringList files, QString id);
    // QP values of a strategy (0 size, 1 balanced, 2 quality) from the file's
    // bit rate; both QPs -1 when quality first refuses a low bit rate.
    static void getCompressParamsInfo(CompressParams &params, int strategy, const QString &filePath);

    // The load units kept free on the box ("appSet/redundanceTrasnload",
    // 2 when missing or outside 0..6).
    static int reserveLoad();
    // Load units of a video of that size (ceil of the pixels over 1920x1080);
    // with `admission` one more from 4 units on.
    static int loadUnits(int width, int height, bool admission);
    // Size of a file in MiB (0 when missing).
    static float fileSizeMiB(const QString &path);

private:
    std::atomic<int> &m_maxLoad;
};
