// The box's firmware upgrade against the box emulator and the update server
// stand-in: an image from the server or from a file (signed, unsigned,
// wrongly signed), upload, restart, the wait for the box and its refreshed
// version; a box that comes back with its old version; the box's tasks.
// The flow's seconds are shortened to 50 ms.
#include "UpdateTestSupport.h"
#include "UpdatesTestAccess.h"

#include "BoxEmulator.h"
#include "NetworkManager.h"
#include "NetworkTaskStruct.h"
#include "OTAUpdater.h"
#include "PackageSigner.h"
#include "PackageVerifier.h"
#include "TestSupport.h"
#include "UpdateServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Access = UpdatesTestAccess;
using namespace updatetest;

namespace {

const QByteArray Image = QByteArray("# Version:2.1-q300-noserver\n") + QByteArray(256 * 1024, 'f');
const char *const OldVersion = "# Version:1.0.0-q300-noserver";
const char *const RestartFailsText =
    "The equipment update is successful but the restart fails. Please restart the equipment manually";

// The client's texts in one language ("zh" or "en"), loaded as the client
// loads them at its start, for as long as this lives.
class Language
{
public:
    explicit Language(const QString &code)
        : m_loaded(m_translator.load(QStringLiteral(":/Translations/Translation_%1.qm").arg(code)))
    {
        if (m_loaded)
            QCoreApplication::installTranslator(&m_translator);
    }
    ~Language() { QCoreApplication::removeTranslator(&m_translator); }
    bool isLoaded() const { return m_loaded; }

private:
    QTranslator m_translator;
    bool m_loaded;
};

} // namespace

class TestFirmwareUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void upgrade_data();
    void upgrade();
    void boxDoesNotComeBack_data();
    void boxDoesNotComeBack();
    void versionLateAfterRestart_data();
    void versionLateAfterRestart();
    void notConnected();
    void serverCheck_data();
    void serverCheck();
    void boxVersionText_data();
    void boxVersionText();
    void fileChooserStart_data();
    void fileChooserStart();
    void versionAfterRestart_data();
    void versionAfterRestart();
    void imageNamesItsVersion_data();
    void imageNamesItsVersion();
    void fileUpgradeOfBoxWithoutPatternVersion_data();
    void fileUpgradeOfBoxWithoutPatternVersion();
    void checkVersionWithoutComparableVersion_data();
    void checkVersionWithoutComparableVersion();

private:
    std::unique_ptr<ZNMainWindow> makeWindow();
    int firmwareUploads() const { return m_box->state().value(QStringLiteral("firmwareUploads")).toInt(); }

    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<TestWorkspace> m_ws;
    std::unique_ptr<UpdateServer> m_server;
    PackageSigner m_signer;
};

void TestFirmwareUpgrade::initTestCase()
{
    m_box.reset(new BoxEmulator);
    QVERIFY2(m_box->start({QStringLiteral("--reboot-seconds"), QStringLiteral("1")}), qPrintable(m_box->errorString()));
}

void TestFirmwareUpgrade::init()
{
    prepareWorkspace(m_ws, m_signer, m_box->host(), m_box->port());
    NetworkManager::getInstance()->setServer(m_box->host(), m_box->port());
    QVERIFY(m_box->clearFaults());
    m_box->clearLog();
    QVERIFY(m_box->setSettings({{"version", OldVersion}, {"keepVersion", false}}));

    m_server.reset(new UpdateServer);
    const QJsonObject config{{"code", 1}, {"device_filename", "device_2.1.img"}, {"device_version", "2.1"}};
    QVERIFY(m_server->putFile(QStringLiteral("config.json"), QJsonDocument(config).toJson()));
    QVERIFY(m_server->putFile(QStringLiteral("device_2.1.img"), Image));
    QVERIFY(m_signer.writeSignature(m_server->rootDir() + QStringLiteral("/device_2.1.img")));
}

void TestFirmwareUpgrade::cleanup()
{
    m_server.reset();
    m_ws.reset();
}

std::unique_ptr<ZNMainWindow> TestFirmwareUpgrade::makeWindow()
{
    // The start-up check runs against no server (it would fetch the image
    // ahead of time).
    auto w = updatetest::makeWindow(m_server->baseUrl(), false);
    Access::setSecondMs(*w, 50);
    // What the device monitor reports of a box that answers.
    Access::setDeviceConnected(*w, true);
    return w;
}

