// The context menus of the "My files" page, the busy refusals shared by the
// file actions (copies, compression tasks, players), Enter and Rename, and
// the export ("Download"): queue order, name clashes, the end of each copy,
// and an export cut off by a kill. Real folders and files, the process's
// copy queues as built (held by a gate where a test needs a copy to wait).
#include "WorkspaceActionsFixture.h"

#include "AppPaths.h"
#include "ChooserWatch.h"
#include "SameScreenPlay.h"
#include "UncopyFileList.h"
#include "WQSameScreenPlay.h"
#include "ZNMCFileDialog.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace {

// A child test process leading a process group of its own, so that a kill
// reaches whatever it has started too: nothing it leaves may hold the
// runner's output open once the test is over.
class GroupLeader : public QProcess
{
protected:
    // Runs in the child between fork and exec, where little more than plain system calls is
    // allowed. The new group's id equals the child's pid, which is what lets the test kill the
    // group by the negated pid.
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// Hidden entries are passed over because Move is hidden, not removed, when it does not apply. The
// texts are compared with their padding blanks.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions()) {
        if (a->isVisible())
            texts << a->text();
    }
    return texts;
}

} // namespace

// Each test prepares files under f->root, opens the window, selects tiles and calls the action
// through ActionsAccess. It then reads the outcome from the fixture's notices and toasts, from the
// copier's two queues (true for copies and moves into the workspace, false for exports) and from
// the disk.
class TestWorkspaceActions : public QObject
{
    Q_OBJECT

private:
    // Stays null in the child process that runs childExport(), which works in its parent's
    // workspace instead.
    std::unique_ptr<WindowFixture> f;
    TestLanguage chinese{QStringLiteral("zh")};

    // The middle of the named tile in window coordinates. visualItemRect() is relative to the
    // viewport, so the point is mapped from there and not from the list widget. An unknown name
    // gives the null point.
    QPoint pointOnTile(ZNMainWindow &w, const QString &name)
    {
        QListWidget *grid = ActionsAccess::ui(w).listWidget;
        for (int row = 0; row < grid->count(); ++row) {
            auto *t = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(row)));
            if (t && t->getName() == name)
                return grid->viewport()->mapTo(&w, grid->visualItemRect(grid->item(row)).center());
        }
        return QPoint();
    }
    // Three pixels in from the lower right corner of the viewport. This is an empty spot only
    // while the tiles do not fill the grid, so tests that use it keep to a few tiles.
    QPoint pointOnEmptyGrid(ZNMainWindow &w)
    {
        QListWidget *grid = ActionsAccess::ui(w).listWidget;
        const QPoint p = grid->viewport()->rect().bottomRight() - QPoint(3, 3);
        return grid->viewport()->mapTo(&w, p);
    }
    // The menu a right click at the point opens (null: none).
    QMenu *rightClick(ZNMainWindow &w, const QPoint &at)
    {
        // All three are hidden first, so that a menu found visible afterwards was opened by this
        // click and not by an earlier one. The pointers can be null before the first menu has been
        // shown.
        for (QMenu *m : {ActionsAccess::fileMenu(w), ActionsAccess::folderMenu(w), ActionsAccess::multiSelectMenu(w)}) {
            if (m)
                m->hide();
        }
        // The handler is called directly with both the window position and the matching screen
        // position, so no real pointer has to be moved.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
        ActionsAccess::contextMenu(w, &event);
        for (QMenu *m : {ActionsAccess::fileMenu(w), ActionsAccess::folderMenu(w), ActionsAccess::multiSelectMenu(w)}) {
            if (m && m->isVisible())
                return m;
        }
        return nullptr;
    }
    // Runs a file action on the selection: rename, delete, export, move or
    // play.
    static void runAction(ZNMainWindow &w, const QString &action)
    {
        // The names are those of the "action" columns below. A name not listed here does nothing.
        if (action == QLatin1String("rename"))
            ActionsAccess::renameSelection(w);
        else if (action == QLatin1String("delete"))
            ActionsAccess::deleteSelection(w);
        else if (action == QLatin1String("export"))
            ActionsAccess::exportSelection(w);
        else if (action == QLatin1String("move"))
            ActionsAccess::moveSelection(w);
        else if (action == QLatin1String("play"))
            ActionsAccess::playSelection(w);
    }
    // The export's folder dialog answers with this folder.
    void exportInto(const QString &dir)
    {
        // An empty folder stands for a cancelled dialog. The function set here stays in force
        // until another one replaces it.
        WorkspaceFileDialogs::setExistingDirFunction([dir](QWidget *, const QString &, const QString &) { return dir; });
    }

