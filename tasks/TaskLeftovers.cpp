/*
 * Works out from a task's id, source and result which files and folders it can have left behind,
 * and deletes those still on disk. of() builds the full list and ofRecorded() filters it for
 * entries of the removal record. sweep() takes one of the lists for a target, passes over what a
 * row or a running task still uses, and hands the rest to remove(), which tests for links before
 * it deletes. Paths are matched by pathKey(), so both sides of a comparison must go through it.
 */
#include "TaskLeftovers.h"

#include "Logger.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "TaskFinishing.h"
#include "TaskNames.h"
#include "TreeRemover.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The id becomes part of file and folder names: one that could name
// another folder names nothing.
bool isSafeId(const QString &selfTaskId)
{
    return !selfTaskId.trimmed().isEmpty() && !selfTaskId.contains(QLatin1Char('/'))
           && !selfTaskId.contains(QLatin1Char('\\')) && !selfTaskId.contains(QLatin1String(".."));
}

bool isLink(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    // Qt reports a Windows directory junction apart from symbolic links, though it leads elsewhere
    // just the same.
    if (info.isJunction())
        return true;
#endif
    return info.isSymLink();
}

} // namespace

void TaskLeftovers::Live::add(const NetworkTaskStruct &task)
{
    ids.insert(task.selfTaskId);
    // The MP4 path is protected here even for a manual task, for which of() does not list it: an
    // automatic row with the same source would list that very file.
    for (const QString &path : {task.intPath, task.outPath, task.uploadPath, ZNUtil::getConvertMp4Path(task.intPath)}) {
        if (!path.isEmpty())
            paths.insert(pathKey(path));
    }
    for (const Item &item : of(task.selfTaskId, task.intPath, task.outPath, task.isAuto))
        paths.insert(pathKey(item.path));
}

QList<TaskLeftovers::Item> TaskLeftovers::of(const QString &selfTaskId, const QString &intPath,
                                             const QString &outPath, bool isAuto)
{
    QList<Item> items = segmentFoldersOf(selfTaskId, intPath, outPath);
    if (!isSafeId(selfTaskId))
        return items;
    if (!intPath.isEmpty()) {
        const QString converted = ZNUtil::getConvertMp4Path(intPath);
        // The last number sets how far up remove() looks for links: 3 covers the file and two
        // folders above it, 2 the file and one folder.
        items.append({ZNProcessManager::conversionTempPath(converted), false, 3});
        if (isAuto)
            items.append({converted, false, 2});
    }
    if (!outPath.isEmpty()) {
        const QString staged = TaskFinishing::stagingPath(outPath);
        const QString remuxed = TaskFinishing::remuxStagingPath(outPath);
        items.append({staged, false, 1});
        // Both staging names can be the same path, which is then listed once.
        if (remuxed != staged)
            items.append({remuxed, false, 1});
        items.append({ZNProcessManager::remuxTempPath(remuxed), false, 1});
    }
    // The folders its conversion, remux or join wrote in (made new for each
    // run, named after the task).
    const auto addRunFolders = [&](const QString &folder, int ownParts) {
        // Hidden and System are asked for because Qt otherwise leaves such entries out. A link to
        // a folder is listed too; remove() is what turns it down.
        const QFileInfoList runs =
            QDir(folder).entryInfoList({RunFolder::namePattern(selfTaskId)},
                                       QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &run : runs)
            items.append({run.absoluteFilePath(), true, ownParts});
    };
    if (!intPath.isEmpty())
        addRunFolders(ZNUtil::getConvertMp4Dir(intPath), 2);
    if (!outPath.isEmpty())
        addRunFolders(QFileInfo(outPath).absolutePath(), 1);
    // The join lists of the segments and of a short last segment, where
    // earlier versions wrote them.
    items.append({ZNProcessManager::concatListPath(selfTaskId), false, 1});
    items.append({ZNProcessManager::concatListPath(selfTaskId + QStringLiteral("_temp")), false, 1});
    return items;
}

QList<TaskLeftovers::Item> TaskLeftovers::ofRecorded(const QString &selfTaskId, const QString &intPath,
                                                     const QString &outPath, bool isAuto, const WorkFolders &folders)
{
    QList<Item> items;
    const auto leftAlone = [&](const char *what) {
        Logger::write(Logger::Warn, "[ZNMainWindow] removal record: %s of entry %s (%s, %s) left alone",
                      what, utf8(selfTaskId).constData(), utf8(intPath).constData(), utf8(outPath).constData());
    };
    const auto absoluteOrNone = [](const QString &path) { return path.isEmpty() || QDir::isAbsolutePath(path); };
    // A relative path would be resolved against the process's current folder, so it rules out the
    // whole entry. An empty path is accepted, and of() then adds no names for it.
    if (!TaskNames::isTaskId(selfTaskId) || !TaskNames::isPlainPath(intPath) || !TaskNames::isPlainPath(outPath)
        || !absoluteOrNone(intPath) || !absoluteOrNone(outPath)) {
        leftAlone("every name");
        return items;
    }
    const QString source = intPath.isEmpty() ? QString() : QDir::cleanPath(intPath);
    const QString result = outPath.isEmpty() ? QString() : QDir::cleanPath(outPath);
    // The names made from the source's name alone.
    QSet<QString> ofSource;
    // of() returns one flat list, so these keys are what later tells a name made from the source
    // from one made from the result.
    if (!source.isEmpty()) {
        const QString converted = ZNUtil::getConvertMp4Path(source);
        ofSource << pathKey(converted) << pathKey(ZNProcessManager::conversionTempPath(converted));
    }
    const bool sourceHere = folders.holds(source);
    const bool resultHere = folders.holds(result) && TaskNames::isResultName(result);
    bool sourceNamesLeft = false;
    bool resultNamesLeft = false;
    for (Item item : of(selfTaskId, source, result, isAuto)) {
        item.linkFree = true;
        // A name that holds the task's id is its own wherever it lies.
        if (!QFileInfo(item.path).fileName().contains(selfTaskId)) {
            // Only the last part of the path was searched for the id, so an id in a parent folder
            // does not count. With the source inside the work folders and the result outside, an
            // MP4 copy without the id in its name passes, while a staging name without it is
            // dropped.
            const bool fromSource = ofSource.contains(pathKey(item.path));
            if (fromSource && !sourceHere) {
                sourceNamesLeft = true;
                continue;
            }
            if (!fromSource && !resultHere) {
                resultNamesLeft = true;
                continue;
            }
        }
        items.append(item);
    }
    // The flags give one log line for each kind of name, however many items were dropped.
    if (sourceNamesLeft)
        leftAlone("the MP4 copy outside the work folders");
    if (resultNamesLeft)
        leftAlone("the staging names of no result of the client's in the work folders");
    return items;
}

