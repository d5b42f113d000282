#pragma once

#include "ResultsTestAccess.h"
#include "TestSupport.h"

#include "DatabaseColumns.h"
#include "SqlOperate.h"
#include "TaskRecord.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// Rows of the task table for the records page: finished rows are inserted
// and marked finished as the task engine does it.
namespace RecordsTest {

// The task table with every column the window's start-up would add; call
// it in the test's working folder before the first row is written.
inline void prepareTable()
{
    initDatabaseColumns();
}

// The row's own button (the hover panels hold buttons of the same name).
inline QPushButton *rowButton(QWidget *row, const char *name)
{
    return row->findChild<QWidget *>(QStringLiteral("widget_8"))->findChild<QPushButton *>(QLatin1String(name));
}

inline TaskRecord finishedRecord(const QString &id, const QString &source, const QString &result,
                                 const QString &endTime, float ratio = 0.0f)
{
    TaskRecord r;
    r.selfTaskId = id;
    r.intPath = source;
    r.outPath = result;
    r.time = QStringLiteral("2026-12-01 08:00:00");
    r.end_time = endTime;
    r.compress_ratio = ratio;
    return r;
}

inline void insertFinished(const TaskRecord &r)
{
    SqlOperate::getInstance()->insertTask(r);
    SqlOperate::getInstance()->updateTaskStatus(r.selfTaskId, 1, r.end_time, r.compress_ratio);
}

inline QStringList finishedIds()
{
    QList<TaskRecord> rows;
    SqlOperate::getInstance()->selectTasksByStatus(rows, 1);
    QStringList ids;
    for (const TaskRecord &r : rows)
        ids << r.selfTaskId;
    return ids;
}

inline void clearFinished()
{
    for (const QString &id : finishedIds())
        SqlOperate::getInstance()->deleteTask(id);
}

// The ids of the rows shown, in row order.
inline QStringList shownIds(ZNMainWindow &w)
{
    QStringList ids;
    QListWidget *list = ResultsTestAccess::ui(w).listWidget_output;
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(Qt::UserRole + 1).toString();
    return ids;
}

inline QStringList selectedIds(ZNMainWindow &w)
{
    QStringList ids;
    QListWidget *list = ResultsTestAccess::ui(w).listWidget_output;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected())
            ids << list->item(i)->data(Qt::UserRole + 1).toString();
    }
    return ids;
}

inline QString labelText(QWidget *row, const char *name)
{
    QLabel *label = row->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

} // namespace RecordsTest
