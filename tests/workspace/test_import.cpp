// Importing videos into the "My files" page and the end of copy-in jobs:
// the size limits (sparse files), the name clean-up and the code-page check,
// same-named files, the page shown afterwards, pending tiles with their
// progress, and the tile change or notice when a copy ends. Real files, the
// process's copy queues as built; copies are held or failed by a gate where
// a test needs a pending tile.
#include "WorkspaceActionsFixture.h"

#include <QProgressBar>
#include <QTextCodec>

#include <cerrno>

class TestImport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f;
    TestLanguage chinese{QStringLiteral("zh")};

    // The dialog returns these paths.
    void choose(const QStringList &paths)
    {
        WorkspaceFileDialogs::setOpenFilesFunction(
            [paths](QWidget *, const QString &, const QString &, const QString &) { return paths; });
    }

private slots:
    void init() { f.reset(new WindowFixture); }
    void cleanup() { f.reset(); }

    // Sizes from 1 to 2147483647 bytes are taken; the edges as sparse files.
    void sizeLimits_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("queued");
        QTest::newRow("0 bytes") << qint64(0) << false;
        QTest::newRow("1 byte") << qint64(1) << true;
        QTest::newRow("2147483647 bytes") << qint64(2147483647) << true;
        QTest::newRow("2147483648 bytes") << qint64(2147483648LL) << false;
    }
    void sizeLimits()
    {
        QFETCH(qint64, size);
        QFETCH(bool, queued);
        ZNMainWindow &w = f->open();
        const QString source = f->outside + QStringLiteral("/big.mp4");
        QVERIFY(makeSparse(source, size));
        CopyGate gate(false); // nothing is really copied
        choose({source});
        ActionsAccess::addFiles(w);

        const QString sizeText = znText("The file size does not meet the requirements (a single file should not exceed 2G)");
        if (queued) {
            // The pending tile shows at once, then the copy ends (failed here).
            QVERIFY(ActionsAccess::tile(w, QStringLiteral("big.mp4")));
            QVERIFY(ActionsAccess::tile(w, QStringLiteral("big.mp4"))->isCopying());
            QVERIFY(!f->noticeTexts().contains(sizeText));
            gate.open();
            QTRY_VERIFY(f->noticeTexts().contains(QStringLiteral("big.mp4\n") + znText("Add failed")));
        } else {
            QCOMPARE(f->noticeTexts(), QStringList{sizeText});
            QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty());
            QVERIFY(ActionsAccess::tileNames(w).isEmpty());
        }
        QCOMPARE(ActionsAccess::lastImportDir(w), f->outside);
    }

    void nameCleanUp_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("blanks") << "a b (1).mp4" << "ab(1).mp4";
        QTest::newRow("allowed marks") << "[x]-y_(z).v1.mp4" << "[x]-y_(z).v1.mp4";
        QTest::newRow("case kept") << "Clip.MOV" << "Clip.MOV";
        QTest::newRow("CJK kept") << QStringLiteral("会议记录.mp4") << QStringLiteral("会议记录.mp4");
        QTest::newRow("CJK first and last") << QStringLiteral("\u4E00\u9FA5.mp4") << QStringLiteral("\u4E00\u9FA5.mp4");
        QTest::newRow("after the CJK range") << QStringLiteral("a\u9FA6b.mp4") << "ab.mp4";
        QTest::newRow("CJK extension A") << QStringLiteral("a\u3400b.mp4") << "ab.mp4";
        QTest::newRow("fullwidth punctuation") << QStringLiteral("视频，（一）！.mp4") << QStringLiteral("视频一.mp4");
        QTest::newRow("fullwidth letters") << QStringLiteral("\uFF21\uFF22c.mp4") << "c.mp4";
        QTest::newRow("accented") << QStringLiteral("café crème.mp4") << "cafcrme.mp4";
        QTest::newRow("kana") << QStringLiteral("カナ映像.mp4") << QStringLiteral("映像.mp4");
        QTest::newRow("emoji") << QStringLiteral("\U0001F3ACclip.mp4") << "clip.mp4";
        QTest::newRow("shell and markup") << "a&b;c'd\"<i>$e`.mp4" << "abcdie.mp4";
        QTest::newRow("everything removed") << QStringLiteral("！？") << "";
    }
    void nameCleanUp()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QCOMPARE(ActionsAccess::cleanImportName(chosen), stored);
        // Every cleaned name passes the code-page check, CJK included.
        QVERIFY(ActionsAccess::nameSurvivesCodePages(stored));
    }

    void codePageCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        QTest::newRow("ascii") << "clip.mp4" << true;
        QTest::newRow("CJK") << QStringLiteral("会议记录.mp4") << true;
        QTest::newRow("not in GBK") << QStringLiteral("\U0001F3AC.mp4") << false;
    }
    void codePageCheck()
    {
        QFETCH(QString, name);
        QFETCH(bool, passes);
        QVERIFY(QTextCodec::codecForName("GBK"));
        QCOMPARE(ActionsAccess::nameSurvivesCodePages(name), passes);
    }

    // CJK names go through the whole import like ASCII names.
    void importCopiesWithCleanName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ascii") << "my clip.mp4" << "myclip.mp4";
        QTest::newRow("CJK") << QStringLiteral("会议 记录.mp4") << QStringLiteral("会议记录.mp4");
    }
    void importCopiesWithCleanName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        ZNMainWindow &w = f->open();
        const QString source = f->outside + QLatin1Char('/') + chosen;
        const QByteArray bytes(300000, 'v');
        QVERIFY(TestSupport::writeFile(source, bytes));
        choose({source});
        ActionsAccess::addFiles(w);
        FileManagerItem *tile = ActionsAccess::tile(w, stored);
        QVERIFY(tile);
        // Pending until the copy ends, then a plain file tile.
        QTRY_VERIFY_WITH_TIMEOUT(!ActionsAccess::tile(w, stored)->isCopying(), 15000);
        QCOMPARE(TestSupport::readFile(f->root + QLatin1Char('/') + stored), bytes);
        QVERIFY(QFile::exists(source));
        QVERIFY(f->noticeTexts().isEmpty());
        QVERIFY(ActionsAccess::tile(w, stored)->getTaskId().isEmpty());
    }

    // Two of three exist already: one job, one toast.
    void sameNamesFilteredOnce()
    {
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/a.mp4"), "old a"));
        QVERIFY(TestSupport::writeFile(f->root + QStringLiteral("/b.mp4"), "old b"));
        ZNMainWindow &w = f->open();
        QStringList chosen;
        for (const char *name : {"a.mp4", "b.mp4", "c.mp4"}) {
            chosen << f->outside + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(TestSupport::writeFile(chosen.last(), "new"));
        }
        CopyGate gate;
        choose(chosen);
        ActionsAccess::addFiles(w);
        const QList<CopyFileTaskItemDetail> jobs = ZNCopyFileOperate::getInstance()->getTasks(true);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().destPath, f->root + QStringLiteral("/c.mp4"));
        QCOMPARE(jobs.first().fileName, QStringLiteral("c.mp4"));
        QCOMPARE(jobs.first().destDir, f->root);
        QCOMPARE(jobs.first().operation, 0);
        QCOMPARE(f->toastTexts(), QStringList{znText("Files with the same name have been filtered out")});
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f->root + QStringLiteral("/c.mp4")), 15000);
        QCOMPARE(TestSupport::readFile(f->root + QStringLiteral("/a.mp4")), QByteArray("old a"));
    }

    // Two chosen names that clean up to one: the second counts as same-named.
    void namesCleaningToOneAreTakenOnce()
    {
        ZNMainWindow &w = f->open();
        const QString first = f->outside + QStringLiteral("/x y.mp4");
        const QString second = f->outside + QStringLiteral("/xy.mp4");
        QVERIFY(TestSupport::writeFile(first, "1"));
        QVERIFY(TestSupport::writeFile(second, "2"));
        CopyGate gate;
        choose({first, second});
        ActionsAccess::addFiles(w);
        QCOMPARE(ZNCopyFileOperate::getInstance()->getTasks(true).size(), 1);
        QCOMPARE(f->toastTexts().size(), 1);
    }

    // A name that cleans up to nothing names the folder itself: skipped.
    void nameRemovedEntirelyIsSkipped()
    {
        ZNMainWindow &w = f->open();
        const QString source = f->outside + QStringLiteral("/！！");
        QVERIFY(TestSupport::writeFile(source, "x"));
        choose({source});
        ActionsAccess::addFiles(w);
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty());
        QCOMPARE(f->toastTexts(), QStringList{znText("Files with the same name have been filtered out")});
    }

    // Cancelled dialog: nothing queued, the page of the first pending tile.
    void cancelShowsPageAfterFolders()
    {
        for (int i = 0; i < 45; ++i)
            QVERIFY(QDir(f->root).mkdir(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))));
        ZNMainWindow &w = f->open();
        choose({});
        ActionsAccess::addFiles(w);
        QCOMPARE(ActionsAccess::filePage(w), 3);
        QTRY_COMPARE(ActionsAccess::ui(w).pageWdg_input->getCurrentPage(), 3);
        QVERIFY(ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty());
        QVERIFY(f->noticeTexts().isEmpty());
    }

    void progressOnPendingTile_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<bool>("copyIn");
        QTest::addColumn<int>("shown");
        QTest::newRow("0.99") << 0.99f << true << 99;
        QTest::newRow("1.0") << 1.0f << true << 100;
        QTest::newRow("0.5") << 0.5f << true << 50;
        QTest::newRow("copy-out ignored") << 0.5f << false << 0;
    }
    void progressOnPendingTile()
    {
        QFETCH(float, progress);
        QFETCH(bool, copyIn);
        QFETCH(int, shown);
        ZNMainWindow &w = f->open();
        const QString source = f->outside + QStringLiteral("/p.mp4");
        QVERIFY(TestSupport::writeFile(source, "p"));
        CopyGate gate;
        choose({source});
        ActionsAccess::addFiles(w);
        FileManagerItem *tile = ActionsAccess::tile(w, QStringLiteral("p.mp4"));
        QVERIFY(tile && tile->isCopying());
        ActionsAccess::copyProgress(w, tile->getTaskId(), progress, copyIn);
        auto *bar = tile->findChild<QProgressBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->value(), shown);
    }

    // A failed copy-in removes its pending tile and says so; a full disk
    // is named on a line of its own, with the folder.
    void failedImportRemovesPendingTile_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("failed copy") << EIO;
        QTest::newRow("disk full") << ENOSPC;
    }
    void failedImportRemovesPendingTile()
    {
        QFETCH(int, error);
        ZNMainWindow &w = f->open();
        const QString source = f->outside + QStringLiteral("/gone.mp4");
        QVERIFY(TestSupport::writeFile(source, "g"));
        CopyGate gate(false, error);
        choose({source});
        ActionsAccess::addFiles(w);
        QVERIFY(ActionsAccess::tile(w, QStringLiteral("gone.mp4")));
        gate.open();
        QTRY_VERIFY(!ActionsAccess::tile(w, QStringLiteral("gone.mp4")));
        // The notice box comes up on a later turn of the loop.
        const QString full = error == ENOSPC ? QStringLiteral("\n") + znText("The disk is full: %1").arg(f->root)
                                             : QString();
        QTRY_COMPARE(f->noticeTexts(), QStringList{QStringLiteral("gone.mp4\n") + znText("Add failed") + full});
        QVERIFY(ActionsAccess::ui(w).widget_nores->isVisibleTo(&w));
        QVERIFY(!QFile::exists(f->root + QStringLiteral("/gone.mp4")));
    }
};

QTEST_MAIN(TestImport)
#include "test_import.moc"
