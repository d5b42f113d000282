// The main window's construction, settings file, notices from other threads
// and page switching, in an offscreen window of its own working folder.
#include "StallClock.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include "AppPaths.h"
#include "FileManagerItem.h"
#include "FormPages.h"
#include "Logger.h"
#include "MyMessageBox.h"
#include "NetworkManager.h"
#include "OTAUpdater.h"
#include "SameScreenPlay.h"
#include "SqlOperate.h"
#include "WindowLifeGuard.h"
#include "WQSameScreenPlay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIntValidator>
#include <QMenu>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <thread>

using Access = ZNMainWindowTestAccess;

namespace {

// Levels 0..4 for which a line written now reaches the log.
QList<int> levelsWritten(const QString &marker)
{
    // One line per level goes out first and the log is then read back whole, so the marker must be
    // new for each call: lines that an earlier call left in the file under the same marker would
    // be counted too.
    for (int level = 0; level <= 4; ++level)
        Logger::write(level, "%s-%d", marker.toUtf8().constData(), level);
    QFile f(AppPaths::appDir() + QStringLiteral("/log.log"));
    // An empty list matches no row of configuration(): with a threshold of 1 or 3 at least two
    // levels are expected, so a log that cannot be opened makes the comparison fail instead of
    // passing unnoticed.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QList<int> levels;
    for (int level = 0; level <= 4; ++level) {
        // The line break is part of the searched text, so the level must end its line; "marker-1"
        // followed by anything else does not count as level 1.
        if (text.contains(QStringLiteral("%1-%2\n").arg(marker).arg(level)))
            levels << level;
    }
    return levels;
}

// The address a missing or invalid setting is repaired to. Tests only read
// it back from the settings file; nothing is ever sent to it.
const char *const RepairedIp = "192.168.1.21"; // not contacted

// switchPage() compares this sheet as one whole string, so the eleven tabs between the
// declarations and the two spaces before the last colour matter. Tidying them here alone makes the
// comparison fail.
QString changeIpStyle()
{
    const QString tabs(11, QLatin1Char('\t'));
    return QStringLiteral("font-family: \"MiSans Normal\";") + tabs + QStringLiteral("font-size: 14px;") + tabs +
           QStringLiteral("color: #409eff;") + tabs + QStringLiteral("background-color: #ffffff;") + tabs +
           QStringLiteral("border-radius: 4px;") + tabs + QStringLiteral("border: 1px solid  #409eff;");
}

} // namespace

