#pragma once

#include "FfmpegRunner.h"
#include "TaskParams.h"

#include <QJsonObject>

#include <mutex>
#include <string>
#include <vector>

// One compression job on the box: the uploaded source, its parameters and
// the ffmpeg run that makes the result. The run's state is read and written
// from several threads, always under the task's lock.
class CompressTask
{
public:
    enum class State { Running, Done, Failed, Cancelled };

    CompressTask(std::string id, std::string dir, std::string sourcePath, long long sourceBytes, TaskParams params);

    const std::string &id() const { return m_id; }
    const std::string &dir() const { return m_dir; }
    const std::string &sourcePath() const { return m_sourcePath; }
    std::string resultPath() const { return m_dir + "/result.mp4"; }
    std::string partialPath() const { return m_dir + "/result.mp4.part"; }
    const TaskParams &params() const { return m_params; }
    FfmpegRunner &runner() { return m_runner; }

    struct Snapshot
    {
        State state = State::Running;
        int percent = 0;          // real progress 0..100
        long long resultBytes = 0;
        int width = 0, height = 0;
        std::string error;
    };
    Snapshot snapshot() const;
    // Load of the task in units of 1920x1080 pictures (at least 1).
    int loadUnits() const;

    void setPicture(int width, int height);
    void setPercent(int percent);
    void setArgs(const std::vector<std::string> &args);
    // Moves to a final state; false when it already was in one.
    bool finish(State state, const std::string &error, long long resultBytes = 0);

    QJsonObject toJson() const;
    static const char *stateName(State s);

private:
    const std::string m_id, m_dir, m_sourcePath;
    const long long m_sourceBytes;
    const TaskParams m_params;
    FfmpegRunner m_runner;

    mutable std::mutex m_mutex;
    Snapshot m_snap;
    std::vector<std::string> m_args;
};
