#pragma once

#include <QString>

// Removes a folder and everything in it such that nothing put into the tree
// while it is removed (a link, a folder renamed away and a link to another
// folder put at its name) can lead the removal out of it: every folder is
// opened relative to the one above it, never through a link, and every
// entry is removed relative to the folder it was found in, never by a path
// built from the top. A link met anywhere is removed itself, never what it
// leads to.
class TreeRemover
{
public:
    // Removes the folder at path with all it holds. A link at path itself
    // is neither followed nor removed, and anything there that is no folder
    // is left as it is: both make it fail with nothing touched. True when
    // the folder is gone, also when there was nothing at path; false when
    // any part of it could not be removed (what could be, is). Linux: openat
    // with O_NOFOLLOW and O_DIRECTORY, fstatat without following, unlinkat.
    // Windows: every folder held open while it is walked (no one can rename
    // it meanwhile), reparse points removed themselves, entries removed
    // through their own handles.
    static bool removeTree(const QString &path);

private:
    TreeRemover() = delete;
};
