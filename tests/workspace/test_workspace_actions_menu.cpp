// The context menus of the "My files" page in a real window system: a right
// click reaches the window through the tile and the grid, and every entry,
// picked in the shown menu with the mouse, acts on real files. In Chinese
// and English; with VINTREL_SCREENSHOT_DIR set, the menu and the move
// picker are saved there as pictures.
#include "WorkspaceActionsFixture.h"

#include "SameScreenPlay.h"
#include "ZNMCFileDialog.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

namespace {

const int kNameRole = Qt::UserRole + 1;

void saveScreen(const QString &name)
{
    const QString dir = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestWorkspaceActionsMenu : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<TestLanguage> language;

    QString in(const QString &relative) const { return f->root + QLatin1Char('/') + relative; }

    void useLanguage(const QString &which)
    {
        language.reset();
        language.reset(new TestLanguage(which));
    }

    // A real right click on the tile: the event goes to the tile and, left
    // unhandled, up to the window. Returns the menu shown.
    QMenu *rightClick(ZNMainWindow &w, const QString &name)
    {
        FileManagerItem *tile = ActionsAccess::tile(w, name);
        if (!tile)
            return nullptr;
        tile->setSelected(true);
        const QPoint local = tile->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, tile->mapToGlobal(local));
        QApplication::sendEvent(tile, &event);
        for (QMenu *m : {ActionsAccess::fileMenu(w), ActionsAccess::folderMenu(w), ActionsAccess::multiSelectMenu(w)}) {
            if (m && m->isVisible())
                return m;
        }
        return nullptr;
    }

