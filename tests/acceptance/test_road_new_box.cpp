// A second box on the user's road: while a task is on the first box, the
// user enters the address of another box on the settings page (the page
// always uses port 10048), confirms that the running task is given up, and
// from then on the tasks run on the new box: the given-up task retried from
// "Progress", and a new one started on "My files". The old box is told to
// delete the given-up task's files and sees nothing else.
#include "AcceptanceFixture.h"

#include <QSettings>

using namespace acceptance;

class TestRoadNewBox : public RoadTest
{
    Q_OBJECT

public:
    TestRoadNewBox()
        : RoadTest(QStringLiteral("new-box"))
    {
    }

private slots:
    void road()
    {
        // The old box never finishes a task.
        ACCEPTANCE_START_ROAD({QStringLiteral("--stall-task"), QStringLiteral("30")});
        RoadWorld &r = *m_world;
        BoxEmulator newBox(TestSupport::loopbackHost(2));
        QVERIFY2(newBox.start(road::fastBox()), qPrintable(newBox.errorString()));
        QCOMPARE(newBox.port(), 10048);
        QVERIFY(r.box->host() != newBox.host());
        const QStringList names{QStringLiteral("first.mp4"), QStringLiteral("second.mp4")};
        for (const QString &name : names)
            QVERIFY(TestClips::make(r.ws.filePath(QStringLiteral("input/") + name), road::busyClip(1.5)));

        ZNMainWindow &w = r.openWindow();
        QVERIFY(r.waitConnected());
        auto &ui = Page::ui(w);
        ScreenUser user;

        // A task on the old box.
        QVERIFY(goToPage(w, 0));
        QTRY_VERIFY(tile(w, names.at(0)));
        clickTile(tile(w, names.at(0)));
        ui.btn_startTask->click();
        QVERIFY2(Road::tasks(w).size() == 1, qPrintable(user.texts.join(QLatin1String(" | "))));
        const QString first = Road::tasks(w).first().selfTaskId;
        QTRY_COMPARE_WITH_TIMEOUT(Road::task(w, first).status, int(NetworkTaskStruct::StatusCompressing), 20000);
        const QString oldDeviceId = Road::task(w, first).taskId;
        r.box->clearLog();

        // The new address, typed on the settings page and saved.
        QVERIFY(goToPage(w, 4));
        QCOMPARE(ui.lineEdit_serverAddr->text(), r.box->host());
        ui.lineEdit_serverAddr->clear();
        QTest::keyClicks(ui.lineEdit_serverAddr, newBox.host());
        ui.btn_saveIp->click();
        QCOMPARE(user.texts, (QStringList{text(lang, "当前有任务正在进行，确定更换IP?",
                                               "There is a task in progress. Are you sure you want to change the IP?"),
                                          text(lang, "设备连接成功", "The device is successfully connected")}));
        QCOMPARE(QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("config/serverIp"))
                     .toString(),
                 newBox.host());
        QCOMPARE(ui.lineEdit_serverPort->text(), QStringLiteral("10048"));
        QCOMPARE(ui.label_deviceStatus->text(), text(lang, "设备已连接", "The device is connected"));
        QVERIFY(Road::tasks(w).isEmpty());
        // The given-up task's files go on the old box.
        const QList<QJsonObject> deletes = r.box->waitForRequests(QStringLiteral("/file"), 1, 10000);
        QCOMPARE(deletes.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(r.box->state().value(QLatin1String("tasks")).toArray().size(), 0, 5000);
        QVERIFY(!oldDeviceId.isEmpty());
        QCOMPARE(deletes.first().value(QLatin1String("status")).toInt(), 200);
        r.box->clearLog();

        // The given-up task is retried, a new one is started: both on the new box.
        QVERIFY(goToPage(w, 2));
        QTRY_VERIFY(progressRows(w).contains(first));
        QCOMPARE(rowStatusText(progressRows(w).value(first)), text(lang, "任务异常", "Task abnormal"));
        progressRows(w).value(first)->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
        QVERIFY(goToPage(w, 0));
        clickTile(tile(w, names.at(1)));
        ui.btn_startTask->click();
        QCOMPARE(user.settingsDialogs, 2);
        QTRY_VERIFY_WITH_TIMEOUT(Road::tasks(w).isEmpty(), 40000);
        const QList<TaskRecord> rows = allRows();
        QCOMPARE(rows.size(), 2);
        for (const TaskRecord &row : rows) {
            QCOMPARE(row.status, 1);
            QVERIFY(QFileInfo(row.outPath).size() > 0);
        }
        QCOMPARE(newBox.requests(QStringLiteral("/upload/compress")).size(), 2);
        QCOMPARE(newBox.waitForRequests(QStringLiteral("/file"), 2).size(), 2);
        QCOMPARE(road::requestLines(*r.box), QStringList());
        QCOMPARE(user.texts.size(), 2);
        QCOMPARE(road::leftovers(r.ws.path()), QStringList());
    }
};

QTEST_MAIN(TestRoadNewBox)
#include "test_road_new_box.moc"
