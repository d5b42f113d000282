// The settings page's device controls in a real window against two box
// emulators on this test's loopback addresses (the old and the new box):
// loading, saving and testing the address, the abandoning of the old box's
// tasks, the box's own network form with its reboot, and the adapter
// dialog's button. Every prompt is answered from a timer.
#include "AdminTestAccess.h"
#include "BoxEmulator.h"
#include "FakeNetworkAdapters.h"
#include "MessageAnswerer.h"
#include "NetworkManager.h"
#include "StagedFiles.h"
#include "TaskFinishing.h"
#include "TestSupport.h"
#include "ZNNetworkInterfaceSettingWdg.h"
#include "ZNUtil.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <thread>

using Access = AdminTestAccess;

namespace {

// Makes a task that counts as in progress. The device id is what the box knows the task by; a
// split task passes an empty one and carries its ids in the segments.
NetworkTaskStruct runningTask(const QString &selfId, const QString &deviceId)
{
    NetworkTaskStruct task;
    task.selfTaskId = selfId;
    task.taskId = deviceId;
    task.splitState = 0;
    task.status = NetworkTaskStruct::StatusCompressing;
    return task;
}

// Reads config.ini rather than the form, so a test sees what was really saved and not what was
// merely typed.
QString storedIp()
{
    return QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat).value(QStringLiteral("config/serverIp")).toString();
}

// A port that is not a number reads as 0, so text such as "abc" can never pass for 10048.
int storedPort()
{
    return QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat).value(QStringLiteral("config/serverPort")).toInt();
}

// Each thread has its own copy. Only the checking thread of staleAnswerIsNotShown() sets it, so a
// signal handler can tell that thread's indicator updates from those of the device monitor.
thread_local bool t_checkThread = false;

QString organizationStopped()
{
    return QStringLiteral("File organization has stopped. Click \"Start\" on the \"File organization\" page to "
                          "resume it with the new device.");
}

} // namespace

// One window and two emulators serve all tests, which run in the order of their declaration and
// build on each other: the task added by saveSameAddressKeepsTasks() is still there for the
// cancelled save and is abandoned by the one after it. Tests that save another address end with
// backToOldBox(), because the next one expects the old box. A test that is moved, or run alone,
// may lack the state it starts from.
class TestDeviceSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void loadAddressResetsThePort();
    void saveSameAddressKeepsTasks();
    void saveNewAddressCancelled();
    void saveNewAddressAbandonsOldBoxTasks();
    void saveNewAddressWithOnlyGivenUpTasks();
    void saveNewAddressStopsFileOrganization_data();
    void saveNewAddressStopsFileOrganization();
    void versionOfAnotherBox();
    void connectionTest();
    void staleAnswerIsNotShown_data();
    void staleAnswerIsNotShown();
    void boxNetworkForm_data();
    void boxNetworkForm();
    void adapterDialogOpens();

private:
    void clickSave(MessageAnswerer &answerer);
    void backToOldBox();

    TestWorkspace m_ws;
    FakeNetworkAdapters m_adapters;
    std::unique_ptr<BoxEmulator> m_oldBox;
    std::unique_ptr<BoxEmulator> m_newBox;
    // Declared last, so even without cleanupTestCase() the window would be destroyed before the
    // emulators, the adapters and the workspace it works with.
    std::unique_ptr<ZNMainWindow> m_window;
};

void TestDeviceSettings::initTestCase()
{
    QVERIFY(m_ws.isValid());
    // The two boxes differ in their address only. The port is 10048 throughout, so a test changes
    // boxes by changing the address field.
    m_oldBox.reset(new BoxEmulator(TestSupport::loopbackHost(1)));
    // Only the old box is ever told to reboot, by the network form test. One second keeps that
    // test's waiting short.
    QVERIFY2(m_oldBox->start({QStringLiteral("--reboot-seconds"), QStringLiteral("1")}),
             qPrintable(m_oldBox->errorString()));
    m_newBox.reset(new BoxEmulator(TestSupport::loopbackHost(2)));
    QVERIFY2(m_newBox->start(), qPrintable(m_newBox->errorString()));
    // The address has to be in the file before the window exists, because the device monitor
    // begins its checks with the window.
    QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("config.ini")),
                                   QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n")
                                       .arg(m_oldBox->host())
                                       .toUtf8()));
    m_window.reset(new ZNMainWindow);
    m_window->show();
    m_window->switchPage(4);
    // The indicator shows with the device monitor's first answer.
    QTRY_VERIFY_WITH_TIMEOUT(Access::ui(*m_window).label_deviceStatus->isVisible(), 5000);
    QCOMPARE(Access::ui(*m_window).label_deviceStatus->text(), ZNMainWindow::tr("The device is connected"));
}

