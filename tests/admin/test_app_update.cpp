// The client's own update against the update server stand-in: the start-up
// offer only of a newer build, the seven-day reminder, packages whose
// signature fails (deleted, never started) and a good one started through
// the recording process runner after the exit's question and clean-up.
#include "UpdateTestSupport.h"
#include "UpdatesTestAccess.h"

#include "FakeProcessRunner.h"
#include "GuiThreadWatch.h"
#include "NetworkTaskStruct.h"
#include "OTAUpdater.h"
#include "PackageSigner.h"
#include "PackageVerifier.h"
#include "TestSupport.h"
#include "UpdateServer.h"
#include "ZNUtil.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

#include <memory>

using Access = UpdatesTestAccess;
using namespace updatetest;

namespace {

// The tests compare these texts word for word with the notices the window shows, so a change of
// wording in the client has to be repeated here.
const char *const BadSignatureText = "The upgrade package could not be verified against its signature and was deleted";
const char *const NoKeyText = "This build cannot install updates: it has no key to verify upgrade packages";
const char *const CheckFailedText =
    "Checking for a new version failed: the update server could not be reached or sent no version information";

// Gives the path of a file in the updater's folder of kept packages. Tests use it both to check
// what a download left there and to plant an installer before a click.
QString otaFile(const QString &name)
{
    return OTAUpdater::otaDir() + QLatin1Char('/') + name;
}

} // namespace

// Each test fills the update server's folder with offer(), starts the server with the faults it
// needs, puts a ModalScript in place and only then makes a window. The script has to come before
// the window because the start-up check may already prompt. A test then clicks the update button
// and compares three records: the script's prompts, questions and notices, the files in the
// updater's folders, and the calls that reached the process runner.
class TestAppUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startupOffersOnlyNewer_data();
    void startupOffersOnlyNewer();
    void startupReminder_data();
    void startupReminder();
    void badSignatureRefused_data();
    void badSignatureRefused();
    void goodPackageStarted_data();
    void goodPackageStarted();
    void slowDownloadKeepsWindowAnswering();
    void checkOutcome_data();
    void checkOutcome();
    void withoutKeyNothingDownloaded();

private:
    // Puts config.json offering build code and firmware 2.1, with signed
    // packages, into the server's folder.
    void offer(int code);
    // A window whose start-up check has run against the server (or, when
    // startupAgainstServer is false, against nothing, after which the
    // server becomes its update server).
    std::unique_ptr<ZNMainWindow> makeWindow(bool startupAgainstServer);

    // These three are replaced by init() for each run, so kept installers, server faults and
    // recorded calls do not pass from one row to the next.
    std::unique_ptr<TestWorkspace> m_ws;
    std::unique_ptr<UpdateServer> m_server;
    std::unique_ptr<FakeProcessRunner> m_runner;
    // Unlike the pointers above, the signer lives as long as the test object. init() hands it to
    // prepareWorkspace(), so packages it signs pass the check and those of any other signer are
    // refused.
    PackageSigner m_signer;
};

// Qt Test calls this before each data row as well as before each plain test. The server is created
// but not started, since the tests choose its content and faults first.
void TestAppUpdate::init()
{
    // The box is never there: its address is this test's own loopback.
    prepareWorkspace(m_ws, m_signer, TestSupport::loopbackHost(1), 10048);
    m_runner.reset(new FakeProcessRunner);
    m_server.reset(new UpdateServer);
}

// Qt Test also runs this after a failed test. The windows are locals of the test functions, so
// they are already gone when the server, the runner and the workspace are released.
void TestAppUpdate::cleanup()
{
    m_server.reset();
    m_runner.reset();
    m_ws.reset();
}

