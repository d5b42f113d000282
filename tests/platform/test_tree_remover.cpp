// A folder removed with all it holds: nothing put into the tree while it is
// removed can lead the removal out of it. Another thread keeps renaming its
// subfolders away and putting links to an outside folder at their names;
// every file of the outside folder is still there after each round. A link
// at the top is left alone, a link inside is removed itself, and a part
// that cannot be removed makes it fail.
#include "TestSupport.h"
#include "TreeRemover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <thread>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Removes real folder trees with TreeRemover::removeTree and checks that a folder beside them
// loses nothing. One test races the removal against a thread that swaps subfolders for links, then
// removes the rest undisturbed; the other runs a table of layouts, each removed once on a thread
// without root's override of file rights. fillFolder() and missingOf() share the names given by
// fileName(), so a loss is counted without listing the folder. Threads are joined before any
// result is checked.
constexpr int kOutsideFiles = 200;
constexpr int kSubfolders = 16;
// Whether a swap falls between two steps of the removal is a matter of timing, so one round could
// pass by luck.
constexpr int kRounds = 10;

// Pads to three digits: 7 gives "f007". The table in removeTree_data() spells out "f000", so a
// change of the pattern has to be made there too.
QString fileName(int index)
{
    return QStringLiteral("f%1").arg(index, 3, 10, QLatin1Char('0'));
}

// Stops at the first failure. A folder that already exists is accepted, so a tree can be filled in
// several calls, as the "nested" layout does.
bool fillFolder(const QString &folder, int files)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < files; ++i) {
        if (!TestSupport::writeFile(folder + QLatin1Char('/') + fileName(i), "x"))
            return false;
    }
    return true;
}

// Looks for the names fillFolder() gives, so it needs the same count; 0 means that none was lost.
int missingOf(const QString &folder, int files)
{
    int missing = 0;
    for (int i = 0; i < files; ++i) {
        if (!QFileInfo(folder + QLatin1Char('/') + fileName(i)).isFile())
            ++missing;
    }
    return missing;
}

