// The record actions on a real task table and real files: delete with and
// without the source, paths outside their folders refused, a file held by a
// player, single and batch downloads, and the choice of player.
#include "RecordsTestSupport.h"
#include "WorkspaceActionsTestAccess.h"

#include "FakeVideoPlayer.h"
#include "SameScreenPlay.h"
#include "WQSameScreenPlay.h"
#include "WorkspaceFileDialogs.h"
#include "ChooserWatch.h"
#include "ZNCopyFileOperate.h"
#include "ZNToastWidget.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Access = ResultsTestAccess;
using namespace RecordsTest;

namespace {

// Looks the text up in the translation context of ZNMainWindow, so that an expected text goes
// through the translator that initTestCase installs. Without an entry for it, translate gives the
// English source back.
QString zn(const char *source)
{
    return QCoreApplication::translate("ZNMainWindow", source);
}

// Handed to ModalAnswer to set the box in the question before it is answered. It takes the first
// check box found, so the dialog must have one.
void tick(QDialog *dialog)
{
    dialog->findChild<QCheckBox *>()->setChecked(true);
}

} // namespace

// A test inserts finished records with real files, opens a fresh window on them, presses row
// buttons or calls the batch actions, and then compares the disk, the table, the rows shown and
// the notices. The workspace folder, the translator and the fake player serve the whole run; the
// window, its spy and the table's rows belong to one test and are dropped in cleanup. Records must
// be inserted before open(), because the tests look for their rows right after it without waiting.
class TestRecordActions : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    QTranslator m_translator;
    std::unique_ptr<ZNMainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_notices;
    // Counts on through the whole run and is not set back in cleanup: the files of earlier tests
    // stay in the shared workspace, and a number used again would meet them.
    int m_n = 0;

    QString path(const QString &relative) { return m_ws.filePath(relative); }

    // Writes the whole file anew, so sections put there by a test, such as [Auto], are gone
    // afterwards. With playType 1 a comparison opens in one window, with 2 in two windows.
    void writeConfig(int playType)
    {
        QVERIFY(TestSupport::writeFile(path(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n[appSet]\ndbplaytype=%2\n")
                                           .arg(TestSupport::loopbackHost(1))
                                           .arg(playType)
                                           .toUtf8()));
    }

    // A finished record with its files: the result in <appDir>/output, the
    // source and its converted copy in the workspace.
    struct Record
    {
        QString id, source, copy, result;
    };
    // Creates the three files and the table row of one record. Without an argument the result gets
    // a name of its own in the output folder; a caller that passes a path decides where the result
    // lies and may have put something there already.
    Record makeRecord(const QString &resultPath = QString())
    {
        Record r;
        ++m_n;
        r.id = QStringLiteral("rec%1").arg(m_n);
        r.source = path(QStringLiteral("input/src%1.avi").arg(m_n));
        r.copy = path(QStringLiteral("input/convertMp4/mp4_src%1.avi.mp4").arg(m_n));
        r.result = resultPath.isEmpty() ? path(QStringLiteral("output/src%1_KV1_Vintrel.mp4").arg(m_n)) : resultPath;
        TestSupport::writeFile(r.source, QByteArray(3000, 's'));
        TestSupport::writeFile(r.copy, QByteArray(2000, 'c'));
        // A link or folder prepared by the caller must stay as it is: writing to a link would go
        // through to its target, and a folder cannot be opened as a file.
        if (!QFileInfo(r.result).isSymLink() && !QFileInfo(r.result).isDir())
            TestSupport::writeFile(r.result, QByteArray(1000, 'r'));
        // The minute comes from the counter, so a later record has a later time: number 7 finishes
        // at 10:07:00, number 8 at 10:08:00. The list shows the newest first, and the tests rely
        // on that order. The minute starts again at 00 with number 60.
        insertFinished(finishedRecord(r.id, r.source, r.result,
                                      QStringLiteral("2026-12-01 10:%1:00").arg(m_n % 60, 2, 10, QLatin1Char('0'))));
        return r;
    }

    // Builds a new window on the table and the config as they are now. The spy is attached before
    // the page is switched, so notices raised while the page fills are counted too.
    ZNMainWindow &open()
    {
        m_window.reset(new ZNMainWindow);
        Access::detachNotices(*m_window);
        m_notices.reset(new QSignalSpy(m_window.get(), &ZNMainWindow::sig_textMsg));
        m_window->show();
        m_window->switchPage(3);
        return *m_window;
    }

    // Finds the row's widget by the record id that its list item keeps under Qt::UserRole + 1, or
    // gives null when no such row is shown. A refresh of the list destroys the widgets, so look
    // the row up again instead of keeping the pointer.
    OutFileItemWidget *row(const QString &id)
    {
        QListWidget *list = Access::ui(*m_window).listWidget_output;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole + 1).toString() == id)
                return qobject_cast<OutFileItemWidget *>(list->itemWidget(list->item(i)));
        }
        return nullptr;
    }

    // Looks the row up at the moment of the press, since an earlier action may have rebuilt the
    // list. A failed QVERIFY marks the test as failed but leaves just this helper; the caller runs
    // on.
    void press(const QString &id, const char *button)
    {
        OutFileItemWidget *r = row(id);
        QVERIFY(r);
        rowButton(r, button)->click();
        // Deleting and downloading run from the event loop.
        QCoreApplication::processEvents();
    }

    // The first argument of each sig_textMsg since the spy was made or last cleared, in the order
    // sent.
    QStringList notices() const
    {
        QStringList texts;
        for (const QList<QVariant> &args : *m_notices)
            texts << args.at(0).toString();
        return texts;
    }

    // Reads the texts from the toast widgets that exist under the window at this moment. They
    // appear some time after a copy is done, so the callers poll with QTRY_COMPARE.
    QStringList toasts() const
    {
        QStringList texts;
        for (ZNToastWidget *toast : m_window->findChildren<ZNToastWidget *>())
            texts << toast->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        return texts;
    }

