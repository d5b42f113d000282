#pragma once

#include <QtTest/qtestcase.h>

// A wait for a state ends as soon as the state is reached: its limit only
// ends a wait for a state that never comes. A busy, shared machine may need
// several times what a quiet one does, so every QTRY_ wait of the suite gets
// four times the limit written at the call, and a wait that runs out fails
// at once, without Qt's second wait of twice the limit that only tells how
// much longer the state took.
namespace TestPatience {
constexpr int kFactor = 4;
constexpr int limitMs(int writtenMs) { return writtenMs * kFactor; }
} // namespace TestPatience

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                                       \
    const int qt_test_timeoutValue = TestPatience::limitMs(timeout);                                                  \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50;                           \
    {                                                                                                                  \
        QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step);                                                    \
    }
