#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One background copy job of the file workspace. Compared only by taskId.
struct CopyFileTaskItemDetail
{
    QString taskId;         // the job's id
    float progress = 0.0f;  // estimated fraction done, at most 0.99 while running
    QString sourcePath;     // the file to copy
    QString destPath;       // the target file
    QString destDir;        // the target's folder
    QString fileName;       // the name shown in lists
    QString sourceDir;      // the source's folder
    qint64 fileSize = 0;    // the source's size in bytes at creation
    QString createTime;     // "yyyy-MM-dd hh:mm:ss"; empty for exports and result downloads
    int operation = 0;      // 0 copy, 1 move (the source goes after a good copy)
    bool started = false;   // handed to the pool
    bool diskFull = false;  // the copy failed for lack of room on the target's disk
};

Q_DECLARE_METATYPE(CopyFileTaskItemDetail)