// Most tests work on one shared window in one folder, and Qt Test runs the slots in the order they
// are declared. constructionEffects() relies on being first, since later tests rewrite config.ini,
// change pages and open notices; new tests that disturb the window belong after it.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // The settings file is written before the window is built. Without it the window would start
    // on the repaired default address, which is not on the loopback, and constructionEffects()
    // would find the wrong address in its field.
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("config.ini")), Access::loopbackConfig()));
        m_window.reset(new ZNMainWindow);
        m_window->show();
    }

    // Runs once after the last test and ends the window while its working folder, held by m_ws,
    // still exists.
    void cleanupTestCase()
    {
        m_window.reset();
    }

    void constructionEffects()
    {
        ZNMainWindow &w = *m_window;
        auto &ui = Access::ui(w);
        // Folders at once, their "screen" folders half a second later.
        QVERIFY(QFileInfo(m_ws.filePath(QStringLiteral("input"))).isDir());
        QVERIFY(QFileInfo(m_ws.filePath(QStringLiteral("output"))).isDir());
        // The macro keeps the event loop turning while it polls, for up to five seconds, which
        // leaves room for the half-second delay.
        QTRY_VERIFY(QFileInfo(m_ws.filePath(QStringLiteral("input/screen"))).isDir());
        QTRY_VERIFY(QFileInfo(m_ws.filePath(QStringLiteral("output/screen"))).isDir());
        QVERIFY(QFileInfo(m_ws.filePath(QStringLiteral("mydatabase.db"))).isFile());

        // isHidden() is asked, not isVisible(): a widget on a page that is not current is
        // invisible anyway, while isHidden() tells that the widget itself was hidden and stays so
        // when its page comes up.
        for (QWidget *hidden : {static_cast<QWidget *>(ui.btn_changeIp), static_cast<QWidget *>(ui.btn_connectTest),
                                static_cast<QWidget *>(ui.btn_delete), static_cast<QWidget *>(ui.btn_output),
                                static_cast<QWidget *>(ui.lineEdit_serverPort), static_cast<QWidget *>(ui.label_6),
                                static_cast<QWidget *>(ui.widget_changeIp), static_cast<QWidget *>(ui.widget_27),
                                static_cast<QWidget *>(ui.label_currentTaskCount), static_cast<QWidget *>(ui.label),
                                static_cast<QWidget *>(ui.label_22)})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        // The connection indicator appears with the device monitor's first
        // result: nothing answers on this test's address.
        QTRY_VERIFY(!ui.label_deviceStatus->isHidden());
        // The expected text goes through the window's own translation, so the check holds in
        // whichever language is loaded.
        QCOMPARE(ui.label_deviceStatus->text(), ZNMainWindow::tr("The device is not connected"));
        // The logo and the maker's notice stay hidden: nothing shows them
        // with the indicator.
        QVERIFY(ui.label->isHidden());
        QVERIFY(ui.label_22->isHidden());

        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(ui.label_app_version->text(), QStringLiteral("V1.1.20241114"));
        QCOMPARE(ui.lineEdit_serverAddr->text(), TestSupport::loopbackHost(1));
        QCOMPARE(ui.lineEdit_serverPort->text(), QStringLiteral("10048"));
        QCOMPARE(ui.stackedWidget->currentIndex(), 0);
        // The other pages, kept aside while the window was built, are in
        // their places once it has painted.
        QTRY_VERIFY(FormPages::waiting(ui.stackedWidget).isEmpty());
        const QList<QWidget *> pages{ui.page_input, ui.page_auto, ui.page_taskManager, ui.page_output, ui.page_set};
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(ui.stackedWidget->widget(i), pages.at(i));

        // Validators: the port field 1..65535, the address fields dotted IPv4.
        auto *portValidator = qobject_cast<const QIntValidator *>(ui.lineEdit_serverPort->validator());
        QVERIFY(portValidator);
        QCOMPARE(portValidator->bottom(), 1);
        QCOMPARE(portValidator->top(), 65535);
        for (QLineEdit *field : {ui.lineEdit_serverAddr, ui.lineEdit_newIp, ui.lineEdit_newGateway, ui.lineEdit_newMask}) {
            const QValidator *v = field->validator();
            QVERIFY2(v, qPrintable(field->objectName()));
            // Compares pointers: the four address fields must share one validator object, not
            // merely have equal ones.
            QCOMPARE(v, ui.lineEdit_serverAddr->validator());
            // The texts are variables because validate() takes its arguments by non-const
            // reference and may change them.
            QString ok = QStringLiteral("127.0.0.1"), bad = QStringLiteral("256.1.1.1"), part = QStringLiteral("10.0");
            int pos = 0;
            QCOMPARE(v->validate(ok, pos), QValidator::Acceptable);
            // Invalid makes a line edit refuse the text while it is typed. For the unfinished
            // "10.0" the next check asks merely that it is not Acceptable, as the user has to pass
            // through it on the way to a full address.
            QCOMPARE(v->validate(bad, pos), QValidator::Invalid);
            QVERIFY(v->validate(part, pos) != QValidator::Acceptable);
        }

        // Pagers and the sizes the window keeps.
        QCOMPARE(Access::filePageSize(w), 20);
        QCOMPARE(Access::taskPageSize(w), 10);
        QCOMPARE(Access::recordPageSize(w), 10);
        QVERIFY(!ui.checkBox_task->isTristate());
        QVERIFY(!ui.checkBox_output->isTristate());
        QVERIFY(ui.btn_slot->menu());
        QCOMPARE(ui.btn_slot->menu()->actions().size(), 6);
    }

    // A row holds the text of config.ini and what must come of it in the box client, the update
    // client, the logger and the file itself. The maps start as copies of the defaults, so a row
    // spells out just the keys that differ.
    void configuration_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("inner");
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<QVariantMap>("file"); // expected keys after start

        const QString host = TestSupport::loopbackHost(1);
        const QVariantMap defaults{
            {"config/serverIp", RepairedIp}, {"config/serverPort", 10048},
            {"detailSet/iFrameInterval", 100},   {"detailSet/outFrameRate", 1000},
            {"detailSet/controlType", "CQP"},    {"detailSet/bitRate", 500},
            {"detailSet/qp_min", 32},            {"detailSet/qp_max", 34},
            {"detailSet/videotype", 1},          {"detailSet/audiotype", 3},
            {"detailSet/disableBFrame", 0},      {"appSet/dbplaytype", 1},
            {"appSet/PromptAppUpdateTimeSp", 0}, {"appSet/ZNInner", 0},
            {"Auto/easy_videotype", 1},          {"Auto/easy_comTactics", 1},
            {"appSet/redundanceTrasnload", 2},   {"Log/log_level", 1},
        };

        QTest::newRow("missing file") << QByteArray() << RepairedIp << 10048 << false << 1 << defaults;
        // The length is given because the data holds a zero byte as its twelfth of 16; without it
        // the array would end there and "junk" would never reach the file.
        QTest::newRow("garbage file") << QByteArray("\x01\x02[[[\xff\xfe=\n==\x00junk", 16) << RepairedIp
                                      << 10048 << false << 1 << defaults;

        QVariantMap kept = defaults;
        kept["config/serverIp"] = host;
        kept["config/serverPort"] = 10049;
        kept["detailSet/outFrameRate"] = 25;
        kept["detailSet/controlType"] = "VBR";
        kept["appSet/ZNInner"] = 1;
        kept["Log/log_level"] = 3;
        kept["Auto/easy_comTactics"] = 2;
        // 5000000000 is above 4294967295, the largest 32-bit number, so this key must be read and
        // kept in 64 bits. It is held as text because the comparison is made on text.
        kept["appSet/PromptAppUpdateTimeSp"] = QString::number(5000000000LL);
        QByteArray valid = QStringLiteral("[config]\nserverIp=%1\nserverPort=10049\n[detailSet]\niFrameInterval=100\n"
                                          "outFrameRate=25\ncontrolType=VBR\nbitRate=500\nqp_min=32\nqp_max=34\n"
                                          "videotype=1\naudiotype=3\ndisableBFrame=0\n[appSet]\ndbplaytype=1\n"
                                          "PromptAppUpdateTimeSp=5000000000\nZNInner=1\nredundanceTrasnload=2\n"
                                          "[Auto]\neasy_videotype=1\neasy_comTactics=2\n[Log]\nlog_level=3\n")
                               .arg(host)
                               .toUtf8();
        QTest::newRow("valid values kept") << valid << host << 10049 << true << 3 << kept;

        QVariantMap repaired = defaults;
        repaired["detailSet/controlType"] = "CQP";
        // Values just outside their range are replaced: ZNInner 2 by 0, log_level 7 by 1,
        // easy_comTactics 5 by 1. The control type is matched with its case, so "cqp" ends up as
        // "CQP". outFrameRate 1000 stays, being its own repair, and keys absent from the text are
        // added with their defaults.
        QTest::newRow("out of range") << QByteArray("[config]\nserverIp=999.1.1.1\nserverPort=70000\n[detailSet]\n"
                                                    "outFrameRate=1000\ncontrolType=cqp\niFrameInterval=0\n"
                                                    "[appSet]\nZNInner=2\ndbplaytype=0\n[Log]\nlog_level=7\n"
                                                    "[Auto]\neasy_comTactics=5\n")
                                      << RepairedIp << 10048 << false << 1 << repaired;
        // Neither a host name nor a word in place of the port is taken, and a level below the
        // range is repaired just like one above it, here from -3 to 1.
        QTest::newRow("host name and text port")
            << QByteArray("[config]\nserverIp=box.example\nserverPort=abc\n[Log]\nlog_level=-3\n") << RepairedIp
            << 10048 << false << 1 << defaults;
        // Integers are parsed whole: a 64-bit number does not wrap into the
        // range ("4294967297" is not 1) and text is not 0.
        QTest::newRow("64-bit overflow and text")
            << QByteArray("[appSet]\nZNInner=4294967297\nPromptAppUpdateTimeSp=99999999999999999999\n"
                          "redundanceTrasnload=4294967298\n[detailSet]\naudiotype=abc\nqp_min=4294967328\n"
                          "videotype=1.0\n[Log]\nlog_level=abc\n[Auto]\neasy_comTactics=4294967298\n"
                          "[config]\nserverPort=4294977345\n")
            << RepairedIp << 10048 << false << 1 << defaults;
        // 4294967296 is 2 to the power of 32, whose low 32 bits are all zero. Cut to an int it
        // would become level 0 and let all five test lines through, where the repaired level 1
        // lets through levels 1 to 4.
        QTest::newRow("level wraps to zero") << QByteArray("[Log]\nlog_level=4294967296\n") << RepairedIp << 10048
                                             << false << 1 << defaults;
        QVariantMap negative = defaults;
        negative["config/serverIp"] = host;
        // Repairs go key by key: the port -5 becomes 10048 while the valid address beside it is
        // kept.
        QTest::newRow("negative port")
            << QStringLiteral("[config]\nserverIp=%1\nserverPort=-5\n").arg(host).toUtf8() << host << 10048 << false
            << 1 << negative;
    }

    // No new window is built: the shared one reads its settings again through initConfig(), and
    // the results are then looked up in the places that received them.
    void configuration()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, ip);
        QFETCH(int, port);
        QFETCH(bool, inner);
        QFETCH(int, logLevel);
        QFETCH(QVariantMap, file);

        const QString ini = m_ws.filePath(QStringLiteral("config.ini"));
        // The file of the previous row must go first, or the row without a file would read that
        // one. The result is ignored, since there may be nothing to remove.
        QFile::remove(ini);
        if (!content.isNull())
            QVERIFY(TestSupport::writeFile(ini, content));

        Access::initConfig(*m_window);

        // What the box client and the update client were handed.
        QCOMPARE(NetworkManager::getInstance()->serverAddress(), ip);
        // In the overflow row the port is 4294977345, which cut to 32 bits is 10049. That lies in
        // the valid range, so a wrapped number would show up here in place of 10048.
        QCOMPARE(NetworkManager::getInstance()->serverPortNumber(), port);
        // The expected address comes from the window's own function, so this checks which of the
        // two servers was chosen, not how their addresses read.
        QCOMPARE(OTAUpdater::getInstance()->serverUrl(),
                 ZNMainWindow::updateServerUrl(inner ? 1 : 0));
        // Never leave the client pointed anywhere but this test's loopback.
        NetworkManager::getInstance()->setServer(TestSupport::loopbackHost(1), 10048);

        // The logger's threshold.
        QList<int> expectedLevels;
        // The threshold itself is still written: level 3 expects 3 and 4, level 1 expects 1 to 4.
        for (int l = logLevel; l <= 4; ++l)
            expectedLevels << l;
        // The row's name serves as the marker, which keeps the log lines of earlier rows out of
        // the count.
        QCOMPARE(levelsWritten(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')), expectedLevels);

        // The file after start: every ranged key holds its value or repair;
        // the unranged automatic-mode keys are never written.
        QSettings settings(ini, QSettings::IniFormat);
        // Both sides are compared as text, because an INI file gives back strings while the
        // expected map holds numbers and strings. A stored "4294967297" therefore differs from 1
        // even where a conversion to int would make them equal.
        for (auto it = file.cbegin(); it != file.cend(); ++it)
            QCOMPARE(settings.value(it.key()).toString(), it.value().toString());
        for (const char *key : {"Auto/dirPath", "Auto/save_path", "Auto/coverSave", "Auto/output_format_mp4"})
            QVERIFY2(!settings.contains(QLatin1String(key)), key);
        QCOMPARE(Access::autoStrategy(*m_window), file.value("Auto/easy_comTactics").toInt());
        // The loop above found Auto/coverSave absent from the file, so true is the value used in
        // memory for a missing key.
        QCOMPARE(Access::autoCoverSave(*m_window), true);
        QCOMPARE(Access::ui(*m_window).lineEdit_serverAddr->text(), ip);
        // The address field follows the settings, but this field reads 10048 in all rows, also in
        // the one that stores port 10049.
        QCOMPARE(Access::ui(*m_window).lineEdit_serverPort->text(), QStringLiteral("10048"));
    }

    // A file that needs no repair is left exactly as it is (a rewrite would
    // drop its comment), also when a stored value equals its own repair, as
    // the outFrameRate, ZNInner and PromptAppUpdateTimeSp defaults do; one
    // key to repair still writes the file.
    void settingsFileRewrittenOnlyForRepair_data()
    {
        QTest::addColumn<QByteArray>("replaced"); // key=value lines swapped into the file below
        QTest::addColumn<QByteArray>("by");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("valid values") << QByteArray() << QByteArray() << false << "detailSet/outFrameRate" << "25";
        QTest::newRow("stored repairs") << QByteArray("outFrameRate=25\n") << QByteArray("outFrameRate=1000\n")
                                        << false << "detailSet/outFrameRate" << "1000";
        // Both lines are swapped in one search, so they must stand next to each other, in this
        // order, in the file built below.
        QTest::newRow("stored zero") << QByteArray("PromptAppUpdateTimeSp=5000000000\nZNInner=1\n")
                                     << QByteArray("PromptAppUpdateTimeSp=0\nZNInner=0\n") << false
                                     << "appSet/PromptAppUpdateTimeSp" << "0";
        QTest::newRow("one key to repair") << QByteArray("log_level=3\n") << QByteArray("log_level=7\n") << true
                                           << "Log/log_level" << "1";
        // "00" has the value zero but is not how the number is written, so it counts as a key to
        // repair and becomes "0". A valid number alone is not enough; its spelling matters too.
        QTest::newRow("zero written as text") << QByteArray("ZNInner=1\n") << QByteArray("ZNInner=00\n") << true
                                              << "appSet/ZNInner" << "0";
    }

    // Rewriting is detected by comparing the file's bytes before and after initConfig(). Comparing
    // parsed values would miss a rewrite that keeps them all and loses just the comment line.
    void settingsFileRewrittenOnlyForRepair()
    {
        QFETCH(QByteArray, replaced);
        QFETCH(QByteArray, by);
        QFETCH(bool, rewritten);
        QFETCH(QString, key);
        QFETCH(QString, after);

        QByteArray content = QStringLiteral("; kept by hand\n[config]\nserverIp=%1\nserverPort=10048\n[detailSet]\n"
                                            "iFrameInterval=100\noutFrameRate=25\ncontrolType=VBR\nbitRate=500\n"
                                            "qp_min=32\nqp_max=34\nvideotype=1\naudiotype=3\ndisableBFrame=0\n"
                                            "[appSet]\ndbplaytype=1\nPromptAppUpdateTimeSp=5000000000\nZNInner=1\n"
                                            "redundanceTrasnload=2\n[Auto]\neasy_videotype=1\neasy_comTactics=2\n"
                                            "[Log]\nlog_level=3\n")
                                 .arg(TestSupport::loopbackHost(1))
                                 .toUtf8();
        if (!replaced.isEmpty()) {
            // If a row's lines were not found, replace() would change nothing and the row would
            // quietly test the unchanged file.
            QVERIFY(content.contains(replaced));
            content.replace(replaced, by);
        }
        const QString ini = m_ws.filePath(QStringLiteral("config.ini"));
        QVERIFY(TestSupport::writeFile(ini, content));

        Access::initConfig(*m_window);
        NetworkManager::getInstance()->setServer(TestSupport::loopbackHost(1), 10048);

        const QByteArray now = TestSupport::readFile(ini);
        QCOMPARE(now != content, rewritten);
        // Looks at the value as well, so that a file rewritten with a wrong repair does not pass
        // merely for having changed.
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(key).toString(), after);
    }

    // The signal is emitted on a plain thread while the GUI thread stands in join(). The notice
    // therefore has to be queued: a connection that waited for the GUI thread would never return
    // here. The box opens once the event loop turns again, and the poll timer, which also runs
    // inside the box's own modal loop, reads it and closes it.
    void noticeFromPlainThreadOpensOnGuiThread()
    {
        QThread *boxThread = nullptr;
        QString shownText;
        bool sawBox = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&]() {
            auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            sawBox = true;
            boxThread = QThread::currentThread();
            // The text is read before accept(), which ends the box.
            shownText = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            box->accept();
        });
        poll.start();

        // Blank notices show nothing.
        std::thread([this]() { emit m_window->sig_textMsg(QStringLiteral("  \n\t ")); }).join();
        // That nothing appears can be shown only by waiting a fixed time: 200 ms is about ten
        // turns of the 20 ms poll, during which a queued notice would have opened and been seen.
        QTest::qWait(200);
        QVERIFY(!sawBox);

        const QString text = QStringLiteral("<b>clip.mp4</b> could not be read");
        std::thread([this, text]() { emit m_window->sig_textMsg(text); }).join();
        QTRY_VERIFY(sawBox);
        QCOMPARE(boxThread, qApp->thread());
        QCOMPARE(shownText, text); // shown as it is, never as markup
    }

    // The players' failures reach the user as the window's notice, once the
    // start-up work after the first paint is done.
    void playerNoticesShown_data()
    {
        QTest::addColumn<bool>("twoWindows");
        QTest::newRow("one window") << false;
        QTest::newRow("two windows") << true;
    }

    // The two rows raise the notice from two different players, and both must reach the same
    // window.
    void playerNoticesShown()
    {
        QFETCH(bool, twoWindows);
        // A signal emitted before its receiver is connected is lost, not kept for later, so the
        // start-up work has to be over first.
        QTRY_VERIFY(Access::backgroundThreadsStarted(*m_window));
        QString shownText;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&]() {
            if (auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget())) {
                shownText = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
                box->accept();
            }
        });
        poll.start();
        // The flag goes in as a number, so the rows show "0" and "1" and a notice left over from
        // the first row cannot satisfy the second.
        const QString text = QStringLiteral("Compare playback failed\n\"%1\" cannot be played").arg(twoWindows);
        if (twoWindows)
            emit WQSameScreenPlay::getInstance()->sig_textMessage(text);
        else
            emit SameScreenPlay::getInstance()->sig_textMessage(text);
        // Holds whether the box opens inside the emit, which then returns once the poll has closed
        // it, or comes from the event queue while this macro waits.
        QTRY_COMPARE(shownText, text);
    }

    void switchPage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 to 1") << 0 << 1 << 1;
        QTest::newRow("1 to 2") << 1 << 2 << 2;
        QTest::newRow("2 to 3") << 2 << 3 << 3;
        QTest::newRow("3 to 4") << 3 << 4 << 4;
        QTest::newRow("4 to 0") << 4 << 0 << 0;
        // The pages have the indexes 0 to 4, so 5 and -1 are the nearest values outside; the
        // window must stay where it was.
        QTest::newRow("too high") << 2 << 5 << 2;
        QTest::newRow("negative") << 3 << -1 << 3;
        QTest::newRow("same page") << 1 << 1 << 1;
    }

    void switchPage()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expected);
        ZNMainWindow &w = *m_window;
        auto &ui = Access::ui(w);
        w.switchPage(from);
        QCOMPARE(ui.stackedWidget->currentIndex(), from);
        // The boxes are filled after the first switch, because going to page 0 or 3 empties one of
        // them. What is missing afterwards was then cleared by the second switch alone.
        ui.lineEdit_searchName->setText(QStringLiteral("query"));
        ui.lineEdit_searchName_2->setText(QStringLiteral("query"));
        // show() clears the panel's own hidden flag even while its page is not current, so
        // isHidden() below tells whether the switch hid it again.
        ui.widget_changeIp->show();

        w.switchPage(to);
        QCOMPARE(ui.stackedWidget->currentIndex(), expected);

        const QString selectedEntry = QStringLiteral("background-color: rgb(255, 255, 255);");
        const QString normalEntry = QStringLiteral("background-color: #f5f5f5;");
        const QString selectedText = QStringLiteral("font-family: \"MiSans Normal\"; font-size:14px; color: #409eff;");
        const QString normalText =
            QStringLiteral("font-family: \"MiSans Normal\"; font-size:14px; color: rgb(126, 126, 126); ");
        // A real change has to recolour two menu entries, the one entered and the one left. A
        // refused index or the page already shown must run none of the steps.
        if (expected != from) {
            // The menu's widgets are found by name and number: for page 3 these are widgetIndex_3
            // and, inside it, icon_3 and font_3. Renaming them in the form breaks the lookup.
            auto entry = [&](int i) { return ui.widget_2->findChild<QWidget *>(QStringLiteral("widgetIndex_%1").arg(i)); };
            auto child = [&](int i, const char *prefix) {
                return entry(i)->findChild<QWidget *>(QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(i));
            };
            QCOMPARE(entry(expected)->styleSheet(), selectedEntry);
            QCOMPARE(entry(from)->styleSheet(), normalEntry);
            QCOMPARE(child(expected, "icon")->styleSheet(),
                     QStringLiteral("border-image: url(:/vintrel/Resources/icon_%1_blue.png);").arg(expected));
            QCOMPARE(child(from, "icon")->styleSheet(),
                     QStringLiteral("border-image: url(:/vintrel/Resources/icon_%1_gray.png);").arg(from));
            QCOMPARE(child(expected, "font")->styleSheet(), selectedText);
            QCOMPARE(child(from, "font")->styleSheet(), normalText);
            // Page-specific steps.
            QCOMPARE(ui.lineEdit_searchName->text().isEmpty(), expected == 0);
            // From 2 to 3 this box is emptied while the first keeps "query"; from 3 to 4 both keep
            // their text.
            QCOMPARE(ui.lineEdit_searchName_2->text().isEmpty(), expected == 3);
            // Arriving at any page but 4 hides the address panel and sets its button's sheet back;
            // for page 4 nothing is claimed here.
            if (expected != 4) {
                QVERIFY(ui.widget_changeIp->isHidden());
                QCOMPARE(ui.btn_changeIp->styleSheet(), changeIpStyle());
            }
        } else {
            // Nothing ran: the search boxes and the address panel are as they were.
            QCOMPARE(ui.lineEdit_searchName->text(), QStringLiteral("query"));
            QCOMPARE(ui.lineEdit_searchName_2->text(), QStringLiteral("query"));
            QVERIFY(!ui.widget_changeIp->isHidden());
        }
    }

    // A press without a release is enough, and the right button works like the left. Starting on
    // page 0 makes both presses a real change, and the last line goes back there for the tests
    // that follow.
    void menuEntryPressSwitchesPage()
    {
        ZNMainWindow &w = *m_window;
        auto &ui = Access::ui(w);
        w.switchPage(0);
        QTest::mousePress(ui.widgetIndex_3, Qt::RightButton);
        QCOMPARE(ui.stackedWidget->currentIndex(), 3);
        QTest::mousePress(ui.widgetIndex_2, Qt::LeftButton);
        QCOMPARE(ui.stackedWidget->currentIndex(), 2);
        w.switchPage(0);
    }

    void maximiseIconFollowsState()
    {
        ZNMainWindow &w = *m_window;
        auto &ui = Access::ui(w);
        const QString maxStyle = QStringLiteral("border-image: url(:/vintrel/Resources/icon_max.png);");
        const QString recoverStyle = QStringLiteral("border-image: url(:/vintrel/Resources/icon_recover.png);");
        ui.btn_max->click();
        // The window system may report the new state a little later, so the icon is waited for
        // instead of being read at once.
        QTRY_COMPARE(ui.btn_max->styleSheet(), recoverStyle);
        w.showNormal(); // not through the button
        QTRY_COMPARE(ui.btn_max->styleSheet(), maxStyle);
    }

    void autoTimerBelongsToTheWindow()
    {
        QTimer *timer = Access::autoTimer(*m_window);
        QVERIFY(timer);
        // A parent deletes its children, so the timer cannot outlive the window it works for. The
        // cast gives both arguments the one type that QCOMPARE needs.
        QCOMPARE(timer->parent(), static_cast<QObject *>(m_window.get()));
    }

    // What the first page does not need waits for the first paint: the
    // scheduler and the device monitor, the "Progress" rows, the records
    // page (built when first shown) and the reading of the pictures of "My
    // files" (its tiles are there at once). The count beside "Progress"
    // shows at once. A window that is not shown gets the same at the first
    // turn of the event loop.
    void startupWorkAfterFirstPaint_data()
    {
        QTest::addColumn<int>("unfinished");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no unfinished task, shown") << 0 << true;
        QTest::newRow("three unfinished tasks, shown") << 3 << true;
        QTest::newRow("three unfinished tasks, not shown") << 3 << false;
    }

    // Builds a second window beside the shared one and looks at it twice: straight after its
    // construction, when the postponed work must not have begun, and again once the event loop has
    // run.
    void startupWorkAfterFirstPaint()
    {
        QFETCH(int, unfinished);
        QFETCH(bool, shown);
        // Rows in the task table of this test's folder (made by the first
        // window), gone again at the end.
        QStringList ids;
        // Runs on every way out, also when a failed check returns early; rows left behind would be
        // counted by windows built later. The list is captured by reference, so ids added after
        // this line are removed as well.
        const auto removeRows = qScopeGuard([&ids]() {
            for (const QString &id : qAsConst(ids))
                SqlOperate::getInstance()->deleteTask(id);
        });
        // Two more rows than are unfinished: with 3, t0 to t2 stay open while t3 and t4 are
        // finished. These give the 3 entries under "Progress" and the 2 records expected at the
        // end. The index forms the last digit of the seconds, so it has to stay below 10.
        for (int i = 0; i < unfinished + 2; ++i) {
            TaskRecord r;
            r.selfTaskId = QStringLiteral("t%1").arg(i);
            ids << r.selfTaskId;
            r.intPath = m_ws.filePath(QStringLiteral("input/t%1.mp4").arg(i));
            r.outPath = m_ws.filePath(QStringLiteral("output/t%1_KV1_Vintrel.mp4").arg(i));
            r.time = QStringLiteral("2026-12-01 08:00:0%1").arg(i);
            SqlOperate::getInstance()->insertTask(r);
            if (i >= unfinished) // the last two finished
                SqlOperate::getInstance()->updateTaskStatus(r.selfTaskId, 1, QStringLiteral("2026-12-01 09:00:00"), 2.0f);
        }

        // A video on "My files", gone again at the end.
        const QString video = AppPaths::appDir() + QStringLiteral("/input/first-listing.mp4");
        // The video must exist before the window is built, since the window lists the folder
        // during its construction.
        QVERIFY(TestClips::make(video));
        const auto removeVideo = qScopeGuard([&video]() { QFile::remove(video); });

        auto w = std::make_unique<ZNMainWindow>();
        auto &ui = Access::ui(*w);
        FileManagerItem *tile = nullptr;
        for (int row = 0; row < ui.listWidget->count(); ++row) {
            // The cast gives null for a row with another widget or with none, and such rows are
            // passed over.
            auto *t = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(row)));
            if (t && t->getName() == QLatin1String("first-listing.mp4"))
                tile = t;
        }
        QVERIFY(tile);
        // No event is handled between the construction and the checks down to show(), so they see
        // the window just as it was built. A wait placed among them would let the postponed work
        // start and make them fail.
        QCOMPARE(Access::thumbnailsWaiting(*w), 1);
        QCOMPARE(tile->thumbnail(), QString());
        QCOMPARE(ui.label_currentTaskCount->isHidden(), unfinished == 0);
        if (unfinished > 0)
            QCOMPARE(ui.label_currentTaskCount->text(), QString::number(unfinished));
        QVERIFY(!Access::backgroundThreadsStarted(*w));
        QCOMPARE(ui.listWidget_task->count(), 0);
        QCOMPARE(ui.listWidget_output->count(), 0);

        // The window that is not shown gets no paint; for it the wait below provides the turn of
        // the event loop that starts the work.
        if (shown) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        QTRY_VERIFY(Access::backgroundThreadsStarted(*w));
        QCOMPARE(Access::thumbnailsWaiting(*w), 0);
        // By now the waiting list is already empty, but that means the pictures were handed on,
        // not that they are ready. Reading one from a video takes a while, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(!tile->thumbnail().isEmpty(), 60000);
        QCOMPARE(ui.listWidget_task->count(), unfinished);
        QCOMPARE(ui.label_currentTaskCount->isHidden(), unfinished == 0);
        QCOMPARE(ui.listWidget_output->count(), 0);
        w->switchPage(3);
        // Checked without waiting: the records page must be filled by the time switchPage()
        // returns.
        QCOMPARE(ui.listWidget_output->count(), 2);
    }

    // Both background threads sleep between passes in a wait that the
    // window's end cuts short: deleting the window a moment after its start
    // (both threads inside their one-second wait) returns at once, not after
    // the rest of a pass's sleep.
    void threadsEndPromptlyWhenTheWindowGoes()
    {
        TestWorkspace ws;
        QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("config.ini")), Access::loopbackConfig()));
        for (int round = 0; round < 2; ++round) {
            auto *w = new ZNMainWindow;
            // Turning the event loop starts the postponed work, as the window is never shown, and
            // leaves both threads inside their wait.
            QTest::qWait(250);
            StallClock clock;
            delete w;
            // After 250 ms about 750 ms of a one-second wait remain, so a thread that slept to its
            // end would go over the limit of 600.
            QVERIFY2(clock.countedMs() < 600, qPrintable(clock.report()));
        }
    }

    // Everything can be used in a test's own folder: nothing to tell.
    void usableFilesTellNothing()
    {
        QCOMPARE(Access::unusableFilesText(*m_window), QString());
    }

    // A log that cannot be written is named in the start's notice.
    void unwritableLogIsNamed()
    {
        const QString folderAsLog = m_ws.filePath(QStringLiteral("log-is-a-folder"));
        // A folder at the log's path cannot be opened as a file by any user, while mere file
        // permissions would not stop a test run as root.
        QVERIFY(QDir().mkpath(folderAsLog));
        LogConfig config;
        config.level = 1;
        config.path = folderAsLog.toLocal8Bit().toStdString();
        Logger::setConfig(config);
        // The text is taken first and the logger put back before the checks, because a failed
        // check returns at once and would leave the log pointing at the folder for later tests.
        const QString text = Access::unusableFilesText(*m_window);
        config.path.clear();
        Logger::setConfig(config);
        QVERIFY2(text.contains(QDir::toNativeSeparators(folderAsLog)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("The log file")));
        QCOMPARE(Access::unusableFilesText(*m_window), QString());
    }

    // A program folder that cannot be written (input, output, undel.txt
    // live there) is named too.
    void unwritableProgramFolderIsNamed()
    {
        // On Linux no ordinary file can be created in /proc, not even by root, which makes it a
        // folder that is there but not writable. The override is set back before the checks, which
        // may return early.
        AppPaths::setAppDirOverride(QStringLiteral("/proc"));
        const QString text = Access::unusableFilesText(*m_window);
        AppPaths::setAppDirOverride(m_ws.path());
        QVERIFY2(text.contains(QStringLiteral("The folder /proc is not writable.")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("The folder %1").arg(QDir::toNativeSeparators(m_ws.path()))));
    }

    void jobsNeverTouchAGoneWindow()
    {
        TestWorkspace ws;
        QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("config.ini")), Access::loopbackConfig()));
        auto *w = new ZNMainWindow;
        // Taken while the window exists; the shared pointer keeps the guard alive beyond it, as a
        // job still under way would.
        std::shared_ptr<WindowLifeGuard> guard = w->lifeGuard();
        int touched = 0;
        QVERIFY(guard->withWindow([&]() { ++touched; }));
        delete w; // stops and joins both threads at once
        // Once the window is gone the guard must refuse and not run the job at all, so the count
        // stays at the 1 from the first call.
        QVERIFY(!guard->withWindow([&]() { ++touched; }));
        QCOMPARE(touched, 1);
    }

private:
    // Declared before the window, so it is destroyed after it and the folder outlives the window
    // that works in it, even if cleanupTestCase() did not run.
    TestWorkspace m_ws;
    std::unique_ptr<ZNMainWindow> m_window;
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
