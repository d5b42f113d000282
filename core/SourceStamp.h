#pragma once

#include <QString>

// What a source file was when a task's attempt took it: its size, its
// modification time and, where the system gives one, the file's identity
// (PlatformFiles::fileIdentity). Before a source is removed or replaced by
// its result, the file at its name must still match: a file saved again
// meanwhile is not the one that was compressed.
struct SourceStamp
{
    qint64 size = -1;
    qint64 modified = -1; // milliseconds since the epoch
    QString identity;     // empty when unknown (also in records of earlier versions)

    // The stamp of the plain file at path now; an unset stamp when there is none.
    static SourceStamp of(const QString &path);

    bool isSet() const { return size >= 0 && modified >= 0; }
    // Whether the file at path is still the stamped one: same size and time,
    // and the same identity where both are known. Never for an unset stamp.
    bool matches(const QString &path) const;
};
