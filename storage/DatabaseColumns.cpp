/*
 * Keeps the later columns in one static list and hands them to SqlOperate. SQLite gives the type
 * word INTERGER integer affinity, because it contains INT.
 */
#include "DatabaseColumns.h"

#include <QString>

const QList<SqlOperate::Field> &laterDatabaseColumns()
{
    static const QList<SqlOperate::Field> columns = {
        {"video_type", "INTERGER", "1"},   {"audio_type", "INTERGER", "3"},   {"disableBFrame", "INTERGER", "0"},
        {"compressMode", "INTERGER", "0"}, {"isAuto", "INTERGER", "0"},       {"end_time", "INTERGER", "0"},
        {"compress_ratio", "REAL", "0"},   {"auto_replace", "INTERGER", "0"}, {"output_format", "TEXT", "mp4"},
    };
    return columns;
}

void initDatabaseColumns()
{
    SqlOperate::getInstance()->insertFieldsToTable(laterDatabaseColumns());
}
