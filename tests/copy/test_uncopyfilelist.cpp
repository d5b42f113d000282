/*
 * Checks the cleanup of half-written copies that one run leaves for the next. One list, undel.txt
 * in the app folder, is written by saveUncopyFile and names files below input; the other,
 * undel-copyout.txt, follows recordCopyOutPartial and forgetCopyOutPartial and names partial files
 * elsewhere. cleanUncopyFile reads both, deletes what passes its checks, removes the lists and
 * also sweeps input for stray partial files. Each test first creates a TestWorkspace, whose folder
 * then serves as the app folder. The deletion tests mostly compare a snapshot of the whole tree
 * before and after, so a file wrongly deleted anywhere in it fails them.
 */
#include "AppPaths.h"
#include "Logger.h"
#include "TestSupport.h"
#include "UncopyFileList.h"
#include "ZNCopyFileOperate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// Every entry under the folder (links not followed), with a link's target
// and a file's bytes, so that any deletion or change shows.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    // Hidden is needed because partial copies start with a dot. Not following links also keeps the
    // walk finite: one test links input/linkdir back to the app folder that contains it.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The log may grow between two snapshots, as the cleanup itself writes messages, so it is
        // left out at any depth.
        if (info.fileName() == QLatin1String("log.log"))
            continue;
        QString entry = QDir(root).relativeFilePath(path);
        // The link test has to come first: isFile() looks through a link, so a link to a file
        // would be recorded with its target's bytes and not as a link. A folder adds just its
        // relative path.
        if (info.isSymLink())
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile())
            entry += QStringLiteral(" : ") + QString::fromLatin1(TestSupport::readFile(path).toHex());
        entries.append(entry);
    }
    // QDirIterator promises no order, and the lists are compared element by element.
    entries.sort();
    return entries;
}

// The logger's settings belong to the whole process, so a test that calls this has to reset them
// before it ends.
void logTo(const TestWorkspace &ws)
{
    LogConfig config;
    config.level = Logger::Debug;
    config.path = QFile::encodeName(ws.filePath(QStringLiteral("log.log"))).toStdString();
    Logger::setConfig(config);
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestUncopyFileList : public QObject
{
    Q_OBJECT

private slots:
    void savedLayout_data();
    void savedLayout();
    void roundTripDeletesListedFiles();
    void hostileListDeletesNothingOutside_data();
    void hostileListDeletesNothingOutside();
    void missingOrUnwritableFileIsLogged();
    void strayPartialCopiesAreRemoved();
    void copyOutListFollowsPartials();
    void copyOutListDeletesOnlyPartials_data();
    void copyOutListDeletesOnlyPartials();
};

void TestUncopyFileList::savedLayout_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QByteArray>("expected");

    // An empty list is still written as an array. The text ends in two newlines, one more than
    // QJsonDocument's indented form gives.
    QTest::newRow("empty") << QStringList() << QByteArray("[\n]\n\n");
    QTest::newRow("one") << QStringList{QStringLiteral("C:/app/input/a.mp4")}
                         << QByteArray("[\n    \"C:/app/input/a.mp4\"\n]\n\n");
    QTest::newRow("escapes and CJK")
        << QStringList{QStringLiteral("/w/in/a\"b\\c.mp4"), QString::fromUtf8("/w/in/视频 1.mp4"),
                       QStringLiteral("/w/in/t\tab.mp4")}
        << QByteArray("[\n    \"/w/in/a\\\"b\\\\c.mp4\",\n    \"/w/in/\xe8\xa7\x86\xe9\xa2\x91 1.mp4\",\n"
                      "    \"/w/in/t\\tab.mp4\"\n]\n\n");
}

