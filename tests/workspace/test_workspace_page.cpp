// The "My files" page of the main window on a real <appDir>/input: the first
// listing with breadcrumb and pager, paging, the sort menu, select-all,
// pending tiles, the task-use test, folder navigation, "New folder" and the
// search box. Each test builds its own window in its own working folder.
#include "TestSupport.h"
#include "WorkspaceTestAccess.h"
#include "TileNameCheck.h"

#include "AppPaths.h"
#include "FileManagerItem.h"
#include "InterfaceFont.h"
#include "MyMessageBox.h"
#include "PageWidget.h"
#include "WorkspaceListing.h"
#include "ZNBreadcrumbWdg.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QMenu>
#include <QThreadPool>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Access = WorkspaceTestAccess;

namespace {

// Looks the text up in the "ZNMainWindow" context of the installed translators, so expected
// strings follow the language in force. A text with no translation comes back as the source
// itself.
QString zn(const char *source)
{
    return QCoreApplication::translate("ZNMainWindow", source);
}

// Reads the grid row by row, so the result is the order shown on screen. Rows whose widget is not
// a FileManagerItem are skipped, as the cast then gives null.
QStringList tileNames(ZNMainWindow &w)
{
    QStringList names;
    QListWidget *grid = Access::ui(w).listWidget;
    for (int row = 0; row < grid->count(); ++row) {
        if (auto *tile = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(row))))
            names << tile->getName();
    }
    return names;
}

// Unlike tileNames() this walks the window's own tile list, not the grid's rows; names come in
// that list's order.
QStringList selectedNames(ZNMainWindow &w)
{
    QStringList names;
    for (FileManagerItem *tile : Access::fileItems(w)) {
        if (tile->isSelected())
            names << tile->getName();
    }
    return names;
}

// Collects only the tool buttons of the breadcrumb layout. Spacers have a null widget and other
// widgets fail the cast, so the first button is the root crumb and the last one the folder shown.
QList<QToolButton *> crumbButtons(ZNMainWindow &w)
{
    QList<QToolButton *> buttons;
    QLayout *layout = Access::ui(w).widget_crumb->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *b = qobject_cast<QToolButton *>(layout->itemAt(i)->widget()))
            buttons << b;
    }
    return buttons;
}

// Matches the "ActType" property because the visible text changes with the language. Separators
// carry no such property and never match. Callers use the result unchecked, so type must be one of
// Name, Size, Time, Asc or Desc.
QAction *sortAction(ZNMainWindow &w, const QString &type)
{
    for (QAction *a : Access::sortMenu(w)->actions()) {
        if (a->property("ActType").toString() == type)
            return a;
    }
    return nullptr;
}

} // namespace

// The order within a test matters: init() makes the working folder, the test fills m_root, and
// only then does openWindow() build the window, whose first listing is expected to hold what is
// already on disk. Files added later show up only after a reload.
class TestWorkspacePage : public QObject
{
    Q_OBJECT

private:
    // Declared before m_window so that, members being destroyed in reverse order, the window goes
    // before its folder even without cleanup().
    std::unique_ptr<TestWorkspace> m_ws;
    std::unique_ptr<ZNMainWindow> m_window;
    // Qt keeps only a pointer to an installed translator, so this one has to live as long as the
    // test object.
    QTranslator m_translator;
    // The <workspace>/input folder that the window opens as its root, set anew by init().
    QString m_root;

    // Names n000..n<count-1> as files of increasing size in a folder.
    void makeFiles(const QString &folder, int count, const QString &prefix = QStringLiteral("f"))
    {
        // File i holds i + 1 bytes, so name order and size order agree: f000.txt has 1 byte,
        // f002.txt has 3. A QVERIFY that fails here leaves only this helper; the calling test is
        // marked failed but runs on.
        for (int i = 0; i < count; ++i)
            QVERIFY(TestSupport::writeFile(QStringLiteral("%1/%2%3.txt").arg(folder, prefix).arg(i, 3, 10, QLatin1Char('0')),
                                           QByteArray(i + 1, 'x')));
    }

    // The reference is valid until m_window is reset, which cleanup() does and some tests do
    // themselves. Call it after the folder has its content.
    ZNMainWindow &openWindow()
    {
        m_window.reset(new ZNMainWindow);
        m_window->show();
        return *m_window;
    }

    // Applies two menu actions one after the other, first the key and then the direction, since
    // each action changes only its own half of the sort order.
    void sortBy(ZNMainWindow &w, const char *key, const char *direction)
    {
        Access::sortBy(w, sortAction(w, QString::fromLatin1(key)));
        Access::sortBy(w, sortAction(w, QString::fromLatin1(direction)));
    }

private slots:
    void initTestCase()
    {
        // The running program always has a translation installed.
        QVERIFY(m_translator.load(QStringLiteral(":/Translations/Translation_zh.qm")));
        QCoreApplication::installTranslator(&m_translator);
    }

