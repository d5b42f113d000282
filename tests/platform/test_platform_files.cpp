// Files the client writes itself: made new at their name, never through a
// link or into anything else someone put there; a plain file at the name is
// replaced. The check of a plain file never follows a link. A state file is
// read only when a plain file stands at its name: a pipe, a device, a folder
// or a link is refused without waiting and without reading what it leads
// to, and a file that cannot be opened is told apart from none.
#include "PlatformFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

// Puts one kind of thing at a name in a TestWorkspace, calls a PlatformFiles function on that
// name, then checks both the answer and the neighbouring files. Qt Test runs each slot once per
// row of the `_data` slot of the same name, and the words in those rows choose which branch of the
// test sets up the scene. Each run makes its own workspace, so rows share no state and may run in
// any order. Files beside the name act as witnesses: a call that followed a link or wrote through
// it would change them.
class TestPlatformFiles : public QObject
{
    Q_OBJECT

private slots:
    void openNewFile_data()
    {
        // The word must match a branch of the if chain in openNewFile(). A misspelt one would
        // create nothing and quietly test an empty name.
        QTest::addColumn<QString>("there"); // what is at the name before
        QTest::addColumn<bool>("opened");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("a plain file") << "file" << true;
        QTest::newRow("a link to another file") << "link" << false;
        QTest::newRow("a dangling link") << "dangling" << false;
        QTest::newRow("a link to a folder") << "folderlink" << false;
        QTest::newRow("a folder") << "folder" << false;
        // A plain open of a pipe for writing waits until someone reads it, so a wrong answer here
        // may show as a hang.
        QTest::newRow("a named pipe") << "fifo" << false;
    }

