/*
 * Turns a folder, together with the copies still running into it, into three sorted lists: pending
 * jobs, subfolders and files. Entries come from one directory reader or, for a plain scan, from a
 * list read ahead; running copies are held out of the files, and one last step sorts all three
 * lists. A search also filters by name and looks down into subfolders. No state is kept between
 * calls, so the paging arithmetic works only on the totals it is given.
 */
#include "WorkspaceListing.h"

#include "ZNUtil.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

// QDir::Hidden is not set, so hidden entries are left out of listings and searches alike.
const QDir::Filters kListFilter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks;

// Sorts by a three-way key comparison in the chosen direction; entries with
// equal keys are put in name order so that a listing is always the same.
template <typename T, typename Compare, typename NameOf>
void sortList(QList<T> &list, bool ascending, Compare compareKeys, NameOf nameOf)
{
    // The direction turns only the key comparison: two 5-byte files "a" and "b" stay in that order
    // when sizes descend. Equal keys must not answer true both ways, as std::sort needs a strict
    // ordering.
    std::sort(list.begin(), list.end(), [&](const T &a, const T &b) {
        const int c = compareKeys(a, b);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return nameOf(a).compare(nameOf(b)) < 0;
    });
}

// Compares instead of subtracting, since a difference of two 64-bit values can overflow or lose
// its sign when cut to int.
template <typename N>
int threeWay(N a, N b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

const QString &entryName(const WorkspaceEntry &e)
{
    return e.name;
}

const QString &jobName(const CopyFileTaskItemDetail &job)
{
    return job.fileName;
}

void sortEntries(QList<WorkspaceEntry> &entries, int sortKey, bool ascending)
{
    switch (sortKey) {
    case WorkspaceListing::ByName:
        sortList(entries, ascending,
                 [](const WorkspaceEntry &a, const WorkspaceEntry &b) { return a.name.localeAwareCompare(b.name); },
                 entryName);
        break;
    case WorkspaceListing::BySize:
        sortList(entries, ascending,
                 [](const WorkspaceEntry &a, const WorkspaceEntry &b) { return threeWay(a.size, b.size); }, entryName);
        break;
    // Entries read without times all hold 0 here and would fall back to name order.
    default:
        sortList(entries, ascending,
                 [](const WorkspaceEntry &a, const WorkspaceEntry &b) {
                     return threeWay(a.creationTime, b.creationTime);
                 },
                 entryName);
        break;
    }
}

} // namespace

WorkspaceListing::Result WorkspaceListing::scanFolder(const QString &folder,
                                                      const QList<CopyFileTaskItemDetail> &copyIn, int sortKey,
                                                      bool ascending, const QList<WorkspaceEntry> *readAhead)
{
    Result result;
    // Files still being written never show as files, wherever they go.
    QStringList copying;
    for (const CopyFileTaskItemDetail &job : copyIn) {
        copying << job.destPath;
        if (job.destDir == folder)
            result.pending << job;
    }
    // A list read ahead is taken as it is, without another check for links or reserved names; for
    // the time key its creationTime values must already be filled in. Running copies are still
    // taken out, because the list may hold their destination files. Paths are matched as exact
    // strings, so destPath must have the form that absolutePath() builds.
    if (readAhead) {
        const QSet<QString> skip(copying.cbegin(), copying.cend());
        for (const WorkspaceEntry &entry : *readAhead) {
            if (skip.isEmpty() || !skip.contains(entry.absolutePath()))
                (entry.isDir ? result.folders : result.files).append(entry);
        }
    } else {
        for (const WorkspaceEntry &entry : readEntries(folder, copying, sortKey == ByTime))
            (entry.isDir ? result.folders : result.files).append(entry);
    }
    sortLists(result, sortKey, ascending);
    return result;
}

WorkspaceListing::Result WorkspaceListing::searchFolder(const QString &folder, const QString &text,
                                                        const QList<CopyFileTaskItemDetail> &copyIn, int sortKey,
                                                        bool ascending)
{
    Result result;
    QStringList copying;
    for (const CopyFileTaskItemDetail &job : copyIn) {
        if (job.destDir == folder && nameMatches(job.fileName, text)) {
            result.pending << job;
            copying << job.destPath;
        }
    }
    for (const WorkspaceEntry &entry : readEntries(folder, copying, sortKey == ByTime)) {
        if (entry.isDir) {
            // Starts at false for each folder, because a true left from the one before would count
            // as a match here. The folder's own name is not tested, only the files below it.
            bool found = false;
            folderContainsMatch(entry.absolutePath(), text, found);
            if (found)
                result.folders << entry;
        } else if (nameMatches(entry.name, text)) {
            result.files << entry;
        }
    }
    sortLists(result, sortKey, ascending);
    return result;
}

// Searches depth first: subfolders are listed before files, so a nested match is found before this
// folder's own files are tested. All levels share found, and once one sets it, each loop above
// returns at its next entry. Links are not followed, which also keeps a link to a parent folder
// from recursing without end.
void WorkspaceListing::folderContainsMatch(const QString &folder, const QString &text, bool &found)
{
    const QFileInfoList infos = QDir(folder).entryInfoList(kListFilter, QDir::DirsFirst);
    for (const QFileInfo &info : infos) {
        if (found)
            return;
        const QString name = info.fileName();
        if (ZNUtil::isReservedDirName(name) || info.isSymLink())
            continue;
        if (info.isDir())
            folderContainsMatch(info.absoluteFilePath(), text, found);
        else if (nameMatches(name, text))
            found = true;
    }
}