    // Runs before every test, and before every data row, so no row sees the files of another. The
    // config file and the input folder are both in place before a window is built.
    void init()
    {
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        QVERIFY(TestSupport::writeFile(m_ws->filePath(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n")
                                           .arg(TestSupport::loopbackHost(1))
                                           .toUtf8()));
        m_root = m_ws->filePath(QStringLiteral("input"));
        QVERIFY(QDir().mkpath(m_root));
    }

    void cleanup()
    {
        // The order here is fixed: the window goes first so that it can queue no more jobs, then
        // the pool drains, and only then is the folder removed.
        m_window.reset();
        // Thumbnail jobs still running write into the working folder.
        QThreadPool::globalInstance()->waitForDone();
        m_ws.reset();
    }

    // An empty root swaps the grid and the pager for the "no results" widget. isHidden() asks for
    // each widget's own state, so the checks do not depend on whether its parents are on screen.
    void emptyRoot()
    {
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        QCOMPARE(Access::currentPath(w), m_root);
        QCOMPARE(ui.listWidget->count(), 0);
        QVERIFY(ui.listWidget->isHidden());
        QVERIFY(!ui.widget_nores->isHidden());
        QVERIFY(ui.pageWdg_input->isHidden());
        // The button keeps its mode in "btn_tag": "1" while a click would select everything, "2"
        // while a click would clear the selection.
        QCOMPARE(ui.btn_sel->property("btn_tag").toString(), QStringLiteral("1"));
        QCOMPARE(ui.btn_sel->toolTip(), zn("Select All"));
        // The breadcrumb names the root.
        QCOMPARE(ui.widget_crumb->crumbs(), QStringList({"input"}));
        // crumbs() gives the folder's real name, "input", while the button for the root shows the
        // translated "My files" instead.
        const QList<QToolButton *> crumbs = crumbButtons(w);
        QCOMPARE(crumbs.size(), 1);
        QCOMPARE(crumbs.first()->text(), QCoreApplication::translate("ZNBreadcrumbWdg", "My files"));
    }

    // The page whole in each language: root crumb, pager total, buttons.
    void pageInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("crumb");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("newFolder");
        QTest::newRow("zh") << "zh" << QStringLiteral("我的文件") << QStringLiteral("共3条")
                            << QStringLiteral("新建文件夹");
        QTest::newRow("en") << "en" << "My files"
                            << "Total 3 items"
                            << "New folder";
    }