void TestDeviceSettings::cleanupTestCase()
{
    // The window goes while both emulators still run, so a last check by its monitor finds a box
    // to talk to.
    m_window.reset();
}

void TestDeviceSettings::init()
{
    // With empty logs at the start of every test and data row, the request counts below cover that
    // run alone.
    m_oldBox->clearLog();
    m_newBox->clearLog();
}

// The argument is not used; it makes every caller have an answerer at hand. The click opens modal
// boxes and would not return if nobody answered them.
void TestDeviceSettings::clickSave(MessageAnswerer &)
{
    Access::ui(*m_window).btn_saveIp->click();
}

// Goes back through the form as a user would, so the stored address and the window's own state
// change together. The callers have no tasks left at this point; otherwise the save would abandon
// them.
void TestDeviceSettings::backToOldBox()
{
    Access::ui(*m_window).lineEdit_serverAddr->setText(m_oldBox->host());
    MessageAnswerer answerer;
    clickSave(answerer);
    QCOMPARE(storedIp(), m_oldBox->host());
}

void TestDeviceSettings::loadAddressResetsThePort()
{
    auto &ui = Access::ui(*m_window);
    {
        // The block closes the settings object, so the broken port is written before the check
        // reads it.
        QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverPort"), QStringLiteral("abc"));
    }
    // Without a port no request is made, and the check counts as failed.
    QVERIFY(!Access::checkDeviceConnect(*m_window));
    QTRY_COMPARE(ui.label_deviceStatus->text(), ZNMainWindow::tr("The device is not connected"));
    QVERIFY(m_oldBox->requests(QStringLiteral("/State")).isEmpty());

    // Both fields are given wrong content first, to show that loading overwrites them. The address
    // comes back from the file, while neither the typed 999 nor the stored "abc" survives: the
    // field and the file both end at 10048.
    ui.lineEdit_serverPort->setText(QStringLiteral("999"));
    ui.lineEdit_serverAddr->clear();
    Access::loadDeviceAddress(*m_window);
    QCOMPARE(ui.lineEdit_serverAddr->text(), m_oldBox->host());
    QCOMPARE(ui.lineEdit_serverPort->text(), QStringLiteral("10048"));
    QCOMPARE(storedPort(), 10048);
}

void TestDeviceSettings::saveSameAddressKeepsTasks()
{
    auto &ui = Access::ui(*m_window);
    // This task is left in the list on purpose; the next two tests start from it.
    Access::addTask(*m_window, runningTask(QStringLiteral("same-1"), QStringLiteral("11")));
    ui.lineEdit_serverAddr->setText(m_oldBox->host());
    ui.lineEdit_serverPort->setText(QStringLiteral("999")); // never used
    Access::setDeviceMaxLoad(*m_window, 7);

    MessageAnswerer answerer;
    clickSave(answerer);
    // The only message is the result of the connection: with the address unchanged, the running
    // task gives no reason to ask.
    QCOMPARE(answerer.texts, QStringList{ZNMainWindow::tr("The device is successfully connected")});
    QCOMPARE(Access::taskCount(*m_window), 1);
    QCOMPARE(storedPort(), 10048);
    QVERIFY(Access::deviceConnected(*m_window));
    // The version is fetched again from the pool.
    QCOMPARE(m_oldBox->waitForRequests(QStringLiteral("/version"), 1).size(), 1);
    // The box must not be told to drop any files, since the task goes on.
    QVERIFY(m_oldBox->requests(QStringLiteral("/file")).isEmpty());
}

void TestDeviceSettings::saveNewAddressCancelled()
{
    auto &ui = Access::ui(*m_window);
    QCOMPARE(Access::taskCount(*m_window), 1);
    ui.lineEdit_serverAddr->setText(m_newBox->host());
    // The argument is the number of prompts to cancel, here the question about the running task.
    // No second text may follow it.
    MessageAnswerer answerer(1);
    clickSave(answerer);
    QCOMPARE(answerer.texts,
             QStringList{ZNMainWindow::tr("There is a task in progress. Are you sure you want to change the IP?")});
    QCOMPARE(storedIp(), m_oldBox->host());
    QCOMPARE(Access::taskCount(*m_window), 1);
    // The question comes before any contact with the new address, so a cancelled save leaves no
    // trace on that box.
    QVERIFY(m_newBox->requests(QStringLiteral("/State")).isEmpty());
}

