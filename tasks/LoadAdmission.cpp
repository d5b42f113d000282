/*
 * Judges from a video's resolution and file size whether the box can take it now, and plans splits
 * from the same load units. checkdeviceLoad turns the file into load units and a disk estimate,
 * checks them against the box's own figures and then takes off what the running tasks in the list
 * still claim. segmentTime divides the free units by the load of one piece. The maximum load is
 * shared through an atomic owned by the caller, where a value that is not positive means it has to
 * be fetched.
 */
#include "LoadAdmission.h"

#include "Logger.h"
#include "NetworkManager.h"
#include "SettingsFile.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cmath>
#include <string>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool hasResolution(const VideoInfo &video)
{
    return video.width > 0 && video.height > 0;
}

} // namespace

LoadAdmission::LoadAdmission(std::atomic<int> &maxLoad)
    : m_maxLoad(maxLoad)
{
}

int LoadAdmission::reserveLoad()
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    // A missing key reads as -1 and so ends at 2 like a value outside 0..6; 0 is a valid reserve.
    const int reserve = settings.value(QStringLiteral("appSet/redundanceTrasnload"), -1).toInt();
    if (reserve < 0 || reserve > 6)
        return 2;
    return reserve;
}

int LoadAdmission::loadUnits(int width, int height, bool admission)
{
    // The product wraps as a 32-bit integer would.
    const qint32 pixels = static_cast<qint32>(static_cast<quint32>(width) * static_cast<quint32>(height));
    // A started 1920x1080 area counts as a whole unit: 2560x1440 is 1.78 areas and gives 2, while
    // 3840x2160 is exactly 4 and gives 4, or 5 with admission.
    const int units = static_cast<int>(std::ceil(pixels / 1920.0 / 1080.0));
    if (admission && units >= 4)
        return units + 1;
    return units;
}

float LoadAdmission::fileSizeMiB(const QString &path)
{
    return static_cast<float>(QFileInfo(path).size() / 1024.0 / 1024.0);
}

