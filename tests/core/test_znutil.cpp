/*
 * Checks the path, folder and name helpers of ZNUtil against real folders and worked names,
 * several of them as data-driven tests whose _data slot fills the rows that the slot of the same
 * name fetches. Tests that touch the disk build their own TestWorkspace, so rows and tests leave
 * nothing to each other. While a workspace lives it also acts as the application folder, which the
 * log path and installer tests rely on. The installer test starts no program: a FakeProcessRunner
 * records the launch.
 */
#include "AppPaths.h"
#include "FakeProcessRunner.h"
#include "Logger.h"
#include "TestSupport.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

namespace {

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class TestZNUtil : public QObject
{
    Q_OBJECT

private slots:
    void makeDir_data();
    void makeDir();
    void sliceDirs();
    void sortedFileList();
    void reservedNames_data();
    void reservedNames();
    void convertedCopyPath_data();
    void convertedCopyPath();
    void longNames_data();
    void longNames();
    void logFilePath();
    void documentsPath();
    void installMsiUsesLauncher();
};

// The result alone does not say that a folder is there: an existing file also gives true. The
// third column records what the path really is afterwards.
void TestZNUtil::makeDir_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("folderAfter");

    QTest::newRow("new folder") << "fresh" << true << true;
    QTest::newRow("existing folder") << "existing" << true << true;
    QTest::newRow("existing file") << "file.txt" << true << false;
    QTest::newRow("missing parent") << "missing/child" << false << false;
}

void TestZNUtil::makeDir()
{
    QFETCH(QString, relative);
    QFETCH(bool, expected);
    QFETCH(bool, folderAfter);

    TestWorkspace ws;
    QVERIFY(QDir(ws.path()).mkdir("existing"));
    QVERIFY(touch(ws.filePath("file.txt")));
    const QString path = ws.filePath(relative);
    QCOMPARE(ZNUtil::makeDir(path), expected);
    QCOMPARE(QFileInfo(path).isDir(), folderAfter);
    // Checked for each row, but it matters for missing/child: the call makes one level only and
    // must not create the parent.
    QVERIFY(!QFileInfo::exists(ws.filePath("missing")));
}

void TestZNUtil::sliceDirs()
{
    TestWorkspace ws;
    QVERIFY(QDir(ws.path()).mkdir("videos"));
    const QString file = ws.filePath("videos/a.mp4");

    QCOMPARE(ZNUtil::getSliceInDir(file, "k1"), ws.filePath("videos/SliceFileIn/SliceIn_k1"));
    QVERIFY(QFileInfo(ws.filePath("videos/SliceFileIn")).isDir());
    // The two calls differ: the input side creates only the shared SliceFileIn and leaves the
    // folder for the id uncreated, while the output side below creates both levels.
    QVERIFY(!QFileInfo::exists(ws.filePath("videos/SliceFileIn/SliceIn_k1")));

    QCOMPARE(ZNUtil::getSliceOutDir(file, "k1"), ws.filePath("videos/SliceFileOut/SliceOut_k1"));
    QVERIFY(QFileInfo(ws.filePath("videos/SliceFileOut/SliceOut_k1")).isDir());

    // Called again: same answer, nothing breaks.
    QCOMPARE(ZNUtil::getSliceOutDir(file, "k1"), ws.filePath("videos/SliceFileOut/SliceOut_k1"));
    // An id that holds "%1" is taken as written.
    QCOMPARE(ZNUtil::getSliceInDir(file, "%1x"), ws.filePath("videos/SliceFileIn/SliceIn_%1x"));
}

void TestZNUtil::sortedFileList()
{
    TestWorkspace ws;
    QDir dir(ws.path());
    QVERIFY(dir.mkdir("list"));
    // Order is by character code: B (66) comes before a (97), and a10 before a2 because the digit
    // 1 sorts before 2. The hidden file and the folder a1 must not appear in the list.
    for (const char *name : {"b.mp4", "B.mp4", "a10.mp4", "a2.mp4", ".hidden.mp4"})
        QVERIFY(touch(ws.filePath(QStringLiteral("list/") + QLatin1String(name))));
    QVERIFY(dir.mkdir("list/a1"));

    const QString base = QDir(ws.filePath("list")).absolutePath() + QLatin1Char('/');
    QCOMPARE(ZNUtil::getSortedFileList(ws.filePath("list")),
             QStringList({base + "B.mp4", base + "a10.mp4", base + "a2.mp4", base + "b.mp4"}));
    QVERIFY(ZNUtil::getSortedFileList(ws.filePath("nowhere")).isEmpty());
    QVERIFY(ZNUtil::getSortedFileList(ws.filePath("list/a1")).isEmpty());
}

