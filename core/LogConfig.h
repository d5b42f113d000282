#pragma once

#include <string>

// Settings of the process-wide log. Copied by Logger::setConfig.
struct LogConfig
{
    // Lowest level that is written (0 ALL, 1 DEBUG, 2 INFO, 3 WARN, 4 ERROR).
    int level = 4;
    // File to write, in the local 8-bit encoding; empty means <appDir>/log.log.
    std::string path;
    // Whether lines are written at all.
    bool toFile = true;
};