void TestFirmwareUpgrade::upgrade_data()
{
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("signature"); // "good", "bad" or "none"
    QTest::addColumn<bool>("boxKeepsVersion");
    QTest::addColumn<bool>("boxHasTask");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("versionAfter");

    const QString offer = QStringLiteral("A new version has been detected. Do you want to update it");
    const QString unsignedQuestion = QStringLiteral(
        "The firmware image has no signature file (.sig) beside it, so it cannot be verified. Upload it to the "
        "device anyway?");
    const QString taskQuestion = QStringLiteral(
        "There are tasks on the device. Upgrading the firmware restarts the device and abandons them. Continue?");
    const QString success = QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: 2.1");
    const QString old = QString::fromLatin1(OldVersion);
    const QString upgraded = QStringLiteral("# Version:2.1-q300-noserver");

    QTest::newRow("server image") << true << "good" << false << false << QList<bool>{} << QStringList{offer}
                                  << success << upgraded;
    QTest::newRow("server image, box comes back unchanged")
        << true << "good" << true << false << QList<bool>{} << QStringList{offer}
        << "The device restarted with firmware version 1.0.0 instead of 2.1. The upgrade failed" << old;
    QTest::newRow("server image, wrong signature")
        << true << "bad" << false << false << QList<bool>{} << QStringList{offer}
        << "The upgrade package could not be verified against its signature and was deleted" << old;
    QTest::newRow("server image, box tasks abandoned")
        << true << "good" << false << true << QList<bool>{true, true} << QStringList{offer, taskQuestion} << success
        << upgraded;
    QTest::newRow("server image, box tasks kept")
        << true << "good" << false << true << QList<bool>{true, false} << QStringList{offer, taskQuestion}
        << QString() << old;
    QTest::newRow("file with signature") << false << "good" << false << false << QList<bool>{} << QStringList{}
                                         << success << upgraded;
    QTest::newRow("file without signature, confirmed")
        << false << "none" << false << false << QList<bool>{true} << QStringList{unsignedQuestion} << success
        << upgraded;
    QTest::newRow("file without signature, declined")
        << false << "none" << false << false << QList<bool>{false} << QStringList{unsignedQuestion} << QString()
        << old;
    QTest::newRow("file with a wrong signature")
        << false << "bad" << false << false << QList<bool>{} << QStringList{}
        << "The signature beside the firmware image does not match it. The image was not uploaded" << old;
}

void TestFirmwareUpgrade::upgrade()
{
    QFETCH(bool, fromServer);
    QFETCH(QString, signature);
    QFETCH(bool, boxKeepsVersion);
    QFETCH(bool, boxHasTask);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QString, notice);
    QFETCH(QString, versionAfter);

    QJsonObject faults;
    if (fromServer && signature == QLatin1String("bad"))
        faults.insert(QStringLiteral("badSignature"), true);
    QVERIFY2(m_server->start(faults), qPrintable(m_server->errorString()));
    if (boxKeepsVersion)
        QVERIFY(m_box->setSettings({{"keepVersion", true}}));
    // On the desktop, where the file dialog opens.
    const QString file = m_ws->filePath(QStringLiteral("home/Desktop/device_new.img"));
    QVERIFY(TestSupport::writeFile(file, Image));
    if (signature == QLatin1String("good")) {
        QVERIFY(m_signer.writeSignature(file));
    } else if (signature == QLatin1String("bad")) {
        PackageSigner stranger;
        QVERIFY(stranger.writeSignature(file));
    }

    ModalScript script;
    script.questionAnswers = answers;
    script.fileToPick = file;
    auto w = makeWindow();
    if (boxHasTask) {
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("self-1");
        task.status = NetworkTaskStruct::StatusCompressing;
        Access::addTask(*w, task);
    }
    const int uploadsBefore = firmwareUploads();
    // One update flow at a time: while this one shows its progress, the
    // update buttons are disabled and their handlers do nothing.
    QList<bool> buttonsEnabled;
    ZNMainWindow *window = w.get();
    script.whileProgressShown = [&buttonsEnabled, window]() {
        const Ui::ZNMainWindow &ui = Access::ui(*window);
        buttonsEnabled = {ui.btn_app_update->isEnabled(), ui.btn_dev_update->isEnabled(),
                          ui.btn_dev_update_local->isEnabled()};
        Access::onAppUpdateClicked(*window);
        Access::onDevUpdateClicked(*window);
        Access::onDevUpdateLocalClicked(*window);
    };

    if (fromServer)
        Access::ui(*w).btn_dev_update->click();
    else
        Access::ui(*w).btn_dev_update_local->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flowRunning(*w), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(script.notices.size(), notice.isEmpty() ? 0 : 1, 5000);

    QCOMPARE(script.questions, questions);
    QCOMPARE(script.fileDialogs, fromServer ? 0 : 1);
    if (!notice.isEmpty())
        QCOMPARE(script.notices.first(), notice);
    QCOMPARE(m_box->state().value(QStringLiteral("settings")).toObject().value(QStringLiteral("version")).toString(),
             versionAfter);
    const bool uploaded = notice.startsWith(QStringLiteral("The equipment upgrade is successful"))
                          || notice.startsWith(QStringLiteral("The device restarted"));
    if (uploaded)
        QVERIFY(!buttonsEnabled.isEmpty());
    if (!buttonsEnabled.isEmpty())
        QCOMPARE(buttonsEnabled, QList<bool>({false, false, false}));
    QCOMPARE(firmwareUploads() - uploadsBefore, uploaded ? 1 : 0);
    QCOMPARE(Access::taskCount(*w), boxHasTask && !uploaded ? 1 : 0);
    // A server image is kept, verified, whatever happened later; one that
    // failed its check is not.
    const bool kept = fromServer && signature == QLatin1String("good") && !(boxHasTask && !uploaded);
    QCOMPARE(QFile::exists(OTAUpdater::otaDir() + QStringLiteral("/device_2.1.img")), kept);
    QCOMPARE(QFile::exists(OTAUpdater::otaDir() + QStringLiteral("/device_2.1.img.sig")), kept);
    // The picked file is the user's: never deleted.
    QVERIFY(QFile::exists(file));
    // The window stays, its update buttons usable again.
    QVERIFY(w->isVisible());
    QVERIFY(Access::ui(*w).btn_dev_update->isEnabled());
    QVERIFY(Access::ui(*w).btn_dev_update_local->isEnabled());
    QVERIFY(Access::ui(*w).btn_app_update->isEnabled());
    if (uploaded)
        QVERIFY(m_box->waitUntilAnswering());
}

