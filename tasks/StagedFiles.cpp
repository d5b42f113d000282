/*
 * Keeps one table for the whole process, from a path's key to the stamp its file had when
 * complete. made fills it; the other methods look a path up there and, before they confirm or
 * remove a file, compare the stamp with what is on the disk now. One mutex guards the table, and
 * stillMade and removeIfMade hold it during their disk checks too.
 */
#include "StagedFiles.h"

#include "PlatformFiles.h"
#include "SourceStamp.h"
#include "TaskLeftovers.h"

#include <QFile>
#include <QHash>

#include <mutex>

namespace {

// Never destroyed: a job may still end while the process goes down.
struct Made
{
    std::mutex mutex;
    QHash<QString, SourceStamp> stamps;
};

Made &registry()
{
    static Made *const instance = new Made;
    return *instance;
}

} // namespace

bool StagedFiles::made(const QString &path, const QString &identity)
{
    if (path.isEmpty() || !PlatformFiles::isPlainFile(path))
        return false;
    const SourceStamp stamp = SourceStamp::of(path);
    // An empty identity skips the comparison, and whatever plain file is there is recorded.
    if (!stamp.isSet() || (!identity.isEmpty() && stamp.identity != identity))
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    // A second record for the same path replaces the first.
    registry().stamps.insert(TaskLeftovers::pathKey(path), stamp);
    return true;
}

bool StagedFiles::stillMade(const QString &path)
{
    SourceStamp stamp;
    return stillMade(path, &stamp);
}

bool StagedFiles::stillMade(const QString &path, SourceStamp *stamp)
{
    if (path.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    const auto found = registry().stamps.constFind(TaskLeftovers::pathKey(path));
    if (found == registry().stamps.constEnd() || !PlatformFiles::isPlainFile(path) || !found.value().matches(path))
        return false;
    *stamp = found.value();
    return true;
}

bool StagedFiles::removeIfMade(const QString &path)
{
    if (path.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    const auto found = registry().stamps.find(TaskLeftovers::pathKey(path));
    if (found == registry().stamps.end())
        return false;
    // Copied first, as erasing ends the entry. The record goes even when the file no longer
    // matches or cannot be removed.
    const SourceStamp stamp = found.value();
    registry().stamps.erase(found);
    // Still the file recorded: the same identity, size, times.
    return PlatformFiles::isPlainFile(path) && stamp.matches(path) && QFile::remove(path);
}

void StagedFiles::forget(const QString &path)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().stamps.remove(TaskLeftovers::pathKey(path));
}
