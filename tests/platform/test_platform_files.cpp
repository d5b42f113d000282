// Files the client writes itself: made new at their name, never through a
// link or into anything else someone put there; a plain file at the name is
// replaced. The check of a plain file never follows a link.
#include "PlatformFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class TestPlatformFiles : public QObject
{
    Q_OBJECT

private slots:
    void openNewFile_data()
    {
        QTest::addColumn<QString>("there"); // what is at the name before
        QTest::addColumn<bool>("opened");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("a plain file") << "file" << true;
        QTest::newRow("a link to another file") << "link" << false;
        QTest::newRow("a dangling link") << "dangling" << false;
        QTest::newRow("a link to a folder") << "folderlink" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a named pipe") << "fifo" << false;
    }

    void openNewFile()
    {
        QFETCH(QString, there);
        QFETCH(bool, opened);
        TestWorkspace ws;
        const QString name = ws.filePath(QStringLiteral("staged_kvtmp.mp4"));
        const QString other = ws.filePath(QStringLiteral("other.mp4"));
        const QString missing = ws.filePath(QStringLiteral("missing.mp4"));
        QVERIFY(TestSupport::writeFile(other, "another user's file"));
        QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("elsewhere")));
        const QByteArray native = QFile::encodeName(name);
        if (there == QLatin1String("file"))
            QVERIFY(TestSupport::writeFile(name, "an old download"));
        else if (there == QLatin1String("link"))
            QVERIFY(QFile::link(other, name));
        else if (there == QLatin1String("dangling"))
            QVERIFY(QFile::link(missing, name));
        else if (there == QLatin1String("folderlink"))
            QVERIFY(QFile::link(ws.filePath(QStringLiteral("elsewhere")), name));
        else if (there == QLatin1String("folder"))
            QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("staged_kvtmp.mp4")));
        else if (there == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);

        QFile file;
        QCOMPARE(PlatformFiles::openNewFile(file, name), opened);
        if (opened) {
            QCOMPARE(file.write("new"), qint64(3));
            file.close();
            QCOMPARE(TestSupport::readFile(name), QByteArray("new"));
            QVERIFY(PlatformFiles::isPlainFile(name));
        } else {
            // Nothing written anywhere, and what was there stays.
            QVERIFY(!file.isOpen());
            QVERIFY(!PlatformFiles::isPlainFile(name));
            QVERIFY(QFileInfo(name).isSymLink() || QFileInfo(name).exists());
        }
        QCOMPARE(TestSupport::readFile(other), QByteArray("another user's file"));
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(QDir(ws.filePath(QStringLiteral("elsewhere"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void isPlainFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain file") << "file" << true;
        QTest::newRow("link to a plain file") << "link" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("nothing") << "nothing" << false;
    }

    void isPlainFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, plain);
        TestWorkspace ws;
        const QString file = ws.filePath(QStringLiteral("file.mp4"));
        QVERIFY(TestSupport::writeFile(file, "x"));
        QVERIFY(QFile::link(file, ws.filePath(QStringLiteral("link"))));
        QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("folder")));
        QCOMPARE(PlatformFiles::isPlainFile(ws.filePath(kind == QLatin1String("file") ? QStringLiteral("file.mp4")
                                                                                       : kind)),
                 plain);
    }
};

QTEST_MAIN(TestPlatformFiles)
#include "test_platform_files.moc"
