#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs one ffmpeg process from an argument vector (no shell) and follows its
// "-progress pipe:1" output. The input's duration and picture size are read
// from ffmpeg's own report on stderr.
class FfmpegRunner
{
public:
    struct Progress
    {
        double durationSeconds = 0; // 0 while unknown
        double doneSeconds = 0;
        int width = 0;              // input picture size, 0 while unknown
        int height = 0;
        bool finished = false;      // ffmpeg reported "progress=end"
    };
    // Called on the runner's thread at every progress block and whenever the
    // picture size becomes known; returning false stops ffmpeg.
    using ProgressFn = std::function<bool(const Progress &)>;

    // Where ffmpeg lives: <folder of this executable>/ffmpeg/ffmpeg, else
    // "ffmpeg" on PATH. Empty when neither exists.
    static std::string locate(const std::string &overridePath);

    // Runs to the end. Returns ffmpeg's exit code, or -1 when it could not be
    // started or was killed. stderrTail receives the last lines of its report.
    int run(const std::string &program, const std::vector<std::string> &args, const ProgressFn &onProgress,
            std::string *stderrTail);
    // Kills the running process from any thread; called before run() starts
    // one, run() returns -1 at once.
    void kill();

private:
    std::mutex m_mutex;
    pid_t m_pid = -1;
    bool m_killRequested = false;
};
