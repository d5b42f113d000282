// The update store, the package downloader and the signature check against
// the update server stand-in.
#include "UpdateTestSupport.h"

#include "OTAUpdateDownloader.h"
#include "OTAUpdater.h"
#include "PackageSigner.h"
#include "PackageVerifier.h"
#include "TestSupport.h"
#include "UpdateServer.h"

#include <QFile>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Asked for again on each call and not cached, because init() changes the home folder before every
// test.
QString ota()
{
    return OTAUpdater::otaDir();
}

// Lists the update folder itself, not its subfolders, so files in tmp need their own check.
// Sorting by name puts capitals first, and the expected lists follow that order.
QStringList otaFiles()
{
    return QDir(ota()).entryList(QDir::Files | QDir::System, QDir::Name);
}

// Looks for the library's path among the files mapped into this process, which shows whether it is
// loaded now and not merely installed. If the map can't be opened the answer is false.
bool curlLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

} // namespace

// Runs the updater, downloader and verifier on real files in a private workspace, with an
// UpdateServer giving the answers and faults each row asks for. The updater is one shared object,
// so a server address set by one test stays for the next; each test that requests version info
// therefore sets its own.
class TestUpdateStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Qt Test runs the slots in the order declared here. This one must stay ahead of the other
    // tests that make requests, since it needs a process in which libcurl is not loaded yet.
    void curlOpenedByTheFirstRequest();
    void requestVersionInfo_data();
    void requestVersionInfo();
    void keptRecordWhenServerFails();
    void newestKeptPackage();
    void linksAreNeverTouched();
    void saveFilePaths_data();
    void saveFilePaths();
    void versionOrder_data();
    void versionOrder();
    void signatures();
    void downloads_data();
    void downloads();
    void downloadIntoFullDisk();
    void folderMadeWithoutDocuments();

private:
    // Holds the workspace of the current test or data row; init() replaces it, and the last one
    // goes with the test object.
    std::unique_ptr<TestWorkspace> m_ws;
};

// Runs before each test function and each data row, so no files carry over from one row to the
// next.
void TestUpdateStore::init()
{
    m_ws.reset(new TestWorkspace);
    useHomeFolder(m_ws->filePath(QStringLiteral("home")));
    // Later tests delete files and whole folders below this path. If it lies outside the
    // workspace, the failed check keeps the test from running.
    QVERIFY(ota().startsWith(m_ws->path()));
}

// The process starts without libcurl and its libraries; the first version
// request opens it.
void TestUpdateStore::curlOpenedByTheFirstRequest()
{
    QVERIFY(!curlLoaded());
    UpdateServer server;
    QVERIFY(server.putFile(QStringLiteral("config.json"), QByteArray(R"({"code":36})")));
    QVERIFY2(server.start(QJsonObject()), qPrintable(server.errorString()));
    OTAUpdater::getInstance()->setServerUrl(server.baseUrl());
    VersionInfo info;
    QVERIFY(OTAUpdater::getInstance()->requestVersionInfo(info));
    QCOMPARE(info.code, 36);
    QVERIFY(curlLoaded());
}

void TestUpdateStore::requestVersionInfo_data()
{
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("deviceVersion");
    const QByteArray good = R"({"code":36,"filename":"Vintrel_36.exe","desc":"two words","version":"V1.2",)"
                            R"("device_filename":"device_2.1.img","device_version":"2.1"})";
    QTest::newRow("good") << QJsonObject() << good << true << 36 << "2.1";
    // An empty object is still a valid answer: absent keys become 0 or empty text, while a failed
    // request is told apart by the code -1.
    QTest::newRow("missing keys") << QJsonObject() << QByteArray("{}") << true << 0 << "";
    // Values of the wrong type are not converted: the text "35" gives code 0, and the number 2
    // gives an empty device version.
    QTest::newRow("code as text") << QJsonObject() << QByteArray(R"({"code":"35","device_version":2})") << true << 0
                                  << "";
    // A fraction is not cut to 35; it counts as no code and gives 0.
    QTest::newRow("code not whole") << QJsonObject() << QByteArray(R"({"code":35.5})") << true << 0 << "";
    // Valid JSON, but the top level must be an object, so the request fails.
    QTest::newRow("array") << QJsonObject() << QByteArray("[1,2]") << false << -1 << "";
    QTest::newRow("not json") << QJsonObject{{"configBody", "<html>oops</html>"}} << good << false << -1 << "";
    // The body is good here, so only the HTTP status can make the request fail.
    QTest::newRow("error status with json") << QJsonObject{{"configStatus", 404}} << good << false << -1 << "";
}

