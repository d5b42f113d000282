// A file the client keeps its state in (finishing.txt, removing.txt,
// undel.txt, undel-copyout.txt, undel-box.txt, config.ini) that is no plain
// file of its own: a named pipe no one writes to, a link to a user's file,
// a folder. The client starts all the same, its window answers (file
// organization starts, the device monitor and the exit are not held), the
// odd file is left exactly as it was and nothing it leads to is read or
// changed, and the log says why. What a kill left of the client's own
// rewrites of these lists ("removing.txt.new") is gone after the next start.
// The client runs as a child process (road_kill_helper): a start that
// blocks shows as no answer within the patience, and is killed.
#include "EngineRoadTestAccess.h"

#include "SqlOperate.h"
#include "ZNUtil.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The lines of the child until one starts with the text; empty when none
// came within the (patience-stretched) limit or the child ended.
QString awaitLine(QProcess &process, const QString &start, int writtenMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    const int limit = TestPatience::limitMs(writtenMs);
    while (timer.elapsed() < limit) {
        if (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(start))
                return line;
            continue;
        }
        if (process.state() != QProcess::Running)
            break;
        process.waitForReadyRead(200);
    }
    return QString();
}

// Kills the child when the test leaves early.
struct ChildGuard
{
    QProcess &process;
    ~ChildGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// What stands at a name, without following a link: its kind, and the
// link's target or the folder's entries.
QString describe(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFileInfo(path).symLinkTarget();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder ")
               + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(QLatin1Char(','));
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file ") + QString::fromUtf8(TestSupport::readFile(path));
    return QStringLiteral("other");
}

} // namespace

