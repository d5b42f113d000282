// Compiled-in resources: every picture loads, every resource path that the
// forms and the code name exists, and the interface font can be installed.
#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

// Walks the compiled-in resource tree and the source folders to build one data row per path, then
// loads or looks up each path in its own run. Qt calls the function ending in _data first and then
// the test of the same name once per row, so a failure names the picture or path at fault. Paths
// with a run-time number can't be found by reading the sources, so the five menu icons are built
// and loaded separately. The font test stands alone and needs no rows.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void picturesLoad_data()
    {
        QTest::addColumn<QString>("path");
        int count = 0;
        for (const char *root : {":/vintrel/Resources", ":/live/liveplayer"}) {
            QDirIterator it(QString::fromLatin1(root), {QStringLiteral("*.png")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(path)) << path;
                ++count;
            }
        }
        // An empty walk fails here, so a renamed resource prefix can't pass as a test without
        // pictures.
        QVERIFY(count > 0);
    }

    void picturesLoad()
    {
        QFETCH(QString, path);
        QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY(image.width() > 0 && image.height() > 0);
        // Loading is not enough: a PNG stored without transparency decodes well and still fails
        // here.
        QVERIFY(image.hasAlphaChannel());
    }

    void namedPathsExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("namedIn");
        const QStringList dirs = {"app",   "core",    "storage", "media",  "device",  "shell",
                                  "tasks", "workspace", "results", "admin", "legacy", "platform"};
        // A resource path ends at a quote, a closing bracket, white space or a semicolon.
        const QRegularExpression re(QStringLiteral(":/[A-Za-z][^\"'`)\\s;&<>]*"));
        QSet<QString> seen;
        for (const QString &dir : dirs) {
            QDirIterator it(QStringLiteral(VINTREL_SOURCE_DIR "/") + dir, {"*.ui", "*.cpp", "*.h"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(f.readAll());
                // A letter must follow ":/", so the "://" of a web address gives no match.
                auto matches = re.globalMatch(text);
                while (matches.hasNext()) {
                    const QString path = matches.next().captured(0);
                    // Paths built at run time ("icon_%1_blue.png") are checked where they are built.
                    if (path.contains(QLatin1Char('%')) || path.endsWith(QLatin1Char('/')) || seen.contains(path))
                        continue;
                    seen.insert(path);
                    // The second column drops the source folder and its slash: with "/src", the
                    // file "/src/app/x.cpp" becomes "app/x.cpp". It names the first file in which
                    // the path was met.
                    QTest::newRow(qPrintable(path)) << path << file.mid(QStringLiteral(VINTREL_SOURCE_DIR).size() + 1);
                }
            }
        }
        // At least 41 different paths must turn up, which catches a pattern or folder list that no
        // longer finds much.
        QVERIFY(seen.size() > 40);
    }

    void namedPathsExist()
    {
        QFETCH(QString, path);
        QFETCH(QString, namedIn);
        QVERIFY2(QFile::exists(path), qPrintable(path + QLatin1String(" named in ") + namedIn));
    }

    void menuIconsExist()
    {
        for (int n = 0; n < 5; ++n) {
            for (const char *state : {"blue", "gray"}) {
                const QString path = QStringLiteral(":/vintrel/Resources/icon_%1_%2.png").arg(n).arg(state);
                QVERIFY2(!QImage(path).isNull(), qPrintable(path));
            }
        }
    }

    void interfaceFont()
    {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/vintrel/Resources/fonts/MiSans-Normal.ttf"));
        QVERIFY(id != -1);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        QVERIFY(!families.isEmpty());
        QFontDatabase db;
        // A font can install and still lack Chinese glyphs, so the first family must also report
        // that writing system.
        QVERIFY2(db.writingSystems(families.first()).contains(QFontDatabase::SimplifiedChinese),
                 qPrintable(families.first()));
    }
};

QTEST_MAIN(TestResources)
#include "test_resources.moc"