    // Sets up the name, opens it, and then either writes through the opened file or proves that
    // the refusal left no trace.
    void openNewFile()
    {
        QFETCH(QString, there);
        QFETCH(bool, opened);
        TestWorkspace ws;
        const QString name = ws.filePath(QStringLiteral("staged_kvtmp.mp4"));
        const QString other = ws.filePath(QStringLiteral("other.mp4"));
        // Never created by the test. Creating a file through the dangling link would make it
        // appear here, which the check near the end would notice.
        const QString missing = ws.filePath(QStringLiteral("missing.mp4"));
        // Known bytes at the link's target: a write or a truncation through the link shows when
        // they are read back.
        QVERIFY(TestSupport::writeFile(other, "another user's file"));
        QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("elsewhere")));
        // The POSIX calls take bytes in the file system's encoding, not a QString.
        const QByteArray native = QFile::encodeName(name);
        if (there == QLatin1String("file"))
            QVERIFY(TestSupport::writeFile(name, "an old download"));
        else if (there == QLatin1String("link"))
            QVERIFY(QFile::link(other, name));
        else if (there == QLatin1String("dangling"))
            QVERIFY(QFile::link(missing, name));
        else if (there == QLatin1String("folderlink"))
            QVERIFY(QFile::link(ws.filePath(QStringLiteral("elsewhere")), name));
        else if (there == QLatin1String("folder"))
            QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("staged_kvtmp.mp4")));
        else if (there == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);

        QFile file;
        QCOMPARE(PlatformFiles::openNewFile(file, name), opened);
        if (opened) {
            // Three bytes over the 15 of "an old download": a file reused without being emptied
            // would read back as "newold download", so the comparison also proves that the old
            // content went.
            QCOMPARE(file.write("new"), qint64(3));
            // QFile buffers what is written; closing flushes it before the file is read back by
            // name.
            file.close();
            QCOMPARE(TestSupport::readFile(name), QByteArray("new"));
            QVERIFY(PlatformFiles::isPlainFile(name));
        } else {
            // Nothing written anywhere, and what was there stays.
            QVERIFY(!file.isOpen());
            QVERIFY(!PlatformFiles::isPlainFile(name));
            // exists() follows links and is false for a dangling one, so the link itself has to be
            // asked for too.
            QVERIFY(QFileInfo(name).isSymLink() || QFileInfo(name).exists());
        }
        QCOMPARE(TestSupport::readFile(other), QByteArray("another user's file"));
        QVERIFY(!QFileInfo::exists(missing));
        // The folder behind the "folderlink" row has to stay empty: nothing may be created inside
        // it through the link.
        QCOMPARE(QDir(ws.filePath(QStringLiteral("elsewhere"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void readStateFile_data()
    {
        QTest::addColumn<QString>("there"); // what is at the name
        // Carried as an int and cast on both sides, so that a failed comparison prints plain
        // numbers.
        QTest::addColumn<int>("status");     // PlatformFiles::StateFile
        QTest::newRow("nothing") << "nothing" << int(PlatformFiles::StateFile::Absent);
        QTest::newRow("a plain file") << "file" << int(PlatformFiles::StateFile::Opened);
        // Data is empty here as it is for "nothing"; only the status tells an empty file from an
        // absent one.
        QTest::newRow("an empty plain file") << "empty" << int(PlatformFiles::StateFile::Opened);
        QTest::newRow("a link to a user's file") << "link" << int(PlatformFiles::StateFile::Refused);
        QTest::newRow("a dangling link") << "dangling" << int(PlatformFiles::StateFile::Refused);
        QTest::newRow("a folder") << "folder" << int(PlatformFiles::StateFile::Refused);
        QTest::newRow("a named pipe with no writer") << "fifo" << int(PlatformFiles::StateFile::Refused);
        QTest::newRow("a device") << "device" << int(PlatformFiles::StateFile::Refused);
        // The path cannot be resolved because one of its parents is not a folder. That is an error
        // to report, not proof that no file exists.
        QTest::newRow("a path through a file") << "notdir" << int(PlatformFiles::StateFile::Unreadable);
        QTest::newRow("a file without rights") << "norights" << int(PlatformFiles::StateFile::Unreadable);
    }

    // The call returns whatever stands at the name: here, a pipe no one
    // writes to would hold a plain open for ever.
    void readStateFile()
    {
        QFETCH(QString, there);
        QFETCH(int, status);
        TestWorkspace ws;
        // Not const: the "notdir" row points it elsewhere. `native` is taken before that and keeps
        // the first path, which is the one the pipe, device and rights rows need.
        QString name = ws.filePath(QStringLiteral("removing.txt"));
        const QString other = ws.filePath(QStringLiteral("list.json"));
        QVERIFY(TestSupport::writeFile(other, "[\"a user's list\"]"));
        const QByteArray native = QFile::encodeName(name);
        // Stays empty except in the "file" row, so each other row demands that the call hands back
        // no data.
        QByteArray expected;
        if (there == QLatin1String("file")) {
            expected = "[{\"id\": \"1\"}]";
            QVERIFY(TestSupport::writeFile(name, expected));
        } else if (there == QLatin1String("empty")) {
            QVERIFY(TestSupport::writeFile(name, QByteArray()));
        } else if (there == QLatin1String("link")) {
            QVERIFY(QFile::link(other, name));
        } else if (there == QLatin1String("dangling")) {
            QVERIFY(QFile::link(ws.filePath(QStringLiteral("missing")), name));
        } else if (there == QLatin1String("folder")) {
            QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("removing.txt")));
        } else if (there == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (there == QLatin1String("device")) {
            // Making a device node takes a privilege that ordinary users and many containers lack,
            // so a refusal skips the row instead of failing it.
            if (::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
                QSKIP("no device nodes can be made here");
        } else if (there == QLatin1String("notdir")) {
            // list.json is a plain file, so going through it as a folder fails with "not a
            // directory" rather than "no such file".
            name = other + QStringLiteral("/removing.txt");
        } else if (there == QLatin1String("norights")) {
            if (geteuid() == 0)
                QSKIP("root reads a file without rights");
            QVERIFY(TestSupport::writeFile(name, "kept"));
            // Rights go after the content is written; with mode 0 even the owner cannot open the
            // file.
            QCOMPARE(::chmod(native.constData(), 0), 0);
        }

        // Filled beforehand to show that the call clears the buffer: when nothing is read, "stale"
        // must not survive as if it came from the file.
        QByteArray data("stale");
        int error = -1;
        QCOMPARE(int(PlatformFiles::readStateFile(name, &data, &error)), status);
        QCOMPARE(data, expected);
        if (status == int(PlatformFiles::StateFile::Unreadable)) {
            QVERIFY(error != 0);
            QVERIFY(!PlatformFiles::stateFileProblem(PlatformFiles::StateFile::Unreadable, error).isEmpty());
        }
        // A value the call has to overwrite: without an opened file it must become -1, so a caller
        // cannot take a leftover number for a descriptor.
        int fd = 12345;
        QCOMPARE(int(PlatformFiles::openStateFile(name, &fd)), status);
        if (status == int(PlatformFiles::StateFile::Opened)) {
            QVERIFY(fd >= 0);
            // The descriptor belongs to the caller once the status is Opened. A close that returns
            // 0 also proves that it was a live one.
            QCOMPARE(::close(fd), 0);
        } else {
            QCOMPARE(fd, -1);
        }
        // Nothing at the name or behind it changed.
        QCOMPARE(TestSupport::readFile(other), QByteArray("[\"a user's list\"]"));
        // lstat looks at the name itself, so this shows that the pipe was neither removed nor
        // replaced by a file.
        if (there == QLatin1String("fifo")) {
            struct stat st;
            QCOMPARE(::lstat(native.constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        }
    }

    void isPlainFile_data()
    {
        // Doubles as the name inside the workspace, except that "file" stands for file.mp4.
        // "nothing" is a name that is not made.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain file") << "file" << true;
        QTest::newRow("link to a plain file") << "link" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("nothing") << "nothing" << false;
    }

    void isPlainFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, plain);
        TestWorkspace ws;
        const QString file = ws.filePath(QStringLiteral("file.mp4"));
        QVERIFY(TestSupport::writeFile(file, "x"));
        // The target is a plain file, so a check that followed the link would answer true and fail
        // this row.
        QVERIFY(QFile::link(file, ws.filePath(QStringLiteral("link"))));
        QVERIFY(QDir(ws.path()).mkdir(QStringLiteral("folder")));
        QCOMPARE(PlatformFiles::isPlainFile(ws.filePath(kind == QLatin1String("file") ? QStringLiteral("file.mp4")
                                                                                       : kind)),
                 plain);
    }

    // A second name for a plain file: the same file, nothing copied; never
    // over anything at the new name, and never for a link.
    void linkNew_data()
    {
        QTest::addColumn<QString>("from"); // what is linked: "file" or "link"
        QTest::addColumn<QString>("there"); // what is at the new name before
        QTest::addColumn<bool>("linked");
        QTest::newRow("a plain file") << "file" << "nothing" << true;
        QTest::newRow("a plain file at the name") << "file" << "file" << false;
        QTest::newRow("a link at the name") << "file" << "link" << false;
        // A hard link made from a symbolic link may name the link itself instead of the file
        // behind it, so this source has to be refused.
        QTest::newRow("a link to a file") << "link" << "nothing" << false;
    }

    // Builds both possible sources in each row and fills the new name only when the row asks for
    // it.
    void linkNew()
    {
        QFETCH(QString, from);
        QFETCH(QString, there);
        QFETCH(bool, linked);
        TestWorkspace ws;
        const QString file = ws.filePath(QStringLiteral("result.mp4"));
        const QString other = ws.filePath(QStringLiteral("other.mp4"));
        const QString link = ws.filePath(QStringLiteral("link.mp4"));
        const QString name = ws.filePath(QStringLiteral("second.mp4"));
        QVERIFY(TestSupport::writeFile(file, "the result"));
        QVERIFY(TestSupport::writeFile(other, "another file"));
        QVERIFY(QFile::link(file, link));
        if (there == QLatin1String("file"))
            QVERIFY(TestSupport::writeFile(name, "someone's file"));
        else if (there == QLatin1String("link"))
            QVERIFY(QFile::link(other, name));

        QCOMPARE(PlatformFiles::linkNew(from == QLatin1String("file") ? file : link, name), linked);
        if (linked) {
            QVERIFY(PlatformFiles::isPlainFile(name));
            // A copy would hold the same bytes under another identity; equal identities show that
            // both names lead to one file.
            QCOMPARE(PlatformFiles::fileIdentity(name), PlatformFiles::fileIdentity(file));
        } else if (there == QLatin1String("file")) {
            QCOMPARE(TestSupport::readFile(name), QByteArray("someone's file"));
        } else if (there == QLatin1String("link")) {
            // The link still leads to the other file, so it was not replaced by the new name.
            QCOMPARE(QFileInfo(name).symLinkTarget(), other);
        } else {
            // Both questions are needed: a link left at the name with no target would count as not
            // existing.
            QVERIFY(!QFileInfo(name).exists() && !QFileInfo(name).isSymLink());
        }
        QCOMPARE(TestSupport::readFile(file), QByteArray("the result"));
        QCOMPARE(TestSupport::readFile(other), QByteArray("another file"));
    }
};

QTEST_MAIN(TestPlatformFiles)
#include "test_platform_files.moc"
