#pragma once

#include <QString>

// What a source file was when a task's attempt took it: its size, its
// modification time, its change time and, where the system gives one, the
// file's identity (PlatformFiles::fileIdentity). Before a source is removed
// or replaced by its result, the file at its name must still match: a file
// saved again meanwhile is not the one that was compressed. A file written
// in place has a new change time even when its size and modification time
// were set back; the client itself changes nothing of a source (no rename,
// link, mode or time) while its task runs, so the change time stays.
struct SourceStamp
{
    qint64 size = -1;
    qint64 modified = -1; // milliseconds since the epoch
    qint64 changed = -1;  // PlatformFiles::fileChangeTime; -1 when unknown (also in records of earlier versions)
    QString identity;     // empty when unknown (also in records of earlier versions)

    // The stamp of the plain file at path now; an unset stamp when there is none.
    static SourceStamp of(const QString &path);

    bool isSet() const { return size >= 0 && modified >= 0; }
    // Whether the file at path is still the stamped one: same size and
    // modification time, the same change time where the stamp has one, and
    // the same identity where both are known. Never for an unset stamp.
    bool matches(const QString &path) const;
    // Whether the file at path holds what it held when stamped, as far as
    // the system tells: the same file (identity), size and modification
    // time. A change of its rights or attributes only, or a new name or
    // folder on the same volume, sets the change time and leaves this true;
    // a file written anew does not. Never for an unset stamp. What was read
    // of the file may stand for it; only matches() lets it be replaced.
    bool sameContent(const QString &path) const;
    // Whether two stamps are of one file in one state.
    bool operator==(const SourceStamp &other) const;
};