QList<TaskLeftovers::Item> TaskLeftovers::segmentFoldersOf(const QString &selfTaskId, const QString &intPath,
                                                           const QString &outPath)
{
    QList<Item> items;
    if (!isSafeId(selfTaskId))
        return items;
    if (!intPath.isEmpty())
        items.append({ZNUtil::sliceInDirPath(intPath, selfTaskId), true, 2});
    if (!outPath.isEmpty())
        items.append({ZNUtil::sliceOutDirPath(outPath, selfTaskId), true, 2});
    return items;
}

QString TaskLeftovers::pathKey(const QString &path)
{
    // Works on the text alone: links are not resolved and the path need not exist. Where case is
    // ignored, "C:/Video/./A.mp4" becomes "c:/video/a.mp4". Use the key for comparing only, as its
    // letter case may differ from the name on disk.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return PlatformFiles::pathCase == Qt::CaseInsensitive ? clean.toLower() : clean;
}

bool TaskLeftovers::remove(const Item &item)
{
    const QFileInfo info(item.path);
    // exists() follows a link, so it is false for one whose target is gone; the second test lets
    // such a link reach the checks below and be logged.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (item.linkFree && !PlatformFiles::isLinkFree(item.path)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] leftover %s left alone: a part of its path is a link",
                      utf8(item.path).constData());
        return false;
    }
    QString part = QDir::cleanPath(info.absoluteFilePath());
    // With ownParts 2, "/v/SliceFileIn/x" has "x" and then "SliceFileIn" tested, but not "/v",
    // which may be a link unless linkFree is set.
    for (int i = 0; i < item.ownParts; ++i) {
        if (isLink(QFileInfo(part))) {
            Logger::write(Logger::Debug, "[ZNMainWindow] leftover %s left alone: %s is a link",
                          utf8(item.path).constData(), utf8(part).constData());
            return false;
        }
        part = QFileInfo(part).path();
    }
    bool removed = false;
    // A folder where a file is expected, or the reverse, is not what the task made and stays.
    if (item.folder && info.isDir())
        removed = TreeRemover::removeTree(info.absoluteFilePath());
    else if (!item.folder && info.isFile())
        removed = QFile::remove(info.absoluteFilePath());
    else
        return false;
    Logger::write(Logger::Debug, "[ZNMainWindow] leftover %s %s", utf8(item.path).constData(),
                  removed ? "removed" : "could not be removed");
    return removed;
}

int TaskLeftovers::sweep(const QList<TaskRecord> &targets, const QList<TaskRecord> &rows,
                         const std::function<bool(Live &)> &liveNow, Scope scope, const WorkFolders &folders)
{
    // Filled from all rows before any target is handled, so a target's leftover that is another
    // row's source or result survives.
    QSet<QString> kept;
    for (const TaskRecord &row : rows) {
        for (const QString &path : {row.intPath, row.outPath}) {
            if (!path.isEmpty())
                kept.insert(pathKey(path));
        }
        // The copy of an automatic row with any other status is not protected here, so a sweep of
        // Everything can remove it.
        if (!row.intPath.isEmpty() && (row.status == 1 || !row.isAuto))
            kept.insert(pathKey(ZNUtil::getConvertMp4Path(row.intPath)));
    }

    int removed = 0;
    for (const TaskRecord &target : targets) {
        const QList<Item> items =
            scope == SegmentFolders ? segmentFoldersOf(target.selfTaskId, target.intPath, target.outPath)
            : scope == Recorded     ? ofRecorded(target.selfTaskId, target.intPath, target.outPath, target.isAuto, folders)
                                    : of(target.selfTaskId, target.intPath, target.outPath, target.isAuto);
        // The finished rows are many and their folders rarely left: only
        // those that are there cost a look at the running tasks.
        if (scope == SegmentFolders && std::none_of(items.cbegin(), items.cend(), [](const Item &item) {
                const QFileInfo info(item.path);
                return info.exists() || info.isSymLink();
            }))
            continue;
        // Starts empty for each target, and is filled after the item list was built, so that a
        // task started during a long sweep is seen. When liveNow() returns false, what was removed
        // so far is still counted.
        Live live;
        if (!liveNow(live))
            break;
        // A running task shields its own target as a whole. The path test below shields single
        // items, as when another running task uses the same source.
        if (live.ids.contains(target.selfTaskId))
            continue;
        for (const Item &item : items) {
            const QString key = pathKey(item.path);
            if (kept.contains(key) || live.paths.contains(key))
                continue;
            if (remove(item))
                ++removed;
        }
    }
    return removed;
}
