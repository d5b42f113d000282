// The device monitor of a real window against the box emulator on this
// test's loopback address: the indicator and the firmware version at start,
// a lost box (red, the connection-fail signal at every third failed check),
// its return, the version pattern, and the thread's end with the window.
#include "AdminTestAccess.h"
#include "BoxEmulator.h"
#include "FakeNetworkAdapters.h"
#include "StallClock.h"
#include "TestSupport.h"

#include <QtTest>

#include <memory>

using Access = AdminTestAccess;

class TestDeviceMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectedAtStart();
    void versionTexts_data();
    void versionTexts();
    void followsTheBox();
    void threadEndsWithTheWindow();

private:
    void setBoxVersion(const QString &text);

    TestWorkspace m_ws;
    FakeNetworkAdapters m_adapters; // the monitor never reaches the machine's adapters
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
    QStringList m_events; // "up", "down" (indicator), "fail" (connection-fail signal)
};

void TestDeviceMonitor::initTestCase()
{
    QVERIFY(m_ws.isValid());
    m_box.reset(new BoxEmulator);
    QVERIFY2(m_box->start(), qPrintable(m_box->errorString()));
    QVERIFY(TestSupport::writeFile(
        m_ws.filePath(QStringLiteral("config.ini")),
        QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n").arg(m_box->host()).arg(m_box->port()).toUtf8()));
    m_window.reset(new ZNMainWindow);
    connect(m_window.get(), &ZNMainWindow::sig_deviceStatus, this,
            [this](bool connected) { m_events << (connected ? QStringLiteral("up") : QStringLiteral("down")); });
    connect(m_window.get(), &ZNMainWindow::sigDeviceConnectFail, this,
            [this]() { m_events << QStringLiteral("fail"); });
    m_window->show();
}

void TestDeviceMonitor::cleanupTestCase()
{
    m_window.reset();
    m_box.reset();
}

void TestDeviceMonitor::setBoxVersion(const QString &text)
{
    QVERIFY(m_box->setSettings(QJsonObject{{QStringLiteral("version"), text}}));
}

void TestDeviceMonitor::connectedAtStart()
{
    auto &ui = Access::ui(*m_window);
    // Hidden until the monitor's first answer (the form's text reads
    // "connected" before).
    QTRY_VERIFY_WITH_TIMEOUT(ui.label_deviceStatus->isVisible(), 5000);
    QCOMPARE(ui.label_deviceStatus->text(), ZNMainWindow::tr("The device is connected"));
    QVERIFY(ui.label_deviceStatus->styleSheet().contains(QStringLiteral("#19af00")));
    QVERIFY(ui.label_devConnectTip->styleSheet().contains(QStringLiteral("zn_dev_connect_yes.png")));
    QVERIFY(Access::deviceConnected(*m_window));
    QTRY_COMPARE(ui.label_dev_version->text(), QStringLiteral("# Version:1.0.0-q300-noserver"));
    QCOMPARE(Access::deviceVersion(*m_window), QStringLiteral("1.0.0"));
    QCOMPARE(m_box->requests(QStringLiteral("/version")).size(), 1);
}

void TestDeviceMonitor::versionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("version");
    QTest::newRow("pattern") << "# Version:1.2.3-q300-noserver" << "1.2.3";
    QTest::newRow("inside other text") << "build # Version:2.0.1-q300-noserver (r7)" << "2.0.1";
    // A text without a match keeps the version seen before; no text at
    // all leaves none.
    QTest::newRow("no ending") << "# Version:1.2.3" << "9.9.9";
    QTest::newRow("markup") << "<b>#</b> Version:3.0-q300" << "9.9.9";
    QTest::newRow("empty") << "" << "";
}

void TestDeviceMonitor::versionTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, version);
    auto &ui = Access::ui(*m_window);
    QVERIFY(Access::deviceConnected(*m_window));

    setBoxVersion(QStringLiteral("# Version:9.9.9-q300-noserver"));
    Access::updateDeviceVersion(*m_window);
    QCOMPARE(Access::deviceVersion(*m_window), QStringLiteral("9.9.9"));

    setBoxVersion(text);
    Access::updateDeviceVersion(*m_window);
    QCOMPARE(Access::deviceVersion(*m_window), version);
    const QString shown = text.isEmpty() ? ZNMainWindow::tr("The device is not connected") : text;
    QTRY_COMPARE(ui.label_dev_version->text(), shown);
    QCOMPARE(ui.label_dev_version->textFormat(), Qt::PlainText);
    setBoxVersion(QStringLiteral("# Version:1.0.0-q300-noserver"));
}

void TestDeviceMonitor::followsTheBox()
{
    auto &ui = Access::ui(*m_window);
    QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty() && m_events.last() == QLatin1String("up"), 7000);
    m_events.clear();
    QVERIFY(m_box->setFaults(QJsonObject{{QStringLiteral("refuse"), QStringLiteral("refuse")}}));

    // Lost at the next check, failed tasks at the third failed check in a
    // row, and again at every third while the box stays away.
    QTRY_COMPARE_WITH_TIMEOUT(ui.label_deviceStatus->text(), ZNMainWindow::tr("The device is not connected"), 8000);
    QVERIFY(ui.label_deviceStatus->styleSheet().contains(QStringLiteral("#f74c4c")));
    QVERIFY(ui.label_devConnectTip->styleSheet().contains(QStringLiteral("zn_dev_connect_no.png")));
    QTRY_COMPARE(ui.label_dev_version->text(), ZNMainWindow::tr("The device is not connected"));
    QVERIFY(!Access::deviceConnected(*m_window));
    QCOMPARE(Access::deviceVersion(*m_window), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(QStringLiteral("fail")), 2, 16000);
    QCOMPARE(m_events, (QStringList{"down", "down", "down", "fail", "down", "down", "down", "fail"}));

    m_box->clearLog();
    QVERIFY(m_box->setFaults(QJsonObject{{QStringLiteral("refuse"), QStringLiteral("off")}}));
    QTRY_COMPARE_WITH_TIMEOUT(ui.label_deviceStatus->text(), ZNMainWindow::tr("The device is connected"), 5000);
    QTRY_COMPARE(ui.label_dev_version->text(), QStringLiteral("# Version:1.0.0-q300-noserver"));
    QCOMPARE(Access::deviceVersion(*m_window), QStringLiteral("1.0.0"));
    QCOMPARE(m_box->waitForRequests(QStringLiteral("/version"), 1).size(), 1);
    QVERIFY(!m_events.mid(8).contains(QStringLiteral("fail")));
}

void TestDeviceMonitor::threadEndsWithTheWindow()
{
    // A check under way when the window goes is waited for, nothing more.
    QVERIFY(m_box->setFaults(QJsonObject{
        {QStringLiteral("endpoints"), QJsonObject{{QStringLiteral("/State"), QJsonObject{{"delayMs", 1500}}}}}}));
    QTest::qWait(1200);
    StallClock timer;
    m_window.reset();
    QVERIFY2(timer.countedMs() < 3500, qPrintable(timer.report()));
    QVERIFY(m_box->clearFaults());
}

QTEST_MAIN(TestDeviceMonitor)
#include "test_device_monitor.moc"
