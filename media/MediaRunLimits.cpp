#include "MediaRunLimits.h"

#include <atomic>

namespace {
std::atomic<int> g_cap{0};
}

int MediaRunLimits::wait(int limitMs)
{
    const int cap = g_cap.load();
    return (cap > 0 && cap < limitMs) ? cap : limitMs;
}

void MediaRunLimits::setCap(int capMs)
{
    g_cap.store(capMs > 0 ? capMs : 0);
}
