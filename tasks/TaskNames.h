#pragma once

#include <QString>

// The names the client gives a task and its files, as a record read back
// from the disk (removing.txt, finishing.txt) must show them before a file
// it names is removed: such a record may have been left by another program
// or written by hand, and what it names may be the user's.
class TaskNames
{
public:
    // Whether the id is of the form the client gives its tasks
    // (SqlOperate::createUuid): 36 characters, lower-case hexadecimal digits
    // in groups of 8-4-4-4-12 joined by "-", without braces.
    static bool isTaskId(const QString &id);

    // Whether the path's file name is that of a result the client makes:
    // "<base>_KV<six digits>_<product word>.<suffix>", also with the free
    // "_<n>" forms before the suffix.
    static bool isResultName(const QString &path);
    // Whether the path's file name is a staging name of such a result:
    // "<result name less its suffix>_kvtmp.<suffix>".
    static bool isStagingName(const QString &path);

    // Whether the path has no part "..": what a cleaned form of it names is
    // then what the system reaches through it.
    static bool isPlainPath(const QString &path);

private:
    TaskNames() = delete;
};
