/*
 * Guards the changing state of one compression job with a single mutex, so that progress reports,
 * status requests and a cancellation can come from different threads. The setters fill in picture
 * size, progress and ffmpeg arguments, finish closes the job once, and snapshot and toJson copy
 * the state out in one piece. Ids, paths and parameters are const from construction on, so they
 * are read without the lock.
 */
#include "CompressTask.h"

#include <QJsonArray>

#include <cmath>

CompressTask::CompressTask(std::string id, std::string dir, std::string sourcePath, long long sourceBytes,
                           TaskParams params)
    : m_id(std::move(id))
    , m_dir(std::move(dir))
    , m_sourcePath(std::move(sourcePath))
    , m_sourceBytes(sourceBytes)
    , m_params(std::move(params))
{
}

CompressTask::Snapshot CompressTask::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snap;
}

int CompressTask::loadUnits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Until setPicture has run both sizes are 0, and the job counts as one unit.
    if (m_snap.width <= 0 || m_snap.height <= 0)
        return 1;
    // Rounded up: 1920x1080 gives 1, 1920x1088 already gives 2, and 3840x2160 gives 4.
    const double units = std::ceil(double(m_snap.width) * double(m_snap.height) / (1920.0 * 1080.0));
    return std::max(1, static_cast<int>(units));
}

void CompressTask::setPicture(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_snap.width = width;
    m_snap.height = height;
}

void CompressTask::setPercent(int percent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Progress never moves back and stops at 99: after 40, a report of 35 leaves 40, and 100 is
    // kept as 99. Only finish sets 100, so 100 implies that the result size is set too.
    if (m_snap.state == State::Running)
        m_snap.percent = std::max(m_snap.percent, std::min(percent, 99));
}

void CompressTask::setArgs(const std::vector<std::string> &args)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_args = args;
}

bool CompressTask::finish(State state, const std::string &error, long long resultBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first final state wins. A job that was cancelled stays cancelled when a later call
    // reports a failure, and that caller learns it from the false.
    if (m_snap.state != State::Running)
        return false;
    m_snap.state = state;
    m_snap.error = error;
    if (state == State::Done) {
        m_snap.percent = 100;
        m_snap.resultBytes = resultBytes;
    }
    return true;
}

const char *CompressTask::stateName(State s)
{
    switch (s) {
    case State::Running: return "running";
    case State::Done: return "done";
    case State::Failed: return "failed";
    case State::Cancelled: return "cancelled";
    }
    return "?";
}

QJsonObject CompressTask::toJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray args;
    for (const std::string &a : m_args)
        args.append(QString::fromStdString(a));
    // Byte counts go out as doubles, which hold whole numbers exactly up to 2^53.
    return QJsonObject{
        {QStringLiteral("taskId"), QString::fromStdString(m_id)},
        {QStringLiteral("state"), QLatin1String(stateName(m_snap.state))},
        {QStringLiteral("percent"), m_snap.percent},
        {QStringLiteral("sourceBytes"), static_cast<double>(m_sourceBytes)},
        {QStringLiteral("resultBytes"), static_cast<double>(m_snap.resultBytes)},
        {QStringLiteral("width"), m_snap.width},
        {QStringLiteral("height"), m_snap.height},
        {QStringLiteral("error"), QString::fromStdString(m_snap.error)},
        {QStringLiteral("vcodectype"), m_params.videoCodec},
        {QStringLiteral("encodetype"), m_params.rateControl},
        {QStringLiteral("bitrate"), m_params.bitrateKbps},
        {QStringLiteral("ffmpegArgs"), args},
    };
}
