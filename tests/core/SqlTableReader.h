#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// A second, test-only connection to the task database file, to look at what
// the client stored and to prepare rows the client would not write itself.
class SqlTableReader
{
public:
    explicit SqlTableReader(const QString &file, const QString &name = QStringLiteral("inspector"))
        : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        m_ok = db.open();
    }
    ~SqlTableReader()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_ok; }

    // "name type default" for every column in table order.
    QStringList columns() const
    {
        QStringList result;
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.exec(QStringLiteral("PRAGMA table_info(CurTaskTable)"));
        while (q.next()) {
            QString line = q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString();
            if (!q.value(4).isNull())
                line += QLatin1Char(' ') + q.value(4).toString();
            result << line;
        }
        return result;
    }
    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }

private:
    QString m_name;
    bool m_ok = false;
};
