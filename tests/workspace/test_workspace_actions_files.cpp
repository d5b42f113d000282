// Delete and Move on real folders and files: what goes with a deleted video
// (its converted copy; its thumbnail stays), failures reported while the
// rest goes on, links never followed, the names a move takes on a clash,
// the picker's choices, and the end of a move: the source goes only after
// its copy is complete and while no task uses it.
#include "WorkspaceActionsFixture.h"

#include "MediaRunLimits.h"
#include "SameScreenPlay.h"
#include "ZNUtil.h"

#include <QRegularExpression>

namespace {

// Item data role under which the picker's rows carry their folder name. It has to match the role
// the picker writes: with another one each row would read as an empty string and pickRow would
// find nothing.
const int kNameRole = Qt::UserRole + 1;

// Picks the row of that name in the move-target picker, then confirms.
std::function<void(QDialog *)> pickRow(const QString &name)
{
    // The name is captured by value because the returned function runs later, from inside the open
    // dialog, when pickRow's argument may be gone.
    return [name](QDialog *dialog) {
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
        // An empty name leaves the picker without a choice, which is how moveRefusals confirms
        // with no row. A name that matches no row ends the same way, after the loop.
        if (!list || name.isEmpty())
            return;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(kNameRole).toString() == name) {
                // The signal is emitted directly instead of simulating a mouse click, so the row
                // need not be scrolled into view or even painted.
                emit list->itemClicked(list->item(i));
                // Runs whatever the click has queued before the dialog gets its answer.
                QCoreApplication::processEvents();
            }
        }
    };
}

QStringList pickerRows(QDialog *dialog)
{
    QStringList rows;
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
    // The list pointer is part of the loop condition, so a dialog without that widget gives an
    // empty result instead of a crash.
    for (int i = 0; list && i < list->count(); ++i)
        rows << list->item(i)->data(kNameRole).toString();
    return rows;
}

// The one notice of a move whose sources in these lines stayed.
QString keptNotice(const QStringList &lines)
{
    // With no lines the result is the heading and its newline alone; moveKeptSourcesToldOnce uses
    // that as the prefix a real notice must start with.
    return znText("These files were copied, but their originals were kept, so each now exists twice:")
           + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

} // namespace

// Qt Test runs init and cleanup around each test function, and around each row of the data-driven
// ones, so a test starts with a new fixture. What lives outside the fixture has to be put back by
// hand: immutable flags, the player's current file and the media time floor. A window reference
// from f->open() is used only inside the test that asked for it.
class TestWorkspaceActionsFiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f;
    // Lives as long as the test object. Expected texts are built with znText when the comparison
    // runs, so they are in the same language as the window's own texts.
    TestLanguage chinese{QStringLiteral("zh")};
    // Paths whose immutable flag was set by lock(), kept so that cleanup can take exactly those
    // flags off again.
    QStringList immutable;

    QString in(const QString &relative) const { return f->root + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &bytes = "v")
    {
        QVERIFY(TestSupport::writeFile(in(relative), bytes));
    }
    void lock(const QString &path)
    {
        if (!TestSupport::setImmutable(path, true))
            QSKIP("needs a file system with the immutable flag and the right to set it");
        // Recorded only once the flag is really on; a refused flag leaves nothing to undo.
        immutable << path;
    }
    QString copyWord() const { return znText("Copy"); }