// A failed QVERIFY in here returns from this helper only: the test is marked as failed, but its
// caller goes on.
void TestAppUpdate::offer(int code)
{
    const QString installer = QStringLiteral("Vintrel_%1.exe").arg(code);
    // The build code is also part of the installer's name: code 35 gives Vintrel_35.exe, which the
    // tests later look for in the updater's folder. The firmware entry is the same for every code.
    const QJsonObject config{{"code", code},
                             {"filename", installer},
                             {"version", "V1.2.20250101"},
                             {"desc", "fixes"},
                             {"device_filename", "device_2.1.img"},
                             {"device_version", "2.1"}};
    QVERIFY(m_server->putFile(QStringLiteral("config.json"), QJsonDocument(config).toJson()));
    QVERIFY(m_server->putFile(installer, QByteArray("installer ") + QByteArray::number(code)));
    QVERIFY(m_server->putFile(QStringLiteral("device_2.1.img"), QByteArray("# Version:2.1-q300-noserver\n")));
    // A signature belongs to the bytes of its file, so both packages must be complete before they
    // are signed. Writing a package anew afterwards calls for a new signature, as the slow
    // download test does.
    QVERIFY(m_signer.writeSignature(m_server->rootDir() + QLatin1Char('/') + installer));
    QVERIFY(m_signer.writeSignature(m_server->rootDir() + QStringLiteral("/device_2.1.img")));
}

std::unique_ptr<ZNMainWindow> TestAppUpdate::makeWindow(bool startupAgainstServer)
{
    // The namespace has to be written out: inside the class the member of the same name hides the
    // helper.
    return updatetest::makeWindow(m_server->baseUrl(), startupAgainstServer);
}

void TestAppUpdate::startupOffersOnlyNewer_data()
{
    // The rows lie around build 34, the running one: 35 is newer and prompts, while 34 and 20 do
    // not. The equal code is the edge case, as an update to the same build must not be offered.
    QTest::addColumn<int>("offered");
    QTest::addColumn<bool>("prompted");
    QTest::newRow("newer build") << 35 << true;
    QTest::newRow("same build") << 34 << false;
    QTest::newRow("older build") << 20 << false;
}

void TestAppUpdate::startupOffersOnlyNewer()
{
    QFETCH(int, offered);
    QFETCH(bool, prompted);
    offer(offered);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    ModalScript script; // "not now"
    // The start-up check runs within this call, downloads included, so the checks below need no
    // waiting.
    auto w = makeWindow(true);

    QCOMPARE(script.prompts, prompted ? 1 : 0);
    QVERIFY(script.notices.isEmpty());
    // A newer installer is kept, verified, for the next time; the newer
    // firmware is fetched ahead of time either way.
    QCOMPARE(QFile::exists(otaFile(QStringLiteral("Vintrel_%1.exe").arg(offered))), prompted);
    // The signature stays beside the installer because a kept package is verified again before it
    // is used.
    QCOMPARE(QFile::exists(otaFile(QStringLiteral("Vintrel_%1.exe.sig").arg(offered))), prompted);
    QVERIFY(QFile::exists(otaFile(QStringLiteral("device_2.1.img"))));
    QVERIFY(QFile::exists(otaFile(QStringLiteral("device_2.1.img.sig"))));
    // The temporary folder must be empty at the end: a finished download has moved out of it and a
    // skipped one has left nothing.
    QVERIFY(QDir(OTAUpdater::tmpDir()).entryList(QDir::Files).isEmpty());
    QVERIFY(m_runner->calls().isEmpty());
    QVERIFY(w->isVisible());
}

void TestAppUpdate::startupReminder_data()
{
    // The offset is added to the present time to give the moment from which the prompt may appear
    // again. One day ahead (24 * 3600 * 1000 = 86400000 ms) still silences it, one minute in the
    // past no longer does.
    QTest::addColumn<qint64>("reminderOffsetMs");
    QTest::addColumn<bool>("prompted");
    QTest::newRow("within the seven days") << qint64(24) * 3600 * 1000 << false;
    QTest::newRow("seven days passed") << qint64(-60000) << true;
}

