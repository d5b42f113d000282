#include "BoxTaskList.h"

#include "AppPaths.h"
#include "Logger.h"
#include "PlatformFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <mutex>

namespace {

struct Listed
{
    BoxTaskList::Entry entry;
    bool earlier = false;   // left by an earlier run
    bool handedOut = false; // taken for deletion and not given back
};

// The list in memory, the file it mirrors and the lock that orders changes
// and rewrites. Never destroyed: a job may still record while the process
// goes down.
struct State
{
    std::mutex mutex;
    QString path;
    QList<Listed> items;
    bool unreadable = false; // the list there could not be read: it is never written over
};

State &state()
{
    static State *const s = new State;
    return *s;
}

bool sameTask(const BoxTaskList::Entry &e, const QString &ip, int port, const QString &taskId)
{
    return e.ip == ip && e.port == port && e.taskId == taskId;
}

void readLocked(State &s)
{
    s.path = BoxTaskList::filePath();
    s.items.clear();
    s.unreadable = false;
    // Never through a link, never waiting on a pipe: anything at the name
    // but a plain file that can be read is kept as it is for a later start
    // (the box's tasks it may list are deleted then).
    QByteArray content;
    int error = 0;
    const PlatformFiles::StateFile status = PlatformFiles::readStateFile(s.path, &content, &error);
    if (status != PlatformFiles::StateFile::Opened) {
        if (status != PlatformFiles::StateFile::Absent) {
            s.unreadable = true;
            Logger::write(Logger::Error,
                          "[NetworkManager] box task list: cannot read %s: %s; it is kept, and this run's tasks on "
                          "the box are not listed",
                          s.path.toUtf8().constData(),
                          PlatformFiles::stateFileProblem(status, error).toUtf8().constData());
        }
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(content);
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        const QJsonObject o = value.toObject();
        Listed item;
        item.entry.ip = o.value(QStringLiteral("ip")).toString();
        item.entry.port = o.value(QStringLiteral("port")).toInt();
        item.entry.taskId = o.value(QStringLiteral("taskid")).toString();
        item.entry.key = o.value(QStringLiteral("key")).toString();
        item.earlier = true;
        if (!item.entry.ip.isEmpty() && item.entry.port > 0 && !item.entry.taskId.trimmed().isEmpty())
            s.items.append(item);
    }
}

// The list of the current <appDir>, read when it is used first or <appDir>
// has changed; the caller holds the lock.
State &lockedState()
{
    State &s = state();
    if (s.path != BoxTaskList::filePath())
        readLocked(s);
    return s;
}

void writeLocked(const State &s)
{
    if (s.unreadable)
        return;
    if (s.items.isEmpty()) {
        if (QFile::exists(s.path) && !QFile::remove(s.path))
            Logger::write(Logger::Error, "[NetworkManager] box task list: cannot remove %s",
                          s.path.toUtf8().constData());
        return;
    }
    QJsonArray array;
    for (const Listed &item : s.items) {
        array.append(QJsonObject{{QStringLiteral("ip"), item.entry.ip},
                                 {QStringLiteral("port"), item.entry.port},
                                 {QStringLiteral("taskid"), item.entry.taskId},
                                 {QStringLiteral("key"), item.entry.key}});
    }
    // A new file, flushed to the disk and renamed over the old list.
    QSaveFile file(s.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson(QJsonDocument::Indented)) < 0
        || !file.commit())
        Logger::write(Logger::Error, "[NetworkManager] box task list: cannot write %s", s.path.toUtf8().constData());
}

} // namespace

QString BoxTaskList::filePath()
{
    return AppPaths::appDir() + QStringLiteral("/undel-box.txt");
}

void BoxTaskList::record(const QString &ip, int port, const QString &taskId, const QString &key)
{
    if (ip.isEmpty() || port <= 0 || taskId.trimmed().isEmpty())
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = lockedState();
    for (int i = s.items.size() - 1; i >= 0; --i) {
        if (sameTask(s.items.at(i).entry, ip, port, taskId))
            s.items.removeAt(i);
    }
    Listed item;
    item.entry = {ip, port, taskId, key};
    s.items.append(item);
    writeLocked(s);
}

void BoxTaskList::forget(const QString &ip, int port, const QString &taskId)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = lockedState();
    bool changed = false;
    for (int i = s.items.size() - 1; i >= 0; --i) {
        if (sameTask(s.items.at(i).entry, ip, port, taskId)) {
            s.items.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        writeLocked(s);
}

QList<BoxTaskList::Entry> BoxTaskList::takeEarlier(const QString &ip, int port)
{
    QList<Entry> taken;
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = lockedState();
    for (Listed &item : s.items) {
        if (item.earlier && !item.handedOut && item.entry.ip == ip && item.entry.port == port) {
            item.handedOut = true;
            taken.append(item.entry);
        }
    }
    return taken;
}

void BoxTaskList::giveBack(const QList<Entry> &entries)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = lockedState();
    for (Listed &item : s.items) {
        for (const Entry &e : entries) {
            if (sameTask(item.entry, e.ip, e.port, e.taskId))
                item.handedOut = false;
        }
    }
}

QList<BoxTaskList::Entry> BoxTaskList::entries()
{
    QList<Entry> all;
    std::lock_guard<std::mutex> lock(state().mutex);
    for (const Listed &item : lockedState().items)
        all.append(item.entry);
    return all;
}

void BoxTaskList::reload()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    readLocked(state());
}