void TestUncopyFileList::savedLayout()
{
    QFETCH(QStringList, paths);
    QFETCH(QByteArray, expected);
    TestWorkspace ws;
    QVERIFY(ws.isValid());

    // The old file is longer than any expected text, so a save that wrote over it without cutting
    // it would leave a tail of x and fail the comparison.
    QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("undel.txt")), QByteArray(4096, 'x')));
    UncopyFileList::saveUncopyFile(paths);
    QCOMPARE(UncopyFileList::filePath(), ws.path() + QStringLiteral("/undel.txt"));
    QCOMPARE(TestSupport::readFile(UncopyFileList::filePath()), expected);
    // No temporary file is left beside it.
    QCOMPARE(QDir(ws.path()).entryList(QStringList{QStringLiteral("undel*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("undel.txt")});
}

void TestUncopyFileList::roundTripDeletesListedFiles()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString input = ws.path() + QStringLiteral("/input");
    // The names cover what could be damaged on the way through JSON: CJK, spaces, brackets, a
    // quote and a backslash, and a hidden file in a subfolder.
    const QStringList listed{input + QStringLiteral("/a.mp4"), input + QString::fromUtf8("/剪辑/视频 (1).mp4"),
                             input + QStringLiteral("/sub/we\"ird\\name.mp4"),
                             input + QStringLiteral("/sub/.vintrel-copy-0a1b.part"),
                             input + QStringLiteral("/gone.mp4")};
    // The loop stops before the last entry, so of the five listed files four exist. gone.mp4
    // stands for a leftover that has already been deleted and must not stop the cleanup.
    for (int i = 0; i < listed.size() - 1; ++i)
        QVERIFY(TestSupport::writeFile(listed.at(i), "partial"));
    // Neighbours of the listed files, in both folders, show that deletion goes by file and not by
    // folder.
    QVERIFY(TestSupport::writeFile(input + QStringLiteral("/keep.mp4"), "whole"));
    QVERIFY(TestSupport::writeFile(input + QStringLiteral("/sub/keep.mp4"), "whole"));

    UncopyFileList::saveUncopyFile(listed);
    UncopyFileList::cleanUncopyFile();

    QVERIFY(!QFile::exists(UncopyFileList::filePath()));
    for (const QString &path : listed)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QCOMPARE(TestSupport::readFile(input + QStringLiteral("/keep.mp4")), QByteArray("whole"));
    QCOMPARE(TestSupport::readFile(input + QStringLiteral("/sub/keep.mp4")), QByteArray("whole"));
}

void TestUncopyFileList::hostileListDeletesNothingOutside_data()
{
    QTest::addColumn<QByteArray>("content"); // "@APP@" stands for <appDir>
    QTest::addColumn<bool>("goodDeleted");

    // victim.txt lies in the app folder but not below input, which is enough to protect it.
    QTest::newRow("outside") << QByteArray("[\"@APP@/victim.txt\", \"@APP@/undel.txt\"]") << false;
    // Both paths begin with @APP@/input/ yet resolve to @APP@/victim.txt, so comparing the start
    // of the text is not enough.
    QTest::newRow("dot-dot") << QByteArray("[\"@APP@/input/../victim.txt\", \"@APP@/input/sub/../../victim.txt\"]")
                             << false;
    // Neither the link nor the file it points to may go.
    QTest::newRow("file link pointing out") << QByteArray("[\"@APP@/input/link.mp4\"]") << false;
    // The path has no dot-dot and begins with the input folder, but linkdir points to the app
    // folder, so the file reached is the victim outside.
    QTest::newRow("through a folder link") << QByteArray("[\"@APP@/input/linkdir/victim.txt\"]") << false;
    QTest::newRow("folder") << QByteArray("[\"@APP@/input/folder\", \"@APP@/input\", \"@APP@\"]") << false;
    // Resolved against the app folder, the second entry would be a real file below input. Relative
    // entries are refused all the same.
    QTest::newRow("relative") << QByteArray("[\"victim.txt\", \"input/keep.mp4\"]") << false;
    // Only strings directly in the array count; a valid path nested in an object or an inner array
    // is not picked up.
    QTest::newRow("non-strings")
        << QByteArray("[1, null, true, {\"p\": \"@APP@/input/keep.mp4\"}, [\"@APP@/input/keep.mp4\"]]") << false;
    QTest::newRow("object") << QByteArray("{\"paths\": [\"@APP@/input/keep.mp4\"]}") << false;
    QTest::newRow("string") << QByteArray("\"@APP@/input/keep.mp4\"") << false;
    QTest::newRow("not json") << QByteArray("@APP@/input/keep.mp4\n") << false;
    // A refused entry does not void the rest: the first two are passed over and good.mp4 is still
    // deleted.
    QTest::newRow("hostile beside a real leftover")
        << QByteArray("[\"@APP@/victim.txt\", \"@APP@/input/link.mp4\", \"@APP@/input/good.mp4\"]") << true;
}

void TestUncopyFileList::hostileListDeletesNothingOutside()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, goodDeleted);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString app = ws.path();
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/victim.txt"), "victim"));
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/input/keep.mp4"), "keep"));
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/input/good.mp4"), "partial"));
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/input/folder/inner.mp4"), "inner"));
    QVERIFY(QDir().mkpath(app + QStringLiteral("/input/sub")));
    QVERIFY(QFile::link(app + QStringLiteral("/victim.txt"), app + QStringLiteral("/input/link.mp4")));
    // This link makes a loop in the tree, app/input/linkdir leading back to app.
    QVERIFY(QFile::link(app, app + QStringLiteral("/input/linkdir")));

    // replace() changes content in place, so from here on it holds the exact bytes of the file,
    // which the next lines need to find its snapshot entry.
    QVERIFY(TestSupport::writeFile(UncopyFileList::filePath(), content.replace("@APP@", app.toUtf8())));
    // Taken after the list is written and before the cleanup. The list's own entry is then struck
    // out, because the cleanup removes undel.txt even when its content is not usable.
    QStringList expected = snapshot(app);
    expected.removeAll(QStringLiteral("undel.txt : ") + QString::fromLatin1(content.toHex()));
    if (goodDeleted)
        expected.removeAll(QStringLiteral("input/good.mp4 : ") + QString::fromLatin1(QByteArray("partial").toHex()));

    UncopyFileList::cleanUncopyFile();

    QCOMPARE(snapshot(app), expected);
}