void TestDeviceSettings::saveNewAddressAbandonsOldBoxTasks()
{
    auto &ui = Access::ui(*m_window);
    // Besides the task left by the tests before: a split task with its
    // segment folders, and a task already given up.
    NetworkTaskStruct split = runningTask(QStringLiteral("split-1"), QString());
    // The task itself has no device id. What the box has to forget are the segments 21 and 22,
    // which are known only through this list.
    split.splitState = 1;
    split.intPath = m_ws.filePath(QStringLiteral("input/long.mp4"));
    split.outPath = m_ws.filePath(QStringLiteral("output/long.mp4"));
    for (const char *id : {"21", "22"}) {
        SegmentTask segment;
        segment.subTaskId = QString::fromLatin1(id);
        split.segments << segment;
    }
    // The folders' names depend on the paths and on the task's own id, so they are asked for after
    // the paths are set.
    const QString sliceOut = ZNUtil::getSliceOutDir(split.outPath, split.selfTaskId);
    const QString sliceIn = ZNUtil::getSliceInDir(split.intPath, split.selfTaskId);
    QVERIFY(TestSupport::writeFile(sliceOut + QStringLiteral("/part0.mp4"), "x"));
    QVERIFY(TestSupport::writeFile(sliceIn + QStringLiteral("/part0.mp4"), "x"));
    // Its join cut short under the staging name (the attempt's own); the
    // output name holds a file the task did not write (an earlier run's
    // result), which stays.
    const QString staged = TaskFinishing::stagingPath(split.outPath);
    QVERIFY(TestSupport::writeFile(staged, "partial download"));
    // Records the staged file as made by this program, which sets it apart from the earlier result
    // under the output name.
    QVERIFY(StagedFiles::made(staged));
    QVERIFY(TestSupport::writeFile(split.outPath, "earlier result"));
    Access::addTask(*m_window, split);
    NetworkTaskStruct givenUp = runningTask(QStringLiteral("gone-1"), QStringLiteral("31"));
    // Its id 31 must not appear among the requests to the old box: a task already given up is
    // taken off the list without another word to the box.
    givenUp.abandoned = true;
    Access::addTask(*m_window, givenUp);
    // Puts the window into the state of a running file organization, which the save then has to
    // end.
    Access::setAutoRunning(*m_window, true);
    ui.label_autoWorking_tag->show();

    ui.lineEdit_serverAddr->setText(m_newBox->host());
    MessageAnswerer answerer;
    clickSave(answerer);
    // The order matters: the question about the tasks comes first, then the result of the
    // connection, and last the notice that file organization has stopped.
    QCOMPARE(answerer.texts,
             (QStringList{ZNMainWindow::tr("There is a task in progress. Are you sure you want to change the IP?"),
                          ZNMainWindow::tr("The device is successfully connected"), organizationStopped()}));
    QCOMPARE(Access::taskCount(*m_window), 0);
    QCOMPARE(storedIp(), m_newBox->host());
    QVERIFY(!Access::autoRunning(*m_window));
    QCOMPARE(ui.btn_start_stop->text(), ZNMainWindow::tr("Start"));
    QVERIFY(ui.label_autoWorking_tag->isHidden());

    // The old box is told to forget the running tasks' files (11, 21, 22),
    // and the new box hears nothing of them.
    QCOMPARE(m_oldBox->waitForRequests(QStringLiteral("/file"), 3).size(), 3);
    // Three requests have arrived by now. The short wait gives an unwanted fourth one, such as for
    // task 31, the time to show up.
    QTest::qWait(200);
    QCOMPARE(m_oldBox->requests(QStringLiteral("/file")).size(), 3);
    QVERIFY(m_newBox->requests(QStringLiteral("/file")).isEmpty());
    // The clean-up may still be going on after the click has returned, so the folders and the
    // staged file are polled for rather than checked once.
    QTRY_VERIFY(!QFileInfo::exists(sliceOut));
    QTRY_VERIFY(!QFileInfo::exists(sliceIn));
    QTRY_VERIFY(!QFileInfo::exists(staged));
    QCOMPARE(TestSupport::readFile(split.outPath), QByteArray("earlier result"));
    QTRY_COMPARE(ui.label_deviceStatus->text(), ZNMainWindow::tr("The device is connected"));

    backToOldBox();
}