// The match is exact: another letter case or a trailing space makes it an ordinary name.
void TestZNUtil::reservedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reserved");

    QTest::newRow("dot") << "." << true;
    QTest::newRow("dot dot") << ".." << true;
    QTest::newRow("screen") << "screen" << true;
    QTest::newRow("convertMp4") << "convertMp4" << true;
    QTest::newRow("SliceFileIn") << "SliceFileIn" << true;
    QTest::newRow("SliceFileOut") << "SliceFileOut" << true;
    QTest::newRow("Screen") << "Screen" << false;
    QTest::newRow("SLICEFILEIN") << "SLICEFILEIN" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("ordinary") << "videos" << false;
    QTest::newRow("trailing space") << "screen " << false;
}

void TestZNUtil::reservedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, reserved);
    QCOMPARE(ZNUtil::isReservedDirName(name), reserved);
}

// The copy keeps the whole source name, suffix included, so clip.avi and clip.mkv in one folder do
// not share a copy.
void TestZNUtil::convertedCopyPath_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("copy");

    QTest::newRow("avi") << "/v/clip.avi" << "/v/convertMp4/mp4_clip.avi.mp4";
    QTest::newRow("mkv beside it") << "/v/clip.mkv" << "/v/convertMp4/mp4_clip.mkv.mp4";
    QTest::newRow("two dots") << "/v/a.b.mov" << "/v/convertMp4/mp4_a.b.mov.mp4";
    QTest::newRow("no suffix") << "/v/clip" << "/v/convertMp4/mp4_clip.mp4";
    QTest::newRow("spaces and CJK") << "/v/我的 视频.ts" << "/v/convertMp4/mp4_我的 视频.ts.mp4";
    QTest::newRow("drive letter") << "D:/videos/x.flv" << "D:/videos/convertMp4/mp4_x.flv.mp4";
}

void TestZNUtil::convertedCopyPath()
{
    QFETCH(QString, source);
    QFETCH(QString, copy);
    QCOMPARE(ZNUtil::getConvertMp4Path(source), copy);
    QCOMPARE(ZNUtil::getConvertMp4Dir(source), QFileInfo(copy).path());
}

void TestZNUtil::longNames_data()
{
    QTest::addColumn<QString>("fileName"); // of the user's video
    QTest::addColumn<bool>("nameable");
    QTest::newRow("short name, unchanged") << QStringLiteral("clip.mp4") << true;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + QStringLiteral(".mp4") << true;
    // Each character takes three bytes in UTF-8: 83 * 3 + 4 = 253 bytes from only 87 characters,
    // so a limit counted in characters would not notice it.
    QTest::newRow("83 CJK characters") << QString(83, QChar(0x89c6)) + QStringLiteral(".mkv") << true;
    // 62 * 4 + 4 = 252 bytes. Each of these is a surrogate pair in a QString, so a careless cut
    // can fall inside a character.
    QString faces;
    for (int i = 0; i < 62; ++i)
        faces += QString::fromUcs4(U"\U0001F600");
    QTest::newRow("four-byte characters at the cut") << faces + QStringLiteral(".mp4") << true;
    // Marker, dot and suffix alone take 17 + 1 + 240 = 258 bytes, and a result without a base is
    // not allowed, so an empty string is expected.
    QTest::newRow("a suffix that leaves no room") << QStringLiteral("a.") + QString(240, QLatin1Char('x')) << false;
}