// The box accepts the restart request and then does not come back: it
// never goes down (an answer from the box it was all along is no proof of
// the new firmware), or every check of it takes a second and fails. The
// wait ends at its bound in time, however long each check takes.
void TestFirmwareUpgrade::boxDoesNotComeBack_data()
{
    QTest::addColumn<QJsonObject>("stateAfterUpload");
    QTest::newRow("never went down") << QJsonObject();
    QTest::newRow("never answers again") << QJsonObject{{"error", true}, {"delayMs", 1000}};
}

void TestFirmwareUpgrade::boxDoesNotComeBack()
{
    QFETCH(QJsonObject, stateAfterUpload);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    const QJsonObject accepted{{"code", 200}, {"success", true}, {"msg", "rebooting"}};
    QVERIFY(m_box->setFaults({{"endpoints",
                               QJsonObject{{"/system/reboot",
                                            QJsonObject{{"body", QString::fromUtf8(QJsonDocument(accepted).toJson())},
                                                        {"contentType", "application/json"}}}}}}));
    ModalScript script;
    int checksBefore = -1;
    if (!stateAfterUpload.isEmpty()) {
        script.whileProgressShown = [this, stateAfterUpload, &checksBefore]() {
            checksBefore = m_box->requests(QStringLiteral("/State")).size();
            QVERIFY(m_box->setFaults({{"endpoints", QJsonObject{{"/State", stateAfterUpload}}}}));
        };
    }
    auto w = makeWindow();
    // The wait's bound: 181 of these "seconds".
    Access::setSecondMs(*w, 10);
    Access::ui(*w).btn_dev_update->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flowRunning(*w), 30000);
    QTRY_COMPARE(script.notices.size(), 1);
    QCOMPARE(script.notices.first(), QString::fromLatin1(RestartFailsText));
    QCOMPARE(m_box->requests(QStringLiteral("/system/reboot")).size(), 1);
    QVERIFY(w->isVisible());
    if (!stateAfterUpload.isEmpty()) {
        // Each check takes a second of the box's and the wait 1.81: a
        // handful of checks (with the device monitor's own), not 181.
        QVERIFY(checksBefore >= 0);
        const int checks = m_box->requests(QStringLiteral("/State")).size() - checksBefore;
        QVERIFY2(checks <= 12, qPrintable(QString::number(checks)));
    }
}

