// The manual road through the real main window, as a user walks it: three
// videos (one with a Chinese name, one MKV) imported on "My files", their
// tiles with thumbnails, one started alone in Times mode, the other two
// together in Easy mode, the three rows moving on "Progress" until they
// finish against the box emulator; then every file on disk and every row
// of the task table. The records page's tail of the road (the list with
// ratio and thumbnails, compare-play, download, delete with the source)
// follows in the same window.
#include "AcceptanceFixture.h"
#include "PlayerTestSupport.h"

#include "SameScreenPlay.h"
#include "SingleScreenPlay.h"
#include "VideoPlayer.h"
#include "WQSameScreenPlay.h"

#include <QSettings>

using namespace acceptance;

namespace {

// The files the players of a window have open.
QStringList playing(QWidget *window)
{
    QStringList files;
    for (VideoPlayer *player : window->findChildren<VideoPlayer *>()) {
        if (!player->file().isEmpty())
            files << player->file();
    }
    files.sort();
    return files;
}

QList<SingleScreenPlay *> shownSingleWindows()
{
    QList<SingleScreenPlay *> shown;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *single = qobject_cast<SingleScreenPlay *>(top)) {
            if (single->isVisible())
                shown << single;
        }
    }
    return shown;
}

// A button of a record row's own (the thumbnails' overlays have buttons of
// the same names).
QPushButton *rowButton(QWidget *row, const char *name)
{
    return row->findChild<QWidget *>(QStringLiteral("widget_8"))->findChild<QPushButton *>(QLatin1String(name));
}

void setPlayType(int type)
{
    QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat).setValue(QStringLiteral("appSet/dbplaytype"), type);
}

} // namespace

class TestRoadMyFiles : public RoadTest
{
    Q_OBJECT

public:
    TestRoadMyFiles()
        : RoadTest(QStringLiteral("my-files"))
    {
    }

private:
    struct Clip
    {
        QString chosen;   // the file the user picks, outside the workspace
        QString imported; // its name on "My files"
        QByteArray md5;
        QString id;       // its task
    };

    QList<Clip> m_clips;
    bool m_finished = false; // the road has finished its three tasks

    QString outside() const { return m_world->ws.filePath(QStringLiteral("outside")); }
    QString inputPath(const Clip &c) const { return m_world->ws.filePath(QStringLiteral("input/") + c.imported); }