private slots:
    void initTestCase()
    {
        FakeVideoPlayer::install();
        QVERIFY(m_ws.isValid());
        prepareTable();
        // Loaded and installed before the first window is built, so that the window's texts and
        // those from zn() come from the same translation.
        QVERIFY(m_translator.load(QStringLiteral(":/Translations/Translation_zh.qm")));
        QCoreApplication::installTranslator(&m_translator);
        writeConfig(1);
        QVERIFY(QDir().mkpath(path(QStringLiteral("output"))));
        // A folder within the workspace, so it vanishes with it, but not one that the client
        // treats as its own. Files placed here stand for the user's other files.
        QVERIFY(QDir().mkpath(path(QStringLiteral("outside"))));
    }

    // Runs after each test and each data row. The copies are waited for while the window still
    // exists, then the players let go of their files, and the table and the config return to their
    // starting state for the next test.
    void cleanup()
    {
        WorkspaceFileDialogs::setExistingDirFunction(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(ZNCopyFileOperate::getInstance()->getTasks(false).isEmpty(), 20000);
        SameScreenPlay::getInstance()->stopAll();
        WQSameScreenPlay::getInstance()->stopAll();
        m_notices.reset();
        m_window.reset();
        clearFinished();
        writeConfig(1);
    }

    void cleanupTestCase()
    {
        // The rows' probes and thumbnails write into the working folder.
        QThreadPool::globalInstance()->waitForDone();
    }

    void deleteWithOrWithoutSource_data()
    {
        QTest::addColumn<bool>("withSource");
        QTest::newRow("result only") << false;
        QTest::newRow("with the source") << true;
    }
    // Of two records the newer one is deleted, and the older shows that nothing else is touched.
    // The source and its converted copy share one fate: both go when the box is ticked, both stay
    // when it is not.
    void deleteWithOrWithoutSource()
    {
        QFETCH(bool, withSource);
        const Record keep = makeRecord();
        const Record r = makeRecord();
        open();
        QCOMPARE(shownIds(*m_window), QStringList({r.id, keep.id}));
        // Has to be in place before the press: the question opens during it, and the checks that
        // follow expect it to be answered already.
        ModalAnswer answer(true, withSource ? tick : nullptr);
        press(r.id, "btn_delete");
        QCOMPARE(answer.text, zn("Are you sure you want to delete the compression record and compressed file?"));
        QVERIFY(answer.hadCancel);
        QVERIFY(!QFileInfo::exists(r.result));
        QCOMPARE(QFileInfo::exists(r.source), !withSource);
        QCOMPARE(QFileInfo::exists(r.copy), !withSource);
        QCOMPARE(finishedIds(), QStringList{keep.id});
        QCOMPARE(shownIds(*m_window), QStringList{keep.id});
        QVERIFY(QFileInfo::exists(keep.result) && QFileInfo::exists(keep.source));
        QVERIFY(notices().isEmpty());
    }

    // The box is ticked as well, so this also shows that a ticked box has no effect once the
    // question is cancelled.
    void cancelledDeleteChangesNothing()
    {
        const Record r = makeRecord();
        open();
        ModalAnswer answer(false, tick);
        press(r.id, "btn_delete");
        QVERIFY(QFileInfo::exists(r.result) && QFileInfo::exists(r.source));
        QCOMPARE(finishedIds(), QStringList{r.id});
    }

    // A task finishes while the question is open: the refresh destroys the
    // row whose button asked; the deletion still goes through.
    void refreshWhileQuestionOpen()
    {
        const Record r = makeRecord();
        open();
        ModalAnswer answer(true, [this](QDialog *) {
            Access::refresh(*m_window, true);
            // The old rows are removed through deferred deletion, which a nested event loop may
            // put off. Sending those events here makes sure that the asking row is really gone
            // before the answer is given.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        press(r.id, "btn_delete");
        QCOMPARE(answer.answered, 1);
        QVERIFY(!QFileInfo::exists(r.result));
        QVERIFY(shownIds(*m_window).isEmpty());
    }

    // Rows whose results lie outside the folders the client owns, or are no
    // plain file: nothing of such a record is removed, its row stays.
    void pathOutsideItsFolderRefused()
    {
        struct Hostile
        {
            // The file that has to survive. For "outside" and "dotdot" it is the result itself,
            // for "link" the target of the result; for "folder" the result is a directory that has
            // nothing to do with it.
            QString victim;
            Record record;
        };
        QList<Hostile> rows;
        for (const QString &kind : QStringList{"outside", "dotdot", "link", "folder"}) {
            const QString victim = path(QStringLiteral("outside/victim_%1.mp4").arg(kind));
            QVERIFY(TestSupport::writeFile(victim, QByteArray(10, 'v')));
            QString result = victim;
            if (kind == QLatin1String("dotdot")) {
                // As text the path begins in the output folder; it leads out of it once the ".."
                // is resolved, so comparing the beginning of the raw path would let it pass.
                result = path(QStringLiteral("output/../outside/victim_%1.mp4").arg(kind));
            } else if (kind == QLatin1String("link")) {
                // The link itself lies in the output folder, while the file it points to lies
                // outside.
                result = path(QStringLiteral("output/link.mp4"));
                QVERIFY(QFile::link(victim, result));
            } else if (kind == QLatin1String("folder")) {
                result = path(QStringLiteral("output/folder.mp4"));
                // The inner folder keeps the directory from being empty, so losing it would mean
                // losing content.
                QVERIFY(QDir().mkpath(result + QStringLiteral("/inner")));
            }
            // The link or folder must exist by now, because makeRecord looks at the path to decide
            // whether it writes a result file.
            rows << Hostile{victim, makeRecord(result)};
        }
        open();
        for (const Hostile &h : qAsConst(rows)) {
            // Drops the notices of the rows before, so that the count of one below belongs to this
            // row.
            m_notices->clear();
            ModalAnswer answer(true, tick);
            press(h.record.id, "btn_delete");
            QVERIFY2(QFileInfo::exists(h.victim), qPrintable(h.record.result));
            // exists() follows a link to its target; the second half accepts the link for itself.
            QVERIFY(QFileInfo::exists(h.record.result) || QFileInfo(h.record.result).isSymLink());
            // The source lies in the input folder and its box was ticked, yet it stays: once the
            // result is refused, the rest of the record is left alone too.
            QVERIFY(QFileInfo::exists(h.record.source) && QFileInfo::exists(h.record.copy));
            QVERIFY(finishedIds().contains(h.record.id));
            QVERIFY(shownIds(*m_window).contains(h.record.id));
            QCOMPARE(notices().size(), 1);
            QVERIFY(notices().first().startsWith(zn("The compressed file could not be deleted, the record is kept")));
            QVERIFY(notices().first().endsWith(QFileInfo(h.record.result).fileName()));
        }
    }

    // Folders the automatic mode wrote to or read from stay the client's
    // after the user picks others; a folder only a manual record names does
    // not.
    void formerAutomaticFoldersStayDeletable_data()
    {
        QTest::addColumn<bool>("isAuto");
        QTest::newRow("automatic record in former folders") << true;
        QTest::newRow("manual record in the same kind of folders") << false;
    }
    // Both rows use the same layout and differ in isAuto alone. By the time of the deletion the
    // config names other folders, so what still speaks for the old ones is the finished record
    // itself. The automatic record loses its result, source and row without a notice; the manual
    // one keeps them and gives one notice.
    void formerAutomaticFoldersStayDeletable()
    {
        QFETCH(bool, isAuto);
        const QString tag = isAuto ? QStringLiteral("auto") : QStringLiteral("manual");
        const QString source = path(QStringLiteral("watched_%1/clip.mp4").arg(tag));
        const QString result = path(QStringLiteral("saved_%1/clip_KV1_Vintrel.mp4").arg(tag));
        QVERIFY(TestSupport::writeFile(source, QByteArray(10, 's')));
        QVERIFY(TestSupport::writeFile(result, QByteArray(10, 'r')));
        TaskRecord record = finishedRecord(QStringLiteral("f1"), source, result, QStringLiteral("2026-12-01 10:00:00"));
        record.isAuto = isAuto;
        insertFinished(record);
        // The automatic mode now watches and saves elsewhere.
        QVERIFY(TestSupport::writeFile(path(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n[Auto]\ndirPath=%2\n"
                                                      "save_path=%3\n")
                                           .arg(TestSupport::loopbackHost(1), path(QStringLiteral("watched_now")),
                                                path(QStringLiteral("saved_now")))
                                           .toUtf8()));
        open();
        ModalAnswer answer(true, tick);
        press(QStringLiteral("f1"), "btn_delete");
        QCOMPARE(QFileInfo::exists(result), !isAuto);
        QCOMPARE(QFileInfo::exists(source), !isAuto);
        QCOMPARE(finishedIds().isEmpty(), isAuto);
        if (isAuto)
            QVERIFY(notices().isEmpty());
        else
            QCOMPARE(notices(), QStringList{zn("The compressed file could not be deleted, the record is kept")
                                            + QStringLiteral("\nclip_KV1_Vintrel.mp4")});
    }

    // A refused source weighs less than a refused result: the result and the record go, the source
    // stays, and a notice names it.
    void sourceOutsideItsFolderKept()
    {
        const QString outsideSource = path(QStringLiteral("outside/src.mp4"));
        QVERIFY(TestSupport::writeFile(outsideSource, QByteArray(10, 's')));
        const QString result = path(QStringLiteral("output/from_outside.mp4"));
        QVERIFY(TestSupport::writeFile(result, QByteArray(10, 'r')));
        insertFinished(finishedRecord(QStringLiteral("o1"), outsideSource, result, QStringLiteral("2026-12-01 10:00:00")));
        open();
        ModalAnswer answer(true, tick);
        press(QStringLiteral("o1"), "btn_delete");
        QVERIFY(!QFileInfo::exists(result));
        QVERIFY(QFileInfo::exists(outsideSource));
        QVERIFY(finishedIds().isEmpty());
        QCOMPARE(notices(), QStringList{zn("The original video file could not be deleted") + QStringLiteral("\nsrc.mp4")});
    }

    void fileHeldByPlayerIsReleased_data()
    {
        QTest::addColumn<int>("playType");
        QTest::addColumn<bool>("compare");
        QTest::newRow("result alone") << 1 << false;
        QTest::newRow("comparison in one window") << 1 << true;
        QTest::newRow("comparison in two windows") << 2 << true;
    }
    // Starts playback through the row's own buttons, checks that a player holds the result, and
    // then deletes it. Afterwards the result must be gone and both players must have forgotten
    // their files.
    void fileHeldByPlayerIsReleased()
    {
        QFETCH(int, playType);
        QFETCH(bool, compare);
        writeConfig(playType);
        const Record r = makeRecord();
        open();
        if (compare) {
            press(r.id, "btn_play");
        } else {
            // The button in the overlay on the result's thumbnail plays the result alone; the
            // button of the same name on the row starts the comparison.
            QWidget *overlay = row(r.id)->findChild<QLabel *>(QStringLiteral("label_newPic"))->findChild<QWidget *>(
                QStringLiteral("OutFilePicHoverWidget"));
            overlay->findChild<QPushButton *>(QStringLiteral("btn_play"))->click();
        }
        SameScreenPlay *one = SameScreenPlay::getInstance();
        WQSameScreenPlay *two = WQSameScreenPlay::getInstance();
        // The result can be in one of several places: a file played alone is in oldFile, while in
        // a comparison oldFile has the source and comparedFile the result. The unused player gives
        // empty strings.
        const QStringList held{one->oldFile, one->comparedFile(), two->oldFile, two->comparedFile()};
        QVERIFY2(held.contains(r.result), qPrintable(held.join(QLatin1Char(','))));

        ModalAnswer answer(true);
        press(r.id, "btn_delete");
        QVERIFY(!QFileInfo::exists(r.result));
        QVERIFY(one->oldFile.isEmpty() && one->comparedFile().isEmpty());
        QVERIFY(two->oldFile.isEmpty() && two->comparedFile().isEmpty());
        QVERIFY(shownIds(*m_window).isEmpty());
    }

    // The config is rewritten while the window is open, so a play type read once at start would
    // fail here: with 2 the two-window player gets the source, with 1 the next press goes to the
    // other player.
    void playerChosenOnEveryRequest()
    {
        const Record r = makeRecord();
        open();
        SameScreenPlay *one = SameScreenPlay::getInstance();
        WQSameScreenPlay *two = WQSameScreenPlay::getInstance();
        writeConfig(2);
        press(r.id, "btn_play");
        QCOMPARE(two->oldFile, r.source);
        QVERIFY(one->oldFile.isEmpty());
        writeConfig(1);
        press(r.id, "btn_play");
        QCOMPARE(one->oldFile, r.source);
        QCOMPARE(one->comparedFile(), r.result);

        // With the source gone there is nothing to compare with, and the press ends in a single
        // notice.
        QVERIFY(QFile::remove(r.source));
        press(r.id, "btn_play");
        QCOMPARE(notices(), QStringList{zn("File does not exist and cannot be played for comparison")});
    }

    void singleDownload()
    {
        const Record r = makeRecord();
        const QString dest = path(QStringLiteral("dest1"));
        QVERIFY(QDir().mkpath(dest));
        // Answers in place of the folder dialog, so the download goes on without a user. It keeps
        // its own copy of the path.
        WorkspaceFileDialogs::setExistingDirFunction([dest](QWidget *, const QString &, const QString &) { return dest; });
        open();
        press(r.id, "btn_download");
        const QString target = dest + QLatin1Char('/') + QFileInfo(r.result).fileName();
        QTRY_VERIFY(QFileInfo::exists(target));
        QCOMPARE(TestSupport::readFile(target), TestSupport::readFile(r.result));
        // The two-argument arg() fills both places in one pass, so a percent sign in the file name
        // could not be taken for a place marker.
        QTRY_COMPARE(toasts(), QStringList{QStringLiteral("[%1],%2").arg(QFileInfo(r.result).fileName(),
                                                                          zn("Download successful"))});
        QCOMPARE(Access::lastExportDir(*m_window), dest);

        // Once more into the same folder: refused, nothing overwritten.
        press(r.id, "btn_download");
        QCOMPARE(notices(), QStringList{zn("There is a file with the same name")});
    }

    // The download's chooser opens in the last folder used, else on the
    // desktop; a folder that is not there gives the home folder, with
    // nothing typed in the name field. Nothing is copied when it is
    // cancelled.
    void downloadChooserStart_data()
    {
        QTest::addColumn<QString>("start"); // desktop, no desktop, last gone
        QTest::newRow("desktop") << "desktop";
        QTest::newRow("no desktop") << "no desktop";
        QTest::newRow("last folder gone") << "last gone";
    }
    void downloadChooserStart()
    {
        QFETCH(QString, start);
        const Record r = makeRecord();
        // A home folder of its own for each row, for example "home-last-gone", so that a Desktop
        // folder made for one row is not found by another.
        const QString home = path(QStringLiteral("home-") + QString(start).replace(QLatin1Char(' '), QLatin1Char('-')));
        // With true the home has a Desktop folder. Both other rows go without one, so they end in
        // the home folder itself.
        ScopedHome homeFolder(home, start == QLatin1String("desktop"));
        open();
        if (start == QLatin1String("last gone"))
            Access::lastExportDir(*m_window) = path(QStringLiteral("gone"));
        // Stands ready before the press, as the real chooser opens during it.
        ChooserWatch watch;
        press(r.id, "btn_download");
        QCOMPARE(watch.opened, 1);
        QCOMPARE(watch.openedIn, start == QLatin1String("desktop") ? home + QStringLiteral("/Desktop") : home);
        QCOMPARE(watch.typed, QString());
        QVERIFY(notices().isEmpty());
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(false).isEmpty());
    }

    void batchDownloadThroughCopyOutQueue()
    {
        const Record a = makeRecord();
        const Record b = makeRecord();
        const Record c = makeRecord();
        const QString dest = path(QStringLiteral("dest2"));
        QVERIFY(QDir().mkpath(dest));
        // b's name is taken in the folder: b is skipped without a word.
        const QString taken = dest + QLatin1Char('/') + QFileInfo(b.result).fileName();
        QVERIFY(TestSupport::writeFile(taken, "mine"));
        WorkspaceFileDialogs::setExistingDirFunction([dest](QWidget *, const QString &, const QString &) { return dest; });
        open();
        // The box above the list selects all rows; the selection is waited for, as the batch works
        // on the selected rows.
        Access::ui(*m_window).checkBox_output->setCheckState(Qt::Checked);
        QTRY_COMPARE(selectedIds(*m_window).size(), 3);

        // Attached before the batch starts, since a small file may be copied before the test looks
        // for the first time.
        QSignalSpy finished(ZNCopyFileOperate::getInstance(), &ZNCopyFileOperate::sig_copyFileFinish);
        Access::batchDownload(*m_window);
        const QList<CopyFileTaskItemDetail> queued = ZNCopyFileOperate::getInstance()->getTasks(false);
        // Three rows are selected and one is skipped, which leaves two copies. Each may still be
        // queued or already finished here, so the two counts are added.
        QCOMPARE(queued.size() + finished.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 15000);
        for (const Record &r : {a, c}) {
            const QString target = dest + QLatin1Char('/') + QFileInfo(r.result).fileName();
            QCOMPARE(TestSupport::readFile(target), TestSupport::readFile(r.result));
        }
        QCOMPARE(TestSupport::readFile(taken), QByteArray("mine"));
        QTRY_COMPARE(toasts().size(), 2);
        QVERIFY(notices().isEmpty());
    }

    // One record is shown but not selected. Both batch actions then give a hint without a cancel
    // button, and the record stays.
    void batchWithoutSelection()
    {
        makeRecord();
        open();
        ModalAnswer del(true);
        Access::batchDelete(*m_window);
        QCOMPARE(del.text, zn("Please select the compression records that need to be deleted"));
        QVERIFY(!del.hadCancel);
        ModalAnswer down(true);
        Access::batchDownload(*m_window);
        QCOMPARE(down.text, zn("Please select the video files that need to be downloaded"));
        QCOMPARE(finishedIds().size(), 1);
    }

    void batchDeleteWithSources()
    {
        const Record a = makeRecord();
        const Record b = makeRecord();
        const Record c = makeRecord();
        open();
        auto &ui = Access::ui(*m_window);
        // The newest record comes first, so item 0 is c, item 1 is b and item 2 is a: the
        // unselected row lies between the two that are deleted.
        ui.listWidget_output->item(0)->setSelected(true);
        ui.listWidget_output->item(2)->setSelected(true);
        // One question covers the whole batch, and its box applies to the sources of both selected
        // records.
        ModalAnswer answer(true, tick);
        Access::batchDelete(*m_window);
        for (const Record &r : {a, c})
            QVERIFY(!QFileInfo::exists(r.result) && !QFileInfo::exists(r.source) && !QFileInfo::exists(r.copy));
        QVERIFY(QFileInfo::exists(b.result) && QFileInfo::exists(b.source) && QFileInfo::exists(b.copy));
        QCOMPARE(finishedIds(), QStringList{b.id});
        QCOMPARE(shownIds(*m_window), QStringList{b.id});
    }
};

// The moc output has to be included after this, because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestRecordActions)
#include "test_record_actions.moc"
