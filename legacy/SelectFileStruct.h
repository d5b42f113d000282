#pragma once

#include <QFileInfo>
#include <QString>

// One file found by the file search list: the file and its folder relative to
// the searched folder ("a/b"; empty directly in it).
struct SelectFileStruct
{
    QFileInfo file;
    QString folder;
};