void TestDeviceSettings::saveNewAddressWithOnlyGivenUpTasks()
{
    NetworkTaskStruct givenUp = runningTask(QStringLiteral("gone-2"), QStringLiteral("41"));
    givenUp.abandoned = true;
    Access::addTask(*m_window, givenUp);
    Access::ui(*m_window).lineEdit_serverAddr->setText(m_newBox->host());
    MessageAnswerer answerer;
    clickSave(answerer);
    // A list that holds only given-up tasks counts as nothing in progress: the save asks no
    // question, yet it empties the list.
    QCOMPARE(answerer.texts, QStringList{ZNMainWindow::tr("The device is successfully connected")});
    QCOMPARE(Access::taskCount(*m_window), 0);
    QCOMPARE(storedIp(), m_newBox->host());
    // That a request was not made can be checked only after a moment in which it could have
    // arrived.
    QTest::qWait(200);
    QVERIFY(m_oldBox->requests(QStringLiteral("/file")).isEmpty());
    backToOldBox();
}

// File organization on and no task yet: it stops all the same, and the user
// is told how to resume it with the new box; where no box answers, to start
// it once the device is connected (the road of file organization shows that
// this picks the files up). Saving again tells nothing more. In both
// interface languages.
void TestDeviceSettings::saveNewAddressStopsFileOrganization_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("boxAnswers");
    QTest::addColumn<QString>("connection");
    // The expected texts are written out in both languages instead of being taken from tr(), so a
    // missing or changed translation fails the row.
    QTest::addColumn<QString>("stopped");
    QTest::newRow("box answers, English")
        << "en" << true << "The device is successfully connected" << organizationStopped();
    QTest::newRow("box answers, Chinese")
        << "zh" << true << QStringLiteral("设备连接成功")
        << QStringLiteral("文件整理已停止。在“文件整理”页面点击“开始”，即可使用新设备继续文件整理。");
    QTest::newRow("no box answers, English")
        << "en" << false << "The device connection failed"
        << "File organization has stopped. Once the device is connected, click \"Start\" on the \"File "
           "organization\" page to resume it.";
    QTest::newRow("no box answers, Chinese")
        << "zh" << false << QStringLiteral("设备连接失败")
        << QStringLiteral("文件整理已停止。设备连接后，在“文件整理”页面点击“开始”即可继续文件整理。");
}

void TestDeviceSettings::saveNewAddressStopsFileOrganization()
{
    QFETCH(QString, lang);
    QFETCH(bool, boxAnswers);
    QFETCH(QString, connection);
    QFETCH(QString, stopped);
    // The language lasts as long as this object, that is until the end of the row, and so also
    // covers the messages of backToOldBox().
    TestLanguage language(lang);
    auto &ui = Access::ui(*m_window);
    // With a task in the list the save would first ask about it, and the expected texts would no
    // longer match.
    QCOMPARE(Access::taskCount(*m_window), 0);
    Access::setAutoRunning(*m_window, true);
    ui.label_autoWorking_tag->show();
    // Nothing answers on the third loopback address.
    const QString address = boxAnswers ? m_newBox->host() : TestSupport::loopbackHost(3);
    ui.lineEdit_serverAddr->setText(address);
    {
        // Each save gets an answerer of its own, so that the texts of the two can be compared
        // separately.
        MessageAnswerer answerer;
        clickSave(answerer);
        QCOMPARE(answerer.texts, (QStringList{connection, stopped}));
    }
    // Saving keeps the address even when no box answers there. The connection test is different:
    // it stores an address only after a success.
    QCOMPARE(storedIp(), address);
    QVERIFY(!Access::autoRunning(*m_window));
    QCOMPARE(ui.btn_start_stop->text(), ZNMainWindow::tr("Start"));
    QVERIFY(ui.label_autoWorking_tag->isHidden());
    {
        // File organization is already off, so a second save of the same address reports the
        // connection and nothing else.
        MessageAnswerer answerer;
        clickSave(answerer);
        QCOMPARE(answerer.texts, QStringList{connection});
    }
    backToOldBox();
}

