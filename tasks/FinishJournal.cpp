#include "FinishJournal.h"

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

// The intents of this run, in the order they were listed, and the lock that
// also orders the rewrites of the file. Never destroyed: a finishing job may
// still end while the process goes down.
struct Journal
{
    std::mutex mutex;
    QList<FinishJournal::Entry> entries;
    bool leftoverRead = false;
};

Journal &journal()
{
    static Journal *const instance = new Journal;
    return *instance;
}

QJsonObject toJson(const FinishJournal::Entry &e)
{
    QJsonObject o{{"id", e.selfTaskId},
                  {"staged", e.staged},
                  {"result", e.result},
                  {"size", QString::number(e.size)},
                  {"ratio", static_cast<double>(e.ratio)}};
    if (e.reuse)
        o.insert(QStringLiteral("reuse"), true);
    if (!e.target.isEmpty()) {
        o.insert(QStringLiteral("source"), e.source);
        o.insert(QStringLiteral("target"), e.target);
        o.insert(QStringLiteral("sourceSize"), QString::number(e.sourceSize));
        o.insert(QStringLiteral("sourceModified"), QString::number(e.sourceModified));
    }
    return o;
}

FinishJournal::Entry fromJson(const QJsonObject &o)
{
    FinishJournal::Entry e;
    e.selfTaskId = o.value(QLatin1String("id")).toString();
    e.staged = o.value(QLatin1String("staged")).toString();
    e.result = o.value(QLatin1String("result")).toString();
    e.reuse = o.value(QLatin1String("reuse")).toBool();
    e.size = o.value(QLatin1String("size")).toString().toLongLong();
    e.ratio = static_cast<float>(o.value(QLatin1String("ratio")).toDouble());
    e.source = o.value(QLatin1String("source")).toString();
    e.target = o.value(QLatin1String("target")).toString();
    e.sourceSize = o.value(QLatin1String("sourceSize")).toString(QStringLiteral("-1")).toLongLong();
    e.sourceModified = o.value(QLatin1String("sourceModified")).toString(QStringLiteral("-1")).toLongLong();
    return e;
}

// The file follows the list; the caller holds the lock.
bool writeLocked()
{
    const QString path = FinishJournal::filePath();
    if (journal().entries.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QJsonArray array;
    for (const FinishJournal::Entry &e : qAsConst(journal().entries))
        array.append(toJson(e));
    QSaveFile file(path);
    // QSaveFile writes a temporary file, flushes it to the disk and renames
    // it over the list at commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        Logger::write(Logger::Error, "[ZNMainWindow] finishing record: failed to write %s",
                      path.toUtf8().constData());
        return false;
    }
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

bool FinishJournal::record(const Entry &entry)
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    const int at = indexOfLocked(entry.selfTaskId);
    if (at >= 0)
        journal().entries[at] = entry;
    else
        journal().entries.append(entry);
    return writeLocked();
}

void FinishJournal::forget(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    const int at = indexOfLocked(selfTaskId);
    if (at < 0)
        return;
    journal().entries.removeAt(at);
    writeLocked();
}

QList<FinishJournal::Entry> FinishJournal::readLeftover()
{
    std::lock_guard<std::mutex> lock(journal().mutex);
    QList<Entry> leftover;
    if (journal().leftoverRead)
        return leftover;
    journal().leftoverRead = true;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return leftover;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    for (const QJsonValue &value : document.array()) {
        const Entry e = fromJson(value.toObject());
        if (e.selfTaskId.isEmpty() || e.result.isEmpty() || indexOfLocked(e.selfTaskId) >= 0)
            continue;
        leftover << e;
        // Listed in memory too, so that a rewrite of this run keeps them
        // until each is done.
        journal().entries.append(e);
    }
    if (leftover.isEmpty())
        writeLocked();
    return leftover;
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
