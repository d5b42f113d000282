// The file organization road through the real main window: the user picks
// a watched folder with two videos, turns replacing on, starts, both sources
// are replaced by their checked results against the box emulator, and the
// user stops.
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
};

QTEST_MAIN(TestRoadFileOrganization)
#include "test_road_file_organization.moc"