private slots:
    void init()
    {
        // The variable is set just for the child started by exportKilledLeavesNothing(). A fixture
        // there would make a second workspace, while the child has to export from the one its
        // parent watches.
        if (qEnvironmentVariableIsEmpty("VINTREL_EXPORT_CHILD"))
            f.reset(new WindowFixture);
    }
    void cleanup()
    {
        // The players live as long as the process. A path left here by a busyRefusals() row would
        // make later tests see the file as still playing.
        SameScreenPlay::getInstance()->oldFile.clear();
        WQSameScreenPlay::getInstance()->oldFile.clear();
        f.reset();
    }

    // ---- Menus ----

    void menuOnlyOnFilesPage()
    {
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        ZNMainWindow &w = f->open();
        // The selection is made while the files page is shown, so the page switch is the one thing
        // that can hold the menu back.
        QVERIFY(ActionsAccess::select(w, {"a.mp4"}));
        w.switchPage(2);
        QVERIFY(!rightClick(w, pointOnEmptyGrid(w)));
        // Not even created, which is why rightClick() checks the menu pointers for null.
        QVERIFY(!ActionsAccess::fileMenu(w));
    }

    void menuChoice_data()
    {
        // The selection decides between no menu, a one-tile menu and the multi menu. For a single
        // tile the pointer then decides the kind: over another tile, that tile's kind wins over
        // the selected one's.
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("pointer"); // a tile's name, or "" for an empty spot
        QTest::addColumn<QString>("menu");    // file, folder, multi or none
        QTest::addColumn<QStringList>("entries");
        const QStringList file{"播       放", "开始压缩", "下       载", "删       除", "重  命  名", "移       动"};
        const QStringList folder{"进       入", "开始压缩", "下       载", "删       除", "重  命  名", "移       动"};
        QTest::newRow("nothing selected") << QStringList() << "" << "none" << QStringList();
        QTest::newRow("one file") << QStringList{"a.mp4"} << "" << "file" << file;
        QTest::newRow("one folder") << QStringList{"D"} << "" << "folder" << folder;
        QTest::newRow("one file, pointer on a folder") << QStringList{"a.mp4"} << "D" << "folder" << folder;
        QTest::newRow("one folder, pointer on a file") << QStringList{"D"} << "b.mp4" << "file" << file;
        QTest::newRow("two files") << QStringList{"a.mp4", "b.mp4"} << "" << "multi"
                                   << QStringList{"开始压缩", "下       载", "删       除", "移       动"};
        // A folder in the selection takes Move away; two plain files keep it.
        QTest::newRow("file and folder") << QStringList{"D", "a.mp4"} << "" << "multi"
                                         << QStringList{"开始压缩", "下       载", "删       除"};
        QTest::newRow("pending tile alone") << QStringList{"p.mp4"} << "" << "none" << QStringList();
        // Pending tiles come right after the folders: a walk stops at one.
        QTest::newRow("folder, then pending tile") << QStringList{"D", "p.mp4"} << "" << "folder" << folder;
        // The pending tile stands before a.mp4 in the grid, so the walk ends with nothing counted
        // and no menu opens, although a plain file is selected too.
        QTest::newRow("pending tile, then file") << QStringList{"p.mp4", "a.mp4"} << "" << "none" << QStringList();
    }
    void menuChoice()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, pointer);
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("D")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/b.mp4"), "b"));
        QVERIFY(TestSupport::writeFile(f->outside + QStringLiteral("/p.mp4"), "p"));
        ZNMainWindow &w = f->open();
        // Leaves room beside the tiles, so that the corner used by pointOnEmptyGrid() is really
        // empty.
        w.resize(1200, 800);
        // Must stand before addFiles(): without it the small copy could end before the menu is
        // opened, and p.mp4 would no longer be pending.
        CopyGate gate;
        WorkspaceFileDialogs::setOpenFilesFunction(
            [this](QWidget *, const QString &, const QString &, const QString &) {
                return QStringList{f->outside + QStringLiteral("/p.mp4")};
            });
        ActionsAccess::addFiles(w);
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("p.mp4"))->isCopying());
        QVERIFY(ActionsAccess::select(w, selected));

        QMenu *shown = rightClick(w, pointer.isEmpty() ? pointOnEmptyGrid(w) : pointOnTile(w, pointer));
        // Looked up after the click, since a menu may not exist before it. For "none" the expected
        // value is null, so an unexpected menu fails the comparison as well.
        QMenu *expected = menu == QLatin1String("file")     ? ActionsAccess::fileMenu(w)
                          : menu == QLatin1String("folder") ? ActionsAccess::folderMenu(w)
                          : menu == QLatin1String("multi")  ? ActionsAccess::multiSelectMenu(w)
                                                            : nullptr;
        QCOMPARE(shown, expected);
        if (shown) {
            QCOMPARE(actionTexts(shown), entries);
            QVERIFY(shown->windowFlags() & Qt::FramelessWindowHint);
            QVERIFY(shown->styleSheet().startsWith(QStringLiteral("QMenu {border:1px solid")));
            // Closes the popup before the window and the gate go away at the end of the row.
            shown->hide();
        }
    }

    // A selected folder that a copy is arriving in ends the count: with a
    // file selected after it, the menu is still a one-tile menu.
    void folderReceivingCopyEndsCount()
    {
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("D")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        QVERIFY(TestSupport::writeFile(f->outside + QStringLiteral("/in.mp4"), "i"));
        ZNMainWindow &w = f->open();
        CopyGate gate;
        // The job goes straight into the copy-in queue, without the import page, so D itself stays
        // an ordinary tile and just the queue tells that something is arriving in it.
        ZNCopyFileOperate::getInstance()->addTask(
            makeJob(f->outside + QStringLiteral("/in.mp4"), f->root + QStringLiteral("/D/in.mp4")), true);
        QVERIFY(ActionsAccess::select(w, {"D", "a.mp4"}));
        QMenu *shown = rightClick(w, pointOnEmptyGrid(w));
        QCOMPARE(shown, ActionsAccess::folderMenu(w));
        // Move would be hidden if D and a.mp4 had both been counted, as moveEntryComesBack()
        // shows. Its being visible confirms that the count ended at one.
        QVERIFY(ActionsAccess::moveAction(w)->isVisible());
    }

    // Move hidden for a folder among several tiles comes back next time.
    void moveEntryComesBack()
    {
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("D")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        ZNMainWindow &w = f->open();
        // The mixed selection has to come first: it hides the Move action, and the later one-file
        // menu must show that same action again rather than inherit the hidden state.
        QVERIFY(ActionsAccess::select(w, {"D", "a.mp4"}));
        QVERIFY(rightClick(w, pointOnEmptyGrid(w)) == ActionsAccess::multiSelectMenu(w));
        QVERIFY(!ActionsAccess::moveAction(w)->isVisible());
        QVERIFY(ActionsAccess::select(w, {"a.mp4"}));
        QVERIFY(rightClick(w, pointOnEmptyGrid(w)) == ActionsAccess::fileMenu(w));
        QVERIFY(ActionsAccess::moveAction(w)->isVisible());
    }

    // Enter from the folder menu opens the folder, also with a dot in its name.
    void enterOpensFolder()
    {
        // A test for a suffix would take "v1.2" for a file name, so entering must go by what the
        // tile is.
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("v1.2")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/v1.2/in.mp4"), "i"));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"v1.2"}));
        ActionsAccess::enterSelection(w);
        QCOMPARE(ActionsAccess::currentPath(w), f->root + QStringLiteral("/v1.2"));
        QCOMPARE(ActionsAccess::tileNames(w), QStringList{"in.mp4"});
    }

    // Rename opens the tile's editor on its own name; two tiles: nothing.
    void renameOpensEditor()
    {
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/b.mp4"), "b"));
        ZNMainWindow &w = f->open();
        // Two tiles are tried first, while no editor has been opened yet, so an editor found on
        // a.mp4 could come from nothing but this call.
        QVERIFY(ActionsAccess::select(w, {"a.mp4", "b.mp4"}));
        ActionsAccess::renameSelection(w);
        QVERIFY(!ActionsAccess::tile(w, QStringLiteral("a.mp4"))->isEditing());
        QVERIFY(ActionsAccess::select(w, {"a.mp4"}));
        ActionsAccess::renameSelection(w);
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("a.mp4"))->isEditing());
        QVERIFY(f->noticeTexts().isEmpty());
    }

    // ---- Busy refusals ----

    void busyRefusals_data()
    {
        // A row reads: with this tile selected and held in this way, the action answers in this
        // form with this text. An empty "busy" leaves the tile free, and "none" under "shownAs"
        // means that the action is not refused and gets as far as its folder dialog.
        QTest::addColumn<QString>("action");  // rename, delete, export, move, play
        QTest::addColumn<QString>("tile");    // the one selected tile
        QTest::addColumn<QString>("busy");    // what holds it
        QTest::addColumn<QString>("shownAs"); // notice, box, question, toast
        QTest::addColumn<QString>("text");
        // The adjoining literals form one translation key. The blank at the end of the first part
        // belongs to it; without it the lookup would miss and give back the untranslated text.
        const QString copying = znText("There are video files being uploaded or moved in the currently selected "
                                       "folder or file. Please try again later");
        const QString moveTask = znText("The current folder or file has a compression task in progress and cannot be moved");
        const QString playing = QStringLiteral("[a.mp4] ") + znText("is playing and cannot be moved");
        QTest::newRow("rename, file exported") << "rename" << "a.mp4" << "copyOut" << "notice" << copying;
        QTest::newRow("delete, file being moved") << "delete" << "a.mp4" << "moveSource" << "notice" << copying;
        QTest::newRow("delete, folder importing") << "delete" << "D" << "importInto" << "notice" << copying;
        QTest::newRow("export, folder importing") << "export" << "D" << "importInto" << "notice" << copying;
        // Exporting just reads the source, so neither another export nor a compression task of the
        // same file stands in its way. Rename and move are refused in both cases.
        QTest::newRow("export, file exported") << "export" << "a.mp4" << "copyOut" << "none" << "";
        QTest::newRow("export, file in a task") << "export" << "a.mp4" << "task" << "none" << "";
        QTest::newRow("move, file exported") << "move" << "a.mp4" << "copyOut" << "notice" << copying;
        QTest::newRow("move, folder importing") << "move" << "D" << "importInto" << "notice" << copying;
        QTest::newRow("move, file in a task") << "move" << "a.mp4" << "task" << "notice" << moveTask;
        QTest::newRow("move, folder with a task") << "move" << "D" << "task" << "notice" << moveTask;
        // Two players can hold a file, each with its own record of it. The same answer is expected
        // from either, so both have to be asked.
        QTest::newRow("move, file playing") << "move" << "a.mp4" << "player" << "toast" << playing;
        QTest::newRow("move, file playing in two windows") << "move" << "a.mp4" << "twoWindowPlayer" << "toast" << playing;
        QTest::newRow("play, file being moved") << "play" << "a.mp4" << "moveSource" << "notice"
                                                << znText("The currently selected video is being moved. Please try again later");
        // Rename reports a task in a modal box that waits for the user, whereas Move reports one
        // in a notice.
        QTest::newRow("rename, file in a task") << "rename" << "a.mp4" << "task" << "box"
                                                << znText("The current file is being compressed and cannot be renamed");
        QTest::newRow("rename, folder with a task")
            << "rename" << "D" << "task" << "box"
            << znText("There is a compression task in progress in the current folder and it cannot be renamed");
        QTest::newRow("rename, folder importing") << "rename" << "D" << "importInto" << "notice" << copying;
        QTest::newRow("delete, file in a task")
            << "delete" << "a.mp4" << "task" << "question"
            << znText("There is an ongoing task in the currently selected file or folder. Do you want to delete it?");
        // The plain case beside the row above: deletion asks in any event, and a task changes just
        // the wording of the question.
        QTest::newRow("delete, nothing busy") << "delete" << "a.mp4" << "" << "question"
                                              << znText("Do you want to delete the currently selected file or folder?");
    }
    void busyRefusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, tile);
        QFETCH(QString, busy);
        QFETCH(QString, shownAs);
        QFETCH(QString, text);
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("D")));
        // The target folder of the "moveSource" job. It is never selected and stays empty while
        // the gate holds.
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("T")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/D/d.mp4"), "d"));
        QVERIFY(TestSupport::writeFile(f->outside + QStringLiteral("/in.mp4"), "i"));
        ZNMainWindow &w = f->open();
        const QString path = f->root + QLatin1Char('/') + tile;
        const QString a = f->root + QStringLiteral("/a.mp4");

        // Held before any job is added, so the tile is still busy when the action runs. The gate
        // is set to fail its copies, so none of them can change the files under test.
        std::unique_ptr<CopyGate> gate(new CopyGate(false));
        ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
        // An export goes to the copy-out queue. A move inside the workspace shares the copy-in
        // queue with imports and is told apart by the 1 passed to makeJob().
        if (busy == QLatin1String("copyOut"))
            copier->addTask(makeJob(a, f->outside + QStringLiteral("/a.mp4")), false);
        else if (busy == QLatin1String("moveSource"))
            copier->addTask(makeJob(a, f->root + QStringLiteral("/T/a.mp4"), 1), true);
        else if (busy == QLatin1String("importInto"))
            copier->addTask(makeJob(f->outside + QStringLiteral("/in.mp4"), f->root + QStringLiteral("/D/in.mp4")), true);
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("t1");
        task.status = 0;
        // For D the task concerns a file inside the folder, not the folder's own path, so the
        // refusal depends on looking for tasks below the selected folder.
        task.intPath = tile == QLatin1String("D") ? f->root + QStringLiteral("/D/d.mp4") : a;
        if (busy == QLatin1String("task"))
            ActionsAccess::addTask(w, task);
        if (busy == QLatin1String("player"))
            SameScreenPlay::getInstance()->oldFile = a;
        if (busy == QLatin1String("twoWindowPlayer"))
            WQSameScreenPlay::getInstance()->oldFile = a;

        QVERIFY(ActionsAccess::select(w, {tile}));
        bool dialogAsked = false;
        exportInto(QString()); // an export gets as far as the folder dialog
        // Notes that the dialog was reached and then cancels it, so an export that is let through
        // still queues nothing and the count at the end holds.
        WorkspaceFileDialogs::setExistingDirFunction([&](QWidget *, const QString &, const QString &) {
            dialogAsked = true;
            return QString();
        });
        // Has to exist before the action runs, since a modal box blocks inside runAction() until
        // something answers it.
        ModalAnswer answer(false); // questions are cancelled, boxes closed
        runAction(w, action);

        if (shownAs == QLatin1String("notice")) {
            // value(0) gives an empty string when there is no notice, so a missing one fails the
            // comparison instead of reading past the end of the list.
            QCOMPARE(f->noticeTexts().value(0), text);
            QCOMPARE(answer.answered, 0);
        } else if (shownAs == QLatin1String("box") || shownAs == QLatin1String("question")) {
            QCOMPARE(answer.answered, 1);
            QCOMPARE(answer.text, text);
            // A plain box and a question differ in the Cancel button: the box informs, while the
            // question can still be declined.
            QCOMPARE(answer.hadCancel, shownAs == QLatin1String("question"));
            QVERIFY(f->noticeTexts().isEmpty());
        } else if (shownAs == QLatin1String("toast")) {
            QCOMPARE(f->toastTexts(), QStringList{text});
            QCOMPARE(answer.answered, 0); // the only file stays: no picker
        } else {
            QVERIFY(f->noticeTexts().isEmpty());
            // Reaching the folder dialog is the proof that the export was not refused; silence
            // alone would also fit an action that did nothing.
            QVERIFY(dialogAsked);
        }
        // Nothing was changed or queued by a refusal.
        QVERIFY(QFile::exists(path));
        QVERIFY(!ActionsAccess::tile(w, tile)->isEditing());
        QVERIFY(ActionsAccess::tile(w, tile));
        // The one job the test itself added, if any. For example "rename, folder importing" must
        // end with 1 and "rename, file in a task" with 0; a higher number would mean that the
        // action queued something.
        const int queued = busy == QLatin1String("copyOut") || busy == QLatin1String("moveSource")
                                   || busy == QLatin1String("importInto")
                               ? 1
                               : 0;
        QCOMPARE(copier->getTasks(true).size() + copier->getTasks(false).size(), queued);
    }

    // A pending tile whose copy runs: its target does not exist until the
    // copy is complete, and still every action that consults the copy
    // queues refuses it, alone or with a file selected before it; nothing
    // is asked, deleted or queued, and the copy goes on to its end.
    void pendingTileRefused_data()
    {
        // Four actions, each with the pending tile alone and together with a.mp4, give eight rows.
        // Play is not among them.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withFile");
        for (const char *action : {"rename", "delete", "export", "move"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, the pending tile").arg(QLatin1String(action))))
                << action << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, a file and the pending tile").arg(QLatin1String(action))))
                << action << true;
        }
    }
    void pendingTileRefused()
    {
        QFETCH(QString, action);
        QFETCH(bool, withFile);
        QVERIFY(QDir(f->root).mkdir(QStringLiteral("T")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        const QString source = f->outside + QStringLiteral("/in.mp4");
        QVERIFY(TestSupport::writeFile(source, QByteArray(4096, 'i')));
        ZNMainWindow &w = f->open();
        // Unlike the gate in busyRefusals(), this one lets the copy succeed once it is opened,
        // since the end of the test needs a finished file.
        CopyGate gate;
        WorkspaceFileDialogs::setOpenFilesFunction(
            [source](QWidget *, const QString &, const QString &, const QString &) { return QStringList{source}; });
        ActionsAccess::addFiles(w);
        // Waits until the copy has reached the gate. From here on it is running and not merely
        // queued, which is the state this test is about.
        QTRY_COMPARE(gate.entered(), 1);
        const QString target = f->root + QStringLiteral("/in.mp4");
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("in.mp4"))->isCopying());
        // With no file on disk yet, a check that looks at the target's existence would find
        // nothing to refuse; the copier's queues have to be asked.
        QVERIFY(!QFile::exists(target));

        QVERIFY(ActionsAccess::select(w, withFile ? QStringList{"a.mp4", "in.mp4"} : QStringList{"in.mp4"}));
        bool dialogAsked = false;
        // Answers with a real folder, not with a cancel, so an export that was wrongly let through
        // would go on to queue a job and show up in the copy-out check below.
        WorkspaceFileDialogs::setExistingDirFunction([&](QWidget *, const QString &, const QString &) {
            dialogAsked = true;
            return f->outside;
        });
        ModalAnswer answer(true); // a question would be answered yes
        runAction(w, action);

        // Exactly one notice, also when a.mp4 is selected with the pending tile: the whole action
        // is refused, not one tile at a time.
        QCOMPARE(f->noticeTexts(), QStringList{znText("There are video files being uploaded or moved in the currently "
                                                      "selected folder or file. Please try again later")});
        QCOMPARE(answer.answered, 0);
        QVERIFY(!dialogAsked);
        QVERIFY(QFile::exists(f->root + QStringLiteral("/a.mp4")));
        FileManagerItem *pending = ActionsAccess::tile(w, QStringLiteral("in.mp4"));
        // The refusal must leave the tile as it was. Being still pending shows that its copy was
        // not cancelled, and not being in the editor shows that Rename stopped early.
        QVERIFY(pending && pending->isCopying() && !pending->isEditing());
        QCOMPARE(ZNCopyFileOperate::getInstance()->getTasks(true).size(), 1);
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(false).isEmpty());

        // The results arrive one after another: the file gets its final name, the queues empty,
        // and the tile is updated by the window's event loop. Each is therefore waited for in
        // turn.
        gate.open();
        QTRY_VERIFY(QFile::exists(target));
        QTRY_VERIFY(f->copiesIdle());
        QTRY_VERIFY(!ActionsAccess::tile(w, QStringLiteral("in.mp4"))->isCopying());
        QCOMPARE(TestSupport::readFile(target), QByteArray(4096, 'i'));
    }

    // ---- Choosers ----

    // The import and export choosers open in the last folder used, else on
    // the desktop; a folder that is not there (a home without a Desktop, a
    // last folder since removed) gives the home folder, with nothing typed
    // in the name field. In both languages.
    void chooserStart_data()
    {
        // Two languages, two choosers and three starting states give twelve rows.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("chooser"); // import, export
        QTest::addColumn<QString>("start");   // desktop, no desktop, last gone
        for (const char *lang : {"zh", "en"}) {
            for (const char *chooser : {"import", "export"}) {
                for (const char *start : {"desktop", "no desktop", "last gone"})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2, %3").arg(QLatin1String(lang),
                                                                            QLatin1String(chooser),
                                                                            QLatin1String(start))))
                        << lang << chooser << start;
            }
        }
    }
    void chooserStart()
    {
        QFETCH(QString, lang);
        QFETCH(QString, chooser);
        QFETCH(QString, start);
        // Installed over the class's Chinese for this one row, and before the window is opened so
        // that its texts are built in the chosen language.
        TestLanguage language(lang);
        const QString home = f->ws->filePath(QStringLiteral("home"));
        // The Desktop folder is there in the "desktop" rows alone. In the "last gone" rows it is
        // missing too, so both the remembered folder and the desktop are unusable and home is what
        // remains.
        ScopedHome homeFolder(home, start == QLatin1String("desktop"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        ZNMainWindow &w = f->open();
        if (start == QLatin1String("last gone")) {
            // A path that is never created, which to the window looks the same as a folder removed
            // since its last use.
            const QString gone = f->ws->filePath(QStringLiteral("gone"));
            ActionsAccess::lastImportDir(w) = gone;
            ActionsAccess::lastExportDir(w) = gone;
        }
        // Must be in place before the action, because the chooser opens and is dealt with inside
        // that call.
        ChooserWatch watch;
        if (chooser == QLatin1String("import")) {
            ActionsAccess::addFiles(w);
        } else {
            QVERIFY(ActionsAccess::select(w, {QStringLiteral("a.mp4")}));
            ActionsAccess::exportSelection(w);
        }
        QCOMPARE(watch.opened, 1);
        QCOMPARE(watch.openedIn, start == QLatin1String("desktop") ? home + QStringLiteral("/Desktop") : home);
        // A missing folder handed to a chooser can end up as text in its name field; the field has
        // to be empty even when the fallback was taken.
        QCOMPARE(watch.typed, QString());
        QVERIFY(f->noticeTexts().isEmpty());
        // The chooser ends without a pick, so neither queue may have received a job.
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty());
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(false).isEmpty());
    }

    // ---- Export ----

    // Files first in row order, then each folder's own files newest first;
    // screen and convertMp4 stay behind.
    void exportOrder()
    {
        // Each of the three subfolders gets a file of its own below, so leaving them out is a real
        // choice and not the result of their being empty.
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/D/screen")));
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/D/convertMp4")));
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/D/sub")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/D/screen/screen_x.png"), "s"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/D/convertMp4/mp4_x.mp4.mp4"), "c"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/D/sub/deep.mp4"), "deep"));
        const QDateTime now = QDateTime::currentDateTime();
        // Lowered by 10 before each use: old.mp4 is dated 20 seconds back, mid.mp4 10 and new.mp4
        // 0. The creation order alone could leave all three with the same time.
        int age = 30;
        for (const char *name : {"old.mp4", "mid.mp4", "new.mp4"}) {
            const QString p = f->root + QStringLiteral("/D/") + QLatin1String(name);
            QVERIFY(TestSupport::writeFile(p, name));
            QFile file(p);
            // setFileTime() works on an open file, and the content is written before it, since a
            // later write would renew the time again.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(-(age -= 10)), QFileDevice::FileModificationTime));
        }
        // The rows show the newest file first and equal times in name order:
        // b is made before a, so that a comes first however far apart the
        // two are made.
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/b.mp4"), "b"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"D", "a.mp4", "b.mp4"}));
        const QString out = f->outside + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(out));
        exportInto(out);
        // Keeps the whole queue in place, so that getTasks(false) below still lists every job in
        // its order.
        CopyGate gate;
        ActionsAccess::exportSelection(w);
        QVERIFY(f->noticeTexts().isEmpty());
        // The chosen folder is remembered once the export is queued, before any copy has ended.
        QCOMPARE(ActionsAccess::lastExportDir(w), out);

        QStringList order;
        const QList<CopyFileTaskItemDetail> jobs = ZNCopyFileOperate::getInstance()->getTasks(false);
        for (const CopyFileTaskItemDetail &j : jobs) {
            // Taken relative to the chosen folder, so that the list shows both the order and the
            // subfolder each file goes to.
            order << QDir(out).relativeFilePath(j.destPath);
            QCOMPARE(j.operation, 0);
            QVERIFY(j.createTime.isEmpty());
            // The separate folder, name and size fields must agree with the two full paths,
            // because they are stored beside them and not worked out from them on reading.
            QCOMPARE(j.destDir, QFileInfo(j.destPath).path());
            QCOMPARE(j.sourceDir, QFileInfo(j.sourcePath).path());
            QCOMPARE(j.fileName, QFileInfo(j.sourcePath).fileName());
            QCOMPARE(j.fileSize, QFileInfo(j.sourcePath).size());
        }
        // D was selected first, and still its files come after the two plain ones. Inside D the
        // order follows the times set above, newest first.
        QCOMPARE(order, QStringList({"a.mp4", "b.mp4", "D/new.mp4", "D/mid.mp4", "D/old.mp4"}));
        // The gate is still closed here, so the target folder is made while the jobs are queued
        // and not by the first copy into it.
        QVERIFY(QFileInfo(out + QStringLiteral("/D")).isDir());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(f->copiesIdle(), 15000);
        // One toast for each file, none for the folder. They can appear after the queues are idle,
        // hence the second wait.
        QTRY_COMPARE(f->toastTexts().size(), 5);
        // The two blanks in "Download  successful" belong to the translation key.
        QVERIFY(f->toastTexts().contains(QStringLiteral("[new.mp4],") + znText("Download  successful")));
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/D/new.mp4")), QByteArray("new.mp4"));
        // An export takes the files directly inside a selected folder; subfolders are neither
        // copied nor created.
        QVERIFY(!QFile::exists(out + QStringLiteral("/D/sub")));
        QVERIFY(!QFile::exists(out + QStringLiteral("/D/screen")));
        QVERIFY(!QFile::exists(out + QStringLiteral("/D/convertMp4")));
        // The sources stay.
        QVERIFY(QFile::exists(f->root + QStringLiteral("/a.mp4")));
    }

    // A name or folder that exists in the chosen place is never replaced:
    // one notice each, the others go on.
    void exportClashes()
    {
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/D")));
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/E")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/D/d.mp4"), "d"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/E/e.mp4"), "e"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "new a"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/b.mp4"), "b"));
        const QString out = f->outside + QStringLiteral("/out");
        // The content differs from the workspace's "new a", so a replaced file would be noticed at
        // the end.
        QVERIFY(TestSupport::writeFile(out + QStringLiteral("/a.mp4"), "old a"));
        // An empty folder is clash enough: the whole of D is left out, not merged into it.
        QVERIFY(QDir().mkpath(out + QStringLiteral("/D")));
        ZNMainWindow &w = f->open();
        // One clashing and one free name of each kind, so a clash is seen to stop its own entry
        // and nothing else.
        QVERIFY(ActionsAccess::select(w, {"D", "E", "a.mp4", "b.mp4"}));
        exportInto(out);
        ActionsAccess::exportSelection(w);
        // The file's notice comes before the folder's, in the same files-first order as the queue.
        // The blank before the line break is part of the shown text.
        QCOMPARE(f->noticeTexts(), QStringList({znText("Current file already exists") + QStringLiteral(" \na.mp4"),
                                                znText("Current folder already exists") + QStringLiteral(" \nD")}));
        QTRY_VERIFY_WITH_TIMEOUT(f->copiesIdle(), 15000);
        // The two that went through are b.mp4 and E/e.mp4; the clashing entries give notices and
        // no toast.
        QTRY_COMPARE(f->toastTexts().size(), 2);
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/a.mp4")), QByteArray("old a"));
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/b.mp4")), QByteArray("b"));
        QCOMPARE(TestSupport::readFile(out + QStringLiteral("/E/e.mp4")), QByteArray("e"));
        // Still empty, so d.mp4 was not put into the folder that was already there.
        QVERIFY(QDir(out + QStringLiteral("/D")).isEmpty());
    }

    void exportNothingOrCancelled_data()
    {
        QTest::addColumn<QStringList>("selected");
        // Here "answer" is just a switch: empty cancels the dialog, and anything else makes it
        // return the outside folder.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("folder without files")
            << QStringList{"Empty"} << "out"
            << QStringList{znText("No video file is selected or there is no video file in the selected folder")};
        QTest::newRow("dialog cancelled") << QStringList{"a.mp4"} << "" << QStringList();
    }
    void exportNothingOrCancelled()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, answer);
        QFETCH(QStringList, notices);
        // Reserved subfolders do not count as content, so a folder holding nothing else is treated
        // as one without files.
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/Empty/screen")));
        QVERIFY(QDir().mkpath(f->root + QStringLiteral("/Empty/convertMp4")));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "a"));
        ZNMainWindow &w = f->open();
        // The folder of the last export (one that is still there).
        const QString earlier = f->ws->filePath(QStringLiteral("earlier"));
        QVERIFY(QDir().mkpath(earlier));
        ActionsAccess::lastExportDir(w) = earlier;
        QVERIFY(ActionsAccess::select(w, selected));
        QString startedIn;
        WorkspaceFileDialogs::setExistingDirFunction([&](QWidget *, const QString &, const QString &dir) {
            startedIn = dir;
            // For the folder without files this is not reached at all, which the startedIn check
            // below confirms.
            return answer.isEmpty() ? QString() : f->outside;
        });
        ActionsAccess::exportSelection(w);
        QCOMPARE(f->noticeTexts(), notices);
        // With a notice the dialog never opened, so startedIn is still empty. When it was opened
        // and cancelled, it must have started in the folder of the last export.
        QCOMPARE(startedIn, notices.isEmpty() ? earlier : QString());
        // Neither way out counts as an export, so the remembered folder must not move.
        QCOMPARE(ActionsAccess::lastExportDir(w), earlier);
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(false).isEmpty());
    }

    // The end of a copy-out job: a toast or a notice, with names shown as
    // written (never as markup).
    void exportCompletion_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    void exportCompletion()
    {
        QFETCH(bool, succeeds);
        // Holds a tag and an entity. Read as rich text it would appear as an italic "x&y.mp4", so
        // any place that interprets markup changes the name visibly.
        const QString name = QStringLiteral("<i>x&amp;y.mp4");
        QVERIFY(TestSupport::writeFile(f->root + QLatin1Char('/') + name, "x"));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {name}));
        exportInto(f->outside);
        // Holds the copy, and on opening lets it succeed or makes it fail, so both endings take
        // the same path up to that point.
        CopyGate gate(succeeds);
        ActionsAccess::exportSelection(w);
        gate.open();
        if (succeeds) {
            QTRY_COMPARE(f->toastTexts(), QStringList{QStringLiteral("[%1],%2").arg(name, znText("Download  successful"))});
            auto *toast = w.findChild<ZNToastWidget *>();
            // The text comparison sees just the stored string; the format is what keeps a label
            // from drawing that string as markup.
            QCOMPARE(toast->findChild<QLabel *>(QStringLiteral("label_msg"))->textFormat(), Qt::PlainText);
            QVERIFY(f->noticeTexts().isEmpty());
            QVERIFY(QFile::exists(f->outside + QLatin1Char('/') + name));
        } else {
            QTRY_COMPARE(f->noticeTexts(), QStringList{QStringLiteral("%1\n%2").arg(name, znText("Download failed"))});
            QVERIFY(f->toastTexts().isEmpty());
            // A failed copy must leave nothing under the final name, as a user would take it for a
            // complete file.
            QVERIFY(!QFile::exists(f->outside + QLatin1Char('/') + name));
        }
        // The grid is left as it was.
        QVERIFY(ActionsAccess::tile(w, name)->isSelected());
    }

    // Run by exportKilledLeavesNothing in a process of its own: exports a
    // large file and waits to be killed.
    void childExport()
    {
        // Holds the workspace path of the parent test. In an ordinary run it is empty and the
        // function skips itself.
        const QString dir = qEnvironmentVariable("VINTREL_EXPORT_CHILD");
        if (dir.isEmpty())
            QSKIP("runs only as the child of exportKilledLeavesNothing");
        // Both must be set before the window is constructed, so that it opens on the parent's
        // folder with huge.mp4 in it and not on the folder of the test program.
        AppPaths::setAppDirOverride(dir);
        QDir::setCurrent(dir);
        ZNMainWindow w;
        ActionsAccess::detachNotices(w);
        QVERIFY(ActionsAccess::select(w, {"huge.mp4"}));
        const QString out = dir + QStringLiteral("/outside");
        WorkspaceFileDialogs::setExistingDirFunction([out](QWidget *, const QString &, const QString &) { return out; });
        ActionsAccess::exportSelection(w);
        // Keeps the event loop turning while the copy runs. The time is twice the parent's limit
        // of 60 seconds, so the parent gives up first, yet the child still ends by itself if no
        // kill ever comes.
        QTest::qWait(120000);
    }

    // An export cut off by a kill leaves nothing under its final name; the
    // next start leaves no partial file in the user's folder.
    void exportKilledLeavesNothing()
    {
        const QString huge = f->root + QStringLiteral("/huge.mp4");
        // 8 GiB in size but with next to no disk space used. The size keeps the copy going long
        // enough to be caught in the middle.
        QVERIFY(makeSparse(huge, qint64(8) * 1024 * 1024 * 1024));
        GroupLeader child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in the child's environment and not in this process, where init() and childExport()
        // would react to it as well.
        env.insert(QStringLiteral("VINTREL_EXPORT_CHILD"), f->ws->path());
        child.setProcessEnvironment(env);
        // Its messages go to a file, shown if the test fails.
        const QString childMessages = f->ws->filePath(QStringLiteral("child-messages.txt"));
        // Both streams append to the one file, so neither overwrites what the other has written.
        child.setStandardOutputFile(childMessages, QIODevice::Append);
        child.setStandardErrorFile(childMessages, QIODevice::Append);
        // Starts this same test program with one function name as its argument, which makes Qt
        // Test run that function alone.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childExport")});
        QVERIFY(child.waitForStarted());
        // Killed as soon as its copy writes.
        QStringList partials;
        QElapsedTimer waited;
        waited.start();
        // Ends when a file shows up in the target folder, after 60 seconds, or when the child is
        // gone. The short pause catches the copy early, and hidden files are listed because the
        // partial file's name starts with a dot.
        while (partials.isEmpty() && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
            partials = QDir(f->outside).entryList(QDir::Files | QDir::Hidden);
            if (partials.isEmpty())
                QTest::qWait(2);
        }
        ::kill(-pid_t(child.processId()), SIGKILL);
        // The folder is looked at once the child has ended, since until then a write could still
        // be under way.
        QVERIFY(child.waitForFinished(10000));
        // Printed ahead of the check below, because a failing check leaves the function at once
        // and the messages would be lost with the workspace.
        if (partials.isEmpty()) {
            QFile messages(childMessages);
            if (messages.open(QIODevice::ReadOnly))
                qWarning().noquote() << "child:" << QString::fromUtf8(messages.readAll());
        }
        QVERIFY2(!partials.isEmpty(), "the child's copy never started");
        // The copy is written under another name and gets its own at the end, so an interrupted
        // one cannot be mistaken for the finished video.
        QVERIFY(!QFile::exists(f->outside + QStringLiteral("/huge.mp4")));
        const QStringList left = QDir(f->outside).entryList(QDir::Files | QDir::Hidden);
        // Whatever the kill left is hidden from an ordinary folder listing. An empty list would
        // pass too, but the record checked below must exist either way.
        for (const QString &name : left)
            QVERIFY2(name.startsWith(QLatin1Char('.')), qPrintable(name));

        // The next start clears what the kill left in the user's folder,
        // from the copier's record of its partial files.
        QVERIFY(QFile::exists(UncopyFileList::copyOutFilePath()));
        // Opening the window plays the part of the next start, in this process and on the same
        // workspace. It must come after the kill, so that the record it reads is the one the dead
        // child left.
        ZNMainWindow &w = f->open();
        Q_UNUSED(w);
        QVERIFY(!QFile::exists(f->outside + QStringLiteral("/huge.mp4")));
        // Hidden files have to be listed here as well; without that flag a partial file still
        // lying there would go unnoticed.
        QCOMPARE(QDir(f->outside).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// Also the entry point of the child process, which is this program started again with
// "childExport".
QTEST_MAIN(TestWorkspaceActions)
#include "test_workspace_actions.moc"
