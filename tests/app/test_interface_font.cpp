// The interface font taken from the system's copy of the font file is the
// same family as the compiled-in resource gives, and a file that is not
// the one compiled in is not taken.
#include "InterfaceFont.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QResource>
#include <QtTest>

class TestInterfaceFont : public QObject
{
    Q_OBJECT

private slots:
    void resourceIsStoredUncompressed()
    {
        const QResource resource(InterfaceFont::resourcePath());
        QVERIFY(resource.isValid());
        QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    }

    void systemFileGivesTheResourcesFamily()
    {
        const QString file = InterfaceFont::builtFromFile();
        if (!QFileInfo::exists(file))
            QSKIP("the font file the build used is not installed here");
        const QResource resource(InterfaceFont::resourcePath());
        const QString fromSystem = InterfaceFont::systemFamily(file, resource.size());
        QVERIFY(!fromSystem.isEmpty());
        QCOMPARE(InterfaceFont::install(), fromSystem);
        const QString fromResource = InterfaceFont::registerResource();
        QCOMPARE(fromResource, fromSystem);
        QFont font(fromSystem);
        QCOMPARE(QFontInfo(font).family(), fromSystem);
    }

    void otherFileIsNotTaken()
    {
        const QString file = InterfaceFont::builtFromFile();
        if (!QFileInfo::exists(file))
            QSKIP("the font file the build used is not installed here");
        QVERIFY(InterfaceFont::systemFamily(file, QFileInfo(file).size() + 1).isEmpty());
        QVERIFY(InterfaceFont::systemFamily(QStringLiteral("/nonexistent/font.ttc"), 100).isEmpty());
        QVERIFY(InterfaceFont::systemFamily(QString(), 100).isEmpty());
    }
};

QTEST_MAIN(TestInterfaceFont)
#include "test_interface_font.moc"