void TestUncopyFileList::missingOrUnwritableFileIsLogged()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    logTo(ws);
    QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("input/a.mp4")), "a"));

    // No undel.txt exists yet. The call must log that and leave the input folder alone.
    UncopyFileList::cleanUncopyFile();
    QCOMPARE(TestSupport::readFile(ws.filePath(QStringLiteral("input/a.mp4"))), QByteArray("a"));

    // A folder that does not exist makes the save fail whatever rights the test runs with. The
    // save must not create the folder either.
    const QString missingDir = ws.filePath(QStringLiteral("no-such-folder"));
    AppPaths::setAppDirOverride(missingDir);
    UncopyFileList::saveUncopyFile({ws.filePath(QStringLiteral("input/a.mp4"))});
    // The app folder is set back to the workspace before anything else depends on it.
    AppPaths::setAppDirOverride(ws.path());
    QVERIFY(!QFileInfo::exists(missingDir));

    const QByteArray log = TestSupport::readFile(ws.filePath(QStringLiteral("log.log")));
    QVERIFY(log.contains("[DEBUG]"));
    // The newline after the path is part of the check, so the message has to end there.
    QVERIFY(log.contains("[ZNMainWindow] cleanUncopyFile:failed to open file " + ws.path().toUtf8() + "/undel.txt\n"));
    QVERIFY(log.contains("[ZNMainWindow] saveUncopyFile:failed to open file " + missingDir.toUtf8() + "/undel.txt\n"));
    // Without this, later tests would go on logging into this workspace at Debug level.
    Logger::setConfig(LogConfig());
}

