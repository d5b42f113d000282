#pragma once

#include <functional>

class QObject;

// libmpv, opened on first use rather than linked: the library and the ~180
// libraries it pulls in (codecs, audio and video outputs) would otherwise be
// loaded and relocated at every start, before the window can show, although
// only playing a video needs them. The client's mpv_* calls go through
// forwarders (LibMpv.cpp) that look each function up in the opened library.
class LibMpv
{
public:
    // The address of the function `name` in libmpv, or nullptr when the
    // library or the function cannot be found (then logged once).
    static void *symbol(const char *name);

    // Whether libmpv could be opened.
    static bool isAvailable();

    // Whether the opening has ended, opened or not; never waits for it.
    static bool isOpenDone();

    // Opens libmpv on a thread of its own (once, unless done or under way:
    // that takes from a tenth of a second to seconds, which the GUI thread
    // must not spend), then calls `done` on the GUI thread unless `context`
    // is gone by then. GUI thread only.
    static void openInBackground(QObject *context, std::function<void()> done);
};