    // Picks the entry in the shown menu with the mouse.
    void pick(QMenu *menu, const char *source)
    {
        const QString text = znText(source);
        for (QAction *a : menu->actions()) {
            if (a->text() == text && a->isVisible()) {
                QVERIFY(QTest::qWaitForWindowExposed(menu));
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no entry %1").arg(text)));
    }

    ZNMainWindow &openOn(const QString &language)
    {
        useLanguage(language);
        ZNMainWindow &w = f->open();
        w.resize(1200, 800);
        w.activateWindow();
        if (!QTest::qWaitForWindowExposed(&w))
            qWarning("the window was not exposed");
        return w;
    }

private slots:
    void init() { f.reset(new WindowFixture); }
    void cleanup()
    {
        SameScreenPlay::getInstance()->stopAll();
        f.reset();
    }

    void languages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }

    // Right click, Move, the picker, a row, confirm: the file arrives.
    void languages()
    {
        QFETCH(QString, language);
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("clip.mp4")), "clip"));
        QVERIFY(QDir().mkpath(in(QStringLiteral("Holiday"))));
        QVERIFY(QDir().mkpath(in(QStringLiteral("会议"))));
        ZNMainWindow &w = openOn(language);
        QMenu *menu = rightClick(w, QStringLiteral("clip.mp4"));
        QVERIFY(menu);
        QCOMPARE(menu, ActionsAccess::fileMenu(w));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(menu->geometry()));
        saveScreen(QStringLiteral("context_menu_%1").arg(language));

        ModalAnswer answer(true, [&](QDialog *d) {
            QVERIFY(qobject_cast<ZNMCFileDialog *>(d));
            QVERIFY(QTest::qWaitForWindowExposed(d));
            saveScreen(QStringLiteral("move_picker_%1").arg(language));
            auto *list = d->findChild<QListWidget *>(QStringLiteral("listWidget"));
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->data(kNameRole).toString() == QStringLiteral("会议"))
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                      list->visualItemRect(list->item(i)).center());
            }
            QTRY_VERIFY(!static_cast<ZNMCFileDialog *>(d)->selectedPath.isEmpty());
        });
        pick(menu, "Move");
        QTRY_COMPARE(answer.answered, 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(in(QStringLiteral("会议/clip.mp4"))), 15000);
        QTRY_VERIFY(!QFile::exists(in(QStringLiteral("clip.mp4"))));
    }

    // A menu acts on the tiles it is opened for. A search typed and not
    // yet run runs when the menu would take the focus from it, before the
    // menu is chosen: the tiles clicked are gone, and no menu opens for
    // them. A menu already open closes when its tiles go (the folder read
    // again). A right click on a tile that is there then works as ever.
    void menuGoesWithItsTiles_data()
    {
        QTest::addColumn<QString>("term");      // typed, not run; "" for none
        QTest::addColumn<QStringList>("after"); // the tiles once the menu was asked for
        QTest::newRow("a search that finds nothing") << "zzz" << QStringList();
        QTest::newRow("a search that finds the file") << "clip" << QStringList{"clip.mp4"};
        QTest::newRow("the folder read again while the menu is open")
            << "" << QStringList{"Folder", "clip.mp4", "other.mp4"}; // sorted
    }
    void menuGoesWithItsTiles()
    {
        QFETCH(QString, term);
        QFETCH(QStringList, after);
        QVERIFY(TestClips::make(in(QStringLiteral("clip.mp4"))));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("other.mp4")), "o"));
        QVERIFY(QDir().mkpath(in(QStringLiteral("Folder"))));
        ZNMainWindow &w = openOn(QStringLiteral("zh"));
        QLineEdit *search = ActionsAccess::ui(w).lineEdit_searchName;
        if (!term.isEmpty()) {
            search->setFocus();
            QTRY_VERIFY(search->hasFocus());
            QTest::keyClicks(search, term);
            // Typed only: the grid is still the folder's.
            QCOMPARE(ActionsAccess::tileNames(w).size(), 3);
        }

        QMenu *menu = rightClick(w, QStringLiteral("other.mp4"));
        if (term.isEmpty()) {
            QVERIFY(menu);
            ActionsAccess::reload(w);
        }
        QTRY_VERIFY(!ActionsAccess::fileMenu(w) || !ActionsAccess::fileMenu(w)->isVisible());
        QVERIFY(!ActionsAccess::folderMenu(w) || !ActionsAccess::folderMenu(w)->isVisible());
        QVERIFY(!ActionsAccess::multiSelectMenu(w) || !ActionsAccess::multiSelectMenu(w)->isVisible());
        const auto sortedNames = [&w]() {
            QStringList names = ActionsAccess::tileNames(w);
            names.sort();
            return names;
        };
        QTRY_COMPARE(sortedNames(), after);
        QVERIFY(!search->hasFocus());

        // The tiles shown now: a right click and Play plays the file.
        if (!after.contains(QStringLiteral("clip.mp4")))
            return;
        menu = rightClick(w, QStringLiteral("clip.mp4"));
        QVERIFY(menu);
        QCOMPARE(menu, ActionsAccess::fileMenu(w));
        pick(menu, "Play");
        QTRY_COMPARE(SameScreenPlay::getInstance()->oldFile, in(QStringLiteral("clip.mp4")));
    }

    // A pending tile whose copy runs (its target does not exist until the
    // copy is complete): Delete and Rename, picked in the menu of a folder
    // selected with it (before it in row order), are refused with the
    // copy-busy notice, and nothing is asked or deleted.
    void pendingTileInTheMenu_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Delete") << "Delete";
        QTest::newRow("Rename") << "Rename";
    }
    void pendingTileInTheMenu()
    {
        QFETCH(QString, entry);
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("D/inside.mp4")), "d"));
        QVERIFY(TestSupport::writeFile(f->outside + QStringLiteral("/arriving.mp4"), QByteArray(4096, 'a')));
        ZNMainWindow &w = openOn(QStringLiteral("en"));
        CopyGate gate;
        WorkspaceFileDialogs::setOpenFilesFunction([this](QWidget *, const QString &, const QString &, const QString &) {
            return QStringList{f->outside + QStringLiteral("/arriving.mp4")};
        });
        ActionsAccess::addFiles(w);
        QTRY_COMPARE(gate.entered(), 1);
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("arriving.mp4"))->isCopying());
        QVERIFY(!QFile::exists(in(QStringLiteral("arriving.mp4"))));

        // The folder first, then the pending tile: the menu counts the
        // folder.
        FileManagerItem *pending = ActionsAccess::tile(w, QStringLiteral("arriving.mp4"));
        pending->setSelected(true);
        QMenu *menu = rightClick(w, QStringLiteral("D"));
        QVERIFY(menu);
        QCOMPARE(menu, ActionsAccess::folderMenu(w));
        QVERIFY(pending->isSelected());
        ModalAnswer answer(true);
        pick(menu, entry == QLatin1String("Delete") ? "Delete" : "Rename");
        QTRY_COMPARE(f->noticeTexts(),
                     QStringList{znText("There are video files being uploaded or moved in the currently selected "
                                        "folder or file. Please try again later")});
        QCOMPARE(answer.answered, 0);
        QVERIFY(QFile::exists(in(QStringLiteral("D/inside.mp4"))));
        QVERIFY(!ActionsAccess::tile(w, QStringLiteral("D"))->isEditing());

        // The copy goes on to its end.
        gate.open();
        QTRY_VERIFY(QFile::exists(in(QStringLiteral("arriving.mp4"))));
        QTRY_VERIFY(f->copiesIdle());
    }

    // Mouse presses through the window system, as a user's: a left click on
    // one tile (Ctrl held to add to the selection), then a right press on
    // another. A tile not selected becomes the only selection, and the menu
    // is its own; a selected one keeps the selection it is part of.
    void rightPressChoosesTheSelection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("clicked");  // left clicks, in order; Ctrl held after the first
        QTest::addColumn<QString>("rightPressed");
        QTest::addColumn<QStringList>("selected"); // once the menu is shown
        QTest::addColumn<QString>("menu");         // "file", "folder" or "several"
        QTest::newRow("zh, another file") << "zh" << QStringList{"a.mp4"} << "b.mp4" << QStringList{"b.mp4"}
                                          << "file";
        QTest::newRow("en, another file") << "en" << QStringList{"a.mp4"} << "b.mp4" << QStringList{"b.mp4"}
                                          << "file";
        QTest::newRow("a folder while a file is selected")
            << "en" << QStringList{"a.mp4"} << "Folder" << QStringList{"Folder"} << "folder";
        QTest::newRow("a file outside a selection of two")
            << "en" << QStringList{"a.mp4", "Folder"} << "b.mp4" << QStringList{"b.mp4"} << "file";
        QTest::newRow("a file of a selection of two")
            << "en" << QStringList{"a.mp4", "b.mp4"} << "b.mp4" << QStringList{"a.mp4", "b.mp4"} << "several";
        QTest::newRow("the one selected file") << "zh" << QStringList{"a.mp4"} << "a.mp4" << QStringList{"a.mp4"}
                                               << "file";
    }
    void rightPressChoosesTheSelection()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, clicked);
        QFETCH(QString, rightPressed);
        QFETCH(QStringList, selected);
        QFETCH(QString, menu);
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("a.mp4")), "a"));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("b.mp4")), "b"));
        QVERIFY(QDir().mkpath(in(QStringLiteral("Folder"))));
        ZNMainWindow &w = openOn(language);
        QWindow *window = w.windowHandle();
        QVERIFY(window);
        const auto at = [&w](const QString &name) {
            FileManagerItem *tile = ActionsAccess::tile(w, name);
            return tile ? tile->mapTo(&w, tile->rect().center()) : QPoint(-1, -1);
        };
        for (int i = 0; i < clicked.size(); ++i) {
            QVERIFY(ActionsAccess::tile(w, clicked.at(i)));
            QTest::mouseClick(window, Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              at(clicked.at(i)));
        }
        const auto selectedNames = [&w]() {
            QStringList names;
            for (FileManagerItem *t : ActionsAccess::tiles(w)) {
                if (t->isSelected())
                    names << t->getName();
            }
            names.sort();
            return names;
        };
        QStringList before = clicked;
        before.sort();
        QTRY_COMPARE(selectedNames(), before);

        QVERIFY(ActionsAccess::tile(w, rightPressed));
        QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, at(rightPressed));
        QMenu *expected = menu == QLatin1String("file")     ? ActionsAccess::fileMenu(w)
                          : menu == QLatin1String("folder") ? ActionsAccess::folderMenu(w)
                                                            : ActionsAccess::multiSelectMenu(w);
        QVERIFY(expected);
        QTRY_VERIFY(expected->isVisible());
        for (QMenu *m : {ActionsAccess::fileMenu(w), ActionsAccess::folderMenu(w), ActionsAccess::multiSelectMenu(w)})
            QVERIFY(m == expected || !m->isVisible());
        QCOMPARE(selectedNames(), selected);
        QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, at(rightPressed));

        // The entries read as the menu's, in the user's language: a single
        // file's third entry is Download, never Delete.
        QStringList entries;
        for (QAction *a : expected->actions()) {
            if (a->isVisible())
                entries << a->text();
        }
        if (menu == QLatin1String("file"))
            QCOMPARE(entries, QStringList({znText("Play"), znText("Start compression"), znText("Download"),
                                           znText("Delete"), znText("Rename"), znText("Move")}));
        // Still so once the queued clicks have run.
        QCoreApplication::processEvents();
        QCOMPARE(selectedNames(), selected);
        expected->hide();
    }

    // Each of the other entries, picked in the menu, does its work.
    void everyEntry()
    {
        QVERIFY(TestClips::make(in(QStringLiteral("play.mp4"))));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("gone.mp4")), "g"));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("out.mp4")), "o"));
        QVERIFY(TestSupport::writeFile(in(QStringLiteral("Folder/inside.mp4")), "i"));
        ZNMainWindow &w = openOn(QStringLiteral("zh"));

        // Play: the single-video player holds the file.
        QMenu *menu = rightClick(w, QStringLiteral("play.mp4"));
        QVERIFY(menu);
        pick(menu, "Play");
        QTRY_COMPARE(SameScreenPlay::getInstance()->oldFile, in(QStringLiteral("play.mp4")));
        ActionsAccess::select(w, {});

        // Move of the playing file: left where it is, with a toast, no picker.
        menu = rightClick(w, QStringLiteral("play.mp4"));
        pick(menu, "Move");
        QTRY_COMPARE(f->toastTexts(), QStringList{QStringLiteral("[play.mp4] ") + znText("is playing and cannot be moved")});
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty());
        SameScreenPlay::getInstance()->stopAll();
        ActionsAccess::select(w, {});

        // Download: the file is copied into the chosen folder.
        WorkspaceFileDialogs::setExistingDirFunction(
            [this](QWidget *, const QString &, const QString &) { return f->outside; });
        menu = rightClick(w, QStringLiteral("out.mp4"));
        pick(menu, "Download");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f->outside + QStringLiteral("/out.mp4")), 15000);
        ActionsAccess::select(w, {});

        // Rename: the tile's editor opens.
        menu = rightClick(w, QStringLiteral("out.mp4"));
        pick(menu, "Rename");
        QTRY_VERIFY(ActionsAccess::tile(w, QStringLiteral("out.mp4"))->isEditing());
        ActionsAccess::reload(w);

        // Delete, confirmed.
        {
            ModalAnswer answer(true);
            menu = rightClick(w, QStringLiteral("gone.mp4"));
            pick(menu, "Delete");
            QTRY_VERIFY(!QFile::exists(in(QStringLiteral("gone.mp4"))));
        }

        // Start compression without a box: its notice, answered.
        {
            ModalAnswer answer(true);
            menu = rightClick(w, QStringLiteral("out.mp4"));
            pick(menu, "Start compression");
            QTRY_COMPARE(answer.answered, 1);
            QCOMPARE(answer.text, znText("The device is not connected"));
        }
        ActionsAccess::select(w, {});

        // Enter, from the folder menu.
        menu = rightClick(w, QStringLiteral("Folder"));
        QCOMPARE(menu, ActionsAccess::folderMenu(w));
        pick(menu, "Enter");
        QTRY_COMPARE(ActionsAccess::currentPath(w), in(QStringLiteral("Folder")));
        QCOMPARE(ActionsAccess::tileNames(w), QStringList{"inside.mp4"});
    }
};

QTEST_MAIN(TestWorkspaceActionsMenu)
#include "test_workspace_actions_menu.moc"