void TestUncopyFileList::strayPartialCopiesAreRemoved()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString app = ws.path();
    // The partial file lies in the folder of its target but does not carry the target's name:
    // input/x.mp4 with the id 1234-abcd gives input/.vintrel-copy-1234-abcd.part.
    const QString pattern = ZNCopyFileOperate::partialPathFor(app + QStringLiteral("/input/x.mp4"),
                                                              QStringLiteral("1234-abcd"));
    QCOMPARE(pattern, app + QStringLiteral("/input/.vintrel-copy-1234-abcd.part"));
    // The second stray shows that the sweep goes down into subfolders.
    const QStringList strays{pattern, app + QStringLiteral("/input/sub/.vintrel-copy-9f.part")};
    for (const QString &path : strays)
        QVERIFY(TestSupport::writeFile(path, "cut off"));
    // Alike but not ours, or outside the workspace: kept.
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/input/vintrel-copy-1.part"), "video"));
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/input/.vintrel-copy-2.part.mp4"), "video"));
    // The name matches, but the file is in the app folder itself; the sweep covers input and what
    // is below it.
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/.vintrel-copy-3.part"), "outside"));
    QVERIFY(TestSupport::writeFile(app + QStringLiteral("/elsewhere/.vintrel-copy-4.part"), "outside"));
    // A link is kept even if its own name matches, and so is its target.
    QVERIFY(QFile::link(app + QStringLiteral("/elsewhere/.vintrel-copy-4.part"),
                        app + QStringLiteral("/input/.vintrel-copy-5.part")));
    // If the sweep entered linked folders, it would reach the partial file in elsewhere through
    // this one.
    QVERIFY(QFile::link(app + QStringLiteral("/elsewhere"), app + QStringLiteral("/input/linked")));
    QStringList expected = snapshot(app);
    expected.removeAll(QStringLiteral("input/.vintrel-copy-1234-abcd.part : ")
                       + QString::fromLatin1(QByteArray("cut off").toHex()));
    expected.removeAll(QStringLiteral("input/sub/.vintrel-copy-9f.part : ")
                       + QString::fromLatin1(QByteArray("cut off").toHex()));

    // No undel.txt: a killed run left none, the strays go all the same.
    UncopyFileList::cleanUncopyFile();

    QCOMPARE(snapshot(app), expected);
}