void TestUpdateStore::requestVersionInfo()
{
    QFETCH(QJsonObject, faults);
    QFETCH(QByteArray, config);
    QFETCH(bool, ok);
    QFETCH(int, code);
    QFETCH(QString, deviceVersion);
    UpdateServer server;
    QVERIFY(server.putFile(QStringLiteral("config.json"), config));
    QVERIFY2(server.start(faults), qPrintable(server.errorString()));
    OTAUpdater::getInstance()->setServerUrl(server.baseUrl());

    VersionInfo info;
    QCOMPARE(OTAUpdater::getInstance()->requestVersionInfo(info), ok);
    QCOMPARE(info.code, code);
    QCOMPARE(info.device_version, deviceVersion);
    if (ok) {
        // Holds for the row with {} too: with no file name given, the address still starts with
        // the server's base and a slash.
        QCOMPARE(info.downloadUrl.startsWith(server.baseUrl() + QLatin1Char('/')), true);
        // A successful request also saves its answer, so reading the record back must give the
        // same values.
        VersionInfo kept;
        QVERIFY(OTAUpdater::getInstance()->readVersionInfo(kept));
        QCOMPARE(kept.code, info.code);
        QCOMPARE(kept.desc, info.desc);
        QCOMPARE(kept.device_downloadUrl, info.device_downloadUrl);
    } else {
        // A rejected answer must not be saved. The fresh home folder from init() makes sure that a
        // record found here would come from this request.
        QVERIFY(!QFile::exists(ota() + QStringLiteral("/VersionInfo.txt")));
    }
}

void TestUpdateStore::keptRecordWhenServerFails()
{
    VersionInfo saved;
    saved.code = 35;
    saved.version = QStringLiteral("V1.5");
    saved.desc = QStringLiteral("with blanks in it");
    saved.downloadUrl = QStringLiteral("http://127.0.0.1:9/vintrel/Vintrel_35.exe");
    saved.device_version = QStringLiteral("3.0");
    QVERIFY(OTAUpdater::getInstance()->saveVersionInfo(saved));

    // Nothing listens there: the kept record answers, without its offers.
    OTAUpdater::getInstance()->setServerUrl(QStringLiteral("http://%1:9/vintrel").arg(TestSupport::loopbackHost(3)));
    VersionInfo info;
    // A false result does not mean info is untouched. The texts and the address come from the
    // record saved above, while code is -1 and the device version is empty, so neither the saved
    // 35 nor 3.0 is offered as an update.
    QVERIFY(!OTAUpdater::getInstance()->requestVersionInfo(info));
    QCOMPARE(info.code, -1);
    QVERIFY(info.device_version.isEmpty());
    QCOMPARE(info.version, saved.version);
    QCOMPARE(info.desc, saved.desc);
    QCOMPARE(info.downloadUrl, saved.downloadUrl);

    // A damaged record leaves the caller's values alone.
    QVERIFY(TestSupport::writeFile(ota() + QStringLiteral("/VersionInfo.txt"), "not json"));
    VersionInfo untouched;
    untouched.version = QStringLiteral("mine");
    QVERIFY(!OTAUpdater::getInstance()->readVersionInfo(untouched));
    QCOMPARE(untouched.version, QStringLiteral("mine"));
}

