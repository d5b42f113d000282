#pragma once

// Loads the Qt plugins that the start-up uses next, on a thread of its own,
// while the GUI thread checks for another instance and loads the
// translation: the SQLite driver the task database opens with, and the
// image-format plugins, all of which Qt asks in turn about the window's
// first icon file. Loading them is finding, mapping and linking shared
// libraries; the GUI thread then finds them loaded. Started once the
// application object exists, so that it does not compete with the loading
// of the platform plugin.
class PluginPreload
{
public:
    static void start();
    // Waits for the loading to end (at once when none runs).
    static void wait();
};
