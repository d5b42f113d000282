#pragma once

#include <QString>
#include <QtGlobal>

// One folder or file of a workspace listing: what the "My files" page sorts,
// pages and turns into tiles. Entries that are never shown cost only this
// record, never a widget.
struct WorkspaceEntry
{
    QString name;           // file or folder name
    QString parentPath;     // the folder that holds it (forward slashes, no trailing slash)
    qint64 size = 0;        // bytes (files)
    // ms since the epoch; the modification time where the file system keeps
    // no creation time. Read for listings sorted by time; may be 0 in others.
    qint64 creationTime = 0;
    bool isDir = false;

    QString absolutePath() const { return parentPath + QLatin1Char('/') + name; }
};
