/*
 * Takes a file's state through Qt and PlatformFiles, and compares a stored stamp with a fresh one
 * of the path. A fresh stamp that is unset, as for a missing file, matches nothing.
 */
#include "SourceStamp.h"

#include "PlatformFiles.h"

#include <QDateTime>
#include <QFileInfo>

SourceStamp SourceStamp::of(const QString &path)
{
    SourceStamp stamp;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return stamp;
    stamp.size = info.size();
    stamp.modified = info.lastModified().toMSecsSinceEpoch();
    stamp.changed = PlatformFiles::fileChangeTime(path);
    stamp.identity = PlatformFiles::fileIdentity(path);
    return stamp;
}

bool SourceStamp::matches(const QString &path) const
{
    if (!isSet())
        return false;
    const SourceStamp now = of(path);
    // A stored change time of -1 skips that test, but a known one, say 5000, fails against a fresh
    // -1. Identity is skipped if either side lacks it.
    return now.isSet() && now.size == size && now.modified == modified
           && (changed < 0 || now.changed == changed)
           && (identity.isEmpty() || now.identity.isEmpty() || now.identity == identity);
}

bool SourceStamp::sameContent(const QString &path) const
{
    if (!isSet())
        return false;
    const SourceStamp now = of(path);
    return now.isSet() && now.size == size && now.modified == modified
           && (identity.isEmpty() || now.identity.isEmpty() || now.identity == identity);
}

bool SourceStamp::operator==(const SourceStamp &other) const
{
    return size == other.size && modified == other.modified && changed == other.changed && identity == other.identity;
}
