#include "FinishJournal.h"

#include "AppPaths.h"
#include "Logger.h"
#include "PlatformFiles.h"
#include "TaskNames.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>
#include <mutex>

namespace {

// The intents of this run, in the order they were listed, and the lock that
// also orders the rewrites of the file. Never destroyed: a finishing job may
// still end while the process goes down.
struct Journal
{
    std::mutex mutex;
    QList<FinishJournal::Entry> entries;
    bool leftoverRead = false;
    // The file was there but could not be read: what it lists is unknown,
    // so it is never written over in this run.
    bool unreadable = false;
};

Journal &journal()
{
    static Journal *const instance = new Journal;
    return *instance;
}

QJsonObject toJson(const FinishJournal::Entry &e)
{
    QJsonObject o{{"id", e.selfTaskId},
                  {"database", e.database},
                  {"staged", e.staged},
                  {"result", e.result},
                  {"size", QString::number(e.size)},
                  {"ratio", static_cast<double>(e.ratio)}};
    if (e.reuse)
        o.insert(QStringLiteral("reuse"), true);
    if (!e.target.isEmpty()) {
        o.insert(QStringLiteral("source"), e.source);
        o.insert(QStringLiteral("target"), e.target);
    }
    // What the result was made from goes with it, replacing or not: a
    // start that completes the intent takes the result only while the
    // source still matches.
    if (e.sourceStamp.isSet()) {
        o.insert(QStringLiteral("sourceSize"), QString::number(e.sourceStamp.size));
        o.insert(QStringLiteral("sourceModified"), QString::number(e.sourceStamp.modified));
        o.insert(QStringLiteral("sourceId"), e.sourceStamp.identity);
        o.insert(QStringLiteral("sourceChanged"), QString::number(e.sourceStamp.changed));
    }
    if (e.awaitingCheck)
        o.insert(QStringLiteral("kept"), e.kept.toJson());
    return o;
}

FinishJournal::Entry fromJson(const QJsonObject &o)
{
    FinishJournal::Entry e;
    e.selfTaskId = o.value(QLatin1String("id")).toString();
    e.database = o.value(QLatin1String("database")).toString();
    e.staged = o.value(QLatin1String("staged")).toString();
    e.result = o.value(QLatin1String("result")).toString();
    e.reuse = o.value(QLatin1String("reuse")).toBool();
    e.size = o.value(QLatin1String("size")).toString().toLongLong();
    e.ratio = static_cast<float>(o.value(QLatin1String("ratio")).toDouble());
    e.source = o.value(QLatin1String("source")).toString();
    e.target = o.value(QLatin1String("target")).toString();
    e.sourceStamp.size = o.value(QLatin1String("sourceSize")).toString(QStringLiteral("-1")).toLongLong();
    e.sourceStamp.modified = o.value(QLatin1String("sourceModified")).toString(QStringLiteral("-1")).toLongLong();
    e.sourceStamp.identity = o.value(QLatin1String("sourceId")).toString();
    // Records of earlier versions have no change time: size, time and
    // identity are compared as before.
    e.sourceStamp.changed = o.value(QLatin1String("sourceChanged")).toString(QStringLiteral("-1")).toLongLong();
    e.awaitingCheck = o.value(QLatin1String("kept")).isObject();
    if (e.awaitingCheck)
        e.kept = KeptResult::fromJson(o.value(QLatin1String("kept")).toObject());
    return e;
}

// The file follows the list; the caller holds the lock. The list is written
// whole to a new file beside it, flushed, and renamed over it.
bool writeLocked(int *error = nullptr)
{
    const QString path = FinishJournal::filePath();
    if (error)
        *error = 0;
    if (journal().unreadable) {
        Logger::write(Logger::Error, "[ZNMainWindow] finishing record: %s could not be read, it is not written over",
                      path.toUtf8().constData());
        if (error)
            *error = EIO;
        return false;
    }
    if (journal().entries.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QJsonArray array;
    for (const FinishJournal::Entry &e : qAsConst(journal().entries))
        array.append(toJson(e));
    const QString fresh = path + QStringLiteral(".new");
    int failure = 0;
    bool written = PlatformFiles::writeNewFile(fresh, QJsonDocument(array).toJson(QJsonDocument::Indented), &failure);
    if (written && !PlatformFiles::renameReplacing(fresh, path)) {
        written = false;
        failure = errno;
    }
    if (!written) {
        QFile::remove(fresh);
        Logger::write(Logger::Error, "[ZNMainWindow] finishing record: failed to write %s (%d)",
                      path.toUtf8().constData(), failure);
        if (error)
            *error = failure;
        return false;
    }
    PlatformFiles::flushFolder(QFileInfo(path).absolutePath());
    return true;
}

int indexOfLocked(const QString &selfTaskId)
{
    for (int i = 0; i < journal().entries.size(); ++i) {
        if (journal().entries.at(i).selfTaskId == selfTaskId)
            return i;
    }
    return -1;
}

} // namespace

QString FinishJournal::filePath()
{
    return AppPaths::appDir() + QStringLiteral("/finishing.txt");
}

bool FinishJournal::record(const Entry &entry, int *error)
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    const QList<Entry> before = journal().entries;
    const int at = indexOfLocked(entry.selfTaskId);
    if (at >= 0)
        journal().entries[at] = entry;
    else
        journal().entries.append(entry);
    if (writeLocked(error))
        return true;
    // Not on the disk: not recorded.
    journal().entries = before;
    return false;
}