// A version text without the version pattern keeps the version read
// before only while the address stays: the old box's version is not taken
// for the new box's, nor is a late answer of the old box.
void TestDeviceSettings::versionOfAnotherBox()
{
    // Makes sure that a version of the old box is known, since the point of the test is that it
    // gets dropped.
    Access::updateDeviceVersion(*m_window);
    QCOMPARE(Access::deviceVersion(*m_window), QStringLiteral("1.0.0"));
    // This text lacks the ending that the version pattern asks for. It is shown as it is, but no
    // version can be read from it.
    QVERIFY(m_newBox->setSettings({{"version", "# Version:5.0"}}));
    Access::ui(*m_window).lineEdit_serverAddr->setText(m_newBox->host());
    MessageAnswerer answerer;
    clickSave(answerer);
    QCOMPARE(m_newBox->waitForRequests(QStringLiteral("/version"), 1).size(), 1);
    QTRY_COMPARE(Access::ui(*m_window).label_dev_version->text(), QStringLiteral("# Version:5.0"));
    // Had the address stayed the same, 1.0.0 would have been kept. After the change of box an
    // empty version is right.
    QCOMPARE(Access::deviceVersion(*m_window), QString());
    // A late answer of the old box (a question put to it before the change)
    // is not taken for the new box's.
    const int asked = m_oldBox->requests(QStringLiteral("/version")).size();
    // Pointing the network manager at the old box for one request and back again produces an
    // answer that belongs to an address no longer in use.
    NetworkManager::getInstance()->setServer(m_oldBox->host(), 10048);
    Access::updateDeviceVersion(*m_window);
    NetworkManager::getInstance()->setServer(m_newBox->host(), 10048);
    // Proves that the old box really was asked; without this the unchanged label would show
    // nothing.
    QVERIFY(m_oldBox->waitForRequests(QStringLiteral("/version"), asked + 1).size() > asked);
    // Lets label updates that are still queued run, so a wrongly accepted answer would be visible
    // in the next check.
    QCoreApplication::processEvents();
    QCOMPARE(Access::ui(*m_window).label_dev_version->text(), QStringLiteral("# Version:5.0"));
    QCOMPARE(Access::deviceVersion(*m_window), QString());
    // The emulator is shared with the later tests, so it gets a version text that fits the pattern
    // again.
    QVERIFY(m_newBox->setSettings({{"version", "# Version:1.0.0-q300-noserver"}}));
    backToOldBox();
}

void TestDeviceSettings::connectionTest()
{
    auto &ui = Access::ui(*m_window);
    ui.lineEdit_serverAddr->setText(m_newBox->host());
    {
        MessageAnswerer answerer;
        ui.btn_connectTest->click();
        QCOMPARE(answerer.texts, QStringList{ZNMainWindow::tr("Service status test successful")});
    }
    // A successful test also saves the address it was made with, without a click on the save
    // button.
    QCOMPARE(storedIp(), m_newBox->host());
    QCOMPARE(storedPort(), 10048);

    ui.lineEdit_serverAddr->setText(TestSupport::loopbackHost(3)); // nothing answers there
    {
        MessageAnswerer answerer;
        ui.btn_connectTest->click();
        QCOMPARE(answerer.texts, QStringList{ZNMainWindow::tr("Service status test failed")});
    }
    // After the failure the address of the last successful test is still stored.
    QCOMPARE(storedIp(), m_newBox->host());
    backToOldBox();
}

void TestDeviceSettings::staleAnswerIsNotShown_data()
{
    // In both rows the old box answers the check. What differs is whether its address is still the
    // stored one when the answer arrives.
    QTest::addColumn<bool>("addressChanges");
    QTest::newRow("address kept") << false;
    QTest::newRow("address saved meanwhile") << true;
}

