// The listing behind the "My files" page on real folders: sorting by each
// key in both directions, reserved names, hidden entries and links never
// listed, files still being copied shown once (also from entries read ahead
// on a thread), the search's depth, and the paging arithmetic.
#include "TestSupport.h"

#include "FolderReadAhead.h"
#include "WorkspaceListing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

QStringList namesOf(const QList<WorkspaceEntry> &entries)
{
    QStringList names;
    for (const WorkspaceEntry &e : entries)
        names << e.name;
    return names;
}

QStringList namesOf(const QList<CopyFileTaskItemDetail> &jobs)
{
    QStringList names;
    for (const CopyFileTaskItemDetail &j : jobs)
        names << j.fileName;
    return names;
}

bool makeFile(const QString &path, int size, const QDateTime &modified = QDateTime())
{
    if (!TestSupport::writeFile(path, QByteArray(size, 'x')))
        return false;
    if (!modified.isValid())
        return true;
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

CopyFileTaskItemDetail job(const QString &folder, const QString &name, qint64 size, const QString &created)
{
    CopyFileTaskItemDetail j;
    j.taskId = QStringLiteral("job-") + name;
    j.fileName = name;
    j.destDir = folder;
    j.destPath = folder + QLatin1Char('/') + name;
    j.fileSize = size;
    j.createTime = created;
    return j;
}

// The folder's entries read ahead on a thread, as the window's first listing
// gets them.
QList<WorkspaceEntry> readAhead(const QString &folder)
{
    FolderReadAhead ahead;
    ahead.start(folder);
    QList<WorkspaceEntry> entries;
    if (!ahead.take(folder, entries))
        qWarning("nothing was read ahead for %s", qPrintable(folder));
    return entries;
}

} // namespace

class TestWorkspaceListing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestWorkspace> m_ws;
    QString m_root;