// After the restart the box answers its state (main port) a moment before
// its version (the fixed port): the upgrade is judged on the version once it
// answers, within a bound; a box that never tells its version fails it.
void TestFirmwareUpgrade::versionLateAfterRestart_data()
{
    QTest::addColumn<bool>("answersLater");
    QTest::addColumn<QString>("notice");
    QTest::newRow("answers a moment later")
        << true << QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: 2.1");
    QTest::newRow("never answers")
        << false << QStringLiteral("The device restarted but reports no firmware version. The upgrade failed");
}

void TestFirmwareUpgrade::versionLateAfterRestart()
{
    QFETCH(bool, answersLater);
    QFETCH(QString, notice);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    const QString file = m_ws->filePath(QStringLiteral("home/Desktop/device_new.img"));
    QVERIFY(TestSupport::writeFile(file, Image));
    QVERIFY(m_signer.writeSignature(file));
    ModalScript script;
    script.fileToPick = file;
    // From the upload on, the box does not tell its version.
    script.whileProgressShown = [this]() {
        QVERIFY(m_box->setFaults({{"endpoints", QJsonObject{{"GET /version", QJsonObject{{"status", 503}}}}}}));
    };
    auto w = makeWindow();
    // The flow's wait for the version: 10 of these "seconds".
    Access::setSecondMs(*w, 100);
    // The flow runs its progress window modally: what happens meanwhile is
    // watched from a timer. The first question for the version after the
    // restart request meets the fault; later ones do not when the box
    // answers later.
    const auto versionQuestions = [this]() { return m_box->requests(QStringLiteral("/version")).size(); };
    int before = -1;
    bool faultSeen = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&]() {
        if (before < 0) {
            if (m_box->requests(QStringLiteral("/system/reboot")).size() == 1)
                before = versionQuestions();
        } else if (!faultSeen && versionQuestions() > before) {
            faultSeen = true;
            if (answersLater)
                QVERIFY(m_box->clearFaults());
        }
    });
    watch.start(5);
    Access::ui(*w).btn_dev_update_local->click();

    QTRY_VERIFY_WITH_TIMEOUT(!Access::flowRunning(*w), 30000);
    QTRY_COMPARE(script.notices.size(), 1);
    watch.stop();
    QCOMPARE(script.notices.first(), notice);
    QVERIFY(faultSeen);
    // Asked again while it did not answer: ten times, then once more by
    // the window (the device monitor may ask too).
    if (!answersLater)
        QVERIFY2(versionQuestions() - before >= 11, qPrintable(QString::number(versionQuestions() - before)));
    QCOMPARE(m_box->requests(QStringLiteral("/system/reboot")).size(), 1);
}

void TestFirmwareUpgrade::notConnected()
{
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    ModalScript script;
    auto w = makeWindow();
    Access::setDeviceConnected(*w, false);
    Access::ui(*w).btn_dev_update->click();
    Access::ui(*w).btn_dev_update_local->click();
    QCOMPARE(script.notices, QStringList({QStringLiteral("The device is not connected"),
                                          QStringLiteral("The device is not connected")}));
    QCOMPARE(script.fileDialogs, 0);
    QVERIFY(!Access::flowRunning(*w));
}

// The online button tells a server that gave no answer from one that
// offers nothing newer; a newer image kept is offered either way.
void TestFirmwareUpgrade::serverCheck_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<QString>("boxVersion");
    QTest::addColumn<bool>("newerKept");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("questions");
    const QString latest = QStringLiteral("It is already the latest version");
    const QString failed = QStringLiteral(
        "Checking for a new version failed: the update server could not be reached or sent no version information");
    const QString old = QString::fromLatin1(OldVersion);
    QTest::newRow("nothing newer") << true << QJsonObject() << "# Version:2.1-q300-noserver" << false
                                   << QStringList{latest} << 0;
    QTest::newRow("server answers 404") << true << QJsonObject{{"configStatus", 404}} << old << false
                                        << QStringList{failed} << 0;
    QTest::newRow("no server") << false << QJsonObject() << old << false << QStringList{failed} << 0;
    QTest::newRow("no server, a newer image kept") << false << QJsonObject() << old << true << QStringList{} << 1;
}

void TestFirmwareUpgrade::serverCheck()
{
    QFETCH(bool, serverUp);
    QFETCH(QJsonObject, faults);
    QFETCH(QString, boxVersion);
    QFETCH(bool, newerKept);
    QFETCH(QStringList, notices);
    QFETCH(int, questions);
    if (serverUp)
        QVERIFY2(m_server->start(faults), qPrintable(m_server->errorString()));
    QVERIFY(m_box->setSettings({{"version", boxVersion}}));
    ModalScript script;
    script.questionAnswers = {false};
    auto w = makeWindow();
    if (newerKept) {
        const QString kept = OTAUpdater::otaDir() + QStringLiteral("/device_2.1.img");
        QVERIFY(TestSupport::writeFile(kept, Image));
        QVERIFY(m_signer.writeSignature(kept));
    }
    const int uploadsBefore = firmwareUploads();
    Access::ui(*w).btn_dev_update->click();
    QCOMPARE(script.notices, notices);
    QCOMPARE(script.questions.size(), questions);
    QCOMPARE(firmwareUploads(), uploadsBefore);
    QVERIFY(!Access::flowRunning(*w));
}