void TestDeviceSettings::staleAnswerIsNotShown()
{
    QFETCH(bool, addressChanges);
    // The delay of 800 ms keeps the check open long enough for the address to change at about 300
    // ms.
    QVERIFY(m_oldBox->setFaults(QJsonObject{{"endpoints", QJsonObject{{"/State", QJsonObject{{"delayMs", 800}}}}}}));
    int shown = 0; // indicator updates coming from the check below
    // The direct connection runs the handler in the thread that sends the signal. With a queued
    // one t_checkThread would be read in the main thread, where it is false, and nothing would be
    // counted.
    const QMetaObject::Connection c = connect(
        m_window.get(), &ZNMainWindow::sig_deviceStatus, this, [&shown](bool) { shown += t_checkThread ? 1 : 0; },
        Qt::DirectConnection);
    bool ok = false;
    std::thread check([this, &ok]() {
        t_checkThread = true;
        ok = Access::checkDeviceConnect(*m_window);
    });
    // Waiting this way keeps the main thread's event loop running while the other thread is held
    // up by the slow answer.
    QTest::qWait(300);
    if (addressChanges) {
        // Only the stored address changes here; the request under way still goes to the old box
        // and gets its answer from there.
        QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverIp"), m_newBox->host());
    }
    // The results are read after the join, when the checking thread can no longer change them.
    check.join();
    // The handler refers to a local counter, so it must be gone before this function returns.
    disconnect(c);
    QVERIFY(ok); // still counted by the caller
    // With the address kept, the check updates the indicator once. With another address stored
    // meanwhile, its answer says nothing about the present box and is not shown.
    QCOMPARE(shown, addressChanges ? 0 : 1);
    QVERIFY(m_oldBox->clearFaults());
    // This test changes the file without using the form, so it puts the old address back the same
    // way.
    QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("config/serverIp"), m_oldBox->host());
}

void TestDeviceSettings::boxNetworkForm_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("fault");  // "", "refuse", "netcard", "reboot"
    QTest::addColumn<bool>("withTask");
    // Like the argument of MessageAnswerer, this is the number of prompts to cancel. The last
    // column counts the settings requests the old box must have received, so a 0 means that the
    // form stopped before sending.
    QTest::addColumn<int>("cancels");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("netcards");

    const QString check = ZNMainWindow::tr("Please check the settings");
    const QString modify = ZNMainWindow::tr("Would you like to modify the network settings of the device?\n"
                                            "The device will restart after the settings are successfully configured");
    const QString taskQuestion = ZNMainWindow::tr("There is a task in progress, confirm proceed to the next step?");
    // The addresses are only sent to the emulator as the box's new settings
    // (not contacted).
    const QString ip = QStringLiteral("192.168.5.30");  // not contacted
    const QString gw = QStringLiteral("192.168.5.1");   // not contacted
    const QString mask = QStringLiteral("255.255.255.0");
    QTest::newRow("three parts") << "192.168.5" << mask << gw << "" << false << 0 << QStringList{check} << 0;
    // There are four parts, but the second is empty, so counting the dots would not be enough to
    // reject it.
    QTest::newRow("empty part") << "1..2.3" << mask << gw << "" << false << 0 << QStringList{check} << 0;
    QTest::newRow("no gateway") << ip << mask << "" << "" << false << 0 << QStringList{check} << 0;
    // The zero in the second part is followed by set bits in the third. A netmask has to be an
    // unbroken run of ones, so this one is refused.
    QTest::newRow("holey mask") << ip << "255.0.255.0" << gw << "" << false << 0 << QStringList{check} << 0;
    // The mask covers the first three parts, and the gateway has a 6 where the address has a 5 in
    // the third: it lies in another network and could not be reached directly.
    QTest::newRow("gateway outside") << ip << mask << "192.168.6.1" << "" << false << 0 << QStringList{check} // not contacted
                                     << 0;
    // The box is tried before the user is asked to confirm, so the failure is the only message and
    // the question about modifying never appears.
    QTest::newRow("box unreachable") << ip << mask << gw << "refuse" << false << 0
                                     << QStringList{ZNMainWindow::tr("The device connection failed")} << 0;
    QTest::newRow("cancelled") << ip << mask << gw << "" << false << 1 << QStringList{modify} << 0;
    // The question about running tasks comes before the one about the settings; cancelling it ends
    // the form there.
    QTest::newRow("tasks, cancelled") << ip << mask << gw << "" << true << 1 << QStringList{taskQuestion} << 0;
    QTest::newRow("box refuses") << ip << mask << gw << "netcard" << false << 0
                                 << QStringList{modify, ZNMainWindow::tr("Gateway setting failed")} << 1;
    // By now the box has taken the new settings, so the message asks for a restart by hand instead
    // of reporting that the setting failed.
    QTest::newRow("reboot fails") << ip << mask << gw << "reboot" << false << 0
                                  << QStringList{modify, ZNMainWindow::tr(
                                                             "Setting successful, restart failed, please manually restart")}
                                  << 1;
    QTest::newRow("applied") << ip << mask << gw << "" << true << 0
                             << QStringList{taskQuestion, modify, ZNMainWindow::tr("Device rebooting")} << 1;
}