// Returns by value: a pointer taken with constData() from the result lasts only to the end of that
// statement, long enough for one system call.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Takes from the calling thread only what lets root pass over the rights
// of a file or folder, so that a folder without read or write permission
// refuses it as it refuses any other user.
bool dropRightsOverrides()
{
    // Version 3 spreads the capabilities over two 32-bit words, hence the array below; pid 0 means
    // the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // Reads the present sets first, because capset replaces them whole and the other capabilities
    // have to stay as they are.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The word is cap / 32 and the bit cap % 32: CAP_DAC_OVERRIDE is 1, so bit 1 of word 0 is
    // cleared. The kernel checks the effective set, so clearing it there is enough.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

// The slot removeTree() has the name of the function under test, so calls to the latter need the
// TreeRemover:: prefix.
class TestTreeRemover : public QObject
{
    Q_OBJECT

private slots:
    void swappedSubfoldersNeverLeadOut()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        const QString outside = ws.filePath(QStringLiteral("outside"));
        const QString tree = ws.filePath(QStringLiteral("input/screen/.kvtmp-screen-1234"));
        // In the same workspace as the tree, because rename cannot move a folder to another file
        // system.
        const QString away = ws.filePath(QStringLiteral("away"));
        QVERIFY(fillFolder(outside, kOutsideFiles));
        QVERIFY(QDir().mkpath(away));

        for (int round = 0; round < kRounds; ++round) {
            // The subfolders hold files of the same names as the outside
            // folder: a removal that followed a swapped link by path would
            // remove those.
            for (int i = 0; i < kSubfolders; ++i)
                QVERIFY(fillFolder(tree + QStringLiteral("/s%1").arg(i), kOutsideFiles));

            // The two atomics are what both threads touch while the race runs; isParked belongs to
            // the swapper alone once it has started.
            std::atomic<bool> done{false};
            std::atomic<int> swaps{0};
            // Paths are encoded before the race so that the swapping loop spends its time on
            // system calls.
            QVector<QByteArray> inTree;
            QVector<QByteArray> parked;
            for (int i = 0; i < kSubfolders; ++i) {
                inTree << native(tree + QStringLiteral("/s%1").arg(i));
                parked << native(away + QStringLiteral("/s%1").arg(i));
            }
            const QByteArray target = native(outside);
            std::vector<bool> isParked(kSubfolders, false);
            std::thread swapper([&]() {
                while (!done.load()) {
                    for (int i = 0; i < kSubfolders; ++i) {
                        // The link has to go first, since a folder cannot be renamed over it. If
                        // the removal already took the link, unlink just fails and the rename may
                        // still work.
                        if (isParked[i]) {
                            ::unlink(inTree[i].constData());
                            // Fails once the removal has taken the tree's top; the folder then
                            // stays marked as parked.
                            if (::rename(parked[i].constData(), inTree[i].constData()) == 0)
                                isParked[i] = false;
                        } else if (::rename(inTree[i].constData(), parked[i].constData()) == 0) {
                            isParked[i] = true;
                            // Possible only after the rename has freed the name. Counting just the
                            // links really made lets the main thread know that the race is on.
                            if (::symlink(target.constData(), inTree[i].constData()) == 0)
                                swaps.fetch_add(1);
                        }
                    }
                }
                // What is parked goes back, and no link stays in the tree.
                for (int i = 0; i < kSubfolders; ++i) {
                    // Folders still parked go back so that the undisturbed removal has them to
                    // remove; where the top is gone, the rename fails and they remain in `away`.
                    if (isParked[i]) {
                        ::unlink(inTree[i].constData());
                        ::rename(parked[i].constData(), inTree[i].constData());
                    }
                }
            });
            // Without this wait the removal could be over before the thread had swapped anything,
            // and the round would prove nothing.
            while (swaps.load() == 0)
                std::this_thread::yield();
            // The result is left unchecked: a folder put back behind the removal can keep the top
            // from going, so either answer is allowed during the race.
            TreeRemover::removeTree(tree);
            done.store(true);
            // No Qt Test check stands between the thread's start and this join: a failing one
            // returns at once, and destroying a thread not yet joined ends the program.
            swapper.join();

            QCOMPARE(missingOf(outside, kOutsideFiles), 0);
            // With no one swapping, what is left goes whole.
            QVERIFY(TreeRemover::removeTree(tree));
            QVERIFY(!QFileInfo::exists(tree));
            // A folder parked when the top went stays parked.
            QVERIFY(TreeRemover::removeTree(away));
            // The next round parks its folders here again.
            QVERIFY(QDir().mkpath(away));
            QCOMPARE(missingOf(outside, kOutsideFiles), 0);
        }
    }

    void removeTree_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("removed");
        // Paths in `kept` and `gone` are relative to the workspace, not to the tree.
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("gone");
        const QString top = QStringLiteral("tree");
        // Nothing to remove counts as success, as the wanted state is already there.
        QTest::newRow("nothing at the name") << "nothing" << true << QStringList() << QStringList{top};
        QTest::newRow("nested folders") << "nested" << true << QStringList() << QStringList{top};
        QTest::newRow("links inside") << "links" << true << QStringList() << QStringList{top};
        // Removing a name needs write permission on its folder, not on the file.
        QTest::newRow("files without write permission") << "readonly" << true << QStringList() << QStringList{top};
        QTest::newRow("a link at the top")
            << "toplink" << false << QStringList{top, QStringLiteral("outside/a/f000")} << QStringList();
        QTest::newRow("a file at the top") << "topfile" << false << QStringList{top} << QStringList();
        // The folder can be entered but not listed, so its file is not found. The sibling still
        // has to go: one failure does not stop the rest.
        QTest::newRow("a folder without read permission")
            << "unreadable" << false << QStringList{QStringLiteral("tree/locked/f000")}
            << QStringList{QStringLiteral("tree/other")};
        // Here the file is found, but its name cannot be taken out of the folder.
        QTest::newRow("a folder without write permission")
            << "unwritable" << false << QStringList{QStringLiteral("tree/sealed/f000")}
            << QStringList{QStringLiteral("tree/other")};
    }

    // Builds the layout on the main thread, removes it on another, and compares what is left with
    // the row's two lists.
    void removeTree()
    {
        QFETCH(QString, layout);
        QFETCH(bool, removed);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, gone);
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        const QString outside = ws.filePath(QStringLiteral("outside"));
        const QString tree = ws.filePath(QStringLiteral("tree"));
        QVERIFY(fillFolder(outside + QStringLiteral("/a"), 5));
        QVERIFY(TestSupport::writeFile(outside + QStringLiteral("/file"), "outside"));

        if (layout == QLatin1String("nested")) {
            QVERIFY(fillFolder(tree + QStringLiteral("/a/b/c/d"), 3));
            QVERIFY(fillFolder(tree + QStringLiteral("/a"), 2));
            QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty")));
            // A listing that leaves out dot names would miss this file, and the folder would then
            // not be empty when its turn comes.
            QVERIFY(TestSupport::writeFile(tree + QStringLiteral("/.hidden"), "h"));
            // Has to be removed by name: opening a pipe without a partner could wait for ever.
            QCOMPARE(::mkfifo(native(tree + QStringLiteral("/a/pipe")).constData(), 0600), 0);
        } else if (layout == QLatin1String("links")) {
            QVERIFY(fillFolder(tree + QStringLiteral("/a"), 2));
            QVERIFY(QFile::link(outside + QStringLiteral("/a"), tree + QStringLiteral("/folderlink")));
            QVERIFY(QFile::link(outside + QStringLiteral("/file"), tree + QStringLiteral("/a/filelink")));
            QVERIFY(QFile::link(outside + QStringLiteral("/missing"), tree + QStringLiteral("/dangling")));
        } else if (layout == QLatin1String("readonly")) {
            QVERIFY(fillFolder(tree + QStringLiteral("/a"), 2));
            QVERIFY(QFile::setPermissions(tree + QStringLiteral("/a/f000"), QFile::ReadOwner));
            QVERIFY(QFile::setPermissions(tree + QStringLiteral("/a/f001"), QFile::ReadOwner | QFile::ReadUser));
            QVERIFY(TestSupport::writeFile(tree + QStringLiteral("/top"), "t"));
            QVERIFY(QFile::setPermissions(tree + QStringLiteral("/top"), QFileDevice::Permissions()));
        } else if (layout == QLatin1String("toplink")) {
            QVERIFY(QFile::link(outside + QStringLiteral("/a"), tree));
        } else if (layout == QLatin1String("topfile")) {
            QVERIFY(TestSupport::writeFile(tree, "a file"));
        } else if (layout == QLatin1String("unreadable") || layout == QLatin1String("unwritable")) {
            const QString folder = tree + (layout == QLatin1String("unreadable") ? QStringLiteral("/locked")
                                                                                 : QStringLiteral("/sealed"));
            QVERIFY(fillFolder(folder, 1));
            QVERIFY(TestSupport::writeFile(tree + QStringLiteral("/other"), "o"));
            // After the filling, which needs write permission. 0300 allows entering and changing
            // but not listing; 0500 allows listing but no change.
            QCOMPARE(::chmod(native(folder).constData(), layout == QLatin1String("unreadable") ? 0300 : 0500), 0);
        }

        // Root passes over rights: the removal runs without that.
        bool dropped = true;
        bool result = false;
        // Linux keeps capabilities per thread, so the loss ends with this one and the main thread
        // can still clean up.
        std::thread remover([&]() {
            dropped = ::geteuid() != 0 || dropRightsOverrides();
            result = TreeRemover::removeTree(tree);
        });
        // The join also makes the two plain bools written by the thread visible here.
        remover.join();
        // Before the checks, since a failing one returns and would leave folders that the
        // workspace might not be able to empty. In other layouts these names do not exist and
        // chmod simply fails.
        for (const QString &folder : {QStringLiteral("/locked"), QStringLiteral("/sealed")})
            ::chmod(native(tree + folder).constData(), 0700);
        QVERIFY(dropped);

        QCOMPARE(result, removed);
        // Asking for a link as well keeps the "toplink" row independent of whether its target
        // still exists.
        for (const QString &path : kept)
            QVERIFY2(QFileInfo(ws.filePath(path)).exists() || QFileInfo(ws.filePath(path)).isSymLink(),
                     qPrintable(path));
        for (const QString &path : gone)
            QVERIFY2(!QFileInfo(ws.filePath(path)).exists() && !QFileInfo(ws.filePath(path)).isSymLink(),
                     qPrintable(path));
        // In each layout the outside folder keeps its files, whether or not links led to it.
        QCOMPARE(missingOf(outside + QStringLiteral("/a"), 5), 0);
        QVERIFY(QFileInfo(outside + QStringLiteral("/file")).isFile());
    }
};

QTEST_GUILESS_MAIN(TestTreeRemover)
#include "test_tree_remover.moc"
