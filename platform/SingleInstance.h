#pragma once

#include <QString>

// One running client per user, and one per program folder.
// Per user: on Windows the process list (`tasklist`) shows the image name
// more than once; on Linux the first instance holds a lock file and listens
// on a local socket, both in a private folder below the user's cache folder
// (never a folder other users can write, and the same whatever
// $XDG_RUNTIME_DIR says: a start from cron or a login shell finds the same
// lock as one from the desktop). A later one finds the lock taken and asks
// the holder, over the socket, to restore, raise and flash its window.
// Per program folder: every instance also holds <appDir>/vintrel.lock, so
// that two clients never share the folder's task files, whoever starts them
// and however. Two instances started at the same moment cannot both miss a
// lock, so they never both exit.
class SingleInstance
{
public:
    // True when another instance runs: the image runs twice (Windows), the
    // per-user lock is taken (Linux), or another client holds the program
    // folder's lock. The first caller in the process takes the locks (kept
    // until release()).
    static bool isAnotherInstanceRunning(const QString &imageName);
    // Restores, raises and flashes the running instance's window with this title.
    static void raiseRunningWindow(const QString &title);
    // Gives the locks and the socket up and removes the per-user lock and
    // the socket (a normal exit). The program folder's lock file stays: it
    // may be shared with other users who could not make it anew.
    static void release();

    // Whether this client may clear what earlier runs left in the program
    // folder (leftover files, unfinished finishing, earlier tasks on the
    // box): false when the program folder's lock could not be made, so that
    // another client may be working there. True in a process that never
    // made the check (tools and tests that build the window themselves).
    static bool mayClearLeftovers();

    // The per-user name of the lock and socket; VINTREL_INSTANCE_KEY
    // replaces it (tests run several clients side by side).
    static QString instanceKey();
    // Linux: the folder of the per-user lock and the socket: a private
    // folder (mode 0700) below the user's cache folder ($XDG_CACHE_HOME, or
    // ~/.cache). Empty when it cannot be had.
    static QString runtimeDir();
    // The program folder's lock: <appDir>/vintrel.lock.
    static QString folderLockPath();

private:
    SingleInstance() = delete;
};
