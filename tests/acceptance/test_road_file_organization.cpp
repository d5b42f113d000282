// The file organization road through the real main window: the user picks
// a watched folder with two videos, turns replacing on, starts, both sources
// are replaced by their checked results against the box emulator, and the
// user stops. Then a box address where nothing answers is saved while file
// organization runs: the user does what the notice says, and the file the
// old box had not finished is taken by the box that answers there later.
#include "AcceptanceFixture.h"

using namespace acceptance;

namespace {

// The folder dialog: what it was asked, and what the user picks.
QString g_pickedFolder;
QString g_pickerTitle;

QString pickFolder(QWidget *, const QString &title, const QString &)
{
    g_pickerTitle = title;
    return g_pickedFolder;
}

} // namespace

class TestRoadFileOrganization : public RoadTest
{
    Q_OBJECT

public:
    TestRoadFileOrganization()
        : RoadTest(QStringLiteral("file-organization"))
    {
    }

private slots:
    void road()
    {
        ACCEPTANCE_START_ROAD();
        RoadWorld &r = *m_world;

        const QString folder = r.ws.filePath(QStringLiteral("watched"));
        const QStringList names{QStringLiteral("家庭.mp4"), QStringLiteral("holiday.mp4")};
        QMap<QString, QByteArray> before;
        for (const QString &name : names) {
            QVERIFY(TestClips::make(folder + QLatin1Char('/') + name, road::busyClip(1.5)));
            before.insert(name, road::md5Of(folder + QLatin1Char('/') + name));
        }

        ZNMainWindow &w = r.openWindow();
        QVERIFY(r.waitConnected());
        auto &ui = Page::ui(w);
        QVERIFY(goToPage(w, 1));
        g_pickedFolder = folder;
        AutoTestAccess::setFolderPicker(w, &pickFolder);
        ui.btn_select->click();
        QCOMPARE(g_pickerTitle, text(lang, "输入目录", "Input directory"));
        QCOMPARE(ui.lineEdit_autoPath->text(), folder);
        if (ui.pushButton_cover->property("ActType").toString() == QLatin1String("cover_no"))
            ui.pushButton_cover->click();
        QVERIFY(ui.pushButton_cover->property("ActType").toString() != QLatin1String("cover_no"));

        ScreenUser user;
        ui.btn_start_stop->click();
        QCOMPARE(user.texts, QStringList{text(lang, "是否开始文件整理?", "Do you want to start file organization?")});
        QVERIFY(AutoTestAccess::running(w));
        QCOMPARE(ui.btn_start_stop->text(), text(lang, "停止", "Stop"));
        QVERIFY(AutoTestAccess::waitForScan(w));

        // Both become automatic tasks that replace their source.
        QTRY_COMPARE_WITH_TIMEOUT(allRows().size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Road::tasks(w).isEmpty(), 60000);
        for (const QString &name : names) {
            const QString source = folder + QLatin1Char('/') + name;
            TaskRecord row;
            for (const TaskRecord &candidate : allRows()) {
                if (candidate.intPath == source)
                    row = candidate;
            }
            QCOMPARE(row.intPath, source);
            QCOMPARE(row.status, 1);
            QVERIFY(row.isAuto && row.auto_replace);
            QCOMPARE(row.outPath, source);
            QVERIFY(road::md5Of(source) != before.value(name));
            QVERIFY(row.compress_ratio > 1.0f);
            QVERIFY(qAbs(TestClips::durationOf(source) - 1.5) < 0.5);
        }
        // Only the two results (and their thumbnails) are in the folder.
        QStringList present = QDir(folder).entryList(QDir::Files);
        QStringList expected = names;
        present.sort();
        expected.sort();
        QCOMPARE(present, expected);
        QCOMPARE(road::leftovers(folder), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(r.box->state().value(QLatin1String("tasks")).toArray().size(), 0, 5000);

        ui.btn_start_stop->click();
        QCOMPARE(user.texts.last(), text(lang, "是否停止文件整理?", "Do you want to stop file organization?"));
        QVERIFY(!AutoTestAccess::running(w));
        QCOMPARE(ui.btn_start_stop->text(), text(lang, "开始", "Start"));
        QCOMPARE(user.texts.size(), 2);
        QCOMPARE(allRows().size(), 2);
    }

    // Saved while the old box holds a file of file organization, an address
    // where no box answers stops file organization. The notice tells the
    // user to start it once the device is connected: once a box answers
    // there and the page says the device is connected, Start takes the file
    // again and the new box replaces it; the old box sees no more of it.
    void deadAddress_data() { addLanguageColumn(); }
    void deadAddress()
    {
        QFETCH(QString, lang);
        ACCEPTANCE_ONE_LANGUAGE(lang);
        if (!m_world || !m_world->window || AutoTestAccess::running(*m_world->window))
            QSKIP("the road before did not finish");
        RoadWorld &r = *m_world;
        ZNMainWindow &w = *r.window;
        auto &ui = Page::ui(w);
        const QString folder = r.ws.filePath(QStringLiteral("watched-later"));
        const QString source = folder + QStringLiteral("/晚会.mp4");
        QVERIFY(TestClips::make(source, road::busyClip(1.5)));
        const QByteArray before = road::md5Of(source);
        // The old box never finishes it.
        QVERIFY(r.box->setFaults(QJsonObject{{"stallTaskAtPercent", 30}}));

        ScreenUser user;
        QVERIFY(goToPage(w, 1));
        g_pickedFolder = folder;
        ui.btn_select->click();
        ui.btn_start_stop->click();
        QVERIFY(AutoTestAccess::running(w));
        QVERIFY(AutoTestAccess::waitForScan(w));
        QCOMPARE(Road::tasks(w).size(), 1);
        const QString taken = Road::tasks(w).first().selfTaskId;
        QTRY_COMPARE_WITH_TIMEOUT(Road::task(w, taken).status, int(NetworkTaskStruct::StatusCompressing), 30000);
        r.box->clearLog();

        // Nothing answers on the third address.
        const QString address = TestSupport::loopbackHost(3);
        QVERIFY(goToPage(w, 4));
        ui.lineEdit_serverAddr->clear();
        QTest::keyClicks(ui.lineEdit_serverAddr, address);
        ui.btn_saveIp->click();
        QCOMPARE(user.texts,
                 (QStringList{text(lang, "是否开始文件整理?", "Do you want to start file organization?"),
                              text(lang, "当前有任务正在进行，确定更换IP?",
                                   "There is a task in progress. Are you sure you want to change the IP?"),
                              text(lang, "设备连接失败", "The device connection failed"),
                              text(lang, "文件整理已停止。设备连接后，在“文件整理”页面点击“开始”即可继续文件整理。",
                                   "File organization has stopped. Once the device is connected, click \"Start\" "
                                   "on the \"File organization\" page to resume it.")}));
        QVERIFY(!AutoTestAccess::running(w));
        QVERIFY(Road::tasks(w).isEmpty());
        QCOMPARE(ui.label_deviceStatus->text(), text(lang, "设备未连接", "The device is not connected"));

        // The device is connected: a box answers there now, and the page
        // says so.
        BoxEmulator newBox(address);
        QVERIFY2(newBox.start(road::fastBox()), qPrintable(newBox.errorString()));
        QVERIFY(r.waitConnected());

        // As the notice says: Start on the "File organization" page.
        QVERIFY(goToPage(w, 1));
        QCOMPARE(ui.lineEdit_autoPath->text(), folder);
        ui.btn_start_stop->click();
        QCOMPARE(user.texts.last(), text(lang, "是否开始文件整理?", "Do you want to start file organization?"));
        QVERIFY(AutoTestAccess::running(w));
        QVERIFY(AutoTestAccess::waitForScan(w));
        QCOMPARE(Road::tasks(w).size(), 1);
        const QString again = Road::tasks(w).first().selfTaskId;
        QVERIFY(again != taken);
        QTRY_VERIFY_WITH_TIMEOUT(Road::tasks(w).isEmpty(), 60000);
        TaskRecord row;
        for (const TaskRecord &candidate : allRows()) {
            if (candidate.selfTaskId == again)
                row = candidate;
        }
        QCOMPARE(row.status, 1);
        QCOMPARE(row.outPath, source);
        QVERIFY(road::md5Of(source) != before);
        QCOMPARE(newBox.requests(QStringLiteral("/upload/compress")).size(), 1);
        QVERIFY(r.box->requests(QStringLiteral("/upload/compress")).isEmpty());
        QCOMPARE(road::leftovers(folder), QStringList());

        ui.btn_start_stop->click();
        QVERIFY(!AutoTestAccess::running(w));
        QCOMPARE(user.texts.size(), 6);
        QVERIFY(r.box->clearFaults());
    }
};

QTEST_MAIN(TestRoadFileOrganization)
#include "test_road_file_organization.moc"
