// Box trouble on the user's road: two tasks started on "My files", the box
// goes away while the first one's upload is under way. The upload fails
// with its notice, the connection indicator turns red, and the task still
// waiting fails at the third failed check of the device monitor. The box
// comes back, the indicator turns green, and a retry from the "Progress"
// page finishes.
#include "AcceptanceFixture.h"

using namespace acceptance;

class TestRoadBoxTrouble : public RoadTest
{
    Q_OBJECT

public:
    TestRoadBoxTrouble()
        : RoadTest(QStringLiteral("box-trouble"))
    {
    }

private slots:
    void road()
    {
        // One load unit free beside the reserve: one task on its way at a time.
        ACCEPTANCE_START_ROAD({QStringLiteral("--max-load"), QStringLiteral("3")});
        RoadWorld &r = *m_world;
        const QStringList names{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")};
        for (const QString &name : names)
            QVERIFY(TestClips::make(r.ws.filePath(QStringLiteral("input/") + name), road::busyClip(1.5)));

        ZNMainWindow &w = r.openWindow();
        QVERIFY(r.waitConnected());
        auto &ui = Page::ui(w);
        // What the user sees happen, in order.
        QStringList events;
        connect(&w, &ZNMainWindow::sig_deviceStatus, this,
                [&events](bool up) { events << (up ? QStringLiteral("up") : QStringLiteral("down")); });
        connect(&w, &ZNMainWindow::sigDeviceConnectFail, this, [&events]() { events << QStringLiteral("fail"); });
        connect(&w, &ZNMainWindow::sig_taskStatusChanged, this, [&events](QString id, int status, bool) {
            if (status == NetworkTaskStruct::StatusFailed)
                events << QStringLiteral("failed ") + id;
        });

        // The box holds the upload's reply, so that it is under way when the box goes.
        QVERIFY(r.box->setFaults(
            QJsonObject{{"endpoints", QJsonObject{{"/upload/compress", QJsonObject{{"delayMs", 60000}}}}}}));
        ScreenUser user;
        QVERIFY(goToPage(w, 0));
        QTRY_VERIFY(tiles(w).size() == 2);
        clickTile(tile(w, names.at(0)));
        clickTile(tile(w, names.at(1)), true);
        ui.btn_startTask->click();
        QCOMPARE(user.settingsDialogs, 1);

        QString uploading;
        QString waiting;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                for (const NetworkTaskStruct &t : Road::tasks(w)) {
                    if (t.status == NetworkTaskStruct::StatusUploading)
                        uploading = t.selfTaskId;
                }
                return !uploading.isEmpty() && r.box->state().value(QLatin1String("inflight")).toInt() > 0;
            }(),
            20000);
        QString uploadingName;
        for (const NetworkTaskStruct &t : Road::tasks(w)) {
            if (t.selfTaskId != uploading) {
                waiting = t.selfTaskId;
                QVERIFY2(t.status < NetworkTaskStruct::StatusUploading, qPrintable(QString::number(t.status)));
            } else {
                uploadingName = QFileInfo(t.intPath).fileName();
            }
        }
        QVERIFY(!waiting.isEmpty());
        events.clear();

        // The box goes down.
        QVERIFY(r.box->setFaults(QJsonObject{{"refuse", "refuse"}}));
        const QString notConnected = text(lang, "设备未连接", "The device is not connected");
        QTRY_COMPARE_WITH_TIMEOUT(ui.label_deviceStatus->text(), notConnected, 8000);
        QVERIFY(ui.label_deviceStatus->styleSheet().contains(QStringLiteral("#f74c4c")));
        // The cut upload fails with its notice at once.
        const QString head = text(lang, "任务文件", "Task file") + QLatin1Char(':') + uploadingName;
        QTRY_VERIFY_WITH_TIMEOUT(!user.texts.isEmpty(), 10000);
        QVERIFY2(user.texts.first().startsWith(head), qPrintable(user.texts.first()));
        // The waiting task fails at the third failed check, not before.
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("failed ") + waiting), 20000);
        const int fail = events.indexOf(QStringLiteral("fail"));
        QVERIFY2(fail >= 0 && fail < events.indexOf(QStringLiteral("failed ") + waiting), qPrintable(events.join(", ")));
        QCOMPARE(events.mid(0, fail).count(QStringLiteral("down")), 3);
        QTRY_VERIFY(Road::tasks(w).isEmpty());
        const QString abnormal = text(lang, "任务异常", "Task abnormal");
        QVERIFY(goToPage(w, 2));
        QTRY_COMPARE(progressRows(w).size(), 2);
        for (TaskItemWidget *row : progressRows(w))
            QCOMPARE(rowStatusText(row), abnormal);
        for (const TaskRecord &row : allRows())
            QCOMPARE(row.status, 0);

        // The box comes back: green, and a retry of the cut upload finishes.
        QVERIFY(r.box->clearFaults());
        QVERIFY(r.waitConnected());
        QVERIFY(ui.label_deviceStatus->styleSheet().contains(QStringLiteral("#19af00")));
        progressRows(w).value(uploading)->findChild<QPushButton *>(QStringLiteral("btn_retry"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(road::record(uploading).status == 1, 30000);
        const TaskRecord done = road::record(uploading);
        QVERIFY(QFileInfo(done.outPath).size() > 0);
        QVERIFY(done.compress_ratio > 1.0f);
        QTRY_VERIFY(Road::tasks(w).isEmpty());
        // The other stays failed, ready for its own retry.
        QTRY_COMPARE(progressRows(w).keys(), QStringList{waiting});
        QCOMPARE(rowStatusText(progressRows(w).value(waiting)), abnormal);
        QCOMPARE(road::leftovers(r.ws.path()), QStringList());
    }
};

QTEST_MAIN(TestRoadBoxTrouble)
#include "test_road_box_trouble.moc"
