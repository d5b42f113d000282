#pragma once

#include <QList>
#include <QString>

// The tasks this client made on a box and has not seen deleted there:
// "<appDir>/undel-box.txt", a JSON array of objects {"ip", "port", "taskid",
// "key"} (key: the upload's own name, the client's task id or
// "<task id>_<segment>"). An id is listed when its upload succeeds and
// forgotten only once the box at that address has answered its deletion
// (done, or no such task), so that the tasks of a client that was killed or
// lost the box are deleted at a later start, once that box answers.
//
// Every change rewrites the list to a new file that is flushed and renamed
// over the old one: a kill at any moment leaves the old list or the new one.
// Safe from any thread. The list follows <appDir>: when it changes, the list
// there is read anew.
class BoxTaskList
{
public:
    struct Entry
    {
        QString ip;
        int port = 0;
        QString taskId;
        QString key;
    };

    // "<appDir>/undel-box.txt".
    static QString filePath();

    // Lists a task the box at ip:port has just made (an entry for the same
    // id there is replaced: the box gave the id anew).
    static void record(const QString &ip, int port, const QString &taskId, const QString &key);
    // Drops it once the box has answered its deletion.
    static void forget(const QString &ip, int port, const QString &taskId);

    // The entries at ip:port that an earlier run of the client left and that
    // were not handed out since; they are marked handed out. The caller
    // deletes them on the box, or gives back those it could not.
    static QList<Entry> takeEarlier(const QString &ip, int port);
    // Entries whose deletion failed: taken again by the next takeEarlier.
    static void giveBack(const QList<Entry> &entries);

    // Everything listed now, in the order it was recorded.
    static QList<Entry> entries();
    // Reads the list from the disk as a new start does: everything in it
    // counts as left by an earlier run.
    static void reload();

private:
    BoxTaskList() = delete;
};
