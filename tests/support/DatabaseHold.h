#pragma once

#include <QString>

// Holds an SQLite database as another process would while it writes: a
// connection of its own with a write transaction open (BEGIN IMMEDIATE).
// Others still read; their writes wait for the lock and then fail. Holding
// Everything (BEGIN EXCLUSIVE, as while that process commits), reads wait
// and fail as well. Let go by release() or when it goes, also when a test
// fails half-way.
class DatabaseHold
{
public:
    enum Mode { Writes, Everything };
    explicit DatabaseHold(const QString &databasePath, Mode mode = Writes);
    ~DatabaseHold();
    DatabaseHold(const DatabaseHold &) = delete;
    DatabaseHold &operator=(const DatabaseHold &) = delete;

    // Whether the write lock was taken.
    bool isHeld() const { return m_held; }
    // Ends the transaction and closes the connection; true when the lock
    // was held and is given back.
    bool release();

private:
    QString m_connection;
    bool m_held = false;
};
