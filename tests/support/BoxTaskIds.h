#pragma once

#include "BoxTaskList.h"

#include <QStringList>

// The box task ids of list entries, in their order.
inline QStringList boxTaskIds(const QList<BoxTaskList::Entry> &entries)
{
    QStringList ids;
    for (const BoxTaskList::Entry &e : entries)
        ids << e.taskId;
    return ids;
}
