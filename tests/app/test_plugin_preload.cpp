// The plugins the start-up loads on a thread of its own are loaded when the
// wait returns, and the GUI thread then uses them as it would have.
#include "PluginPreload.h"

#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestPluginPreload : public QObject
{
    Q_OBJECT

private slots:
    void loadedByTheWait()
    {
        // Nothing started: the wait returns at once.
        PluginPreload::wait();
        PluginPreload::start();
        PluginPreload::wait();

        const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
        const QDir drivers(plugins + QStringLiteral("/sqldrivers"));
        const QStringList sqlite = drivers.entryList({QStringLiteral("*qsqlite*")}, QDir::Files);
        QVERIFY(!sqlite.isEmpty());
        for (const QString &name : sqlite)
            QVERIFY2(QPluginLoader(drivers.filePath(name)).isLoaded(), qPrintable(name));
        const QDir formats(plugins + QStringLiteral("/imageformats"));
        const QStringList images = formats.entryList(QDir::Files);
        QVERIFY(!images.isEmpty());
        for (const QString &name : images)
            QVERIFY2(QPluginLoader(formats.filePath(name)).isLoaded(), qPrintable(name));

        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("preloaded"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT 41 + 1")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 42);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("preloaded"));
        QImage picture(QStringLiteral(":/vintrel/Resources/zn_file_add.png"));
        QVERIFY(!picture.isNull());
    }
};

QTEST_MAIN(TestPluginPreload)
#include "test_plugin_preload.moc"
