#include "TaskRemovals.h"

#include "AppPaths.h"
#include "Logger.h"
#include "PlatformFiles.h"
#include "TaskNames.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

struct Listed
{
    TaskRemovals::Entry entry;
    bool earlier = false;   // left by an earlier run
    bool handedOut = false; // taken by takeEarlier
};

// The list in memory, the file it mirrors and the lock that orders changes
// and rewrites. Never destroyed: a clean-up job may still end while the
// process goes down.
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

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

void readLocked(State &s)
{
    s.path = TaskRemovals::filePath();
    s.items.clear();
    s.unreadable = false;
    // Never through a link, never waiting on a pipe: anything at the name
    // but a plain file that can be read is kept as it is for a later start.
    QByteArray content;
    int failure = 0;
    const PlatformFiles::StateFile status = PlatformFiles::readStateFile(s.path, &content, &failure);
    if (status != PlatformFiles::StateFile::Opened) {
        if (status != PlatformFiles::StateFile::Absent) {
            s.unreadable = true;
            Logger::write(Logger::Error, "[ZNMainWindow] removal record: cannot read %s: %s", utf8(s.path).constData(),
                          utf8(PlatformFiles::stateFileProblem(status, failure)).constData());
        }
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        Logger::write(Logger::Error, "[ZNMainWindow] removal record: %s is not a list", utf8(s.path).constData());
    for (const QJsonValue &value : document.array()) {
        const QJsonObject o = value.toObject();
        Listed item;
        item.entry.selfTaskId = o.value(QLatin1String("id")).toString();
        item.entry.intPath = o.value(QLatin1String("source")).toString();
        item.entry.outPath = o.value(QLatin1String("result")).toString();
        item.entry.isAuto = o.value(QLatin1String("auto")).toBool();
        item.entry.unfinishedOnly = o.value(QLatin1String("unfinishedOnly")).toBool();
        item.earlier = true;
        // Only the client's own ids: an id becomes part of the names the
        // clean-up removes.
        if (TaskNames::isTaskId(item.entry.selfTaskId))
            s.items.append(item);
        else
            Logger::write(Logger::Warn, "[ZNMainWindow] removal record: entry of id \"%s\" dropped, not a task id",
                          utf8(item.entry.selfTaskId).constData());
    }
}

// The list of the current <appDir>, read when it is used first or <appDir>
// has changed; the caller holds the lock.
State &lockedState()
{
    State &s = state();
    if (s.path != TaskRemovals::filePath())
        readLocked(s);
    return s;
}

// Makes the renames in the folder last through a power cut.
void flushFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder)
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

// The file follows the list: a new file beside it, written in full and
// flushed to the disk, renamed over it. False, with the old list left as it
// was, when any step fails.
bool writeLocked(const State &s)
{
    if (s.unreadable)
        return false;
    if (s.items.isEmpty()) {
        if (!QFile::exists(s.path) || QFile::remove(s.path))
            return true;
        Logger::write(Logger::Error, "[ZNMainWindow] removal record: cannot remove %s", utf8(s.path).constData());
        return false;
    }
    QJsonArray array;
    for (const Listed &item : s.items) {
        QJsonObject o{{QStringLiteral("id"), item.entry.selfTaskId},
                      {QStringLiteral("source"), item.entry.intPath},
                      {QStringLiteral("result"), item.entry.outPath},
                      {QStringLiteral("auto"), item.entry.isAuto}};
        if (item.entry.unfinishedOnly)
            o.insert(QStringLiteral("unfinishedOnly"), true);
        array.append(o);
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    const QString fresh = s.path + QStringLiteral(".new");
    QFile file;
    bool ok = PlatformFiles::openNewFile(file, fresh);
    if (ok) {
        ok = file.write(bytes) == bytes.size() && PlatformFiles::flushToDisk(file);
        file.close();
        ok = ok && PlatformFiles::renameReplacing(fresh, s.path);
        if (!ok)
            QFile::remove(fresh);
    }
    if (!ok) {
        Logger::write(Logger::Error, "[ZNMainWindow] removal record: cannot write %s", utf8(s.path).constData());
        return false;
    }
    flushFolder(QFileInfo(s.path).absolutePath());
    return true;
}

} // namespace

QString TaskRemovals::filePath()
{
    return AppPaths::appDir() + QStringLiteral("/removing.txt");
}

TaskRemovals::Entry TaskRemovals::of(const TaskRecord &row)
{
    return Entry{row.selfTaskId, row.intPath, row.outPath, row.isAuto, false};
}

TaskRecord TaskRemovals::rowOf(const Entry &entry)
{
    TaskRecord row;
    row.selfTaskId = entry.selfTaskId;
    row.intPath = entry.intPath;
    row.outPath = entry.outPath;
    row.isAuto = entry.isAuto;
    return row;
}

bool TaskRemovals::record(const QList<Entry> &entries)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = lockedState();
    const QList<Listed> before = s.items;
    bool added = false;
    for (const Entry &entry : entries) {
        if (entry.selfTaskId.trimmed().isEmpty())
            continue;
        for (int i = s.items.size() - 1; i >= 0; --i) {
            if (s.items.at(i).entry.selfTaskId == entry.selfTaskId)
                s.items.removeAt(i);
        }
        Listed item;
        item.entry = entry;
        s.items.append(item);
        added = true;
    }
    if (!added || writeLocked(s))
        return true;
    // Not on the disk: not listed either (a deletion not recorded did not
    // happen).
    s.items = before;
    return false;
}

void TaskRemovals::forget(const QStringList &selfTaskIds)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = lockedState();
    bool changed = false;
    for (int i = s.items.size() - 1; i >= 0; --i) {
        if (selfTaskIds.contains(s.items.at(i).entry.selfTaskId)) {
            s.items.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        writeLocked(s);
}

QList<TaskRemovals::Entry> TaskRemovals::takeEarlier()
{
    QList<Entry> taken;
    std::lock_guard<std::mutex> lock(state().mutex);
    for (Listed &item : lockedState().items) {
        if (item.earlier && !item.handedOut) {
            item.handedOut = true;
            taken.append(item.entry);
        }
    }
    return taken;
}

QList<TaskRemovals::Entry> TaskRemovals::entries()
{
    QList<Entry> all;
    std::lock_guard<std::mutex> lock(state().mutex);
    for (const Listed &item : lockedState().items)
        all.append(item.entry);
    return all;
}

bool TaskRemovals::deletes(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    for (const Listed &item : lockedState().items) {
        if (item.entry.selfTaskId == selfTaskId && !item.entry.unfinishedOnly)
            return true;
    }
    return false;
}

void TaskRemovals::reload()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    readLocked(state());
}