// A version text without the version pattern keeps the version read
// before; a box whose version was never known is not "not connected", and
// the online button says its version cannot be compared.
void TestFirmwareUpgrade::boxVersionText_data()
{
    QTest::addColumn<bool>("knownBefore");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("fileDialogs");
    const QString uncomparable =
        QStringLiteral("The device's firmware version \"# Version:1.0.0\" cannot be compared with the update "
                       "server's version. Use \"Local upgrade\" to install a firmware image from a file");
    QTest::newRow("known before") << true << QStringList{} << 1 << 1;
    // An image from a file is compared with no version: its chooser opens.
    QTest::newRow("never known") << false << QStringList{uncomparable} << 0 << 1;
}

void TestFirmwareUpgrade::boxVersionText()
{
    QFETCH(bool, knownBefore);
    QFETCH(QStringList, notices);
    QFETCH(int, questions);
    QFETCH(int, fileDialogs);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    const QJsonObject noPattern{{"version", "# Version:1.0.0"}};
    if (!knownBefore)
        QVERIFY(m_box->setSettings(noPattern));
    ModalScript script;
    script.questionAnswers = {false};
    auto w = makeWindow();
    Access::updateDeviceVersion(*w);
    QCOMPARE(Access::deviceVersion(*w), knownBefore ? QStringLiteral("1.0.0") : QString());
    QVERIFY(m_box->setSettings(noPattern));

    Access::ui(*w).btn_dev_update->click();
    Access::ui(*w).btn_dev_update_local->click();
    QCOMPARE(script.notices, notices);
    QCOMPARE(script.questions.size(), questions);
    QCOMPARE(script.fileDialogs, fileDialogs);
    QCOMPARE(Access::deviceVersion(*w), knownBefore ? QStringLiteral("1.0.0") : QString());
    QTRY_COMPARE(Access::ui(*w).label_dev_version->text(), QStringLiteral("# Version:1.0.0"));
    QVERIFY(!Access::flowRunning(*w));
}

// The firmware image's chooser opens on the desktop; in a home folder
// without one, in the home folder, with nothing typed in the name field.
// Cancelled: nothing is uploaded.
void TestFirmwareUpgrade::fileChooserStart_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::newRow("desktop") << true;
    QTest::newRow("no desktop") << false;
}

void TestFirmwareUpgrade::fileChooserStart()
{
    QFETCH(bool, desktop);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    const QString home = m_ws->filePath(QStringLiteral("home"));
    if (desktop)
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Desktop")));
    else
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Desktop")));
    ModalScript script;
    auto w = makeWindow();
    const int uploadsBefore = firmwareUploads();
    Access::ui(*w).btn_dev_update_local->click();
    QCOMPARE(script.fileDialogs, 1);
    QCOMPARE(script.fileDialogFolders, QStringList{desktop ? home + QStringLiteral("/Desktop") : home});
    QCOMPARE(script.fileDialogNames, QStringList{QString()});
    QVERIFY(script.notices.isEmpty());
    QVERIFY(!Access::flowRunning(*w));
    QCOMPARE(firmwareUploads(), uploadsBefore);
}