private slots:
    // Tiles make their thumbnails with ffmpeg, given the time a busy machine
    // needs.
    void initTestCase() { MediaRunLimits::setFloor(60000); }
    // The floor is set through a static call and not through the fixture, so it is put back once,
    // after the last test.
    void cleanupTestCase() { MediaRunLimits::setFloor(0); }
    void init() { f.reset(new WindowFixture); }
    void cleanup()
    {
        // Runs after a failed test too. The flags come off before the fixture goes, because a file
        // that is still immutable cannot be deleted.
        for (const QString &path : qAsConst(immutable))
            TestSupport::setImmutable(path, false);
        immutable.clear();
        // The player is a singleton that outlives the window: a path left by
        // movePlayingFileLeftOut would otherwise still count as playing in the next test.
        SameScreenPlay::getInstance()->oldFile.clear();
        f.reset();
    }

    // ---- Delete ----

    // The file takes its converted copy along; its thumbnail (made by the
    // tile with ffmpeg) stays. A folder goes with everything below it.
    void deleteWithConvertedCopiesAndThumbnails()
    {
        // This one has to be a real clip, since ffmpeg must get a picture out of it. The other
        // files are only checked for existence, so one byte will do. The extra dot in the name
        // tests how names are cut: the converted copy keeps the full "clip.part1.mp4", the
        // thumbnail drops only the last suffix and becomes "screen_clip.part1.png".
        QVERIFY(TestClips::make(in(QStringLiteral("clip.part1.mp4"))));
        write(QStringLiteral("keep.mp4"));
        const QString converted = ZNUtil::getConvertMp4Path(in(QStringLiteral("clip.part1.mp4")));
        // Pins the path before the file is written by hand below; if the naming scheme changed,
        // the test would otherwise plant a file that no deletion looks for.
        QCOMPARE(converted, in(QStringLiteral("convertMp4/mp4_clip.part1.mp4.mp4")));
        write(QStringLiteral("convertMp4/mp4_clip.part1.mp4.mp4"));
        // The counterpart that must survive: it shows that only the converted copy of a selected
        // file goes, not the whole convertMp4 folder.
        write(QStringLiteral("convertMp4/mp4_keep.mp4.mp4"));
        write(QStringLiteral("D/x.mp4"));
        write(QStringLiteral("D/screen/screen_x.png"));
        write(QStringLiteral("D/convertMp4/mp4_x.mp4.mp4"));
        ZNMainWindow &w = f->open();
        const QString thumbnail = in(QStringLiteral("screen/screen_clip.part1.png"));
        // The thumbnail has to exist before the deletion, or its survival could not be checked
        // afterwards. The wait is as long as the floor set in initTestCase.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(thumbnail), 60000);

        QVERIFY(ActionsAccess::select(w, {"D", "clip.part1.mp4"}));
        // Must exist before the deletion starts: the dialog opens and is answered inside
        // deleteSelection, so its text can be read as soon as that call returns.
        ModalAnswer answer(true);
        ActionsAccess::deleteSelection(w);
        QCOMPARE(answer.text, znText("Do you want to delete the currently selected file or folder?"));
        QVERIFY(answer.hadCancel);
        QVERIFY(f->noticeTexts().isEmpty());
        QVERIFY(!QFile::exists(in(QStringLiteral("clip.part1.mp4"))));
        QVERIFY(!QFile::exists(converted));
        QVERIFY(QFile::exists(thumbnail));
        QVERIFY(!QFile::exists(in(QStringLiteral("D"))));
        QVERIFY(QFile::exists(in(QStringLiteral("keep.mp4"))));
        QVERIFY(QFile::exists(in(QStringLiteral("convertMp4/mp4_keep.mp4.mp4"))));
        QCOMPARE(ActionsAccess::tileNames(w), QStringList{"keep.mp4"});
    }

    void deleteCancelledChangesNothing()
    {
        write(QStringLiteral("a.mp4"));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"a.mp4"}));
        ModalAnswer answer(false);
        ActionsAccess::deleteSelection(w);
        // Shows that the question was asked exactly once; without this the test would also pass if
        // deleteSelection had done nothing at all.
        QCOMPARE(answer.answered, 1);
        QVERIFY(QFile::exists(in(QStringLiteral("a.mp4"))));
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("a.mp4"))->isSelected());
    }

    // A file in a task: warned, deleted after OK, the task stays.
    void deleteFileOfATask()
    {
        write(QStringLiteral("a.mp4"));
        ZNMainWindow &w = f->open();
        NetworkTaskStruct task;
        task.selfTaskId = QStringLiteral("t1");
        task.status = 0;
        // The task is tied to the file by this full path, the same one the tile stands for.
        task.intPath = in(QStringLiteral("a.mp4"));
        ActionsAccess::addTask(w, task);
        QVERIFY(ActionsAccess::select(w, {"a.mp4"}));
        ModalAnswer answer(true);
        ActionsAccess::deleteSelection(w);
        // The wording differs from the plain question in deleteWithConvertedCopiesAndThumbnails,
        // so this comparison also proves that the task was found.
        QCOMPARE(answer.text,
                 znText("There is an ongoing task in the currently selected file or folder. Do you want to delete it?"));
        QVERIFY(!QFile::exists(in(QStringLiteral("a.mp4"))));
    }

    // A removal that fails (an immutable file) is reported with its path;
    // the other selected items still go, the unselected ones stay.
    void deleteFailureReported_data()
    {
        QTest::addColumn<QString>("locked");   // the selected tile that cannot go
        QTest::addColumn<QString>("noticeOf"); // the text of its notice
        // The notice is stored as its untranslated key; the test passes it through znText, which
        // takes a plain C string, hence the toLatin1 there.
        QTest::newRow("file") << "locked.mp4" << "Failed to delete file";
        QTest::newRow("folder") << "L" << "Failed to delete folder";
    }
    void deleteFailureReported()
    {
        QFETCH(QString, locked);
        QFETCH(QString, noticeOf);
        write(QStringLiteral("a.mp4"));
        write(QStringLiteral("z.mp4"));
        write(QStringLiteral("keep.mp4"));
        write(QStringLiteral("locked.mp4"));
        write(QStringLiteral("L/in.mp4"));
        // In the folder row the flag sits on the file inside L, not on L itself: the folder cannot
        // go because something in it cannot.
        lock(locked == QLatin1String("L") ? in(QStringLiteral("L/in.mp4")) : in(QStringLiteral("locked.mp4")));
        ZNMainWindow &w = f->open();
        // The locked item stands between two ordinary ones, so a run that gave up at the failure
        // would leave a.mp4 or z.mp4 behind, whether it works through the selection forwards or
        // backwards.
        QVERIFY(ActionsAccess::select(w, {"a.mp4", locked, "z.mp4"}));
        ModalAnswer answer(true);
        ActionsAccess::deleteSelection(w);
        // Comparing the whole list also rules out a second notice for the items that were deleted.
        QCOMPARE(f->noticeTexts(),
                 QStringList{QStringLiteral("%1\n%2").arg(znText(noticeOf.toLatin1().constData()), in(locked))});
        QVERIFY(!QFile::exists(in(QStringLiteral("a.mp4"))));
        QVERIFY(!QFile::exists(in(QStringLiteral("z.mp4"))));
        QVERIFY(QFile::exists(in(locked)));
        QVERIFY(QFile::exists(in(QStringLiteral("keep.mp4"))));
        // What could not be deleted keeps its tile, so the grid still matches the disk.
        QVERIFY(ActionsAccess::tile(w, locked));
        QVERIFY(!ActionsAccess::tile(w, QStringLiteral("a.mp4")));
    }

    // A folder or file that turned into a link is never removed: the link's
    // target keeps everything.
    void deleteRefusesLinks_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("noticeOf");
        QTest::newRow("linked folder") << "A" << "Failed to delete folder";
        QTest::newRow("linked file") << "f.mp4" << "Failed to delete file";
    }
    void deleteRefusesLinks()
    {
        QFETCH(QString, tile);
        QFETCH(QString, noticeOf);
        write(QStringLiteral("A/a.mp4"));
        write(QStringLiteral("f.mp4"));
        // Lies outside the workspace root, so a deletion that followed the link would destroy data
        // the window never listed.
        const QString target = f->outside + QStringLiteral("/precious");
        QVERIFY(TestSupport::writeFile(target + QStringLiteral("/keep.mp4"), "keep"));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {tile}));
        // Swapped for a link after the listing.
        if (tile == QLatin1String("A"))
            QVERIFY(QDir(in(tile)).removeRecursively());
        else
            QVERIFY(QFile::remove(in(tile)));
        // The real item had to be removed first, since QFile::link does not replace an existing
        // entry. The folder row links to the directory, the file row to the file in it.
        QVERIFY(QFile::link(tile == QLatin1String("A") ? target : target + QStringLiteral("/keep.mp4"), in(tile)));
        ModalAnswer answer(true);
        ActionsAccess::deleteSelection(w);
        QCOMPARE(f->noticeTexts(),
                 QStringList{QStringLiteral("%1\n%2").arg(znText(noticeOf.toLatin1().constData()), in(tile))});
        // The content is compared, not just the existence, so a target that was emptied or
        // rewritten would be noticed too.
        QCOMPARE(TestSupport::readFile(target + QStringLiteral("/keep.mp4")), QByteArray("keep"));
        // QFile::exists would follow the link and answer for its target; isSymLink looks at the
        // entry itself and shows that the link was left in place.
        QVERIFY(QFileInfo(in(tile)).isSymLink());
    }

    // A link inside a deleted folder goes as a link.
    void deleteFolderHoldingLink()
    {
        write(QStringLiteral("D/x.mp4"));
        const QString target = f->outside + QStringLiteral("/precious");
        QVERIFY(TestSupport::writeFile(target + QStringLiteral("/keep.mp4"), "keep"));
        QVERIFY(QFile::link(target, in(QStringLiteral("D/link"))));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"D"}));
        ModalAnswer answer(true);
        ActionsAccess::deleteSelection(w);
        QVERIFY(!QFile::exists(in(QStringLiteral("D"))));
        // A recursive removal that went through D/link as if it were a folder would have taken
        // this file.
        QCOMPARE(TestSupport::readFile(target + QStringLiteral("/keep.mp4")), QByteArray("keep"));
    }

    // ---- Move ----

    void moveTargetNames_data()
    {
        QTest::addColumn<QString>("source");
        // The names are taken in the order they are tried: 0 is the plain name, 1 the "Copy" form,
        // 2 to 18 the forms (1) to (17).
        QTest::addColumn<int>("taken");     // how many of the 19 names exist in the target
        QTest::addColumn<bool>("lastBusy"); // the last taken one is a queued copy's target, not a file
        QTest::addColumn<QString>("expected");
        // Spelled out here instead of asked from znText, so the rows also fail if the translation
        // is missing or changes.
        const QString copy = QStringLiteral("\u526F\u672C"); // the zh text of "Copy"
        QTest::newRow("free") << "clip.mp4" << 0 << false << "clip.mp4";
        QTest::newRow("taken") << "clip.mp4" << 1 << false << QStringLiteral("clip_%1.mp4").arg(copy);
        QTest::newRow("copy taken") << "clip.mp4" << 2 << false << QStringLiteral("clip_%1(1).mp4").arg(copy);
        // 18 taken names are the plain one, the "Copy" form and (1) to (16), so (17) is the last
        // fixed name still free.
        QTest::newRow("up to (16) taken") << "clip.mp4" << 18 << false << QStringLiteral("clip_%1(17).mp4").arg(copy);
        // Two names exist as files and the third, (1), is only promised to a queued copy. Were the
        // queue ignored, the answer would be (1) and two copies would write to the same file.
        QTest::newRow("queued copy counts") << "clip.mp4" << 3 << true << QStringLiteral("clip_%1(2).mp4").arg(copy);
        // Not a file name but a marker: the test then checks a pattern and a range instead of an
        // exact name.
        QTest::newRow("all 19 taken") << "clip.mp4" << 19 << false << "random";
        QTest::newRow("complete base name") << "a.b.mp4" << 1 << false << QStringLiteral("a.b_%1.mp4").arg(copy);
        QTest::newRow("no suffix") << "clip" << 1 << false << QStringLiteral("clip_%1").arg(copy);
    }
    void moveTargetNames()
    {
        QFETCH(QString, source);
        QFETCH(int, taken);
        QFETCH(bool, lastBusy);
        QFETCH(QString, expected);
        // Only the target folder is created. The source never exists on disk, so the name has to
        // come from the path's text and from what is taken in the target.
        const QString dir = in(QStringLiteral("T"));
        QVERIFY(QDir().mkpath(dir));
        const QFileInfo info(source);
        // The dot belongs to the suffix, so "clip" becomes "clip_<Copy>" without a trailing dot.
        // For "a.b.mp4", suffix() gives "mp4" and completeBaseName() gives "a.b".
        const QString dotSuffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
        QStringList names{source, info.completeBaseName() + QStringLiteral("_") + copyWord() + dotSuffix};
        for (int n = 1; n <= 17; ++n)
            names << info.completeBaseName() + QStringLiteral("_") + copyWord() + QStringLiteral("(%1)").arg(n) + dotSuffix;
        QStringList busy;
        for (int i = 0; i < taken; ++i) {
            // Only the last taken name can be the queued one; it goes into the busy list as a full
            // path and no file is written for it.
            if (lastBusy && i == taken - 1)
                busy << dir + QLatin1Char('/') + names.at(i);
            else
                QVERIFY(TestSupport::writeFile(dir + QLatin1Char('/') + names.at(i), "t"));
        }
        const QString name = ActionsAccess::moveTargetName(in(source), dir, busy);
        if (expected == QLatin1String("random")) {
            const QRegularExpression pattern(QStringLiteral("^clip_%1\\((\\d+)\\)\\.mp4$").arg(copyWord()));
            const QRegularExpressionMatch match = pattern.match(name);
            QVERIFY2(match.hasMatch(), qPrintable(name));
            const int n = match.captured(1).toInt();
            // The fallback number lies above the fixed forms, which end at (17), so it can't be
            // mistaken for one of them. The range holds 10000 values.
            QVERIFY(n >= 20 && n <= 10019);
        } else {
            QCOMPARE(name, expected);
        }
    }

    // Files of the root into a subfolder: a taken name becomes its "Copy"
    // form; at the end the sources and their converted copies go, and the
    // grid loses their tiles.
    void moveFilesEndToEnd()
    {
        // Each source has its own content, so the files found in T at the end can be traced back
        // to where they came from.
        write(QStringLiteral("a.mp4"), "content a");
        write(QStringLiteral("b.mp4"), "content b");
        write(QStringLiteral("keep.mp4"));
        write(QStringLiteral("convertMp4/mp4_a.mp4.mp4"));
        // Causes the name clash for a.mp4; its own content shows later that it was not
        // overwritten.
        write(QStringLiteral("T/a.mp4"), "older a");
        QVERIFY(QDir().mkpath(in(QStringLiteral("U"))));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"a.mp4", "b.mp4"}));
        // Holds the copies back until gate.open(), so the queued jobs and the tiles can be checked
        // before anything finishes. It has to be in place before the move starts.
        CopyGate gate;
        QStringList rows;
        ModalAnswer answer(true, [&](QDialog *d) {
            // The rows are read while the dialog is open, since the picker may not outlive
            // moveSelection.
            rows = pickerRows(d);
            pickRow(QStringLiteral("T"))(d);
        });
        ActionsAccess::moveSelection(w);
        QVERIFY(f->noticeTexts().isEmpty());
        rows.sort();
        QCOMPARE(rows, QStringList({"T", "U"})); // files of the root: no root row
        const QList<CopyFileTaskItemDetail> jobs = ZNCopyFileOperate::getInstance()->getTasks(true);
        QCOMPARE(jobs.size(), 2);
        // Keyed by source name because the test does not rely on the order in which the two jobs
        // were queued.
        QMap<QString, CopyFileTaskItemDetail> bySource;
        for (const CopyFileTaskItemDetail &j : jobs)
            bySource.insert(QFileInfo(j.sourcePath).fileName(), j);
        QCOMPARE(bySource.value(QStringLiteral("b.mp4")).fileName, QStringLiteral("b.mp4"));
        QCOMPARE(bySource.value(QStringLiteral("a.mp4")).fileName, QStringLiteral("a_%1.mp4").arg(copyWord()));
        QCOMPARE(bySource.value(QStringLiteral("a.mp4")).destPath, in(QStringLiteral("T/a_%1.mp4").arg(copyWord())));
        for (const CopyFileTaskItemDetail &j : jobs) {
            // Jobs of a move carry operation 1, the value moveSourceKeptWithoutFullTarget passes
            // to makeJob.
            QCOMPARE(j.operation, 1);
            QCOMPARE(j.destDir, in(QStringLiteral("T")));
            QCOMPARE(j.sourceDir, f->root);
            QVERIFY(QDateTime::fromString(j.createTime, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
        }
        // The sources stay on view until their copies end.
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("a.mp4")));
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(in(QStringLiteral("b.mp4"))), 15000);
        QTRY_VERIFY(!QFile::exists(in(QStringLiteral("a.mp4"))));
        // Not waited for: once the source is seen to be gone, its converted copy has to be gone as
        // well.
        QVERIFY(!QFile::exists(in(QStringLiteral("convertMp4/mp4_a.mp4.mp4"))));
        QCOMPARE(TestSupport::readFile(in(QStringLiteral("T/a_%1.mp4").arg(copyWord()))), QByteArray("content a"));
        QCOMPARE(TestSupport::readFile(in(QStringLiteral("T/a.mp4"))), QByteArray("older a"));
        QCOMPARE(TestSupport::readFile(in(QStringLiteral("T/b.mp4"))), QByteArray("content b"));
        QTRY_VERIFY(!ActionsAccess::tile(w, QStringLiteral("a.mp4")));
        QVERIFY(!ActionsAccess::tile(w, QStringLiteral("b.mp4")));
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("keep.mp4")));
        QVERIFY(f->noticeTexts().isEmpty());
    }

    // One folder: its own plain files move (links and subfolders stay); the
    // picker offers the root and leaves the folder itself out.
    void moveFolderContents()
    {
        write(QStringLiteral("D/x.mp4"));
        write(QStringLiteral("D/y.mp4"));
        write(QStringLiteral("D/sub/z.mp4"));
        write(QStringLiteral("D/screen/screen_x.png"));
        QVERIFY(TestSupport::writeFile(f->outside + QStringLiteral("/elsewhere.mp4"), "e"));
        // Looks like a video by its name but is a link, so the move has to tell it from the plain
        // files beside it.
        QVERIFY(QFile::link(f->outside + QStringLiteral("/elsewhere.mp4"), in(QStringLiteral("D/link.mp4"))));
        QVERIFY(QDir().mkpath(in(QStringLiteral("T"))));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"D"}));
        QStringList rows;
        ModalAnswer answer(true, [&](QDialog *d) {
            rows = pickerRows(d);
            // The root's row goes by the name "input".
            pickRow(QStringLiteral("input"))(d);
        });
        ActionsAccess::moveSelection(w);
        QCOMPARE(rows.value(0), QStringLiteral("input"));
        QVERIFY(rows.contains(QStringLiteral("T")));
        QVERIFY(!rows.contains(QStringLiteral("D")));
        // No gate here, so the copies run at once. Waiting for the queue to be idle as well as for
        // y.mp4 means x.mp4 has been copied too, and it can be checked without a further wait.
        QTRY_VERIFY_WITH_TIMEOUT(f->copiesIdle() && QFile::exists(in(QStringLiteral("y.mp4"))), 15000);
        QTRY_VERIFY(!QFile::exists(in(QStringLiteral("D/y.mp4"))));
        QVERIFY(QFile::exists(in(QStringLiteral("x.mp4"))));
        QVERIFY(!QFile::exists(in(QStringLiteral("link.mp4"))));
        // Together with the missing link.mp4 in the root, this shows that the link was neither
        // copied nor removed.
        QVERIFY(QFileInfo(in(QStringLiteral("D/link.mp4"))).isSymLink());
        QVERIFY(QFile::exists(in(QStringLiteral("D/sub/z.mp4"))));
        QVERIFY(QFile::exists(in(QStringLiteral("D/screen/screen_x.png"))));
    }

    // The source goes only if no task uses it when its copy ends; a failed
    // copy keeps it and says so.
    void moveCompletion_data()
    {
        QTest::addColumn<bool>("copySucceeds");
        QTest::addColumn<bool>("taskTakesSource");
        QTest::addColumn<bool>("sourceKept");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("copied") << true << false << false << QStringList();
        QTest::newRow("copied, source in a task meanwhile")
            << true << true << true << QStringList{keptNotice({QStringLiteral("a.mp4 (%1)").arg(znText("a compression task is using the original"))})};
        QTest::newRow("copy failed") << false << false << true
                                     << QStringList{QStringLiteral("a.mp4\n") + znText("Add failed")};
    }
    void moveCompletion()
    {
        QFETCH(bool, copySucceeds);
        QFETCH(bool, taskTakesSource);
        QFETCH(bool, sourceKept);
        QFETCH(QStringList, notices);
        write(QStringLiteral("a.mp4"), "a");
        write(QStringLiteral("convertMp4/mp4_a.mp4.mp4"));
        QVERIFY(QDir().mkpath(in(QStringLiteral("T"))));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"a.mp4"}));
        // Besides holding the copy back, the gate decides how it ends: with false the job fails
        // once it is let through.
        CopyGate gate(copySucceeds);
        ModalAnswer answer(true, pickRow(QStringLiteral("T")));
        ActionsAccess::moveSelection(w);
        QCOMPARE(ZNCopyFileOperate::getInstance()->getTasks(true).size(), 1);
        // Added after the job was queued and before the gate opens, so the file was free when the
        // move began. Only a check made when the copy ends can notice this task.
        if (taskTakesSource) {
            NetworkTaskStruct task;
            task.selfTaskId = QStringLiteral("t1");
            task.status = 0;
            task.intPath = in(QStringLiteral("a.mp4"));
            ActionsAccess::addTask(w, task);
        }
        // Connected before the gate opens; a copy that finished earlier would not be counted.
        QSignalSpy finished(ZNCopyFileOperate::getInstance(), &ZNCopyFileOperate::sig_copyFileFinish);
        gate.open();
        // The copy ends on a pool worker, possibly before the spy would start
        // waiting: count rather than wait for a new emission.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        // The window's handler runs on a later turn of the loop.
        QTRY_VERIFY(f->copiesIdle());
        // In the rows that keep the source, the next check would pass at once, even if the window
        // were still about to remove the file. The pause gives a wrong removal time to show.
        QTest::qWait(50);
        QTRY_COMPARE(QFile::exists(in(QStringLiteral("a.mp4"))), sourceKept);
        // The converted copy shares the fate of its source: kept with it, removed with it.
        QCOMPARE(QFile::exists(in(QStringLiteral("convertMp4/mp4_a.mp4.mp4"))), sourceKept);
        QCOMPARE(QFile::exists(in(QStringLiteral("T/a.mp4"))), copySucceeds);
        QCOMPARE(f->noticeTexts(), notices);
        QCOMPARE(ActionsAccess::tile(w, QStringLiteral("a.mp4")) != nullptr, sourceKept);
    }

    // A move reported complete whose target is missing or short keeps its
    // source.
    void moveSourceKeptWithoutFullTarget_data()
    {
        QTest::addColumn<QByteArray>("target"); // "none": no target file
        QTest::newRow("no target") << QByteArray("none");
        // Six bytes against the source's seven: the target exists, but is one byte short.
        QTest::newRow("short target") << QByteArray("conten");
        QTest::newRow("full target") << QByteArray("content");
    }
    // (the source kept is named, with the reason)
    void moveSourceKeptWithoutFullTarget()
    {
        QFETCH(QByteArray, target);
        write(QStringLiteral("a.mp4"), "content");
        QVERIFY(QDir().mkpath(in(QStringLiteral("T"))));
        if (target != "none")
            write(QStringLiteral("T/a.mp4"), target);
        ZNMainWindow &w = f->open();
        // No copy runs here. The window is told directly that the job ended well, while the target
        // is whatever the row has put there, so the window has to look at the file itself.
        ActionsAccess::copyFinished(w, makeJob(in(QStringLiteral("a.mp4")), in(QStringLiteral("T/a.mp4")), 1), true, true);
        QCOMPARE(QFile::exists(in(QStringLiteral("a.mp4"))), target != "content");
        // The notice is not expected straight from copyFinished but on a turn of the event loop.
        QCoreApplication::processEvents();
        // A missing target gets the same reason as a short one; only the full target gives no
        // notice.
        QCOMPARE(f->noticeTexts(),
                 target == "content" ? QStringList()
                                     : QStringList{keptNotice({QStringLiteral("a.mp4 (%1)").arg(
                                           znText("the copy's size differs from the original"))})});
    }

    // Sources that stay are told in one notice when the whole move has
    // ended, each with its reason; the others move as usual.
    void moveKeptSourcesToldOnce()
    {
        for (const char *name : {"a.mp4", "b.mp4", "c.mp4"})
            write(QString::fromLatin1(name), name);
        QVERIFY(QDir().mkpath(in(QStringLiteral("T"))));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, {"a.mp4", "b.mp4", "c.mp4"}));
        CopyGate gate;
        ModalAnswer answer(true, pickRow(QStringLiteral("T")));
        ActionsAccess::moveSelection(w);
        QCOMPARE(ZNCopyFileOperate::getInstance()->getTasks(true).size(), 3);
        // Two of the three sources become busy while their copies wait. The free b.mp4 lies
        // between them and must still move.
        for (const char *name : {"a.mp4", "c.mp4"}) {
            NetworkTaskStruct task;
            task.selfTaskId = QStringLiteral("t_%1").arg(QLatin1String(name));
            task.status = 0;
            task.intPath = in(QString::fromLatin1(name));
            ActionsAccess::addTask(w, task);
        }
        QSignalSpy finished(ZNCopyFileOperate::getInstance(), &ZNCopyFileOperate::sig_copyFileFinish);
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 15000);
        QTRY_VERIFY(!QFile::exists(in(QStringLiteral("b.mp4"))));
        // Two sources stay but one notice is expected, so the window has to collect the reasons
        // until the last of the three jobs has ended.
        QTRY_COMPARE(f->noticeTexts().size(), 1);
        const QString reason = znText("a compression task is using the original");
        // Drops the heading, so that only the lines of the kept files are sorted and compared.
        QStringList kept = f->noticeTexts().first().split(QLatin1Char('\n')).mid(1);
        kept.sort(); // in the order the copies ended
        QCOMPARE(keptNotice(kept), keptNotice({QStringLiteral("a.mp4 (%1)").arg(reason),
                                                QStringLiteral("c.mp4 (%1)").arg(reason)}));
        // The heading was cut off above and rebuilt by keptNotice on both sides of the comparison,
        // so the real one is checked here.
        QVERIFY(f->noticeTexts().first().startsWith(keptNotice({})));
        QVERIFY(QFile::exists(in(QStringLiteral("a.mp4"))) && QFile::exists(in(QStringLiteral("T/a.mp4"))));
        QVERIFY(QFile::exists(in(QStringLiteral("T/b.mp4"))));
    }

    void moveRefusals_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("pick"); // "" confirms without a row, "cancel" cancels
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("empty folder") << QStringList{"Empty"} << "T"
                                      << QStringList{znText("No video file is selected or there is no video file in the selected folder")};
        QTest::newRow("file and folder") << QStringList{"D", "a.mp4"} << "T"
                                         << QStringList{znText("Multiple folders do not support moving files temporarily")};
        QTest::newRow("two folders") << QStringList{"D", "T"} << "Empty"
                                     << QStringList{znText("Multiple folders do not support moving files temporarily")};
        QTest::newRow("no row chosen") << QStringList{"a.mp4"} << "" << QStringList{znText("No target folder is selected")};
        QTest::newRow("picker cancelled") << QStringList{"a.mp4"} << "cancel" << QStringList();
    }
    void moveRefusals()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, pick);
        QFETCH(QStringList, notices);
        write(QStringLiteral("a.mp4"));
        write(QStringLiteral("D/d.mp4"));
        write(QStringLiteral("T/t.mp4"));
        // The folder is not quite empty: it holds a subfolder but no file of its own, which still
        // leaves nothing to move.
        QVERIFY(QDir().mkpath(in(QStringLiteral("Empty/screen"))));
        ZNMainWindow &w = f->open();
        QVERIFY(ActionsAccess::select(w, selected));
        // For "cancel" the dialog is refused, and pickRow finds no row of that name either.
        ModalAnswer answer(pick != QLatin1String("cancel"), pickRow(pick));
        ActionsAccess::moveSelection(w);
        QCOMPARE(f->noticeTexts(), notices);
        // No gate is needed, since in none of these rows may a job reach the queue.
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty());
        QVERIFY(QFile::exists(in(QStringLiteral("a.mp4"))));
    }

    // The playing file stays behind with a toast; the others move.
    void movePlayingFileLeftOut()
    {
        write(QStringLiteral("a.mp4"));
        write(QStringLiteral("b.mp4"));
        QVERIFY(QDir().mkpath(in(QStringLiteral("T"))));
        ZNMainWindow &w = f->open();
        // Marks a.mp4 as playing by its full path before the move is asked for; cleanup clears it
        // again.
        SameScreenPlay::getInstance()->oldFile = in(QStringLiteral("a.mp4"));
        QVERIFY(ActionsAccess::select(w, {"a.mp4", "b.mp4"}));
        // Stays shut to the end of the test: the queued job is what gets checked, so b.mp4 must
        // not finish and leave the queue first.
        CopyGate gate;
        ModalAnswer answer(true, pickRow(QStringLiteral("T")));
        ActionsAccess::moveSelection(w);
        // The skipped file is told in a toast, which the fixture gathers apart from the notices.
        QCOMPARE(f->toastTexts(), QStringList{QStringLiteral("[a.mp4] ") + znText("is playing and cannot be moved")});
        const QList<CopyFileTaskItemDetail> jobs = ZNCopyFileOperate::getInstance()->getTasks(true);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().sourcePath, in(QStringLiteral("b.mp4")));
    }
};

// Supplies main() and runs the private slots. As the Q_OBJECT class is declared in a .cpp, its moc
// output has to be included below it.
QTEST_MAIN(TestWorkspaceActionsFiles)
#include "test_workspace_actions_files.moc"
