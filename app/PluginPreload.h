#pragma once

// Loads the Qt plugins that the start-up uses next, on a thread of its own,
// while the GUI thread builds the application object: the SQLite driver the
// task database opens with, and the image-format plugins, all of which Qt
// asks in turn about the window's first icon file. Loading them is finding,
// mapping and linking shared libraries; the GUI thread then finds them
// loaded. Nothing else may load plugins until the wait.
class PluginPreload
{
public:
    static void start();
    // Waits for the loading to end (at once when none runs).
    static void wait();
};