// After the restart the verdict rests on the version text the box reports
// then, never on one read before: a text in the version pattern, one
// outside it (the version it names shown), none, and the same version as
// before.
// The label and the window's version follow what the box reported.
void TestFirmwareUpgrade::versionAfterRestart_data()
{
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QByteArray>("imageHead"); // the version the box takes from the image
    QTest::addColumn<QString>("after");        // "reports", "none" or "unchanged"
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("version");

    const QString success = QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: %1");
    const QString old = QString::fromLatin1(OldVersion);
    const QString odd = QStringLiteral("# Version:1.0.1-q300-test");
    QTest::newRow("file, version in the pattern")
        << false << QByteArray("# Version:2.1-q300-noserver") << "reports" << success.arg(QStringLiteral("2.1"))
        << "# Version:2.1-q300-noserver" << "2.1";
    QTest::newRow("file, version outside the pattern")
        << false << odd.toLatin1() << "reports" << success.arg(QStringLiteral("1.0.1-q300-test")) << odd << "";
    QTest::newRow("file, no version") << false << QByteArray("# Version:2.1-q300-noserver") << "none"
                                      << "The device restarted but reports no firmware version. The upgrade failed"
                                      << "" << "";
    QTest::newRow("file, version unchanged")
        << false << QByteArray("# Version:2.1-q300-noserver") << "unchanged"
        << QStringLiteral("The device restarted with firmware version 1.0.0 instead of 2.1. The upgrade failed") << old
        << "1.0.0";
    QTest::newRow("server, version outside the pattern")
        << true << odd.toLatin1() << "reports"
        << QStringLiteral("The device restarted with firmware version 1.0.1-q300-test instead of 2.1. The upgrade "
                          "failed")
        << odd << "";
}

void TestFirmwareUpgrade::versionAfterRestart()
{
    QFETCH(bool, fromServer);
    QFETCH(QByteArray, imageHead);
    QFETCH(QString, after);
    QFETCH(QString, notice);
    QFETCH(QString, label);
    QFETCH(QString, version);
    const QByteArray image = imageHead + '\n' + QByteArray(256 * 1024, 'f');
    if (fromServer) {
        QVERIFY(m_server->putFile(QStringLiteral("device_2.1.img"), image));
        QVERIFY(m_signer.writeSignature(m_server->rootDir() + QStringLiteral("/device_2.1.img")));
    }
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    if (after == QLatin1String("unchanged"))
        QVERIFY(m_box->setSettings({{"keepVersion", true}}));
    const QString file = m_ws->filePath(QStringLiteral("home/Desktop/device_new.img"));
    QVERIFY(TestSupport::writeFile(file, image));
    QVERIFY(m_signer.writeSignature(file));

    ModalScript script;
    script.fileToPick = file;
    if (after == QLatin1String("none")) {
        // From the upload on, the box does not tell its version.
        script.whileProgressShown = [this]() {
            QVERIFY(m_box->setFaults({{"endpoints", QJsonObject{{"GET /version", QJsonObject{{"status", 503}}}}}}));
        };
    }
    auto w = makeWindow();
    // The device monitor reads the version on its own thread, and only when
    // it finds the box newly connected, which the window may already say it
    // is: the version is read here, again while the busy machine has not let
    // the box answer yet.
    const auto readVersion = [&w]() {
        Access::updateDeviceVersion(*w);
        return Access::deviceVersion(*w);
    };
    QTRY_COMPARE_WITH_TIMEOUT(readVersion(), QStringLiteral("1.0.0"), 10000);
    if (fromServer)
        Access::ui(*w).btn_dev_update->click();
    else
        Access::ui(*w).btn_dev_update_local->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flowRunning(*w), 30000);
    QTRY_COMPARE(script.notices.size(), 1);
    QCOMPARE(script.notices.first(), notice);
    QCOMPARE(m_box->requests(QStringLiteral("/system/reboot")).size(), 1);
    QCOMPARE(Access::deviceVersion(*w), version);
    if (!label.isEmpty())
        QTRY_COMPARE(Access::ui(*w).label_dev_version->text(), label);
    QCOMPARE(Access::ui(*w).label_dev_version->textFormat(), Qt::PlainText);
    if (after != QLatin1String("none"))
        QVERIFY(m_box->waitUntilAnswering());
}

