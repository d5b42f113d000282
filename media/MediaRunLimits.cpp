/*
 * Clamps run limits between two process-wide atomics, where 0 means unset.
 */
#include "MediaRunLimits.h"

#include <atomic>

namespace {
std::atomic<int> g_cap{0};
std::atomic<int> g_floor{0};
}

int MediaRunLimits::wait(int limitMs)
{
    const int least = g_floor.load();
    const int lengthened = (least > 0 && least > limitMs) ? least : limitMs;
    const int cap = g_cap.load();
    // The cap wins over the floor: 3000 with floor 5000 and cap 4000 gives 4000.
    return (cap > 0 && cap < lengthened) ? cap : lengthened;
}

void MediaRunLimits::setCap(int capMs)
{
    g_cap.store(capMs > 0 ? capMs : 0);
}

void MediaRunLimits::setFloor(int floorMs)
{
    g_floor.store(floorMs > 0 ? floorMs : 0);
}