    // The road up to three finished tasks; the records tail starts from there.
    void importAndCompress(ScreenUser &user)
    {
        RoadWorld &r = *m_world;
        ZNMainWindow &w = r.openWindow();
        QVERIFY(r.waitConnected());

        m_clips = {{QStringLiteral("会议 记录.mp4"), QStringLiteral("会议记录.mp4"), {}, {}},
                   {QStringLiteral("trip.mkv"), QStringLiteral("trip.mkv"), {}, {}},
                   {QStringLiteral("plain.mp4"), QStringLiteral("plain.mp4"), {}, {}}};
        QStringList chosen;
        for (Clip &c : m_clips) {
            const QString path = outside() + QLatin1Char('/') + c.chosen;
            QVERIFY(TestClips::make(path, road::busyClip(2.0)));
            c.md5 = road::md5Of(path);
            chosen << path;
        }
        WorkspaceFileDialogs::setOpenFilesFunction(
            [chosen](QWidget *, const QString &, const QString &, const QString &) { return chosen; });

        // Import: pending tiles, then files with their thumbnails.
        QVERIFY(goToPage(w, 0));
        Page::ui(w).btn_addFiles->click();
        QTRY_VERIFY_WITH_TIMEOUT(tiles(w).size() == 3, 5000);
        const auto imported = [&]() {
            for (const Clip &c : qAsConst(m_clips)) {
                if (!tile(w, c.imported) || tile(w, c.imported)->isCopying())
                    return false;
            }
            return true;
        };
        const auto thumbnailsShown = [&]() {
            for (const Clip &c : qAsConst(m_clips)) {
                if (tileThumbnail(tile(w, c.imported)).isEmpty())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(imported(), 20000);
        if (!QTest::qWaitFor(thumbnailsShown, 10000)) {
            // A thumbnail run stopped at its limit on a busy machine comes
            // with the next listing: the user clicks "My files" again.
            QVERIFY(goToPage(w, 0));
            QTRY_VERIFY_WITH_TIMEOUT(thumbnailsShown(), 15000);
        }
        for (const Clip &c : qAsConst(m_clips)) {
            const QString thumb = tileThumbnail(tile(w, c.imported));
            QCOMPARE(thumb, FileManagerItem::thumbnailPathFor(inputPath(c)));
            QVERIFY2(!QImage(thumb).isNull(), qPrintable(thumb));
        }
        QVERIFY(user.texts.isEmpty());

        // One alone, in Times mode.
        ProgressWatcher watcher(w);
        clickTile(tile(w, m_clips[0].imported));
        user.settingsMode = ScreenUser::Times;
        Page::ui(w).btn_startTask->click();
        QCOMPARE(user.settingsDialogs, 1);
        QVERIFY(user.timesOffered);
        QCOMPARE(Page::ui(w).stackedWidget->currentIndex(), 2);

        // Back to "My files": the other two, in Easy mode.
        QVERIFY(goToPage(w, 0));
        clickTile(tile(w, m_clips[1].imported));
        clickTile(tile(w, m_clips[2].imported), true);
        QCOMPARE(tile(w, m_clips[0].imported)->isSelected(), false);
        user.settingsMode = ScreenUser::Easy;
        Page::ui(w).btn_startTask->click();
        QCOMPARE(user.settingsDialogs, 2);
        QCOMPARE(Page::ui(w).stackedWidget->currentIndex(), 2);

        for (Clip &c : m_clips) {
            const QList<TaskRecord> rows = allRows();
            for (const TaskRecord &row : rows) {
                if (row.intPath == inputPath(c))
                    c.id = row.selfTaskId;
            }
            QVERIFY2(!c.id.isEmpty(), qPrintable(c.imported));
        }

        // All three finish, their rows having moved on the way.
        QTRY_VERIFY_WITH_TIMEOUT(Road::tasks(w).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(progressRows(w).isEmpty(), 5000);
        const QString compressing = text(r.lang, "压缩中", "Compressing");
        for (const Clip &c : qAsConst(m_clips)) {
            const QStringList seen = watcher.statuses.value(c.id);
            QVERIFY2(seen.contains(compressing), qPrintable(c.imported + QLatin1String(": ") + seen.join(", ")));
            bool between = false;
            for (int p : watcher.percents.value(c.id))
                between = between || (p > 0 && p < 100);
            QVERIFY2(between, qPrintable(c.imported));
        }
        QCOMPARE(user.texts, QStringList());
    }

    // Files and rows once the three are finished: the sources as imported,
    // a smaller result of each, the rows finished with their ratio, nothing
    // staged, nothing left on the box, nothing changed outside.
    void checkFinished()
    {
        RoadWorld &r = *m_world;
        QCOMPARE(allRows().size(), 3);
        for (int i = 0; i < m_clips.size(); ++i) {
            const Clip &c = m_clips.at(i);
            const TaskRecord row = road::record(c.id);
            QCOMPARE(row.status, 1);
            QVERIFY(!row.end_time.isEmpty());
            QCOMPARE(row.isAuto, false);
            QCOMPARE(row.compressMode, i == 0 ? -1 : 1); // Times; Easy, balanced
            QCOMPARE(road::md5Of(inputPath(c)), c.md5);
            QCOMPARE(road::md5Of(outside() + QLatin1Char('/') + c.chosen), c.md5);
            QCOMPARE(QFileInfo(row.outPath).absolutePath(), r.ws.filePath(QStringLiteral("output")));
            QCOMPARE(QFileInfo(row.outPath).suffix(), row.output_format);
            const qint64 in = QFileInfo(inputPath(c)).size();
            const qint64 out = QFileInfo(row.outPath).size();
            QVERIFY2(out > 0 && out < in, qPrintable(QStringLiteral("%1 -> %2").arg(in).arg(out)));
            QVERIFY(qAbs(row.compress_ratio - float(double(in) / double(out))) < 0.01f);
            QVERIFY(qAbs(TestClips::durationOf(row.outPath) - TestClips::durationOf(inputPath(c))) < 0.5);
            QVERIFY(QFileInfo::exists(FileManagerItem::thumbnailPathFor(inputPath(c))));
        }
        QCOMPARE(road::leftovers(r.ws.path()), QStringList());
        QCOMPARE(QDir(r.ws.filePath(QStringLiteral("output"))).entryList(QDir::Files).size(), 3);
        QCOMPARE(QDir(r.ws.filePath(QStringLiteral("input"))).entryList(QDir::Files).size(), 3);
        QCOMPARE(QDir(outside()).entryList(QDir::Files).size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(r.box->state().value(QLatin1String("tasks")).toArray().size(), 0, 5000);
        QCOMPARE(r.box->requests(QStringLiteral("/upload/compress")).size(), 3);
    }

private slots:
    void road()
    {
        ACCEPTANCE_START_ROAD({QStringLiteral("--realtime")});
        ScreenUser user;
        importAndCompress(user);
        if (QTest::currentTestFailed())
            return;
        checkFinished();
        m_finished = !QTest::currentTestFailed();
    }

    // The road's tail on the records page, in the same window after the
    // road: the list with ratio and thumbnails, compare-play in one window
    // and in two, the download of a result, and the deletion of a record
    // with its source.
    void records_data() { addLanguageColumn(); }

    void records()
    {
        QFETCH(QString, lang);
        ACCEPTANCE_ONE_LANGUAGE(lang);
        if (!m_finished)
            QSKIP("the road to the records did not finish");
        prepareRealPlayback();
        RoadWorld &r = *m_world;
        ZNMainWindow &w = *r.window;
        auto &ui = Page::ui(w);
        ScreenUser user;
        QMap<QString, TaskRecord> finished;
        for (const TaskRecord &row : allRows())
            finished.insert(row.selfTaskId, row);
        QCOMPARE(finished.size(), 3);

        // The list: every finished task with its ratio and thumbnails.
        QVERIFY(goToPage(w, 3));
        QListWidget *list = ui.listWidget_output;
        QTRY_COMPARE(list->count(), 3);
        QMap<QString, QWidget *> rowOf;
        for (int i = 0; i < list->count(); ++i) {
            const QString id = list->item(i)->data(Qt::UserRole + 1).toString();
            QVERIFY2(finished.contains(id), qPrintable(id));
            QWidget *row = list->itemWidget(list->item(i));
            QVERIFY(row);
            rowOf.insert(id, row);
            const TaskRecord record = finished.value(id);
            QCOMPARE(row->findChild<QLabel *>(QStringLiteral("label_ComRate"))->text(),
                     QString::number(double(record.compress_ratio), 'f', 2));
            for (const char *pic : {"label_oldPic", "label_newPic"}) {
                QLabel *label = row->findChild<QLabel *>(QLatin1String(pic));
                QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 15000);
            }
        }

        // Compare-play: one window, then two windows.
        const TaskRecord shown = finished.value(list->item(0)->data(Qt::UserRole + 1).toString());
        QStringList pair{shown.intPath, shown.outPath};
        pair.sort();
        setPlayType(1);
        rowButton(rowOf.value(shown.selfTaskId), "btn_play")->click();
        SameScreenPlay *one = SameScreenPlay::getInstance();
        QTRY_VERIFY_WITH_TIMEOUT(one->isVisible(), 10000);
        QVERIFY2(user.texts.isEmpty(), qPrintable(user.texts.join(QLatin1String(" | "))));
        QCOMPARE(one->oldFile, shown.intPath);
        QCOMPARE(playing(one), pair);
        QVERIFY(shownSingleWindows().isEmpty());
        setPlayType(2);
        rowButton(rowOf.value(shown.selfTaskId), "btn_play")->click();
        QTRY_COMPARE_WITH_TIMEOUT(shownSingleWindows().size(), 2, 10000);
        QCOMPARE(WQSameScreenPlay::getInstance()->oldFile, shown.intPath);
        QStringList both;
        for (SingleScreenPlay *single : shownSingleWindows())
            both << playing(single);
        both.sort();
        QCOMPARE(both, pair);
        QTRY_VERIFY(!one->isVisible());
        WQSameScreenPlay::getInstance()->stopAll();
        QTRY_VERIFY(shownSingleWindows().isEmpty());
        QVERIFY(w.isVisible());

        // Download one result into a folder of the user's.
        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        user.folder = downloads.path();
        WorkspaceFileDialogs::setExistingDirFunction(
            [&downloads](QWidget *, const QString &, const QString &) { return downloads.path(); });
        rowButton(rowOf.value(shown.selfTaskId), "btn_download")->click();
        const QString copy = downloads.filePath(QFileInfo(shown.outPath).fileName());
        QTRY_COMPARE_WITH_TIMEOUT(road::md5Of(copy), road::md5Of(shown.outPath), 10000);
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(copy).fileName()});

        // Delete the Chinese-named one with its source.
        QString gone;
        for (const TaskRecord &record : qAsConst(finished)) {
            if (record.intPath == inputPath(m_clips.first()))
                gone = record.selfTaskId;
        }
        QVERIFY(!gone.isEmpty());
        const int asked = user.texts.size();
        user.tickCheckBox = true;
        rowButton(rowOf.value(gone), "btn_delete")->click();
        QTRY_COMPARE(user.texts.size(), asked + 1);
        QCOMPARE(user.texts.last(), text(lang, "确认删除压缩记录及压缩文件吗?",
                                         "Are you sure you want to delete the compression record and compressed file?"));
        QTRY_COMPARE(list->count(), 2);
        QVERIFY(!QFileInfo::exists(finished.value(gone).outPath));
        QVERIFY(!QFileInfo::exists(finished.value(gone).intPath));
        QVERIFY(road::record(gone).selfTaskId.isEmpty());

        // What is left on disk, thumbnails aside: the program's own files,
        // the user's three picked files unchanged, two sources as imported
        // with their results, each named by its finished row; the copy.
        QCOMPARE(allRows().size(), 2);
        QStringList expected{QStringLiteral("config.ini"), QStringLiteral("log.log"), QStringLiteral("mydatabase.db")};
        for (const Clip &c : qAsConst(m_clips))
            expected << QStringLiteral("outside/") + c.chosen;
        for (const TaskRecord &row : allRows()) {
            QCOMPARE(row.status, 1);
            QVERIFY(QFileInfo(row.outPath).size() > 0);
            expected << QDir(r.ws.path()).relativeFilePath(row.intPath)
                     << QDir(r.ws.path()).relativeFilePath(row.outPath);
        }
        const QMap<QString, QByteArray> onDisk = snapshot(r.ws.path());
        QStringList found;
        for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it) {
            if (!it.key().contains(QLatin1String("screen/")))
                found << it.key();
        }
        expected.sort();
        QCOMPARE(found, expected);
        for (const Clip &c : qAsConst(m_clips)) {
            QCOMPARE(onDisk.value(QStringLiteral("outside/") + c.chosen), c.md5);
            if (c.id != gone)
                QCOMPARE(onDisk.value(QStringLiteral("input/") + c.imported), c.md5);
        }
        QVERIFY(goToPage(w, 0));
        QTRY_COMPARE(tiles(w).size(), 2);
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(road::leftovers(r.ws.path()), QStringList());
    }
};

QTEST_MAIN(TestRoadMyFiles)
#include "test_road_my_files.moc"
