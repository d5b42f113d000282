/*
 * Opens an SQLite connection under a name of its own, begins a write transaction on it and keeps
 * both until release() or the destructor.
 */
#include "DatabaseHold.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>

DatabaseHold::DatabaseHold(const QString &databasePath, Mode mode)
{
    static std::atomic<int> count{0};
    // A name per hold matters: addDatabase() with a name already in use would replace the earlier
    // connection.
    m_connection = QStringLiteral("database-hold-%1").arg(++count);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(databasePath);
    m_held = db.open()
             && QSqlQuery(db).exec(mode == Everything ? QStringLiteral("BEGIN EXCLUSIVE")
                                                      : QStringLiteral("BEGIN IMMEDIATE"));
}

DatabaseHold::~DatabaseHold()
{
    release();
    QSqlDatabase::removeDatabase(m_connection);
}

bool DatabaseHold::release()
{
    bool released = false;
    {
        // false looks the connection up without reopening it, so a second release() finds it
        // closed and returns false.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) {
            released = m_held && QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
    }
    m_held = false;
    return released;
}