void TestAppUpdate::startupReminder()
{
    QFETCH(qint64, reminderOffsetMs);
    QFETCH(bool, prompted);
    {
        // The inner block ends the life of the QSettings object, which writes the value to the
        // file before the window is made.
        QSettings ini(QStringLiteral("./config.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("appSet/PromptAppUpdateTimeSp"),
                     QDateTime::currentMSecsSinceEpoch() + reminderOffsetMs);
    }
    offer(35);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    ModalScript script;
    auto w = makeWindow(true);
    QCOMPARE(script.prompts, prompted ? 1 : 0);

    // The button ignores the reminder.
    script.questionAnswers = {false};
    Access::ui(*w).btn_app_update->click();
    // The script counts the start-up prompt and the button's question separately, so exactly one
    // question is expected in both rows, even where the prompt came first.
    QCOMPARE(script.questions,
             QStringList{QStringLiteral("A new version has been detected. Do you want to update it")});
    // Answering no does not remove the package; it stays for a later attempt.
    QVERIFY(QFile::exists(otaFile(QStringLiteral("Vintrel_35.exe"))));
    QVERIFY(m_runner->calls().isEmpty());
}

void TestAppUpdate::badSignatureRefused_data()
{
    // A wrong signature can reach the installer in two ways: with the download, or on a file that
    // was already kept. Both must end in the same notice and the same deletion.
    QTest::addColumn<bool>("fromServer");
    QTest::newRow("downloaded with a wrong signature") << true;
    QTest::newRow("kept with a wrong signature") << false;
}

void TestAppUpdate::badSignatureRefused()
{
    QFETCH(bool, fromServer);
    ModalScript script;
    std::unique_ptr<ZNMainWindow> w;
    if (fromServer) {
        offer(35);
        QVERIFY2(m_server->start(QJsonObject{{"badSignature", true}}), qPrintable(m_server->errorString()));
        // The window starts without the server, so the bad package is first met at the click and
        // the notice belongs to the button's flow.
        w = makeWindow(false);
    } else {
        // The server is not there; a kept installer signed by another key.
        w = makeWindow(false);
        // This signature is well formed and fits the file, but comes from a signer whose key the
        // client does not hold. The files are planted after the window is made, so the start-up
        // check does not meet them.
        PackageSigner stranger;
        QVERIFY(TestSupport::writeFile(otaFile(QStringLiteral("Vintrel_35.exe")), "swapped installer"));
        QVERIFY(stranger.writeSignature(otaFile(QStringLiteral("Vintrel_35.exe"))));
    }

    Access::ui(*w).btn_app_update->click();
    // The checks follow the click directly: the whole flow, message boxes included, has to be over
    // when click() returns.
    QCOMPARE(script.questions.size(), 1);
    QCOMPARE(script.notices, QStringList{QString::fromLatin1(BadSignatureText)});
    QVERIFY(!QFile::exists(otaFile(QStringLiteral("Vintrel_35.exe"))));
    QVERIFY(!QFile::exists(otaFile(QStringLiteral("Vintrel_35.exe.sig"))));
    QVERIFY(QDir(OTAUpdater::tmpDir()).entryList(QDir::Files).isEmpty());
    QVERIFY(m_runner->calls().isEmpty());
    QVERIFY(w->isVisible());
    // After a refusal the flow must have ended and the button must be usable again, so that the
    // user can retry without a restart.
    QVERIFY(!Access::flowRunning(*w));
    QVERIFY(Access::ui(*w).btn_app_update->isEnabled());
}

void TestAppUpdate::goodPackageStarted_data()
{
    // There is no row for a declined exit without a task, because the exit then asks nothing that
    // could be declined.
    QTest::addColumn<bool>("taskRuns");
    QTest::addColumn<bool>("exitConfirmed");
    QTest::newRow("nothing runs") << false << true;
    QTest::newRow("a task runs, exit confirmed") << true << true;
    QTest::newRow("a task runs, exit declined") << true << false;
}

void TestAppUpdate::goodPackageStarted()
{
    QFETCH(bool, taskRuns);
    QFETCH(bool, exitConfirmed);
    offer(35);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    ModalScript script;
    auto w = makeWindow(false);
    if (taskRuns) {
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("self-1");
        // A task in this state counts as in progress, which is what brings up the exit question.
        task.status = NetworkTaskStruct::StatusCompressing;
        Access::addTask(*w, task);
    }
    // The answers are used in the order of the questions: first the update, then the exit. Without
    // a task the second one stays unused.
    script.questionAnswers = {true, exitConfirmed};

    ZNMainWindow *window = w.get();
    // The flow can end in two ways, and the loop waits for either: a declined exit stops the flow
    // with the window still open, a confirmed one hides the window.
    runInEventLoop([window]() { Access::ui(*window).btn_app_update->click(); },
                   [window]() { return !Access::flowRunning(*window) || !window->isVisible(); });

    QStringList questions{QStringLiteral("A new version has been detected. Do you want to update it")};
    if (taskRuns)
        questions << QStringLiteral("There are tasks still in progress, confirm to exit the software?");
    QCOMPARE(script.questions, questions);
    QVERIFY(script.notices.isEmpty());
    const QString installer = otaFile(QStringLiteral("Vintrel_35.exe"));
    // The verified installer is kept even when the exit is declined, so the next attempt can use
    // it.
    QVERIFY(QFile::exists(installer));
    const QList<FakeProcessRunner::Call> calls = m_runner->calls();
    if (!exitConfirmed) {
        QVERIFY(calls.isEmpty());
        QVERIFY(w->isVisible());
        return;
    }
    // The installer is opened through the system exactly once, with its full path and the client's
    // installer parameters as a single argument.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().kind, FakeProcessRunner::Kind::OpenWithSystem);
    QCOMPARE(calls.first().program, installer);
    QCOMPARE(calls.first().arguments, QStringList{ZNUtil::installerParameters()});
    QVERIFY(!w->isVisible());
}

// The installer comes slowly (a pause before every 4 KiB): the window goes
// on answering while it downloads; the download is no frozen wait.
void TestAppUpdate::slowDownloadKeepsWindowAnswering()
{
    offer(35);
    const QString installer = QStringLiteral("Vintrel_35.exe");
    // This replaces the few bytes written by offer() with 131072 bytes, which makes 32 blocks of 4
    // KiB. The signature made by offer() no longer fits and is renewed on the next line.
    QVERIFY(m_server->putFile(installer, QByteArray(128 * 1024, 'i')));
    QVERIFY(m_signer.writeSignature(m_server->rootDir() + QLatin1Char('/') + installer));
    QVERIFY2(m_server->start(QJsonObject{{"dripMs", 100}}), qPrintable(m_server->errorString()));
    ModalScript script;
    auto w = makeWindow(false);
    script.questionAnswers = {true};

    QElapsedTimer flow;
    std::unique_ptr<GuiThreadWatch> watch;
    ZNMainWindow *window = w.get();
    runInEventLoop(
        [&]() {
            flow.start();
            // The watch begins right before the click, so the time spent on making the window does
            // not count as a gap.
            watch.reset(new GuiThreadWatch(window));
            Access::ui(*window).btn_app_update->click();
        },
        [window]() { return !Access::flowRunning(*window) || !window->isVisible(); });

    // 32 blocks a tenth of a second apart: over three seconds of download.
    QVERIFY2(flow.elapsed() >= 3000, qPrintable(QString::number(flow.elapsed())));
    // The pauses add up to 32 * 100 = 3200 ms. A download that blocked the window would show up as
    // one gap of about that length, twice the limit.
    QVERIFY2(watch->longestGapMs() < 1600, qPrintable(watch->report()));
    watch.reset();
    QCOMPARE(QFileInfo(otaFile(installer)).size(), qint64(128 * 1024));
    QCOMPARE(m_runner->calls().size(), 1);
}

// The button tells a server that gave no answer from one that offers
// nothing newer.
void TestAppUpdate::checkOutcome_data()
{
    // A row sets the state of the server and of the kept files, then names the notices and the
    // number of questions that one click must bring.
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<int>("offered");
    QTest::addColumn<bool>("newerKept");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("questions");
    const QString latest = QStringLiteral("It is already the latest version");
    const QString failed = QString::fromLatin1(CheckFailedText);
    QTest::newRow("nothing newer") << true << QJsonObject() << 34 << false << QStringList{latest} << 0;
    QTest::newRow("server answers 404") << true << QJsonObject{{"configStatus", 404}} << 35 << false
                                        << QStringList{failed} << 0;
    QTest::newRow("no server") << false << QJsonObject() << 35 << false << QStringList{failed} << 0;
    // A newer installer already in the folder is offered even though the check gets no answer, so
    // a question takes the place of the failure notice.
    QTest::newRow("no server, a newer installer kept") << false << QJsonObject() << 35 << true << QStringList{} << 1;
}

void TestAppUpdate::checkOutcome()
{
    QFETCH(bool, serverUp);
    QFETCH(QJsonObject, faults);
    QFETCH(int, offered);
    QFETCH(bool, newerKept);
    QFETCH(QStringList, notices);
    QFETCH(int, questions);
    offer(offered);
    if (serverUp)
        QVERIFY2(m_server->start(faults), qPrintable(m_server->errorString()));
    ModalScript script;
    script.questionAnswers = {false};
    auto w = makeWindow(false);
    if (newerKept) {
        // Planted after the window is made and signed with the accepted key, so the click finds it
        // as a package kept from an earlier run.
        QVERIFY(TestSupport::writeFile(otaFile(QStringLiteral("Vintrel_35.exe")), "installer 35"));
        QVERIFY(m_signer.writeSignature(otaFile(QStringLiteral("Vintrel_35.exe"))));
    }

    Access::ui(*w).btn_app_update->click();
    QCOMPARE(script.notices, notices);
    QCOMPARE(script.questions.size(), questions);
    QVERIFY(m_runner->calls().isEmpty());
    QVERIFY(!Access::flowRunning(*w));
}

// A build without the key that verifies packages downloads none, at start
// or from a button, and says so when asked.
void TestAppUpdate::withoutKeyNothingDownloaded()
{
    // The key has to be out of the way before the window is made, as the start-up check is part of
    // the test. A build that still has a key of its own cannot show this case and is skipped.
    PackageVerifier::setPinnedKeyForTests(QByteArray());
    if (PackageVerifier::hasKey())
        QSKIP("this build was configured with an update key");
    offer(35);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    ModalScript script;
    auto w = makeWindow(true);
    // At start the missing key is passed over in silence; the notice comes only when a button asks
    // for an update.
    QCOMPARE(script.prompts, 0);
    QVERIFY(script.notices.isEmpty());

    Access::ui(*w).btn_app_update->click();
    // No box exists in this test, so the window is told that one is connected before the device's
    // update button is clicked.
    Access::setDeviceConnected(*w, true);
    Access::ui(*w).btn_dev_update->click();
    const QString noKey = QString::fromLatin1(NoKeyText);
    QCOMPARE(script.notices, QStringList({noKey, noKey}));
    QCOMPARE(script.questions.size(), 0);
    // Asking for version information is still allowed. Only requests for an installer, a firmware
    // image or a signature would break the rule.
    for (const QJsonObject &request : m_server->requests()) {
        const QString path = request.value(QStringLiteral("path")).toString();
        QVERIFY2(!path.endsWith(QLatin1String(".exe")) && !path.endsWith(QLatin1String(".img"))
                     && !path.endsWith(QLatin1String(".sig")),
                 qPrintable(path));
    }
    QVERIFY(QDir(OTAUpdater::otaDir()).entryList({"*.exe", "*.img", "*.sig"}, QDir::Files).isEmpty());
    QVERIFY(m_runner->calls().isEmpty());
    QVERIFY(Access::ui(*w).btn_app_update->isEnabled());
}

QTEST_MAIN(TestAppUpdate)
#include "test_app_update.moc"