void FinishJournal::forget(const QStringList &selfTaskIds)
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    const QSet<QString> ids(selfTaskIds.begin(), selfTaskIds.end());
    QList<Entry> kept;
    for (const Entry &e : qAsConst(journal().entries)) {
        if (!ids.contains(e.selfTaskId))
            kept << e;
    }
    if (kept.size() == journal().entries.size())
        return;
    journal().entries = kept;
    // What stays listed on the disk is completed again at the next start:
    // every step of it is skipped when done.
    writeLocked();
}

void FinishJournal::forgetKept(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    const int at = indexOfLocked(selfTaskId);
    if (at < 0 || !journal().entries.at(at).awaitingCheck)
        return;
    journal().entries.removeAt(at);
    // Left listed on the disk, it is dropped at the next start once its
    // task's row or file is found to have gone.
    writeLocked();
}

QList<FinishJournal::Entry> FinishJournal::readLeftover()
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    QList<Entry> leftover;
    if (journal().leftoverRead)
        return leftover;
    journal().leftoverRead = true;
    // Never through a link, never waiting on a pipe: anything at the name
    // but a plain file that can be read is kept as it is for a later start.
    QByteArray content;
    int error = 0;
    const PlatformFiles::StateFile status = PlatformFiles::readStateFile(filePath(), &content, &error);
    if (status != PlatformFiles::StateFile::Opened) {
        if (status != PlatformFiles::StateFile::Absent) {
            journal().unreadable = true;
            Logger::write(Logger::Error, "[ZNMainWindow] finishing record: cannot read %s: %s",
                          filePath().toUtf8().constData(),
                          PlatformFiles::stateFileProblem(status, error).toUtf8().constData());
        }
        return leftover;
    }
    const QJsonDocument document = QJsonDocument::fromJson(content);
    for (const QJsonValue &value : document.array()) {
        Entry e = fromJson(value.toObject());
        e.earlierRun = true;
        if (e.selfTaskId.isEmpty() || e.result.isEmpty() || indexOfLocked(e.selfTaskId) >= 0)
            continue;
        // Only the client's own ids: the id leads to the row whose names
        // are acted on.
        if (!TaskNames::isTaskId(e.selfTaskId)) {
            Logger::write(Logger::Warn, "[ZNMainWindow] finishing record: entry of id \"%s\" dropped, not a task id",
                          e.selfTaskId.toUtf8().constData());
            continue;
        }
        leftover << e;
        // Listed in memory too, so that a rewrite of this run keeps them
        // until each is done.
        journal().entries.append(e);
    }
    if (leftover.isEmpty())
        writeLocked();
    return leftover;
}

QStringList FinishJournal::listedIds()
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    QStringList ids;
    for (const Entry &e : qAsConst(journal().entries))
        ids << e.selfTaskId;
    return ids;
}

QStringList FinishJournal::finishingIds()
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    QStringList ids;
    for (const Entry &e : qAsConst(journal().entries)) {
        if (!e.awaitingCheck)
            ids << e.selfTaskId;
    }
    return ids;
}

QStringList FinishJournal::keptBoxTaskIds()
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    QStringList ids;
    for (const Entry &e : qAsConst(journal().entries)) {
        if (!e.awaitingCheck)
            continue;
        if (!e.kept.boxTaskId.isEmpty())
            ids << e.kept.boxTaskId;
        for (const SegmentTask &segment : e.kept.segments) {
            if (!segment.subTaskId.isEmpty())
                ids << segment.subTaskId;
        }
    }
    return ids;
}

bool FinishJournal::names(const QString &path)
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    for (const Entry &e : qAsConst(journal().entries)) {
        for (const QString *name : {&e.result, &e.source, &e.target}) {
            if (!name->isEmpty() && name->compare(path, PlatformFiles::pathCase) == 0)
                return true;
        }
    }
    return false;
}
