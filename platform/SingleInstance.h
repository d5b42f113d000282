#pragma once

#include <QString>

// One running client per user.
// Windows: the process list (`tasklist`) shows the image name more than once;
// the running window is found by its title and restored, raised and flashed.
// Linux: the first instance holds a lock file and listens on a local socket,
// both in the user's own runtime folder (never a folder other users can
// write); a later one finds the lock taken and asks the holder, over the
// socket, to restore, raise and flash its window. Two instances started at
// the same moment cannot both miss the lock, so they never both exit.
class SingleInstance
{
public:
    // True when another instance of the image runs. On Linux the first
    // caller in the process takes the lock (kept until release()).
    static bool isAnotherInstanceRunning(const QString &imageName);
    // Restores, raises and flashes the running instance's window with this title.
    static void raiseRunningWindow(const QString &title);
    // Gives the lock and the socket up and removes both files (a normal exit).
    static void release();

    // The per-user name of the lock and socket; VINTREL_INSTANCE_KEY
    // replaces it (tests run several clients side by side).
    static QString instanceKey();
    // Linux: the folder of the lock and the socket. $XDG_RUNTIME_DIR when it
    // is a folder of this user that nobody else may enter; otherwise a
    // private folder (mode 0700) below the user's cache folder. Empty when
    // neither can be had.
    static QString runtimeDir();

private:
    SingleInstance() = delete;
};