// An image that names its version on its first line, from a file or from
// the server (with the server's version): the upgrade succeeded only when
// the box reports that version after its restart, whether or not it fits
// the version pattern; otherwise it failed and the notice shows what the
// box reports. An image that names none takes whatever the box reports.
void TestFirmwareUpgrade::imageNamesItsVersion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QByteArray>("imageHead");
    QTest::addColumn<bool>("boxKeepsVersion");
    QTest::addColumn<QString>("notice");

    const QByteArray custom("# Version:2.0.0-custom-build");
    const QString failedEn = QStringLiteral(
        "The device restarted with firmware version 1.0.0 instead of 2.0.0-custom-build. The upgrade failed");
    const QString failedZh = QStringLiteral("设备重启后的固件版本为1.0.0而不是2.0.0-custom-build，升级失败");
    const QString takenEn =
        QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: 2.0.0-custom-build");
    const QString takenZh = QStringLiteral("设备升级成功\n当前固件版本：2.0.0-custom-build");

    QTest::newRow("file, box keeps its version, en") << "en" << false << custom << true << failedEn;
    QTest::newRow("file, box keeps its version, zh") << "zh" << false << custom << true << failedZh;
    QTest::newRow("file, box takes the version, en") << "en" << false << custom << false << takenEn;
    QTest::newRow("file, box takes the version, zh") << "zh" << false << custom << false << takenZh;
    // The success names the version the box reports, never the image's
    // marker before it.
    QTest::newRow("file, marker and a blank, box takes the version, en")
        << "en" << false << QByteArray("# Version: 3.1.4") << false
        << QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: 3.1.4");
    QTest::newRow("file, marker and a blank, box takes the version, zh")
        << "zh" << false << QByteArray("# Version: 3.1.4") << false << QStringLiteral("设备升级成功\n当前固件版本：3.1.4");
    QTest::newRow("file, version in the pattern, box keeps its version, en")
        << "en" << false << QByteArray("# Version:2.1-q300-noserver") << true
        << QStringLiteral("The device restarted with firmware version 1.0.0 instead of 2.1. The upgrade failed");
    QTest::newRow("file naming no version, box keeps its version, en")
        << "en" << false << QByteArray("firmware") << true
        << QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: 1.0.0");
    QTest::newRow("server, box keeps its version, zh") << "zh" << true << custom << true << failedZh;
    QTest::newRow("server, box takes the version, en") << "en" << true << custom << false << takenEn;
    QTest::newRow("server, box takes the version, zh") << "zh" << true << custom << false << takenZh;
}

void TestFirmwareUpgrade::imageNamesItsVersion()
{
    QFETCH(QString, language);
    QFETCH(bool, fromServer);
    QFETCH(QByteArray, imageHead);
    QFETCH(bool, boxKeepsVersion);
    QFETCH(QString, notice);
    const QByteArray image = imageHead + '\n' + QByteArray(256 * 1024, 'f');
    if (fromServer) {
        const QJsonObject config{{"code", 1},
                                 {"device_filename", "device_2.0.0-custom-build.img"},
                                 {"device_version", "2.0.0-custom-build"}};
        QVERIFY(m_server->putFile(QStringLiteral("config.json"), QJsonDocument(config).toJson()));
        QVERIFY(m_server->putFile(QStringLiteral("device_2.0.0-custom-build.img"), image));
        QVERIFY(m_signer.writeSignature(m_server->rootDir() + QStringLiteral("/device_2.0.0-custom-build.img")));
    }
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    if (boxKeepsVersion)
        QVERIFY(m_box->setSettings({{"keepVersion", true}}));
    const QString file = m_ws->filePath(QStringLiteral("home/Desktop/device_new.img"));
    QVERIFY(TestSupport::writeFile(file, image));
    QVERIFY(m_signer.writeSignature(file));

    const Language texts(language);
    QVERIFY(texts.isLoaded());
    ModalScript script;
    script.fileToPick = file;
    auto w = makeWindow();
    const int uploadsBefore = firmwareUploads();
    if (fromServer)
        Access::ui(*w).btn_dev_update->click();
    else
        Access::ui(*w).btn_dev_update_local->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flowRunning(*w), 30000);
    QTRY_COMPARE(script.notices.size(), 1);
    QCOMPARE(script.notices.first(), notice);
    QCOMPARE(script.fileDialogs, fromServer ? 0 : 1);
    QCOMPARE(firmwareUploads() - uploadsBefore, 1);
    QCOMPARE(m_box->requests(QStringLiteral("/system/reboot")).size(), 1);
    QVERIFY(m_box->waitUntilAnswering());
}

// A box whose version text does not fit the version pattern (say after an
// upgrade to a build of its own) has no version to compare: "Check version"
// says so, but an image from a file, which is compared with no version,
// still goes to it, and standard firmware can be put back.
void TestFirmwareUpgrade::fileUpgradeOfBoxWithoutPatternVersion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("en") << "en"
                        << QStringList{QStringLiteral("The device's firmware version \"# Version:2.0.0-custom-build\" "
                                                      "cannot be compared with the update server's version. Use "
                                                      "\"Local upgrade\" to install a firmware image from a file"),
                                       QStringLiteral("The equipment upgrade is successful\nCurrent firmware version: 1.0.0")};
    QTest::newRow("zh") << "zh"
                        << QStringList{QStringLiteral("设备的固件版本“# Version:2.0.0-custom-build”无法与升级服务器上的版本"
                                                      "比较，请使用“本地升级”从文件安装固件镜像"),
                                       QStringLiteral("设备升级成功\n当前固件版本：1.0.0")};
}

