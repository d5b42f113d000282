#pragma once

#include <QString>

// One running client per user, one per program folder and one per task
// database.
// Per user: on Windows the process list (`tasklist`) shows the image name
// more than once; on Linux the first instance holds a lock file and listens
// on a local socket, both in a private folder below the user's cache folder
// (never a folder other users can write, and the same whatever
// $XDG_RUNTIME_DIR says: a start from cron or a login shell finds the same
// lock as one from the desktop). A later one finds the lock taken and asks
// the holder, over the socket, to restore, raise and flash its window.
// Per program folder and per task database: every instance also holds
// <appDir>/vintrel.lock and, beside the task database in the working folder,
// vintrel-db.lock, so that two clients never share the folder's task files
// or one task table, whoever starts them, however and from where. These two
// are made readable for every user, whatever the umask, and locked through
// a descriptor that only reads where the user may not write them: any user
// who can run the client there can take them. On Linux each lock is a
// flock of an open file that only a mapping of the client's keeps, which a
// forked child never gets and no close of another descriptor of the file
// (a link to it that the client reads) gives up: a child left behind by a
// killed client, before it started its program, keeps no later start out;
// a record lock beside it names the holder. A lock file that is there but
// cannot be taken (no rights) may be held by a client this one cannot see:
// the check refuses to run and says why; a link, a folder or a pipe at its name is named as
// what it is, to be removed. A later start whose locks another process
// holds asks the running client to raise its window; when none comes up,
// it says which lock is held, and by which process. Where no lock can be
// had at all (none is there and none can be made, or the file system has no
// locks), the client runs but leaves earlier runs' leftovers alone. Two
// instances started at the same moment cannot both miss a lock, so they
// never both exit.
class SingleInstance
{
public:
    // True when this client must not run: the image runs twice (Windows),
    // the per-user lock is taken (Linux), another client holds the program
    // folder's or the task database's lock, or one of those lock files is
    // there but cannot be taken (see refused()). The first caller in the
    // process takes the locks (kept until release()).
    static bool isAnotherInstanceRunning(const QString &imageName);
    // Whether the last check refused to run because a lock file could not
    // be taken (rather than finding another client): the user is then told
    // refusalText(), and no window is raised.
    static bool refused();
    // Which lock file, why it could not be taken and what that means, in
    // the current language; empty unless refused().
    static QString refusalText();
    // Which lock file, held by which process (where the system tells it),
    // when the client that holds it did not bring its window up; in the
    // current language; empty unless the last check found a lock held.
    static QString heldText();
    // The lock file that refusalText() or heldText() names, as they show it.
    static QString noticeLockFile();
    // Restores, raises and flashes the running instance's window with this
    // title; true when it answered that its window came up.
    static bool raiseRunningWindow(const QString &title);
    // Gives the locks and the socket up and removes the per-user lock and
    // the socket (a normal exit). The program folder's and the database's
    // lock files stay: they may be shared with other users who could not
    // make them anew.
    static void release();

    // Whether this client may clear what earlier runs left in the program
    // folder (leftover files, unfinished finishing, earlier tasks on the
    // box): false when the program folder's or the task database's lock
    // could not be had (no file there, and none can be made, as in a
    // read-only folder or on a full disk; or a file system without locks),
    // so that another client may be working there. True
    // in a process that never made the check (tools and tests that build
    // the window themselves).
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
    // The task database's lock: vintrel-db.lock beside the database that
    // SqlOperate opens (the working folder). A file of its own, also where
    // the working folder is the program folder.
    static QString databaseLockPath();

private:
    SingleInstance() = delete;
};