private slots:
    void init()
    {
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        m_root = m_ws->filePath(QStringLiteral("input"));
        QVERIFY(QDir().mkpath(m_root));
    }
    void cleanup() { m_ws.reset(); }

    // Folders, pending jobs and files, each sorted by itself.
    void sorting_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<QStringList>("files");

        // Made in this order: folders zeta, alpha, mid; files b (300 B),
        // c (100 B), a (200 B); jobs p1 70 B 09:05:01, p2 50 B 10:00:00,
        // p3 60 B 09:30:00.
        QTest::newRow("name asc") << 0 << true << QStringList{"alpha", "mid", "zeta"}
                                  << QStringList{"p1.mp4", "p2.mp4", "p3.mp4"}
                                  << QStringList{"a.mp4", "b.mp4", "c.mp4"};
        QTest::newRow("name desc") << 0 << false << QStringList{"zeta", "mid", "alpha"}
                                   << QStringList{"p3.mp4", "p2.mp4", "p1.mp4"}
                                   << QStringList{"c.mp4", "b.mp4", "a.mp4"};
        // Folders stay in name order A to Z under the size key.
        QTest::newRow("size asc") << 1 << true << QStringList{"alpha", "mid", "zeta"}
                                  << QStringList{"p2.mp4", "p3.mp4", "p1.mp4"}
                                  << QStringList{"c.mp4", "a.mp4", "b.mp4"};
        QTest::newRow("size desc") << 1 << false << QStringList{"alpha", "mid", "zeta"}
                                   << QStringList{"p1.mp4", "p3.mp4", "p2.mp4"}
                                   << QStringList{"b.mp4", "a.mp4", "c.mp4"};
        // Pending jobs compare their time text: 09:05:01 before 10:00:00.
        QTest::newRow("time asc") << 2 << true << QStringList{"zeta", "alpha", "mid"}
                                  << QStringList{"p1.mp4", "p3.mp4", "p2.mp4"}
                                  << QStringList{"b.mp4", "c.mp4", "a.mp4"};
        QTest::newRow("time desc") << 2 << false << QStringList{"mid", "alpha", "zeta"}
                                   << QStringList{"p2.mp4", "p3.mp4", "p1.mp4"}
                                   << QStringList{"a.mp4", "c.mp4", "b.mp4"};
    }
    void sorting()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, pending);
        QFETCH(QStringList, files);

        // Creation order is also modification order, so the time key is a
        // real order whether the file system keeps creation times or not.
        const QDateTime base(QDate(2024, 11, 14), QTime(9, 0));
        for (const char *name : {"zeta", "alpha", "mid"}) {
            QVERIFY(QDir(m_root).mkdir(name));
            QThread::msleep(20); // past the file system's timestamp granularity
        }
        const struct { const char *name; int size; } made[] = {{"b.mp4", 300}, {"c.mp4", 100}, {"a.mp4", 200}};
        int n = 0;
        for (const auto &m : made) {
            QVERIFY(makeFile(m_root + "/" + m.name, m.size, base.addSecs(60 * n++)));
            QThread::msleep(20); // past the file system's timestamp granularity
        }
        const QList<CopyFileTaskItemDetail> queue{job(m_root, "p2.mp4", 50, "2024-11-14 10:00:00"),
                                                  job(m_root, "p1.mp4", 70, "2024-11-14 09:05:01"),
                                                  job(m_root, "p3.mp4", 60, "2024-11-14 09:30:00")};

        // Read by the listing, and from entries read ahead.
        const QList<WorkspaceEntry> ahead = readAhead(m_root);
        QCOMPARE(ahead.size(), 6);
        for (const QList<WorkspaceEntry> *given : {static_cast<const QList<WorkspaceEntry> *>(nullptr), &ahead}) {
            const WorkspaceListing::Result r = WorkspaceListing::scanFolder(m_root, queue, key, ascending, given);
            QCOMPARE(namesOf(r.folders), folders);
            QCOMPARE(namesOf(r.pending), pending);
            QCOMPARE(namesOf(r.files), files);
            QCOMPARE(r.total(), 9);
            // Whichever key, files carry their sizes, folders none.
            for (const WorkspaceEntry &entry : r.files)
                QCOMPARE(entry.size, qint64(entry.name == "b.mp4" ? 300 : entry.name == "c.mp4" ? 100 : 200));
            for (const WorkspaceEntry &entry : r.folders)
                QCOMPARE(entry.size, qint64(0));
        }
    }

    void creationTimeFallsBackToModification()
    {
        const QString path = m_root + "/old.mp4";
        QVERIFY(makeFile(path, 10, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))));
        const QFileInfo info(path);
        const qint64 t = WorkspaceListing::creationTimeOf(info);
        if (info.birthTime().isValid())
            QCOMPARE(t, info.birthTime().toMSecsSinceEpoch());
        else
            QCOMPARE(t, info.lastModified().toMSecsSinceEpoch());
        QVERIFY(t > 0);
    }

    // Reserved names, hidden entries and links never become entries.
    void neverListed()
    {
        for (const char *d : {"screen", "convertMp4", "SliceFileIn", "realdir", "target"})
            QVERIFY(QDir(m_root).mkdir(d));
        QVERIFY(makeFile(m_root + "/SliceFileOut", 5)); // a file with a reserved name
        QVERIFY(makeFile(m_root + "/real.mp4", 5));
        QVERIFY(makeFile(m_root + "/.hidden.mp4", 5));
        QVERIFY(makeFile(m_root + "/target/inside.mp4", 5));
        QVERIFY(QFile::link(m_root + "/real.mp4", m_root + "/link.mp4"));
        QVERIFY(QFile::link(m_root + "/target", m_root + "/linkdir"));
        QVERIFY(QFile::link(m_root + "/gone.mp4", m_root + "/dangling.mp4"));

        const WorkspaceListing::Result r = WorkspaceListing::scanFolder(m_root, {}, 0, true);
        QCOMPARE(namesOf(r.folders), QStringList({"realdir", "target"}));
        QCOMPARE(namesOf(r.files), QStringList({"real.mp4"}));

        // Nor do the pickers' file lists show links (they take every plain file).
        QStringList picked;
        for (const QFileInfo &f : WorkspaceListing::plainFilesIn(m_root))
            picked << f.fileName();
        picked.sort();
        QCOMPARE(picked, QStringList({"SliceFileOut", "real.mp4"}));
    }

    // A file still being copied in is shown once, as a pending job; jobs of
    // other folders are not pending here.
    void copyingFileShownOnce()
    {
        QVERIFY(QDir(m_root).mkdir("Trips"));
        QVERIFY(makeFile(m_root + "/busy.mp4", 5));
        QVERIFY(makeFile(m_root + "/done.mp4", 5));
        const QList<CopyFileTaskItemDetail> queue{job(m_root, "busy.mp4", 5, "2024-11-14 09:00:00"),
                                                  job(m_root + "/Trips", "away.mp4", 5, "2024-11-14 09:00:00")};
        const QList<WorkspaceEntry> ahead = readAhead(m_root);
        for (const QList<WorkspaceEntry> *given : {static_cast<const QList<WorkspaceEntry> *>(nullptr), &ahead}) {
            const WorkspaceListing::Result r = WorkspaceListing::scanFolder(m_root, queue, 0, true, given);
            QCOMPARE(namesOf(r.pending), QStringList({"busy.mp4"}));
            QCOMPARE(namesOf(r.files), QStringList({"done.mp4"}));
            QCOMPARE(r.total(), 3);
        }
    }

    // Entries read ahead serve one listing of their own folder, never a
    // later one nor another folder's.
    void readAheadServesOneListing()
    {
        QVERIFY(makeFile(m_root + "/a.mp4", 5));
        const QString other = m_ws->filePath(QStringLiteral("output"));
        QVERIFY(QDir().mkpath(other));
        QList<WorkspaceEntry> entries;

        FolderReadAhead ahead;
        QVERIFY(!ahead.take(m_root, entries)); // nothing started
        ahead.start(m_root);
        QVERIFY(!ahead.take(other, entries));
        QVERIFY(!ahead.take(m_root + "/", entries));
        QVERIFY(ahead.take(m_root, entries));
        QCOMPARE(namesOf(entries), QStringList({"a.mp4"}));
        entries.clear();
        QVERIFY(!ahead.take(m_root, entries));
        QVERIFY(entries.isEmpty());

        ahead.start(m_root);
        ahead.drop();
        QVERIFY(!ahead.take(m_root, entries));
    }

    // Another spelling of the folder lists nothing (one form of every path).
    void otherPathFormListsNothing()
    {
        QVERIFY(makeFile(m_root + "/a.mp4", 5));
        QCOMPARE(WorkspaceListing::scanFolder(m_root + "/", {}, 0, true).total(), 0);
        QCOMPARE(WorkspaceListing::scanFolder(m_root, {}, 0, true).total(), 1);
    }

    // Which subfolders a search for "hol" lists, by where the match lies.
    void searchDepth_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("listed");
        QTest::newRow("in the subfolder") << "Sub/holiday.mp4" << true;
        QTest::newRow("two levels down") << "Sub/a/b/HOLIDAY.mp4" << true;
        QTest::newRow("no match") << "Sub/a/other.mp4" << false;
        QTest::newRow("folder name only") << "Sub/Holiday/other.mp4" << false;
        QTest::newRow("only in a reserved folder") << "Sub/screen/screen_hol.png" << false;
        QTest::newRow("only hidden") << "Sub/.hol.mp4" << false;
    }
    void searchDepth()
    {
        QFETCH(QString, file);
        QFETCH(bool, listed);
        QVERIFY(makeFile(m_root + "/" + file, 5));
        const WorkspaceListing::Result r = WorkspaceListing::searchFolder(m_root, "hol", {}, 0, true);
        QCOMPARE(namesOf(r.folders), listed ? QStringList({"Sub"}) : QStringList());
        // Files below a subfolder are never listed themselves.
        QVERIFY(r.files.isEmpty());
    }

    void searchFolderShown()
    {
        QVERIFY(makeFile(m_root + "/Holiday.mp4", 5));
        QVERIFY(makeFile(m_root + "/work.mp4", 5));
        QVERIFY(QDir(m_root).mkdir("Holiday")); // a folder's own name never matches
        QVERIFY(makeFile(m_root + "/Holiday/x.mp4", 5));
        QVERIFY(makeFile(m_root + "/elsewhere/hol.mp4", 5));
        QVERIFY(QFile::link(m_root + "/elsewhere", m_root + "/viaLink"));
        QVERIFY(QDir(m_root).mkdir("Loop"));
        QVERIFY(QFile::link(m_root + "/elsewhere", m_root + "/Loop/inner")); // never descended into
        const QList<CopyFileTaskItemDetail> queue{job(m_root, "hollow.mp4", 5, "2024-11-14 09:00:00"),
                                                  job(m_root, "other.mp4", 5, "2024-11-14 09:00:00")};
        const WorkspaceListing::Result r = WorkspaceListing::searchFolder(m_root, "HOL", queue, 0, true);
        QCOMPARE(namesOf(r.files), QStringList({"Holiday.mp4"}));
        QCOMPARE(namesOf(r.pending), QStringList({"hollow.mp4"}));
        QCOMPARE(namesOf(r.folders), QStringList({"elsewhere"}));
    }

    void paging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("lastPage");
        QTest::newRow("empty") << 0 << 20 << 1 << 0 << 1;
        QTest::newRow("page 0 is the first") << 10 << 20 << 0 << 0 << 1;
        QTest::newRow("41 entries, page 3") << 41 << 20 << 3 << 40 << 3;
        QTest::newRow("40 entries after a delete") << 40 << 20 << 3 << 40 << 2;
        QTest::newRow("45 entries, page 3") << 45 << 20 << 3 << 40 << 3;
        QTest::newRow("100 a page") << 250 << 100 << 2 << 100 << 3;
    }
    void paging()
    {
        QFETCH(int, total);
        QFETCH(int, pageSize);
        QFETCH(int, page);
        QFETCH(int, start);
        QFETCH(int, lastPage);
        QCOMPARE(WorkspaceListing::pageStart(page, pageSize), start);
        QCOMPARE(WorkspaceListing::lastPage(total, pageSize), lastPage);
    }
};

QTEST_MAIN(TestWorkspaceListing)
#include "test_workspace_listing.moc"