int LoadAdmission::checkdeviceLoad(const QString &filePath, VideoInfo &video, const QList<NetworkTaskStruct> &tasks,
                                   bool probe)
{
    const int reserve = reserveLoad();
    if (probe && !hasResolution(video))
        ZNUtil::getVideoInfo(filePath, video);
    const int load = loadUnits(video.width, video.height, true);
    const float sizeMiB = fileSizeMiB(filePath);
    const float estimate = static_cast<float>(sizeMiB * 1.8);
    // An empty or missing file has an estimate of 0 and gets past this test even without a
    // resolution.
    if (estimate > 0 && !hasResolution(video)) {
        Logger::write(Logger::Debug, "[RNMainWindow] checkdeviceLoad result -4");
        return NoResolution;
    }

    int cur = 0;
    int max = 0;
    int free = 0;
    NetworkManager::getInstance()->getLoadInfo(cur, max, free);
    if (m_maxLoad.load() <= 0)
        m_maxLoad.store(max);
    Logger::write(Logger::Info,
                  "[ZNMainWindow] checkdeviceLoad task file %s, width %d, height %d, load %d, orgsize %0.2f,"
                  "estimatesize %0.2f",
                  utf8(filePath).c_str(), video.width, video.height, load, static_cast<double>(sizeMiB),
                  static_cast<double>(estimate));
    Logger::write(Logger::Info, "[ZNMainWindow] checkdeviceLoad dev maxload %d, curload %d, freedisk %d", max, cur,
                  free);
    if (max <= 0) {
        Logger::write(Logger::Debug, "[RNMainWindow] checkdeviceLoad result -3");
        return NoLoadInfo;
    }
    // Measured against the whole box less the reserve, whatever runs now: with a maximum of 6 and
    // a reserve of 2, a 3840x2160 video needs 5 units where 4 are usable and is refused even on an
    // idle box.
    if (load > max - reserve) {
        Logger::write(Logger::Debug, "[ZNMainWindow] checkdeviceLoad result -1");
        return ResolutionTooLarge;
    }

    // What this client's own work still claims of the box.
    float used = 0.0f;
    int extra = 0;
    bool busy = false;
    auto contribute = [&](const QString &path, int status, const VideoInfo &info) {
        const float size = fileSizeMiB(path);
        const int units = loadUnits(info.width, info.height, false);
        // An upload claims its full units and 1.8 times its size, as a new file would. A
        // compressing or downloading one claims 0.6 times its size and only the extra unit of a
        // large video: at 4 units that is 5 against 1.
        if (status == NetworkTaskStruct::StatusUploading) {
            used = static_cast<float>(used + 1.8 * size);
            extra += units + (units >= 4 ? 1 : 0);
        } else {
            used = static_cast<float>(used + 0.6 * size);
            extra += units >= 4 ? 1 : 0;
        }
        busy = true;
    };
    auto isRunning = [](int status) {
        return status == NetworkTaskStruct::StatusUploading || status == NetworkTaskStruct::StatusCompressing
               || status == NetworkTaskStruct::StatusDownloading;
    };
    for (const NetworkTaskStruct &task : tasks) {
        if (task.abandoned)
            continue;
        // A split task is counted by its running parts, each with the resolution of the whole
        // video, and not once more by its own status.
        if (task.splitState == 1) {
            for (const SegmentTask &segment : task.segments) {
                if (isRunning(segment.status))
                    contribute(segment.path, segment.status, task.videoInfo);
            }
        } else if (isRunning(task.status)) {
            contribute(task.uploadPath, task.status, task.videoInfo);
        }
    }

    // Too little space is a final refusal only when nothing of this client runs; otherwise the
    // test below answers Busy and the file can be tried again.
    if (!busy && estimate >= static_cast<float>(free)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] checkdeviceLoad result -2");
        return DiskTooSmall;
    }
    Logger::write(Logger::Debug, "[ZNMainWindow] checkdeviceLoad usedSize %0.2f, extraTransload %d",
                  static_cast<double>(used), extra);
    // With a maximum of 8, 2 in use, no extra and a reserve of 2, 4 units are left: a 1920x1080
    // video (1) fits, a 3840x2160 one (5) waits. The disk must have more than the estimate, not
    // just as much.
    if (max - cur - extra - reserve >= load && static_cast<float>(free) - used > estimate) {
        Logger::write(Logger::Debug, "[ZNMainWindow] checkdeviceLoad result 1");
        return Admitted;
    }
    Logger::write(Logger::Debug, "[ZNMainWindow] checkdeviceLoad result 0");
    return Busy;
}

void LoadAdmission::updateDeviceMaxLoad()
{
    if (m_maxLoad.load() > 0)
        return;
    int cur = 0;
    int max = 0;
    int free = 0;
    // A failed fetch stores 0, so the next call tries again.
    if (!NetworkManager::getInstance()->getLoadInfo(cur, max, free))
        max = 0;
    m_maxLoad.store(max);
}

int LoadAdmission::getSegmentTime(const QString &filePath, VideoInfo &video)
{
    // The planning works on a copy; the cache is written back only when the value was fetched
    // anew.
    int maxLoad = m_maxLoad.load();
    bool fetched = false;
    const int seconds = segmentTime(filePath, video, maxLoad, fetched);
    if (fetched)
        m_maxLoad.store(maxLoad);
    return seconds;
}

