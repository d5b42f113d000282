#pragma once

#include <QString>

// One running client per user.
// Windows: the process list (`tasklist`) shows the image name more than once;
// the running window is found by its title and restored, raised and flashed.
// Linux: the first instance holds a lock file and listens on a local socket;
// a later one finds the lock taken and asks the holder, over the socket, to
// restore, raise and flash its window. Two instances started at the same
// moment cannot both miss the lock, so they never both exit.
class SingleInstance
{
public:
    // True when another instance of the image runs. On Linux the first
    // caller in the process takes the lock (and keeps it for the process's life).
    static bool isAnotherInstanceRunning(const QString &imageName);
    // Restores, raises and flashes the running instance's window with this title.
    static void raiseRunningWindow(const QString &title);

    // The per-user name of the lock and socket; VINTREL_INSTANCE_KEY
    // replaces it (tests run several clients side by side).
    static QString instanceKey();

private:
    SingleInstance() = delete;
};
