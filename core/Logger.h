#pragma once

#include "LogConfig.h"

#if defined(__GNUC__) || defined(__clang__)
#define VINTREL_PRINTF_FORMAT(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define VINTREL_PRINTF_FORMAT(fmtIndex, argIndex)
#endif

// The process-wide diagnostic log: one text file, one line per call, each
// line flushed at once. Usable from any thread, from the first line of the
// program on. Text that comes from outside (file names, replies of the box)
// is always passed as a "%s" argument, never as the format.
class Logger
{
public:
    enum Level { All = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

    // Appends one line "[ZNVintrel][LEVEL][time][pid][tid]" + message when
    // the level lies in 0..4 and is not below the configured level.
    static void write(int level, const char *format, ...) VINTREL_PRINTF_FORMAT(2, 3);

    // Replaces the settings. With file output on and another path, the open
    // file is closed and the next line opens the new one.
    static void setConfig(const LogConfig &config);

    // Opens the log file now if it is not open yet; false when lines cannot
    // be written to it (file output off counts as fine). `path` gets the
    // file's path.
    static bool checkFile(std::string *path = nullptr);

private:
    Logger() = delete;
};