class TestOddStateFiles : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    int m_round = 0;

    QString boxAddress() const { return QStringLiteral("%1:%2").arg(m_box->host()).arg(m_box->port()); }

    // The program folder of one case, naming the box in its settings file.
    QString programFolder(const QString &name)
    {
        const QString app = m_ws.filePath(QStringLiteral("odd/%1-%2").arg(++m_round).arg(name));
        if (!QDir().mkpath(app + QStringLiteral("/input")) || !QDir().mkpath(app + QStringLiteral("/output"))
            || !QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), app + QStringLiteral("/ffmpeg"))
            || !TestSupport::writeFile(app + QStringLiteral("/config.ini"),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n")
                                           .arg(m_box->host())
                                           .arg(m_box->port())
                                           .toUtf8()))
            return QString();
        return app;
    }

    // The client started in the program folder, once its window is built.
    bool serve(QProcess &client, const QString &app)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ROAD_BOX"), boxAddress());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(ROAD_KILL_HELPER), {QStringLiteral("serve"), app});
        return client.waitForStarted() && !awaitLine(client, QStringLiteral("rows ")).isEmpty();
    }

    // The client's input closed: it ends normally.
    static bool ended(QProcess &client)
    {
        client.closeWriteChannel();
        return client.waitForFinished(TestPatience::limitMs(30000)) && client.exitStatus() == QProcess::NormalExit
               && client.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void oddStateFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind"); // pipe, link or folder
        for (const char *file :
             {"finishing.txt", "removing.txt", "undel.txt", "undel-copyout.txt", "undel-box.txt", "config.ini"}) {
            for (const char *kind : {"pipe", "link", "folder"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(file), QLatin1String(kind))))
                    << QString::fromLatin1(file) << QString::fromLatin1(kind);
        }
    }

    void oddStateFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        const QString app = programFolder(QString(file).replace(QLatin1Char('.'), QLatin1Char('-')) + QLatin1Char('-')
                                          + kind);
        QVERIFY(!app.isEmpty());
        const QString user = app + QStringLiteral("-user");
        const QString watch = app + QStringLiteral("-watch");
        QVERIFY(QDir().mkpath(user));
        QVERIFY(QDir().mkpath(watch));

        // The user's file a link leads to: a list of the same kind whose
        // entries, acted on, would remove the user's file `sentinel` (or,
        // for the box's list, delete a task on the box).
        const QString taskId = SqlOperate::createUuid();
        QString sentinel;
        QByteArray list;
        if (file == QLatin1String("finishing.txt")) {
            sentinel = user + QStringLiteral("/holiday_kvtmp.mp4");
            QVERIFY(TestSupport::writeFile(sentinel, "seven!!"));
            list = QJsonDocument(QJsonArray{QJsonObject{{"id", taskId},
                                                        {"database", app + QStringLiteral("/mydatabase.db")},
                                                        {"staged", sentinel},
                                                        {"result", user + QStringLiteral("/holiday.mp4")},
                                                        {"size", "7"},
                                                        {"ratio", 2.0}}})
                       .toJson();
        } else if (file == QLatin1String("removing.txt")) {
            const QString source = app + QStringLiteral("/input/trip.mp4");
            sentinel = ZNUtil::sliceInDirPath(source, taskId) + QStringLiteral("/000.mp4");
            QVERIFY(TestSupport::writeFile(sentinel, "segment"));
            list = QJsonDocument(QJsonArray{QJsonObject{{"id", taskId},
                                                        {"source", source},
                                                        {"result", app + QStringLiteral("/output/trip_Vintrel.mp4")},
                                                        {"auto", false}}})
                       .toJson();
        } else if (file == QLatin1String("undel.txt")) {
            sentinel = app + QStringLiteral("/input/keep.mp4");
            QVERIFY(TestSupport::writeFile(sentinel, "a user's video"));
            list = QJsonDocument(QJsonArray{sentinel}).toJson();
        } else if (file == QLatin1String("undel-copyout.txt")) {
            sentinel = user + QStringLiteral("/.vintrel-copy-0a1b.part");
            QVERIFY(TestSupport::writeFile(sentinel, "a copy"));
            list = QJsonDocument(QJsonArray{sentinel}).toJson();
        } else if (file == QLatin1String("undel-box.txt")) {
            list = QJsonDocument(QJsonArray{QJsonObject{{"ip", m_box->host()},
                                                        {"port", m_box->port()},
                                                        {"taskid", taskId},
                                                        {"key", "k"}}})
                       .toJson();
        } else {
            list = QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n[Log]\nlog_level=7\n")
                       .arg(m_box->host())
                       .arg(m_box->port())
                       .toUtf8();
        }
        const QString usersFile = user + QStringLiteral("/list.json");
        QVERIFY(TestSupport::writeFile(usersFile, list));

        const QString odd = app + QLatin1Char('/') + file;
        QFile::remove(odd);
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(usersFile, odd));
        } else {
            QVERIFY(QDir().mkpath(odd));
            QVERIFY(TestSupport::writeFile(odd + QStringLiteral("/inside.txt"), "inside"));
        }
        const QString before = describe(odd);
        m_box->clearLog();

        QProcess client;
        ChildGuard guard{client};
        // The window is built...
        QVERIFY2(serve(client, app), "the start did not complete");
        // ... the box is found (the device monitor takes up the box's list)
        client.write("connected\n");
        QCOMPARE(awaitLine(client, QStringLiteral("connected")), QStringLiteral("connected"));
        // ... file organization starts (it records its removals) ...
        client.write(QStringLiteral("start %1\n").arg(watch).toUtf8());
        QCOMPARE(awaitLine(client, QStringLiteral("started")), QStringLiteral("started"));
        client.write("rows\n");
        QVERIFY2(!awaitLine(client, QStringLiteral("rows ")).isEmpty(), "the window does not answer");
        // ... and the exit is not held either.
        QVERIFY2(ended(client), "the client did not end");

        // The odd file as it was; the user's files as they were.
        QCOMPARE(describe(odd), before);
        QCOMPARE(TestSupport::readFile(usersFile), list);
        if (!sentinel.isEmpty())
            QVERIFY2(QFileInfo::exists(sentinel), qPrintable(sentinel));
        for (const QJsonObject &request : m_box->requests(QStringLiteral("/file")))
            QVERIFY2(!QJsonDocument(request).toJson().contains(taskId.toUtf8()), "a task the client never made");
        // The log says why the file was left alone.
        bool told = false;
        for (const QByteArray &line : TestSupport::readFile(app + QStringLiteral("/log.log")).split('\n'))
            told = told || (line.contains(odd.toUtf8()) && line.contains("a link, a folder, a pipe or a device"));
        QVERIFY2(told, "the log does not say why");
    }

    // A kill during a rewrite leaves the new list beside the old one (or
    // QSaveFile's temporary file where the file system cannot keep it
    // nameless): the next start removes it; anything else at such a name,
    // or a name of another form, stays.
    void unfinishedRewritesRemoved_data()
    {
        QTest::addColumn<QString>("kind"); // what stands at the leftover names
        QTest::addColumn<bool>("removed");
        QTest::newRow("plain files") << QStringLiteral("file") << true;
        QTest::newRow("links to a user's file") << QStringLiteral("link") << false;
        QTest::newRow("folders") << QStringLiteral("folder") << false;
    }

    void unfinishedRewritesRemoved()
    {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        const QString app = programFolder(QStringLiteral("rewrites-") + kind);
        QVERIFY(!app.isEmpty());
        const QString usersFile = app + QStringLiteral("-user/notes.txt");
        QVERIFY(TestSupport::writeFile(usersFile, "a user's notes"));
        const QStringList leftovers{QStringLiteral("removing.txt.new"), QStringLiteral("finishing.txt.new"),
                                    QStringLiteral("undel-box.txt.Ab12Cd"), QStringLiteral("undel.txt.zZ09yY"),
                                    QStringLiteral("undel-copyout.txt.q1W2e3")};
        for (const QString &name : leftovers) {
            const QString path = app + QLatin1Char('/') + name;
            if (kind == QLatin1String("file"))
                QVERIFY(TestSupport::writeFile(path, "[{\"id\": \"half"));
            else if (kind == QLatin1String("link"))
                QVERIFY(QFile::link(usersFile, path));
            else
                QVERIFY(QDir().mkpath(path));
        }
        // Names of another form are never the client's.
        const QStringList others{QStringLiteral("removing.txt.new2"), QStringLiteral("undel.txt.toolong7"),
                                 QStringLiteral("notes.txt.new"), QStringLiteral("undel.txt.a-b_cd")};
        for (const QString &name : others)
            QVERIFY(TestSupport::writeFile(app + QLatin1Char('/') + name, "keep"));

        QProcess client;
        ChildGuard guard{client};
        QVERIFY2(serve(client, app), "the start did not complete");
        QVERIFY2(ended(client), "the client did not end");
        for (const QString &name : leftovers) {
            const QString path = app + QLatin1Char('/') + name;
            const bool there = QFileInfo(path).isSymLink() || QFileInfo::exists(path);
            QVERIFY2(there != removed, qPrintable(name));
        }
        for (const QString &name : others)
            QCOMPARE(TestSupport::readFile(app + QLatin1Char('/') + name), QByteArray("keep"));
        QCOMPARE(TestSupport::readFile(usersFile), QByteArray("a user's notes"));
    }

    // A kill while a thumbnail is made leaves the folder ffmpeg wrote it in
    // ("screen/.kvtmp-screen-" and six letters or digits) in the workspace,
    // the output folder or file organization's folders: the next start
    // removes it with what it holds, never following a link. A name of
    // another form, a file or a link at such a name, and a "screen" folder
    // that is a link stay as they are.
    void thumbnailLeftoversRemoved()
    {
        const QString app = programFolder(QStringLiteral("thumbnails"));
        QVERIFY(!app.isEmpty());
        const QString watched = app + QStringLiteral("-watched");
        const QString save = app + QStringLiteral("-save");
        const QString user = app + QStringLiteral("-user");
        QVERIFY(TestSupport::writeFile(user + QStringLiteral("/notes.txt"), "a user's notes"));
        QVERIFY(TestSupport::writeFile(user + QStringLiteral("/pictures/.kvtmp-screen-Ab12Cd/shot.png"), "user"));
        QVERIFY(QDir().mkpath(save));
        QVERIFY(QFile::link(user + QStringLiteral("/pictures"), save + QStringLiteral("/screen")));
        QFile config(app + QStringLiteral("/config.ini"));
        QVERIFY(config.open(QIODevice::Append));
        config.write(QStringLiteral("[Auto]\ndirPath=%1\nsave_path=%2\n").arg(watched, save).toUtf8());
        config.close();

        struct Entry
        {
            QString path;
            QString kind; // "run" (a folder holding a picture and a link to the user's notes), "file", "link"
            bool removed;
        };
        const QList<Entry> entries{
            {app + QStringLiteral("/input/screen/.kvtmp-screen-Ab12Cd"), QStringLiteral("run"), true},
            {app + QStringLiteral("/output/screen/.kvtmp-screen-zzzzzz"), QStringLiteral("run"), true},
            {watched + QStringLiteral("/screen/.kvtmp-screen-Q1w2E3"), QStringLiteral("run"), true},
            {watched + QStringLiteral("/screen/.kvtmp-screen-qWeRtY"), QStringLiteral("run"), true},
            {watched + QStringLiteral("/screen/.kvtmp-screen-Ab12C"), QStringLiteral("run"), false},
            {watched + QStringLiteral("/screen/.kvtmp-screen-Ab12Cd7"), QStringLiteral("run"), false},
            {watched + QStringLiteral("/screen/.kvtmp-screen-Ab_2Cd"), QStringLiteral("run"), false},
            {watched + QStringLiteral("/screen/kvtmp-screen-Ab12Cd"), QStringLiteral("run"), false},
            {watched + QStringLiteral("/screen/.kvtmp-other-Ab12Cd"), QStringLiteral("run"), false},
            {watched + QStringLiteral("/.kvtmp-screen-Ab12Cd"), QStringLiteral("run"), false},
            {watched + QStringLiteral("/screen/.kvtmp-screen-Fi1eAA"), QStringLiteral("file"), false},
            {watched + QStringLiteral("/screen/.kvtmp-screen-LinkAA"), QStringLiteral("link"), false},
        };
        for (const Entry &entry : entries) {
            if (entry.kind == QLatin1String("run")) {
                QVERIFY(TestSupport::writeFile(entry.path + QStringLiteral("/shot.png"), "half a picture"));
                QVERIFY(QFile::link(user + QStringLiteral("/notes.txt"), entry.path + QStringLiteral("/notes")));
            } else if (entry.kind == QLatin1String("file")) {
                QVERIFY(TestSupport::writeFile(entry.path, "keep"));
            } else {
                QVERIFY(QFile::link(user + QStringLiteral("/pictures/.kvtmp-screen-Ab12Cd"), entry.path));
            }
        }
        QMap<QString, QString> before;
        for (const Entry &entry : entries)
            before.insert(entry.path, describe(entry.path));

        QProcess client;
        ChildGuard guard{client};
        QVERIFY2(serve(client, app), "the start did not complete");
        QVERIFY2(ended(client), "the client did not end");
        for (const Entry &entry : entries)
            QCOMPARE(describe(entry.path), entry.removed ? QStringLiteral("nothing") : before.value(entry.path));
        QCOMPARE(TestSupport::readFile(user + QStringLiteral("/notes.txt")), QByteArray("a user's notes"));
        QCOMPARE(TestSupport::readFile(user + QStringLiteral("/pictures/.kvtmp-screen-Ab12Cd/shot.png")),
                 QByteArray("user"));
    }
};

QTEST_MAIN(TestOddStateFiles)
#include "test_odd_state_files.moc"