void TestUpdateStore::newestKeptPackage()
{
    // Filled with a dummy value so that the empty path below proves the call cleared it.
    QString path = QStringLiteral("x");
    int code = -1;
    QString version;
    // No folder: nothing found, nothing made.
    QVERIFY(QDir(ota()).removeRecursively() || !QDir(ota()).exists());
    OTAUpdater::getInstance()->maxVersionFilePath(path, code, version, true);
    QVERIFY(path.isEmpty());
    QVERIFY(!QDir(ota()).exists());

    // A mix of both package kinds, signatures, names that fit neither pattern and a staged
    // installer in tmp. The staged 37 is higher than either kept installer, so it would win if tmp
    // were searched.
    for (const char *name : {"Vintrel_35.exe", "Vintrel_36.exe", "setup.exe", "device_9.0.img", "device_10.0.img",
                             "device_2.img", "other.img", "tmp/Vintrel_37.exe", "Vintrel_35.exe.sig",
                             "Vintrel_36.exe.sig", "device_9.0.img.sig"})
        QVERIFY(TestSupport::writeFile(ota() + QLatin1Char('/') + QLatin1String(name), "x"));

    OTAUpdater::getInstance()->maxVersionFilePath(path, code, version, true);
    QCOMPARE(code, 36);
    QCOMPARE(path, ota() + QStringLiteral("/Vintrel_36.exe"));
    // The installer pass keeps 36 with its signature and removes 35, its signature, setup.exe and
    // the staged 37, but leaves the .img files alone. The filter takes VersionInfo.txt out of the
    // expected list, as this test saves no record.
    QCOMPARE(otaFiles(), (QStringList{"Vintrel_36.exe", "Vintrel_36.exe.sig", "VersionInfo.txt", "device_10.0.img",
                                      "device_2.img", "device_9.0.img", "device_9.0.img.sig", "other.img"}
                              .filter(QRegularExpression(QStringLiteral("^(?!VersionInfo)")))));
    QVERIFY(!QFile::exists(ota() + QStringLiteral("/tmp/Vintrel_37.exe")));

    // Firmware versions order by their numbers: 10.0 is the newest.
    OTAUpdater::getInstance()->maxVersionFilePath(path, code, version, false);
    QCOMPARE(version, QStringLiteral("10.0"));
    QCOMPARE(path, ota() + QStringLiteral("/device_10.0.img"));
    // The image pass clears the older images, the signature of 9.0 and other.img, and leaves the
    // installer and its signature in place.
    QCOMPARE(otaFiles(), (QStringList{"Vintrel_36.exe", "Vintrel_36.exe.sig", "device_10.0.img"}));
}

void TestUpdateStore::linksAreNeverTouched()
{
    const QString outside = m_ws->filePath(QStringLiteral("outside/precious.img"));
    QVERIFY(TestSupport::writeFile(outside, "keep me"));
    QVERIFY(TestSupport::writeFile(ota() + QStringLiteral("/device_1.0.img"), "x"));
    // By its name this link would be version 99 and beat 1.0. The search has to pass over it, and
    // the file it points to must keep its content.
    QVERIFY(QFile::link(outside, ota() + QStringLiteral("/device_99.img")));
    QString path;
    int code = -1;
    QString version;
    OTAUpdater::getInstance()->maxVersionFilePath(path, code, version, false);
    QCOMPARE(version, QStringLiteral("1.0"));
    QCOMPARE(TestSupport::readFile(outside), QByteArray("keep me"));
}

void TestUpdateStore::saveFilePaths_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("isApp");
    QTest::addColumn<bool>("inTmp");
    QTest::addColumn<QString>("relative");
    // Installers are named by code and images by version; the last flag puts the file in tmp.
    QTest::newRow("installer staged") << 35 << "" << true << true << "tmp/Vintrel_35.exe";
    QTest::newRow("image kept") << 0 << "2.1" << false << false << "device_2.1.img";
    // An empty version is accepted and simply leaves nothing after the underscore.
    QTest::newRow("empty version") << 0 << "" << false << false << "device_.img";
    // A slash, a backslash or a colon could lead the path out of the update folder, so such
    // versions get an empty path instead of a cleaned name.
    QTest::newRow("slash") << 0 << "1/2" << false << false << "";
    QTest::newRow("dots") << 0 << "..\\x" << false << true << "";
    QTest::newRow("colon") << 0 << "c:x" << false << false << "";
}

void TestUpdateStore::saveFilePaths()
{
    QFETCH(int, code);
    QFETCH(QString, version);
    QFETCH(bool, isApp);
    QFETCH(bool, inTmp);
    QFETCH(QString, relative);
    const QString path = OTAUpdater::getInstance()->getSaveFilePath(code, version, isApp, inTmp);
    QCOMPARE(path, relative.isEmpty() ? QString() : ota() + QLatin1Char('/') + relative);
}

void TestUpdateStore::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // Parts compare as numbers: 10 is above 9, although as text "10.0" sorts before "9.0".
    QTest::newRow("10.0 > 9.0") << "10.0" << "9.0" << 1;
    QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
    // A missing part counts as 0, so 2.1 and 2.1.0 are equal.
    QTest::newRow("2.1 = 2.1.0") << "2.1" << "2.1.0" << 0;
    QTest::newRow("2.0 < 2.1") << "2.0" << "2.1" << -1;
    QTest::newRow("text") << "beta" << "alpha" << 1;
    QTest::newRow("anything > empty") << "1.0" << "" << 1;
}