void TestFirmwareUpgrade::fileUpgradeOfBoxWithoutPatternVersion()
{
    QFETCH(QString, language);
    QFETCH(QStringList, notices);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    const QString custom = QStringLiteral("# Version:2.0.0-custom-build");
    QVERIFY(m_box->setSettings({{"version", custom}}));
    const QString file = m_ws->filePath(QStringLiteral("home/Desktop/device_standard.img"));
    QVERIFY(TestSupport::writeFile(file, QByteArray(OldVersion) + '\n' + QByteArray(256 * 1024, 'f')));
    QVERIFY(m_signer.writeSignature(file));

    const Language texts(language);
    QVERIFY(texts.isLoaded());
    ModalScript script;
    script.fileToPick = file;
    auto w = makeWindow();
    Access::updateDeviceVersion(*w);
    QCOMPARE(Access::deviceVersion(*w), QString());
    QTRY_COMPARE(Access::ui(*w).label_dev_version->text(), custom);
    const int uploadsBefore = firmwareUploads();

    Access::ui(*w).btn_dev_update->click();
    QCOMPARE(script.questions, QStringList());
    QCOMPARE(script.fileDialogs, 0);
    Access::ui(*w).btn_dev_update_local->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flowRunning(*w), 30000);
    QTRY_COMPARE(script.notices.size(), 2);
    QCOMPARE(script.notices, notices);
    QCOMPARE(script.fileDialogs, 1);
    QCOMPARE(firmwareUploads() - uploadsBefore, 1);
    QCOMPARE(m_box->state().value(QStringLiteral("settings")).toObject().value(QStringLiteral("version")).toString(),
             QString::fromLatin1(OldVersion));
    QCOMPARE(Access::deviceVersion(*w), QStringLiteral("1.0.0"));
    QVERIFY(m_box->waitUntilAnswering());
}

// "Check version" on a box that reports a version text outside the version
// pattern (the page shows it beside the button) says that this version
// cannot be compared with the server's, and how an image can still be
// installed; a box that reports no text says its version is not known.
// Nothing is asked or uploaded.
void TestFirmwareUpgrade::checkVersionWithoutComparableVersion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("boxText"); // empty: the box does not tell its version
    QTest::addColumn<QString>("notice");
    const QString custom = QStringLiteral("# Version:2.0.0-custom-build");
    QTest::newRow("custom build, en")
        << "en" << custom
        << QStringLiteral("The device's firmware version \"# Version:2.0.0-custom-build\" cannot be compared with the "
                          "update server's version. Use \"Local upgrade\" to install a firmware image from a file");
    QTest::newRow("custom build, zh")
        << "zh" << custom
        << QStringLiteral("设备的固件版本“# Version:2.0.0-custom-build”无法与升级服务器上的版本比较，请使用“本地升级”"
                          "从文件安装固件镜像");
    QTest::newRow("text naming no version, en")
        << "en" << "factory test build 7"
        << QStringLiteral("The device's firmware version \"factory test build 7\" cannot be compared with the update "
                          "server's version. Use \"Local upgrade\" to install a firmware image from a file");
    QTest::newRow("no version, en") << "en" << ""
                                    << QStringLiteral("The device is connected, but its firmware version is not known");
    QTest::newRow("no version, zh") << "zh" << "" << QStringLiteral("设备已连接，但其固件版本未知");
}

void TestFirmwareUpgrade::checkVersionWithoutComparableVersion()
{
    QFETCH(QString, language);
    QFETCH(QString, boxText);
    QFETCH(QString, notice);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    if (boxText.isEmpty())
        QVERIFY(m_box->setFaults({{"endpoints", QJsonObject{{"GET /version", QJsonObject{{"status", 503}}}}}}));
    else
        QVERIFY(m_box->setSettings({{"version", boxText}}));

    const Language texts(language);
    QVERIFY(texts.isLoaded());
    ModalScript script;
    script.questionAnswers = {false};
    auto w = makeWindow();
    const int uploadsBefore = firmwareUploads();
    Access::ui(*w).btn_dev_update->click();
    QCOMPARE(script.notices, QStringList{notice});
    QCOMPARE(script.questions, QStringList());
    QCOMPARE(firmwareUploads(), uploadsBefore);
    QVERIFY(!Access::flowRunning(*w));
    if (!boxText.isEmpty())
        QTRY_COMPARE(Access::ui(*w).label_dev_version->text(), boxText);
}

QTEST_MAIN(TestFirmwareUpgrade)
#include "test_firmware_upgrade.moc"