void TestDeviceSettings::boxNetworkForm()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QString, fault);
    QFETCH(bool, withTask);
    QFETCH(int, cancels);
    QFETCH(QStringList, texts);
    QFETCH(int, netcards);

    auto &ui = Access::ui(*m_window);
    // The row before may have made the box reboot, so it must be answering again before faults are
    // set or the form is sent.
    QVERIFY(m_oldBox->waitUntilAnswering());
    if (fault == QLatin1String("refuse"))
        QVERIFY(m_oldBox->setFaults(QJsonObject{{"refuse", "refuse"}}));
    else if (fault == QLatin1String("netcard"))
        QVERIFY(m_oldBox->setFaults(QJsonObject{{"endpoints", QJsonObject{{"/netcard", QJsonObject{{"error", true}}}}}}));
    else if (fault == QLatin1String("reboot"))
        QVERIFY(m_oldBox->setFaults(
            QJsonObject{{"endpoints", QJsonObject{{"/system/reboot", QJsonObject{{"error", true}}}}}}));
    if (withTask)
        Access::addTask(*m_window, runningTask(QStringLiteral("form-1"), QStringLiteral("51")));
    // Any value other than 0 will do here, to show that the form sets the maximum load back.
    Access::setDeviceMaxLoad(*m_window, 9);

    ui.lineEdit_newIp->setText(ip);
    ui.lineEdit_newMask->setText(mask);
    ui.lineEdit_newGateway->setText(gateway);
    {
        MessageAnswerer answerer(cancels);
        ui.btn_save_changeIp->click();
        QCOMPARE(answerer.texts, texts);
    }
    // Every row expects 0, including those in which the input was refused or a question was
    // cancelled.
    QCOMPARE(Access::deviceMaxLoad(*m_window), 0);
    // The fault has to go before the wait, as a box that refuses connections would not begin to
    // answer. After a reboot the wait also covers the second that the box is away.
    QVERIFY(m_oldBox->clearFaults());
    QVERIFY(m_oldBox->waitUntilAnswering());
    QCOMPARE(m_oldBox->requests(QStringLiteral("/netcard")).size(), netcards);
    // The box holds the new values wherever it accepted the request, even when the reboot then
    // failed. The row with the failing settings request is left out, although its request was
    // counted.
    if (netcards > 0 && fault != QLatin1String("netcard")) {
        const QJsonObject netcard = m_oldBox->state().value(QStringLiteral("netcard")).toObject();
        QCOMPARE(netcard.value(QStringLiteral("ip")).toString(), ip);
        QCOMPARE(netcard.value(QStringLiteral("mask")).toString(), mask);
        QCOMPARE(netcard.value(QStringLiteral("gateway")).toString(), gateway);
    }
    // The stored address stays: the monitor keeps testing the old one.
    QCOMPARE(storedIp(), m_oldBox->host());
    // No task is touched by the box's own settings.
    QCOMPARE(Access::taskCount(*m_window), withTask ? 1 : 0);
    // A task left over would bring the question about running tasks into the next row and shift
    // its texts.
    Access::clearTasks(*m_window);
}

void TestDeviceSettings::adapterDialogOpens()
{
    // The list is made up, so the dialog opens with a known adapter whatever the machine really
    // has.
    m_adapters.setAdapters({FakeNetworkAdapters::ethernet(QStringLiteral("eth1"), QStringLiteral("00:0E:C6:00:00:01"))});
    bool seen = false;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&seen]() {
        // The timer may fire before the dialog is up. The cast then gives null and the next tick
        // tries again.
        if (auto *dialog = qobject_cast<ZNNetworkInterfaceSettingWdg *>(QApplication::activeModalWidget())) {
            seen = true;
            dialog->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->click();
        }
    });
    // It has to run before the click, which does not return while the dialog is open; the timer
    // goes on firing in the dialog's own event loop and cancels it from there.
    timer.start(10);
    Access::ui(*m_window).btn_network_set->click();
    QVERIFY(seen);
    // Cancelling must leave the adapters as they are, so no call to change one may have been
    // recorded.
    QVERIFY(m_adapters.setCalls().isEmpty());
}

QTEST_MAIN(TestDeviceSettings)
#include "test_device_settings.moc"
