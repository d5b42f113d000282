#pragma once

#include "SourceStamp.h"

#include <QString>

// The files that attempts of tasks made under their staging names in this
// run (a download of a whole task's result, a join of its segments), and
// which file each was when it was complete. A name says nothing of who put
// a file there: cancelling an attempt removes a file at such a name only
// while it is still the very file recorded. Anything put there by someone
// else, before or after, stays. Safe from any thread.
class StagedFiles
{
public:
    // Records the complete file at path as made by an attempt: its stamp
    // (SourceStamp) now. With an identity (the one the file had when it was
    // made new), only while the name still holds that file. False, with
    // nothing recorded, when no plain file of that identity is at path.
    static bool made(const QString &path, const QString &identity = QString());
    // Whether the file at path is still the one recorded (the same
    // identity, size and times), the record kept.
    static bool stillMade(const QString &path);
    // The same, and *stamp gets the file's stamp as recorded.
    static bool stillMade(const QString &path, SourceStamp *stamp);
    // Removes the file at path when it is still the one recorded, and
    // forgets the record. True when a file was removed.
    static bool removeIfMade(const QString &path);
    // Forgets the record of path: its attempt has renamed or removed the
    // file itself.
    static void forget(const QString &path);

private:
    StagedFiles() = delete;
};
