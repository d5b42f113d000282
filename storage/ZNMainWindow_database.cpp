// The main window's step that brings the task table to its current columns.
#include "ZNMainWindow.h"

#include "DatabaseColumns.h"

void ZNMainWindow::initDatabaseColumns()
{
    ::initDatabaseColumns();
}
