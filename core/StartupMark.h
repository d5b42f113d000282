#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Start-up measurements: with VINTREL_STARTUP_MARKS set, each mark writes
// "MARK <monotonic ms> <what>" to stderr, so that a measuring program
// (bench/startup/marks.py) can tell where the time to the window goes.
inline void startupMark(const char *what)
{
    static const bool on = std::getenv("VINTREL_STARTUP_MARKS") != nullptr;
    if (!on)
        return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "MARK %.3f %s\n", ts.tv_sec * 1e3 + ts.tv_nsec / 1e6, what);
}