void TestUpdateStore::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int r = OTAUpdater::compareVersions(a, b);
    // Reduced to -1, 0 or 1, so the test depends on the sign of the result and not its size.
    QCOMPARE(r > 0 ? 1 : r < 0 ? -1 : 0, sign);
}

void TestUpdateStore::signatures()
{
    PackageSigner signer;
    PackageSigner other;
    const QString package = m_ws->filePath(QStringLiteral("Vintrel_36.exe"));
    QVERIFY(TestSupport::writeFile(package, QByteArray(200000, 'i')));
    QVERIFY(signer.writeSignature(package));

    PackageVerifier::setPinnedKeyForTests(QByteArray());
    QVERIFY(!PackageVerifier::verifyFile(package, package + QStringLiteral(".sig"))); // the build has no key here
    PackageVerifier::setPinnedKeyForTests(signer.publicKey());
    QVERIFY(PackageVerifier::verifyFile(package, package + QStringLiteral(".sig")));
    QVERIFY(!PackageVerifier::verifyFile(package, package + QStringLiteral(".missing")));
    // The signature is intact but was made with the other signer's key, so it must be refused.
    PackageVerifier::setPinnedKeyForTests(other.publicKey());
    QVERIFY(!PackageVerifier::verifyFile(package, package + QStringLiteral(".sig")));
    // The right key goes back in first, so the changed byte is the only reason left for the next
    // check to fail.
    PackageVerifier::setPinnedKeyForTests(signer.publicKey());
    QByteArray bytes = TestSupport::readFile(package);
    // One byte changes and the length stays 200000, so a check of the size alone would miss it.
    bytes[100] = 'x';
    QVERIFY(TestSupport::writeFile(package, bytes));
    QVERIFY(!PackageVerifier::verifyFile(package, package + QStringLiteral(".sig")));
    // The pinned key is shared by the whole process, so it is reset for the tests that follow.
    PackageVerifier::setPinnedKeyForTests(QByteArray());
}

void TestUpdateStore::downloads_data()
{
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<qint64>("maxBytes");   // 0: the downloader's own limit
    QTest::addColumn<qint64>("mostOnDisk"); // what may have been written at the end
    QTest::addColumn<bool>("ok");
    const qint64 all = 300000;
    QTest::newRow("complete") << QJsonObject() << qint64(0) << all << true;
    QTest::newRow("complete, slow") << QJsonObject{{"dripMs", 4}} << qint64(0) << all << true;
    QTest::newRow("truncated") << QJsonObject{{"truncateAfter", 100000}} << qint64(0) << all << false;
    QTest::newRow("error status") << QJsonObject{{"packageStatus", 404}} << qint64(0) << all << false;
    QTest::newRow("stalled") << QJsonObject{{"stallAfter", 8192}, {"stallMs", 4000}} << qint64(0) << all << false;
    // Packages past the size limit are stopped before a byte past it is
    // written; one that announces too much, before anything is.
    QTest::newRow("exactly at the limit") << QJsonObject() << all << all << true;
    QTest::newRow("larger than the limit") << QJsonObject() << qint64(100000) << qint64(100000) << false;
    // With no length announced, the downloader can't refuse up front and has to count the bytes as
    // they arrive.
    QTest::newRow("larger than the limit, no length")
        << QJsonObject{{"noLength", true}} << qint64(100000) << qint64(100000) << false;
    QTest::newRow("endless body") << QJsonObject{{"endless", true}} << qint64(1000000) << qint64(1000000) << false;
    // Written as a double because 3 GiB is 3221225472, too large for a 32-bit int. With maxBytes 0
    // the downloader's own limit must refuse it, leaving nothing on disk.
    QTest::newRow("announces more than 2 GiB")
        << QJsonObject{{"claimLength", 3.0 * 1024 * 1024 * 1024}} << qint64(0) << qint64(0) << false;
}