void TestZNUtil::longNames()
{
    QFETCH(QString, fileName);
    QFETCH(bool, nameable);
    const auto bytes = [](const QString &name) { return name.toUtf8().size(); };
    const QFileInfo source(QStringLiteral("/v/") + fileName);
    const QString marker = QStringLiteral("_KV123456_Vintrel");
    const QString result = ZNUtil::resultFileName(source.completeBaseName(), marker, source.suffix());
    QCOMPARE(!result.isEmpty(), nameable);
    if (!nameable)
        return;

    // The marker and the suffix stay; the base is cut, never emptied, on a
    // character boundary.
    const QString tail = marker + QLatin1Char('.') + source.suffix();
    QVERIFY(result.endsWith(tail));
    const QString base = result.left(result.size() - tail.size());
    QVERIFY(!base.isEmpty());
    QVERIFY(source.completeBaseName().startsWith(base));
    // Half a surrogate pair does not survive the round trip through UTF-8, so a base cut inside a
    // character would differ here.
    QCOMPARE(QString::fromUtf8(base.toUtf8()), base);
    // The thumbnail name below adds screen_ and .png to the stem, 7 + 4 = 11 bytes. For clip.mp4
    // the sum is 8 + 17 + 11 = 36, so the base must stay whole.
    if (bytes(fileName) + bytes(marker) + 11 <= ZNUtil::MaxNameBytes)
        QCOMPARE(base, source.completeBaseName());

    // Every name made from the result fits.
    const QString stem = QFileInfo(result).completeBaseName();
    for (const QString &name : {result, stem + QStringLiteral("_kvtmp.mp4"),
                                stem + QStringLiteral("_kvtmp.") + source.suffix(), stem + QStringLiteral(".mp4"),
                                QStringLiteral("screen_") + stem + QStringLiteral(".png")})
        QVERIFY2(bytes(name) <= ZNUtil::MaxNameBytes, qPrintable(name));

    // The converted copy and the thumbnail of the source fit too, and two
    // long names that differ only at their end keep apart.
    const QString copy = QFileInfo(ZNUtil::getConvertMp4Path(source.filePath())).fileName();
    QVERIFY(bytes(copy) <= ZNUtil::MaxNameBytes);
    QVERIFY(copy.startsWith(QStringLiteral("mp4_")) && copy.endsWith(QStringLiteral(".mp4")));
    const QString thumbnail =
        ZNUtil::fitName(QStringLiteral("screen_"), source.completeBaseName(), QStringLiteral(".png"));
    QVERIFY(bytes(thumbnail) <= ZNUtil::MaxNameBytes);
    QString twin = source.filePath();
    // Puts the digit just before the dot: /v/clip.mp4 has 11 characters, 11 - 3 - 1 = 7, and
    // /v/clip2.mp4 results. Merely cutting both long names to length could make them equal.
    twin.insert(twin.size() - source.suffix().size() - 1, QLatin1Char('2'));
    QVERIFY(QFileInfo(ZNUtil::getConvertMp4Path(twin)).fileName() != copy);
}

void TestZNUtil::logFilePath()
{
    TestWorkspace ws;
    QCOMPARE(ZNUtil::getLogFilePath(), AppPaths::appDir() + QStringLiteral("/log.log"));
    QCOMPARE(ZNUtil::getLogFilePath(), ws.path() + QStringLiteral("/log.log"));
}

void TestZNUtil::documentsPath()
{
    TestWorkspace ws;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", ws.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", ws.filePath("config").toLocal8Bit());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Guards the real documents folder: when the location does not follow HOME, nothing is created
    // and the test is skipped further down.
    const bool insideWorkspace = documents.startsWith(ws.path());

    QString withoutParent;
    QString withParent;
    if (insideWorkspace) {
        withoutParent = ZNUtil::getDocumentsPath(); // Documents is missing: one level is not enough
        QVERIFY(QDir().mkpath(documents));
        withParent = ZNUtil::getDocumentsPath();
    }
    // Put back before the skip and the comparisons, since each of these returns from the function
    // when it does not pass.
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    if (!insideWorkspace)
        QSKIP("the Documents location does not follow HOME here");

    QCOMPARE(withoutParent, documents + QStringLiteral("/Vintrel"));
    // The returned path is the same whether or not the folder could be made; only its existence
    // differs.
    QCOMPARE(withParent, withoutParent);
    QVERIFY(QFileInfo(withParent).isDir());
}

void TestZNUtil::installMsiUsesLauncher()
{
    TestWorkspace ws;
    FakeProcessRunner runner;
    LogConfig config;
    config.level = Logger::Debug;
    config.path = ws.filePath("install.log").toLocal8Bit().toStdString();
    Logger::setConfig(config);

    // The space in the name shows that the path reaches the launcher as one program string,
    // without quotes. No such file is created here, so the call does not depend on its presence.
    const QString installer = ws.filePath("OTA/setup 1.2.exe");
    QVERIFY(ZNUtil::installMsi(installer));

    const QList<FakeProcessRunner::Call> calls = runner.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().kind, FakeProcessRunner::Kind::OpenWithSystem);
    QCOMPARE(calls.first().program, installer);

    QString folder = ws.path();
    folder.replace('/', '\\');
    // One string with the folder in quotes, handed over as a single list entry and not split at
    // the space.
    const QString parameters = QStringLiteral("/silent /DIR=\"%1\"").arg(folder);
    QCOMPARE(ZNUtil::installerParameters(), parameters);
    QCOMPARE(calls.first().arguments, QStringList{parameters});

    QFile log(ws.filePath("install.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll()).trimmed();
    QVERIFY2(line.endsWith(QStringLiteral("[ZNUtil] installMsi:msiPath %1, %2").arg(installer, parameters)),
             qPrintable(line));

    // A failing launcher changes nothing for the caller.
    runner.setDetachedResult(false);
    QVERIFY(ZNUtil::installMsi(installer));
}

QTEST_GUILESS_MAIN(TestZNUtil)
#include "test_znutil.moc"