int LoadAdmission::segmentTime(const QString &filePath, VideoInfo &video, int &maxLoad, bool &fetched)
{
    const int reserve = reserveLoad();
    if (!hasResolution(video))
        ZNUtil::getVideoInfo(filePath, video);
    const int load = loadUnits(video.width, video.height, true);
    fetched = false;
    if (maxLoad <= 0) {
        int cur = 0;
        int max = 0;
        int free = 0;
        NetworkManager::getInstance()->getLoadInfo(cur, max, free);
        maxLoad = max;
        fetched = true;
    }
    int pieces = 0;
    // Without a resolution the load is 0 units: no division and no split.
    if (load > 0)
        pieces = (maxLoad - reserve) / load;
    long seconds = 0;
    // Adding 1 before the cut to whole seconds keeps the pieces from outnumbering the plan. A
    // maximum of 8, a reserve of 2 and 1920x1080 give 6 pieces, so 100 s are cut every 17 s; at
    // 3840x2160 (5 units) only 1 piece fits and the file stays whole.
    if (pieces > 1 && video.durationSeconds >= 30.0f)
        seconds = static_cast<long>(video.durationSeconds / static_cast<float>(pieces) + 1.0f);
    Logger::write(Logger::Debug, "[ZNMainWindow] getSegmentTime file %s,dur %f ,num %d, time %ld",
                  utf8(filePath).c_str(), static_cast<double>(video.durationSeconds), pieces, seconds);
    return static_cast<int>(seconds);
}

bool LoadAdmission::mergeShortLastSegment(QStringList files, QString id)
{
    bool result = true;
    if (files.size() < 2)
        return result;
    const QString last = files.at(files.size() - 1);
    const QString before = files.at(files.size() - 2);
    double duration = 0.0;
    ZNUtil::GetVideoDuration(last, duration);
    if (duration < 2.0) {
        // From here on only a join that was put in place gives true.
        result = false;
        const QFileInfo lastInfo(last);
        // The join gets a name of its own beside the last segment, since both segments are read
        // while it is written: part.02.mp4 gives part.02_kvtmp.mp4.
        const QString tmpPath = lastInfo.absolutePath() + QLatin1Char('/') + lastInfo.completeBaseName()
                                + QStringLiteral("_kvtmp") + QLatin1Char('.') + lastInfo.suffix();
        if (ZNProcessManager::getInstance()->concatenateFile(tmpPath, QStringList{before, last},
                                                             QStringLiteral("%1_temp").arg(id))) {
            if (QFile::remove(last) && QFile::remove(before) && QFile::rename(tmpPath, before))
                result = true;
        }
    }
    return result;
}

void LoadAdmission::getCompressParamsInfo(CompressParams &params, int strategy, const QString &filePath)
{
    QString codec;
    QString width;
    QString height;
    QString frameRate;
    float bitRate = 0.0f;
    ZNUtil::getVideoStreamInfo(filePath, codec, width, height, bitRate, frameRate);
    // The file's bit rate stands in when the video stream gives none.
    if (bitRate == 0.0f)
        ZNUtil::getBitRate(filePath, bitRate);
    const float mbps = static_cast<float>(bitRate * 1.0 / 1024.0);

    // Columns: size first, balanced, quality first (any other strategy).
    static const int kTable[6][3] = {
        {37, 32, -1}, {37, 32, 29}, {37, 32, 28}, {37, 32, 26}, {38, 33, 25}, {39, 34, 24},
    };
    // The limits are exclusive, so exactly 5 falls in band 1, and 100 or more stays in band 5. A
    // rate of 20480 becomes 20 and band 2: QP 37, 32 or 28 by strategy.
    int band = 5;
    if (mbps < 5)
        band = 0;
    else if (mbps < 12)
        band = 1;
    else if (mbps < 25)
        band = 2;
    else if (mbps < 50)
        band = 3;
    else if (mbps < 100)
        band = 4;
    const int column = (strategy == 0 || strategy == 1) ? strategy : 2;
    const int qp = kTable[band][column];

    params.iFrameInterval = 100;
    params.outBitRate = 500;
    params.bitRateControlType = QStringLiteral("CQP");
    params.qpMin = qp;
    params.qpMax = qp;
    Logger::write(Logger::Debug,
                  "[ZNMainWindow] getCompressParamsInfo %s, bitrate %f,compressModel %d, qpmin %d,qpmax %d ",
                  utf8(filePath).c_str(), static_cast<double>(mbps), strategy, params.qpMin, params.qpMax);
}