// Ignores case, so "pdf" matches "Report.PDF"; an empty text matches every name.
bool WorkspaceListing::nameMatches(const QString &name, const QString &text)
{
    return name.toLower().contains(text.toLower());
}

void WorkspaceListing::sortLists(Result &result, int sortKey, bool ascending)
{
    switch (sortKey) {
    case ByName:
        sortList(result.pending, ascending,
                 [](const CopyFileTaskItemDetail &a, const CopyFileTaskItemDetail &b) {
                     return a.fileName.localeAwareCompare(b.fileName);
                 },
                 jobName);
        break;
    case BySize:
        sortList(result.pending, ascending,
                 [](const CopyFileTaskItemDetail &a, const CopyFileTaskItemDetail &b) {
                     return threeWay(a.fileSize, b.fileSize);
                 },
                 jobName);
        break;
    default:
        // "yyyy-MM-dd hh:mm:ss" sorts in time order as plain text.
        sortList(result.pending, ascending,
                 [](const CopyFileTaskItemDetail &a, const CopyFileTaskItemDetail &b) {
                     return a.createTime.compare(b.createTime);
                 },
                 jobName);
        break;
    }
    // Folders have no size of their own: under the size key they stay in name
    // order, A to Z, whatever the direction.
    if (sortKey == BySize)
        sortEntries(result.folders, ByName, true);
    else
        sortEntries(result.folders, sortKey, ascending);
    sortEntries(result.files, sortKey, ascending);
}

QList<WorkspaceEntry> WorkspaceListing::readEntries(const QString &folder, const QStringList &skipPaths,
                                                    bool withTimes)
{
    QList<WorkspaceEntry> entries;
    const QDir dir(folder);
    // Every entry's parent is the folder in its cleaned absolute form; the
    // page keeps one form of every path, so another form lists nothing.
    if (dir.absolutePath() != folder)
        return entries;
    const QSet<QString> skip(skipPaths.cbegin(), skipPaths.cend());
    const QFileInfoList infos = dir.entryInfoList(kListFilter, QDir::Unsorted);
    entries.reserve(infos.size());
    for (const QFileInfo &info : infos) {
        WorkspaceEntry entry;
        entry.name = info.fileName();
        if (ZNUtil::isReservedDirName(entry.name) || info.isSymLink())
            continue;
        // Must be set before the skip test, which builds the path from parentPath and name.
        entry.parentPath = folder;
        if (!skip.isEmpty() && skip.contains(entry.absolutePath()))
            continue;
        entry.isDir = info.isDir();
        // With times, the size comes out of the same call; a folder passes null and keeps size 0.
        if (withTimes)
            entry.creationTime = creationTimeOf(info, entry.isDir ? nullptr : &entry.size);
        else if (!entry.isDir)
            entry.size = info.size();
        entries.append(entry);
    }
    return entries;
}

// Unlike readEntries, this gives files only, in no set order, and does not filter reserved names.
QFileInfoList WorkspaceListing::plainFilesIn(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
}

// Pages count from 1: page 3 of 20 entries starts at index 40. Page 0 or below starts at 0, like
// page 1.
int WorkspaceListing::pageStart(int page, int pageSize)
{
    return page <= 0 ? 0 : (page - 1) * pageSize;
}

// Rounds up: with 20 to a page, 40 entries give 39 / 20 + 1 = 2 and 41 give 3. An empty listing
// still has page 1.
int WorkspaceListing::lastPage(int total, int pageSize)
{
    if (pageSize <= 0 || total <= 0)
        return 1;
    return (total - 1) / pageSize + 1;
}

qint64 WorkspaceListing::creationTimeOf(const QFileInfo &info, qint64 *size)
{
#ifdef Q_OS_LINUX
    // Asked of the file system in UTC, in one call: QFileInfo reads the birth
    // time with a call of its own and hands it over in local time, and going
    // back from that costs a time-zone look-up per file (and is ambiguous in
    // the hour a clock is put back). The same call gives the size.
    struct statx times;
    if (statx(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_BTIME | STATX_MTIME | STATX_SIZE, &times) == 0) {
        const auto ms = [](const struct statx_timestamp &t) {
            return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        };
        // The mask tells which fields the file system really filled in; an unfilled size is asked
        // of QFileInfo.
        if (size)
            *size = (times.stx_mask & STATX_SIZE) ? qint64(times.stx_size) : info.size();
        // A birth time of exactly 0 counts as not recorded, and the modification time stands in.
        if ((times.stx_mask & STATX_BTIME) && ms(times.stx_btime) != 0)
            return ms(times.stx_btime);
        if (times.stx_mask & STATX_MTIME)
            return ms(times.stx_mtime);
    }
#endif
    // Reached on other platforms, and on Linux when statx fails or gives neither time; the size is
    // then simply set again.
    if (size)
        *size = info.size();
    const QDateTime born = info.birthTime();
    return (born.isValid() ? born : info.lastModified()).toMSecsSinceEpoch();
}