// The list of export partial files is rewritten as they come and go, in the
// layout of undel.txt, and removed when none is left.
void TestUncopyFileList::copyOutListFollowsPartials()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString list = UncopyFileList::copyOutFilePath();
    QCOMPARE(list, ws.path() + QStringLiteral("/undel-copyout.txt"));
    // Neither path has to exist: recording and forgetting change the list, not the files it names.
    const QString a = QStringLiteral("/home/u/Videos/.vintrel-copy-a.part");
    const QString b = QString::fromUtf8("/home/u/视频/.vintrel-copy-b.part");

    UncopyFileList::recordCopyOutPartial(a);
    UncopyFileList::recordCopyOutPartial(b);
    // Entries keep the order in which they were recorded, and the file is up to date after each
    // call, so a killed run leaves a usable list.
    QCOMPARE(TestSupport::readFile(list), "[\n    \"" + a.toUtf8() + "\",\n    \"" + b.toUtf8() + "\"\n]\n\n");
    UncopyFileList::forgetCopyOutPartial(a);
    QCOMPARE(TestSupport::readFile(list), "[\n    \"" + b.toUtf8() + "\"\n]\n\n");
    UncopyFileList::forgetCopyOutPartial(a); // not listed: nothing changes
    QCOMPARE(TestSupport::readFile(list), "[\n    \"" + b.toUtf8() + "\"\n]\n\n");
    // Forgetting the last entry deletes the file, whereas saveUncopyFile writes an empty array for
    // an empty list.
    UncopyFileList::forgetCopyOutPartial(b);
    QVERIFY(!QFileInfo::exists(list));
    // No temporary file is left beside it.
    QCOMPARE(QDir(ws.path()).entryList(QStringList{QStringLiteral("undel*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestUncopyFileList::copyOutListDeletesOnlyPartials_data()
{
    QTest::addColumn<QByteArray>("content"); // "@OUT@" stands for the user's folder
    QTest::addColumn<bool>("partialDeleted");

    QTest::newRow("partial copy") << QByteArray("[\"@OUT@/.vintrel-copy-0f6c-9e10.part\"]") << true;
    QTest::newRow("partial beside hostile entries")
        << QByteArray("[\"@OUT@/holiday.mp4\", \"@OUT@/.vintrel-copy-link.part\", "
                      "\"@OUT@/.vintrel-copy-0f6c-9e10.part\"]")
        << true;
    // Near misses, one rule each: an ordinary name, an extra extension, no leading dot, an
    // underscore in the id, and the suffix in capitals. The name must match as a whole and in
    // case.
    QTest::newRow("other names")
        << QByteArray("[\"@OUT@/holiday.mp4\", \"@OUT@/.vintrel-copy-1.part.mp4\", \"@OUT@/vintrel-copy-1.part\", "
                      "\"@OUT@/.vintrel-copy-a_b.part\", \"@OUT@/.vintrel-copy-1.PART\"]")
        << false;
    QTest::newRow("link with a partial's name") << QByteArray("[\"@OUT@/.vintrel-copy-link.part\"]") << false;
    QTest::newRow("folder with a partial's name") << QByteArray("[\"@OUT@/.vintrel-copy-dir.part\"]") << false;
    // The path leads to the very file that the first row deletes. It is refused for its dot-dot,
    // not for where it ends.
    QTest::newRow("dot-dot") << QByteArray("[\"@OUT@/sub/../.vintrel-copy-0f6c-9e10.part\"]") << false;
    QTest::newRow("relative") << QByteArray("[\".vintrel-copy-0f6c-9e10.part\"]") << false;
    QTest::newRow("not an array") << QByteArray("{\"p\": \"@OUT@/.vintrel-copy-0f6c-9e10.part\"}") << false;
    QTest::newRow("not json") << QByteArray("@OUT@/.vintrel-copy-0f6c-9e10.part\n") << false;
}

// The next start deletes what the list names only where it is a partial
// copy file: never a link, a folder, or a file of another name.
void TestUncopyFileList::copyOutListDeletesOnlyPartials()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, partialDeleted);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    // Exports go to folders of the user's choice, so the rule that a file must lie below input
    // cannot protect them. This second folder is outside the workspace for that reason.
    QTemporaryDir userDir;
    QVERIFY(userDir.isValid());
    const QString out = userDir.path();
    QVERIFY(TestSupport::writeFile(out + QStringLiteral("/holiday.mp4"), "holiday"));
    for (const char *name : {"/.vintrel-copy-1.part.mp4", "/vintrel-copy-1.part", "/.vintrel-copy-a_b.part",
                             "/.vintrel-copy-1.PART", "/sub/keep.mp4"})
        QVERIFY(TestSupport::writeFile(out + QLatin1String(name), "video"));
    QVERIFY(TestSupport::writeFile(out + QStringLiteral("/.vintrel-copy-0f6c-9e10.part"), "cut off"));
    // Writing a file below it turns the partial-like name into a folder with content.
    QVERIFY(TestSupport::writeFile(out + QStringLiteral("/.vintrel-copy-dir.part/inner.mp4"), "inner"));
    QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("victim.txt")), "victim"));
    QVERIFY(QFile::link(ws.filePath(QStringLiteral("victim.txt")), out + QStringLiteral("/.vintrel-copy-link.part")));

    QVERIFY(TestSupport::writeFile(UncopyFileList::copyOutFilePath(), content.replace("@OUT@", out.toUtf8())));
    // Both trees are recorded, since the link in the user's folder points to a victim in the
    // workspace.
    const QStringList appBefore = snapshot(ws.path());
    QStringList expected = snapshot(out);
    if (partialDeleted)
        expected.removeAll(QStringLiteral(".vintrel-copy-0f6c-9e10.part : ")
                           + QString::fromLatin1(QByteArray("cut off").toHex()));

    UncopyFileList::cleanUncopyFile();

    QCOMPARE(snapshot(out), expected);
    QStringList appExpected = appBefore;
    appExpected.removeAll(QStringLiteral("undel-copyout.txt : ") + QString::fromLatin1(content.toHex()));
    QCOMPARE(snapshot(ws.path()), appExpected); // the list is consumed, the rest kept
}

QTEST_GUILESS_MAIN(TestUncopyFileList)
#include "test_uncopyfilelist.moc"
