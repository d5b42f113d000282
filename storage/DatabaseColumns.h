#pragma once

#include "SqlOperate.h"

// The start-up migration of the task table: adds, in a fixed order, the nine
// columns the table gained after its first form, each one only when the table
// lacks it. Runs before anything else uses the database. A member of the
// same name calls it as ::initDatabaseColumns().
void initDatabaseColumns();
// Those columns, in that order.
const QList<SqlOperate::Field> &laterDatabaseColumns();