    void pageInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, crumb);
        QFETCH(QString, total);
        QFETCH(QString, newFolder);
        // Has to come before openWindow(), so that the window's texts are built in the row's
        // language.
        TestLanguage switched(language);
        makeFiles(m_root, 3);
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        QCOMPARE(ui.listWidget->count(), 3);
        const QList<QToolButton *> crumbs = crumbButtons(w);
        QCOMPARE(crumbs.size(), 1);
        QCOMPARE(crumbs.first()->text(), crumb);
        QCOMPARE(ui.pageWdg_input->findChild<QLabel *>(QStringLiteral("totallabel"))->text(), total);
        QCOMPARE(ui.btn_folder->text(), newFolder);
        // Destroys the window while `switched` is still alive, so it does not live through the
        // change back to the former language at the end of the scope.
        m_window.reset();
    }

    // Long names on the real page, in each language and with the program's
    // interface font: every shown line of a folder's, a file's and a pending
    // copy's name fits its label_name in the font the label paints with, and
    // a cut name ends in "…". With VINTREL_SCREENSHOT_DIR set, a picture of
    // the page is kept there.
    void longNamesFitTheirTiles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void longNamesFitTheirTiles()
    {
        QFETCH(QString, language);
        TestLanguage switched(language);
        // Taken before applyToApplication() replaces it; the font is global to the process and
        // would otherwise carry over into later tests.
        const QFont appFont = QApplication::font();
        InterfaceFont::applyToApplication();
        // Puts the font back from a destructor because a failing QVERIFY returns from the middle
        // of the test, and a plain call at the end would then be skipped.
        struct RestoreFont
        {
            QFont font;
            ~RestoreFont() { QApplication::setFont(font); }
        } restore{appFont};

        // name → whether it must be cut (1), must show whole (0) or either (-1,
        // as the typeface the machine gives decides).
        const QList<QPair<QString, int>> folders = {
            {"Delivery_2026_Client_Wedding_Final_Masters_and_Proxies", -1},
            {"Delivery_2026_Client_Wedding_Final_Masters_and_Proxies_Delivery_2026_Client_Wedding_Final", 1},
            {QString::fromUtf8("婚礼视频客户交付二零二六年十二月一日仪式机位完整版本母版文件夹"
                               "另外一份备份副本用于客户审阅和归档保存以及后期调色剪辑参考文件"),
             1},
            {"Summer holiday in the mountains with the whole family and all our friends 2026", 1},
            {"Clips", 0},
        };
        const QList<QPair<QString, int>> files = {
            {"Client_Wedding_2026-12-01_Ceremony_Camera_A_Full_Length.mp4", -1},
            {"Client_Wedding_2026-12-01_Ceremony_Camera_A_Full_Length_Master_Copy_Two_Final.mp4", 1},
            {QString::fromUtf8("婚礼视频客户交付二零二六年十二月一日仪式机位完整版本母版"
                               "另外一份备份副本用于客户审阅和归档保存以及后期调色剪辑参考.mp4"),
             1},
            {"Summer holiday in the mountains with the whole family and all our friends.mp4", 1},
            {"a.mp4", 0},
        };
        // Holds one entry per expected tile, so its size is also the expected tile count: 5
        // folders + 5 files + 1 pending copy = 11. The names must therefore differ across all
        // three groups.
        QHash<QString, int> expectCut;
        QHash<QString, qint64> sizes;
        for (const auto &f : folders) {
            QVERIFY(QDir(m_root).mkdir(f.first));
            expectCut.insert(f.first, f.second);
        }
        // The first file gets 1000 * 1000 = 1000000 bytes. That is no longer below the limit in
        // the loop, so the other four each get 1536 * 1048576 = 1610612736 bytes.
        qint64 size = 1000;
        for (const auto &f : files) {
            QFile file(m_root + "/" + f.first);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The size text grows to "[1536MB]" (a sparse file).
            size = size < 1000000 ? size * 1000 : qint64(1536) * 1048576;
            QVERIFY(file.resize(size));
            sizes.insert(f.first, size);
            expectCut.insert(f.first, f.second);
        }
        // This name is never created on disk; it reaches the page only through the job built by
        // hand further down.
        const QString pendingName =
            QStringLiteral("Imported_Wedding_Reel_2026-12-01_Drone_Footage_Camera_B_Uncut_Original.mov");
        expectCut.insert(pendingName, 1);
        // 700 * 1048576 bytes. The tile's size text is worked out from this same value when the
        // full name is checked.
        sizes.insert(pendingName, 734003200);

        ZNMainWindow &w = openWindow();
        w.resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto &ui = Access::ui(w);
        // Ten entries are fewer than the 20 of a page, so every name is on page 1 and can be
        // checked in one go.
        QCOMPARE(ui.listWidget->count(), folders.size() + files.size());

        // A copy still coming in shows as a pending tile with its size.
        QList<CopyFileTaskItemDetail> pending;
        QList<WorkspaceEntry> folderEntries;
        QList<WorkspaceEntry> fileEntries;
        // Reads the folder as the window does and fills the three lists. The hand-made job is then
        // added to the pending list and the page drawn from the lists, with no real copy running.
        Access::loadFileList(w, pending, folderEntries, fileEntries, m_root);
        CopyFileTaskItemDetail job;
        job.taskId = QStringLiteral("job-long");
        job.fileName = pendingName;
        job.destDir = m_root;
        job.destPath = m_root + "/" + pendingName;
        job.fileSize = sizes.value(pendingName);
        pending << job;
        Access::showFilePage(w, pending, folderEntries, fileEntries, true);
        QCOMPARE(ui.listWidget->count(), expectCut.size());
        QTest::qWait(50); // the grid lays out its tiles

        const QString shots = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            w.grab().save(QDir(shots).filePath(QStringLiteral("my-files-long-names-%1.png").arg(language)));
        }

        int cut = 0;
        for (FileManagerItem *tile : Access::fileItems(w)) {
            const QString name = tile->getName();
            QVERIFY2(expectCut.contains(name), qPrintable(name));
            QVERIFY(tile->isVisible());
            auto *label = tile->findChild<QLabel *>(QStringLiteral("label_name"));
            QVERIFY(label && label->isVisible());
            // Type 1 tiles, the folders, show the bare name; the others put the size in front, as
            // in "[1536MB] a.mp4". Both values go into one arg() call, so a "%1" inside a name
            // would not be replaced again.
            const QString full = tile->getType() == 1
                                     ? name
                                     : QStringLiteral("[%1] %2").arg(FileManagerItem::sizeText(sizes.value(name)), name);
            const TileNameCheck::Result r = TileNameCheck::check(label, full);
            QVERIFY2(r.problem.isEmpty(), qPrintable(name + ": " + r.problem));
            // A value of -1 skips the next check: whether such a name is cut depends on the
            // typeface, and only the fit itself is required.
            const int must = expectCut.value(name);
            if (must >= 0)
                QVERIFY2(r.cut == (must == 1), qPrintable(name + " shows " + r.lines.join(QLatin1Char('|'))));
            if (r.cut)
                ++cut;
        }
        // Seven names must be cut: three folders, three files and the pending copy. The two
        // undecided ones can raise the count to nine. The floor also fails the test if the loop
        // above met no tiles at all.
        QVERIFY(cut >= 7);
        // Closes the window before the font and the language are put back at the end of the scope.
        m_window.reset();
    }

    // 25 files and one folder make 26 entries: 20 on page 1 and 6 on page 2, hence a total of 26
    // and a last page of 2.
    void firstListingFillsPager()
    {
        makeFiles(m_root, 25);
        // In many Qt texts "&" marks a shortcut letter and disappears from view, so this name
        // shows whether tile and row keep the raw folder name.
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("Tom&Jerry")));
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        QCOMPARE(ui.listWidget->count(), 20);
        QVERIFY(!ui.listWidget->isHidden());
        QVERIFY(ui.widget_nores->isHidden());
        QVERIFY(!ui.pageWdg_input->isHidden());
        QCOMPARE(ui.pageWdg_input->getTotal(), 26);
        QCOMPARE(ui.pageWdg_input->getMaxPage(), 2);
        QCOMPARE(ui.pageWdg_input->getCurrentPage(), 1);
        // Folders first; the name is kept as written.
        QCOMPARE(tileNames(w).first(), QStringLiteral("Tom&Jerry"));
        QListWidgetItem *row = ui.listWidget->item(0);
        // The row carries the entry's name under Qt::UserRole + 1, separately from the tile widget
        // placed on it.
        QCOMPARE(row->data(Qt::UserRole + 1).toString(), QStringLiteral("Tom&Jerry"));
        QCOMPARE(row->sizeHint(), QSize(191, 145));
    }

    // Thumbnails made earlier show on the first page's tiles (read in the
    // background); the files of later pages get no tile.
    void firstPageShowsItsThumbnails()
    {
        makeFiles(m_root, 25);
        // QImage::save() does not create folders, so the thumbnail folder must exist first. Its
        // name is reserved and gets no tile, which is why 25 files still fill the page with 20
        // file tiles.
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("screen")));
        QImage picture(200, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        for (int i = 0; i < 25; ++i) {
            const QString file = QStringLiteral("%1/f%2.txt").arg(m_root).arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(picture.save(FileManagerItem::thumbnailPathFor(file)));
        }
        ZNMainWindow &w = openWindow();
        // A reference to the window's live list, not a copy. Nothing may reload the page while it
        // is in use here.
        const QList<FileManagerItem *> &tiles = Access::fileItems(w);
        QCOMPARE(tiles.size(), 20);
        const auto allShown = [&]() {
            for (FileManagerItem *tile : tiles) {
                if (tile->thumbnail().isEmpty())
                    return false;
            }
            return true;
        };
        // The thumbnails arrive from background work, so the state is polled while events are
        // processed, for at most 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(allShown(), 10000);
        // Having a picture is not enough: each tile must hold the path that belongs to its own
        // name, so results handed to the wrong tile are caught.
        for (FileManagerItem *tile : tiles)
            QCOMPARE(tile->thumbnail(), FileManagerItem::thumbnailPathFor(m_root + QLatin1Char('/') + tile->getName()));
    }

    // 10 folders, 5 pending copies and 30 files, 20 a page.
    void pagingWithPendingCopies_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("names");
        // Pages are cut from one sequence of folders, then pending copies, then files. Page 1 is
        // therefore 10 + 5 + 5 entries, up to f004, and page 2 starts at f005.
        QStringList first;
        for (int i = 0; i < 10; ++i)
            first << QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'));
        for (int i = 0; i < 5; ++i)
            first << QStringLiteral("p%1.mp4").arg(i);
        for (int i = 0; i < 5; ++i)
            first << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        QStringList second;
        for (int i = 5; i < 25; ++i)
            second << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        QStringList third; // the last 5 files: positions 40 to 44
        for (int i = 25; i < 30; ++i)
            third << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        QTest::newRow("page 1") << 1 << first;
        QTest::newRow("page 2") << 2 << second;
        QTest::newRow("page 3") << 3 << third;
    }
    void pagingWithPendingCopies()
    {
        QFETCH(int, page);
        QFETCH(QStringList, names);
        for (int i = 0; i < 10; ++i)
            QVERIFY(QDir(m_root).mkdir(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'))));
        makeFiles(m_root, 30);
        ZNMainWindow &w = openWindow();
        sortBy(w, "Name", "Asc");

        QList<CopyFileTaskItemDetail> pending;
        QList<WorkspaceEntry> folders;
        QList<WorkspaceEntry> files;
        // The count returned is 10 folders + 30 files = 40, with no copies queued yet. The five
        // jobs added below bring the pager's total to 45.
        QCOMPARE(Access::loadFileList(w, pending, folders, files, m_root), 40);
        for (int i = 0; i < 5; ++i) {
            CopyFileTaskItemDetail job;
            job.taskId = QStringLiteral("job%1").arg(i);
            job.fileName = QStringLiteral("p%1.mp4").arg(i);
            job.destDir = m_root;
            job.destPath = m_root + "/" + job.fileName;
            job.fileSize = 1000;
            pending << job;
        }
        // filePage() gives access to the window's own page number, which has to be set before the
        // page is drawn. Page 2, for example, starts at position (2 - 1) * 20 = 20.
        Access::filePage(w) = page;
        Access::showFilePage(w, pending, folders, files, true);
        QCOMPARE(tileNames(w), names);
        auto &ui = Access::ui(w);
        QCOMPARE(ui.pageWdg_input->getTotal(), 45);
        QCOMPARE(ui.pageWdg_input->getMaxPage(), 3);
        QCOMPARE(ui.pageWdg_input->getCurrentPage(), page);
        // The first letter tells the kinds apart: d for folders, f for files and p for pending
        // copies, so only the p tiles may be marked as copying.
        for (FileManagerItem *tile : Access::fileItems(w))
            QCOMPARE(tile->isCopying(), tile->getName().startsWith(QLatin1Char('p')));

        // Only page 1 holds pending tiles, at positions 10 to 14, so ending a copy is tried there
        // alone.
        if (page == 1) {
            // A finished copy keeps its tile; a failed one loses it.
            Access::finishCopyingItem(w, m_root + "/p0.mp4", QStringLiteral("job0"), true);
            Access::finishCopyingItem(w, m_root + "/p1.mp4", QStringLiteral("job1"), false);
            // A path and job id that no tile has must change nothing.
            Access::finishCopyingItem(w, m_root + "/zz.mp4", QStringLiteral("nojob"), false);
            QStringList expected = names;
            expected.removeOne(QStringLiteral("p1.mp4"));
            QCOMPARE(tileNames(w), expected);
            QCOMPARE(Access::fileItems(w).size(), 19);
            // Ending a copy touches only its tile. The pager keeps 45 until the folder is listed
            // again, although 19 tiles are left.
            QCOMPARE(ui.pageWdg_input->getTotal(), 45);
        }
    }

    // 41 entries on page 3; the last one goes: the grid is empty for a
    // moment, then page 2 is shown.
    void pageBeyondTheEnd()
    {
        // 41 files at 20 a page put f040.txt, at position 40, alone on page 3.
        makeFiles(m_root, 41);
        ZNMainWindow &w = openWindow();
        sortBy(w, "Name", "Asc");
        auto &ui = Access::ui(w);
        ui.pageWdg_input->setCurrentPage(3, true);
        QTRY_COMPARE(Access::filePage(w), 3);
        QCOMPARE(tileNames(w), QStringList({"f040.txt"}));

        QVERIFY(QFile::remove(m_root + "/f040.txt"));
        // The window still asks for page 3, which starts at position 40, but only positions 0 to
        // 39 are left. The grid comes out empty while the pager already knows that 2 is the last
        // page.
        Access::reload(w);
        QCOMPARE(ui.listWidget->count(), 0);
        QCOMPARE(ui.pageWdg_input->getMaxPage(), 2);
        // The step back to page 2 follows from the event loop. The two checks above run no events,
        // so they still see the moment in between.
        QTRY_COMPARE(ui.listWidget->count(), 20);
        QCOMPARE(Access::filePage(w), 2);
        QCOMPARE(ui.pageWdg_input->getCurrentPage(), 2);
        QCOMPARE(tileNames(w).last(), QStringLiteral("f039.txt"));
    }

    void sortMenu()
    {
        // Made in the order b, a, so that creation order and name order differ and a listing by
        // time cannot pass for one by name.
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("b")));
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("a")));
        makeFiles(m_root, 3);
        ZNMainWindow &w = openWindow();
        QMenu *menu = Access::sortMenu(w);
        QCOMPARE(Access::ui(w).btn_slot->menu(), menu);
        QStringList types;
        QStringList shown;
        for (QAction *a : menu->actions()) {
            // Separators are recorded as "|", so the comparison below checks where the menu is
            // divided as well as the order of its actions.
            if (a->isSeparator()) {
                types << QStringLiteral("|");
                continue;
            }
            types << a->property("ActType").toString();
            // The current key and direction are the actions whose icon is visible in the menu; a
            // new window starts with Time and Desc.
            if (a->isIconVisibleInMenu())
                shown << a->property("ActType").toString();
        }
        QCOMPARE(types, QStringList({"Name", "Size", "Time", "|", "Asc", "Desc"}));
        QCOMPARE(shown, QStringList({"Time", "Desc"}));
        QCOMPARE(sortAction(w, "Name")->text(), zn("File Name"));
        // The keys are the numbers the listing takes: 0 for name, 1 for size and 2 for time.
        QCOMPARE(Access::sortKey(w), 2);
        QVERIFY(!Access::sortAscending(w));

        sortBy(w, "Size", "Desc");
        QCOMPARE(Access::sortKey(w), 1);
        QVERIFY(!Access::sortAscending(w));
        QVERIFY(sortAction(w, "Size")->isIconVisibleInMenu());
        QVERIFY(!sortAction(w, "Time")->isIconVisibleInMenu());
        QVERIFY(sortAction(w, "Desc")->isIconVisibleInMenu());
        // Folders by name even when sorting by size, largest file first.
        QCOMPARE(tileNames(w), QStringList({"a", "b", "f002.txt", "f001.txt", "f000.txt"}));

        // Changes the direction alone: the key stays Size, so the files turn round while the
        // folders keep their order from A to Z.
        Access::sortBy(w, sortAction(w, "Asc"));
        QVERIFY(Access::sortAscending(w));
        QVERIFY(sortAction(w, "Asc")->isIconVisibleInMenu());
        QVERIFY(!sortAction(w, "Desc")->isIconVisibleInMenu());
        QCOMPARE(tileNames(w), QStringList({"a", "b", "f000.txt", "f001.txt", "f002.txt"}));
        QCOMPARE(Access::filePage(w), 1);
    }

    void selectAll()
    {
        makeFiles(m_root, 3);
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        // The same button does both jobs: the first click finds tag "1" and selects all, the
        // second finds "2" and clears the selection.
        QTest::mouseClick(ui.btn_sel, Qt::LeftButton);
        QCOMPARE(selectedNames(w).size(), 3);
        QCOMPARE(ui.btn_sel->property("btn_tag").toString(), QStringLiteral("2"));
        QCOMPARE(ui.btn_sel->toolTip(), zn("Deselect All"));
        QTest::mouseClick(ui.btn_sel, Qt::LeftButton);
        QVERIFY(selectedNames(w).isEmpty());
        QCOMPARE(ui.btn_sel->property("btn_tag").toString(), QStringLiteral("1"));
        QCOMPARE(ui.btn_sel->toolTip(), zn("Select All"));

        // Selecting every tile one by one turns the button over too; a plain
        // click on one tile leaves it alone selected.
        for (FileManagerItem *tile : Access::fileItems(w))
            QTest::mouseClick(tile, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        QCOMPARE(ui.btn_sel->property("btn_tag").toString(), QStringLiteral("2"));
        FileManagerItem *first = Access::fileItems(w).first();
        QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_COMPARE(selectedNames(w), QStringList({first->getName()}));
        QCOMPARE(ui.btn_sel->property("btn_tag").toString(), QStringLiteral("1"));
    }

    // The rows pin down the rule: a path is in use when it equals a task's source or the folder
    // directly holding it. The text is compared exactly, so another letter case, a trailing slash
    // or a shared prefix does not count.
    void taskUse_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inUse");
        QTest::newRow("the source") << "input/clip/a.mp4" << true;
        QTest::newRow("its folder") << "input/clip" << true;
        QTest::newRow("the folder above") << "input" << false;
        QTest::newRow("a file beside it") << "input/clip/b.mp4" << false;
        QTest::newRow("a folder sharing a prefix") << "input/clip2" << false;
        QTest::newRow("a file sharing a prefix") << "input/clip/a.mp4.bak" << false;
        QTest::newRow("other letter case") << "input/Clip/a.mp4" << false;
        QTest::newRow("folder with a trailing slash") << "input/clip/" << false;
        QTest::newRow("failed task's source") << "input/failed/x.mp4" << true;
    }
    void taskUse()
    {
        QFETCH(QString, path);
        QFETCH(bool, inUse);
        for (const char *f : {"input/clip/a.mp4", "input/clip/b.mp4", "input/clip/a.mp4.bak", "input/clip2/y.mp4", "input/failed/x.mp4",
                              "input/Clip/a.mp4", "input/deep/sub/c.mp4"})
            QVERIFY(TestSupport::writeFile(m_ws->filePath(QString::fromLatin1(f)), "v"));
        ZNMainWindow &w = openWindow();
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("t1");
        task.intPath = m_ws->filePath(QStringLiteral("input/clip/a.mp4"));
        task.status = 5;
        Access::addTask(w, task);
        task.selfTaskId = QStringLiteral("t2");
        task.intPath = m_ws->filePath(QStringLiteral("input/failed/x.mp4"));
        task.status = 0; // failed, not yet removed by the GUI
        Access::addTask(w, task);
        // The struct is reused, so this third task keeps status 0 from the one before; only its id
        // and source path change.
        task.selfTaskId = QStringLiteral("t3");
        task.intPath = m_ws->filePath(QStringLiteral("input/deep/sub/c.mp4"));
        Access::addTask(w, task);
        QCOMPARE(Access::isPathInTask(w, m_ws->filePath(path)), inUse);
        // A folder whose task source lies in a subfolder of it is not in use.
        QVERIFY(!Access::isPathInTask(w, m_ws->filePath(QStringLiteral("input/deep"))));
    }

    // Entering a folder and coming back by the folder button and by the
    // breadcrumb: the root opens on the page that shows the folder left.
    void navigation()
    {
        // 25 folders; by name from Z to A, d24 is at position 0 and d04 at
        // position 20 (page 2).
        for (int i = 0; i < 25; ++i) {
            QVERIFY(QDir(m_root).mkdir(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))));
        }
        makeFiles(m_root + "/d04", 3);
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        sortBy(w, "Name", "Desc");
        QCOMPARE(tileNames(w).first(), QStringLiteral("d24"));

        // The folder is given by name, relative to the one shown. Inside it the "New folder"
        // button turns into "Go back".
        Access::enterFolder(w, QStringLiteral("d04"));
        QCOMPARE(Access::currentPath(w), m_root + "/d04");
        QCOMPARE(ui.widget_crumb->crumbs(), QStringList({"input", "d04"}));
        QCOMPARE(tileNames(w), QStringList({"f002.txt", "f001.txt", "f000.txt"}));
        QVERIFY(Access::goBackMode(w));
        QCOMPARE(ui.btn_folder->text(), zn("Go back"));

        QTest::mouseClick(ui.btn_folder, Qt::LeftButton);
        QCOMPARE(Access::currentPath(w), m_root);
        // By name from Z to A, d04 is at position 20, so 20 / 20 + 1 = page 2 is opened and the
        // folder just left is selected there.
        QCOMPARE(Access::filePage(w), 2);
        QCOMPARE(ui.pageWdg_input->getCurrentPage(), 2);
        QCOMPARE(selectedNames(w), QStringList({"d04"}));
        QCOMPARE(ui.btn_folder->text(), zn("New folder"));
        QVERIFY(!Access::goBackMode(w));

        // By the breadcrumb's first crumb (queued).
        Access::enterFolder(w, QStringLiteral("d04"));
        QTest::mouseClick(crumbButtons(w).first(), Qt::LeftButton);
        QTRY_COMPARE(Access::currentPath(w), m_root);
        QCOMPARE(Access::filePage(w), 2);
        QVERIFY(!Access::goBackMode(w));
        QCOMPARE(ui.widget_crumb->crumbs(), QStringList({"input"}));

        // The last crumb reloads the same folder from page 1.
        ui.pageWdg_input->setCurrentPage(2, true);
        QTRY_COMPARE(Access::filePage(w), 2);
        QTest::mouseClick(crumbButtons(w).last(), Qt::LeftButton);
        QTRY_COMPARE(Access::filePage(w), 1);

        // Back from a folder that is gone: page 1, nothing selected.
        Access::enterFolder(w, QStringLiteral("d04"));
        // The thumbnail jobs of its files make its "screen" folder: a
        // removal meanwhile would find the folder not empty.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(QDir(m_root + "/d04").removeRecursively());
        QTest::mouseClick(ui.btn_folder, Qt::LeftButton);
        // Without d04 there are 24 folders and still two pages, so page 1 is chosen because the
        // folder was not found, not because page 2 is missing.
        QCOMPARE(Access::filePage(w), 1);
        QVERIFY(selectedNames(w).isEmpty());

        // Entering a folder that does not exist, or by a name that leaves
        // the root, does nothing.
        Access::enterFolder(w, QStringLiteral("nothere"));
        Access::enterFolder(w, QStringLiteral(".."));
        QCOMPARE(Access::currentPath(w), m_root);
    }

    void folderButtonIconOnHover()
    {
        ZNMainWindow &w = openWindow();
        QPushButton *button = Access::ui(w).btn_folder;
        // QIcon has no comparison operator, so both icons are drawn at 16 x 16 and their pixels
        // compared.
        auto iconImage = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
        // The events are sent straight to the button, so the result does not depend on where the
        // real mouse pointer is.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        QCOMPARE(iconImage(button->icon()), iconImage(QIcon(":/vintrel/Resources/zn_file_new_nor.png")));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QCOMPARE(iconImage(button->icon()), iconImage(QIcon(":/vintrel/Resources/zn_file_new_sel.png")));
        // If both pictures were alike, the two comparisons above would pass whichever icon was
        // set.
        QVERIFY(iconImage(QIcon(":/vintrel/Resources/zn_file_new_nor.png")) !=
                iconImage(QIcon(":/vintrel/Resources/zn_file_new_sel.png")));
    }

    void newFolder()
    {
        makeFiles(m_root, 2);
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        // Keyboard input needs an active window, and the name editor opened below has to get the
        // Return key.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(ui.btn_folder, Qt::LeftButton);
        QCOMPARE(ui.listWidget->count(), 3);
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(0)));
        QVERIFY(tile);
        QVERIFY(tile->isEditing());
        QLineEdit *editor = tile->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        const QString proposed = editor->text();
        QVERIFY(proposed.startsWith(zn("Folder")));
        QCOMPARE(proposed.size(), zn("Folder").size() + 11);
        // The third tile is only a proposal being edited; nothing is on disk yet, so the total
        // stays at 2 until Return creates the folder.
        QCOMPARE(ui.pageWdg_input->getTotal(), 2);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(QFileInfo(m_root + "/" + proposed + "/screen").isDir());
        // The page was read again: the folder is a listed tile now.
        QCOMPARE(tileNames(w).first(), proposed);
        QCOMPARE(ui.listWidget->count(), 3);
        QCOMPARE(ui.pageWdg_input->getTotal(), 3);
    }

    // A tile's notice box is up while the page is rebuilt under it (a copy
    // ends, say): the tile goes, and nothing touches it afterwards.
    void noticeWhilePageRebuilt()
    {
        // A folder of this name already exists, so committing the same name in the new tile fails
        // and brings up the notice box.
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("Trips")));
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(ui.btn_folder, Qt::LeftButton);
        auto *tile = qobject_cast<FileManagerItem *>(ui.listWidget->itemWidget(ui.listWidget->item(0)));
        QVERIFY(tile && tile->isEditing());
        // A QPointer becomes null when its object is destroyed, so the end of the tile can be
        // observed without touching it.
        const QPointer<FileManagerItem> watched(tile);
        QLineEdit *editor = tile->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        editor->setText(QStringLiteral("Trips"));

        QString shown;
        QTimer answer;
        answer.setInterval(20);
        // The box is modal, so the Return key below may not come back until it is closed. The
        // timer runs inside the box's own event loop, reads the message, rebuilds the page and
        // accepts the box.
        connect(&answer, &QTimer::timeout, this, [&]() {
            auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            shown = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            Access::reload(w);
            // Carries out deferred deletions now, while the box is still open, so the code that
            // runs after accept() has to cope with a tile that no longer exists.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            box->accept();
        });
        answer.start();
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!shown.isEmpty());
        QCOMPARE(shown, QCoreApplication::translate(
                            "FileManagerItem",
                            "Failed to create, Please check if the folder or files inside the folder are occupied"));
        QTRY_VERIFY(watched.isNull());
        // One tile is left, the folder made at the start; the failed one added nothing to the
        // list.
        QCOMPARE(tileNames(w), QStringList({"Trips"}));
    }

    void search()
    {
        makeFiles(m_root, 3);
        QVERIFY(TestSupport::writeFile(m_root + "/Holiday.mp4", "v"));
        QVERIFY(TestSupport::writeFile(m_root + "/Trips/a/b/hol2.mp4", "v"));
        QVERIFY(TestSupport::writeFile(m_root + "/Holiday/x.mp4", "v"));
        ZNMainWindow &w = openWindow();
        auto &ui = Access::ui(w);
        sortBy(w, "Name", "Asc");
        // Three numbered files, Holiday.mp4 and the folders Trips and Holiday make six entries.
        QCOMPARE(ui.listWidget->count(), 6);

        // Typing alone changes nothing; Return commits.
        ui.lineEdit_searchName->setFocus();
        QTest::keyClicks(ui.lineEdit_searchName, QStringLiteral("hol"));
        QCOMPARE(ui.listWidget->count(), 6);
        QTest::keyClick(ui.lineEdit_searchName, Qt::Key_Return);
        QVERIFY(Access::fileSearchActive(w));
        // Trips is listed for hol2.mp4 two levels down. The folder Holiday is not: it holds only
        // x.mp4, and a folder's own name does not count. Letter case is ignored, so "hol" finds
        // Holiday.mp4.
        QCOMPARE(tileNames(w), QStringList({"Trips", "Holiday.mp4"}));
        QCOMPARE(ui.pageWdg_input->getTotal(), 2);

        // The search stays on in the folder shown next.
        Access::enterFolder(w, QStringLiteral("Trips"));
        QCOMPARE(tileNames(w), QStringList({"a"}));

        // Emptying the box ends the search at once.
        ui.lineEdit_searchName->clear();
        QVERIFY(!Access::fileSearchActive(w));
        // Trips holds only "a", so its tiles are the same with and without the search. The six
        // entries back at the root are what show that the filter is gone.
        QCOMPARE(tileNames(w), QStringList({"a"}));
        QTest::mouseClick(ui.btn_folder, Qt::LeftButton);
        QCOMPARE(ui.listWidget->count(), 6);
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The class has Q_OBJECT
// inside a .cpp, so the generated .moc must be included after it or the build fails.
QTEST_MAIN(TestWorkspacePage)
#include "test_workspace_page.moc"