void TestUpdateStore::downloads()
{
    QFETCH(QJsonObject, faults);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, mostOnDisk);
    QFETCH(bool, ok);
    UpdateServer server;
    QByteArray package(300000, '\0');
    // 13 is odd, so each run of 256 bytes holds every byte value once, zero and line ends
    // included. A download that treated the data as text would not match.
    for (int i = 0; i < package.size(); ++i)
        package[i] = char(i * 13);
    QVERIFY(server.putFile(QStringLiteral("Vintrel_36.exe"), package));
    QVERIFY2(server.start(faults), qPrintable(server.errorString()));

    const QString target = OTAUpdater::getInstance()->getSaveFilePath(36, QString(), true, true);
    QVERIFY(!target.isEmpty());
    // Made with new so the test can pick the moment it is destroyed: the size is checked before
    // that, the file's existence after.
    auto *downloader = new OTAUpdateDownloader(server.baseUrl() + QStringLiteral("/Vintrel_36.exe"), target);
    // Set before the start so they apply to this transfer; the stalled row has to end as a
    // failure, not wait for the rest.
    downloader->setTimeLimits(20, 1);
    if (maxBytes > 0)
        downloader->setMaxBytes(maxBytes);
    QSignalSpy progress(downloader, &OTAUpdateDownloader::sig_downloadProgress);
    downloader->startDownload();
    // The result is read right after startDownload(), which returns only when the transfer has
    // ended.
    QCOMPARE(downloader->isDownloadSuccess(), ok);
    // A missing file has size 0, so this also holds if a failed download has already been removed.
    QVERIFY(QFileInfo(target).size() <= mostOnDisk);
    if (ok)
        QCOMPARE(TestSupport::readFile(target), package);
    // Each reported value must lie between 0 and 1. No reports at all is accepted, as some rows
    // fail before any data arrives.
    for (const QList<QVariant> &p : qAsConst(progress))
        QVERIFY(p.at(0).toFloat() >= 0.0f && p.at(0).toFloat() <= 1.0f);
    delete downloader;
    // Once the downloader is gone, a complete package stays and a partial one must not.
    QCOMPARE(QFile::exists(target), ok);
}

void TestUpdateStore::downloadIntoFullDisk()
{
    // A file size limit makes the writes fail as on a full disk (root ignores
    // folder permissions, so this is the failure every run can make).
    UpdateServer server;
    QVERIFY(server.putFile(QStringLiteral("device_2.1.img"), QByteArray(300000, 'f')));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString target = m_ws->filePath(QStringLiteral("device_2.1.img"));
    struct rlimit old;
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with an error that the downloader can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without special rights. The 300000
    // byte image can't fit in 100000, so the download fails partway.
    small.rlim_cur = 100000;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    // Starts as true so that only the downloader's own answer can make the check below pass.
    bool ok = true;
    {
        // The inner block destroys the downloader before the file is looked for, and while the
        // limit still holds.
        OTAUpdateDownloader downloader(server.baseUrl() + QStringLiteral("/device_2.1.img"), target);
        downloader.startDownload();
        ok = downloader.isDownloadSuccess();
    }
    // Restored before the checks, because a failing QVERIFY leaves the function at once and the
    // limit would stay for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(!ok);
    QVERIFY(!QFile::exists(target));
}

// Without a Documents folder the update folder is made with all its
// parents: the record is kept and packages have a place.
void TestUpdateStore::folderMadeWithoutDocuments()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Makes sure the folder about to be deleted with all its content belongs to the workspace.
    QVERIFY(documents.startsWith(m_ws->path()));
    QVERIFY(QDir(documents).removeRecursively());

    UpdateServer server;
    QVERIFY(server.putFile(QStringLiteral("config.json"), R"({"code":36,"filename":"Vintrel_36.exe"})"));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    OTAUpdater::getInstance()->setServerUrl(server.baseUrl());
    VersionInfo info;
    QVERIFY(OTAUpdater::getInstance()->requestVersionInfo(info));
    QCOMPARE(info.code, 36);
    QVERIFY(QFile::exists(ota() + QStringLiteral("/VersionInfo.txt")));

    // The request above made the folders again, so they are removed a second time; now
    // getSaveFilePath() alone has to create the whole chain down to tmp.
    QVERIFY(QDir(documents).removeRecursively());
    const QString staged = OTAUpdater::getInstance()->getSaveFilePath(36, QString(), true, true);
    QCOMPARE(staged, ota() + QStringLiteral("/tmp/Vintrel_36.exe"));
    QVERIFY(QFileInfo(OTAUpdater::tmpDir()).isDir());
}

QTEST_MAIN(TestUpdateStore)
#include "test_update_store.moc"
