// One client per user and one per program folder: a second start exits
// with -1, also when two start at the same moment or the second comes from
// a session without $XDG_RUNTIME_DIR, and raises the first one's window.
// The per-user lock and the socket live in a private folder of the user's
// cache folder and go with a normal exit; SIGTERM and SIGINT are normal
// exits. A client that cannot make the program folder's lock runs, but
// leaves what earlier runs left in the folder alone. One client per task
// database too: two program folders started from one working folder never
// both run. The shared lock files can be taken by every user whatever the
// umask; one that is there but cannot be taken (a folder, a link, a pipe, a
// file without rights) keeps the client from starting, and the user is told
// which file and why. Runs the real program (offscreen) from a copy in the
// test's own folder.
#include "SingleInstance.h"
#include "ExitTestSupport.h"
#include "TestSupport.h"

#include "AppPaths.h"
#include "DatabaseColumns.h"
#include "FileManagerItem.h"
#include "SqlOperate.h"
#include "StartupRefusal.h"
#include "TaskRemovals.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user another user's client runs as (root's tests only).
const char *const OtherUid = "65534";

// The folder immutable while the object lives (when it could be made so):
// no name can be made in it, root's included, while its files stay writable.
struct ImmutableFolder
{
    explicit ImmutableFolder(const QString &path) : folder(path), made(TestSupport::setImmutable(path, true)) {}
    ~ImmutableFolder()
    {
        if (made)
            TestSupport::setImmutable(folder, false);
    }
    QString folder;
    bool made;
};

// Whether the log says that the user was told, in a notice, that `lock` is
// held by process `pid`.
bool toldHeld(const QByteArray &log, const QString &lock, qint64 pid)
{
    const QRegularExpression holder(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(pid));
    for (const QByteArray &line : log.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.contains(QLatin1String("[StartupRefusal] told the user: ")) && text.contains(lock)
            && text.contains(holder))
            return true;
    }
    return false;
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // Clients run with this test's own cache and runtime folders unless
    // `env` says otherwise (an empty value removes the variable); from the
    // program given (this test's copy by default), as another user when
    // asked (root only: setpriv), with the umask given.
    std::unique_ptr<QProcess> startClient(const QMap<QString, QString> &changes = {}, const QString &program = QString(),
                                          bool otherUser = false, mode_t mask = 022)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), m_key);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_ws.path());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString exe = program.isEmpty() ? m_program : program;
        // The child takes the umask along when it is made, in start().
        const mode_t before = ::umask(mask);
        if (otherUser)
            p->start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(QLatin1String(OtherUid)),
                                                 QStringLiteral("--regid=%1").arg(QLatin1String(OtherUid)),
                                                 QStringLiteral("--clear-groups"), QStringLiteral("--"), exe});
        else
            p->start(exe, QStringList());
        ::umask(before);
        return p;
    }

    // What another user's client needs to reach in this test's folders: the
    // folders on the way to the program and the working folder, and a cache
    // folder of its own. Root only; empty when it cannot be had.
    QString openToOtherUser()
    {
        if (geteuid() != 0 || !makeSecondProgramFolder())
            return QString();
        const QString cache = m_ws.filePath(QStringLiteral("cache-other"));
        QDir().mkpath(cache);
        for (const QString &folder : {m_ws.path(), m_app, m_app2, cache}) {
            if (::chmod(QFile::encodeName(folder).constData(), folder == cache ? 0777 : 0755) != 0)
                return QString();
        }
        return cache;
    }

    // A second program folder: another copy of the program, run from the
    // same working folder (so on the same task database).
    bool makeSecondProgramFolder()
    {
        if (QFileInfo::exists(m_app2 + QStringLiteral("/vintrel")))
            return true;
        return QDir().mkpath(m_app2) && QFile::copy(m_program, m_app2 + QStringLiteral("/vintrel"))
               && QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), m_app2 + QStringLiteral("/ffmpeg"))
               && QFile::link(TestSupport::binDir() + QStringLiteral("/libvintrel_http.so"),
                              m_app2 + QStringLiteral("/libvintrel_http.so"));
    }

    QByteArray logText()
    {
        QFile f(m_ws.filePath(QStringLiteral("app/log.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The files that process `pid` holds a flock of, as /proc/locks lists
    // them (device:inode).
    static QSet<QByteArray> flocksOf(qint64 pid)
    {
        QSet<QByteArray> files;
        const QList<QByteArray> lines = TestSupport::readFile(QStringLiteral("/proc/locks")).split('\n');
        for (const QByteArray &line : lines) {
            // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952705 0 EOF"
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(4).toLongLong() == pid)
                files.insert(fields.at(5));
        }
        return files;
    }

    // Whether no process holds a flock of any of `files` any more.
    static bool flocksGone(const QSet<QByteArray> &files)
    {
        const QList<QByteArray> lines = TestSupport::readFile(QStringLiteral("/proc/locks")).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields.at(1) == "FLOCK" && files.contains(fields.at(5)))
                return false;
        }
        return true;
    }

    // Kills the process and waits until the kernel has let its locks go:
    // that may come a moment after the process is reaped, and a start
    // meanwhile would find them held by no one who answers.
    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        const QSet<QByteArray> held = flocksOf(p.processId());
        p.kill();
        if (!p.waitForFinished(60000))
            qWarning("the killed client has not ended");
        if (!QTest::qWaitFor([&]() { return flocksGone(held); }, 60000))
            qWarning("the killed client's locks are still held");
    }

    // A first client runs (with umask 077 when asked, so that it makes its
    // lock files anew); a second, from `program` with `env`, exits with -1
    // and leaves the first one's work as it was.
    void secondClientGivesWay(const QMap<QString, QString> &env, const QString &program, bool otherUser,
                              bool narrowUmask, bool raises)
    {
        QFile::remove(m_ws.filePath(QStringLiteral("app/log.log")));
        if (narrowUmask) {
            QFile::remove(m_app + QStringLiteral("/vintrel.lock"));
            QFile::remove(SingleInstance::databaseLockPath());
        }
        // A killed run's leftover, which the first start sweeps away.
        const Leftover killed = leftover(QStringLiteral("killed"), 0);
        QVERIFY(!killed.path.isEmpty());
        auto first = startClient({}, QString(), false, narrowUmask ? 077 : 022);
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(killed.path), 30000);
        SqlOperate::getInstance()->deleteTask(killed.id);
        // Every user who runs the client there can open both lock files.
        QCOMPARE(modeOf(m_app + QStringLiteral("/vintrel.lock")), 0644);
        QCOMPARE(modeOf(SingleInstance::databaseLockPath()), 0644);
        // What the first one works on from then on: a task's row and
        // segment folder, as a start's sweep would see them.
        const Leftover work = leftover(QStringLiteral("work"), 0);
        QVERIFY(!work.path.isEmpty());

        // The second's log, which another user's client may write.
        const QString secondLog =
            QFileInfo(program.isEmpty() ? m_program : program).absolutePath() + QStringLiteral("/log.log");
        if (!raises) {
            QFile::remove(secondLog);
            QVERIFY(TestSupport::writeFile(secondLog, QByteArray()));
            QCOMPARE(::chmod(QFile::encodeName(secondLog).constData(), 0666), 0);
        }
        auto second = startClient(env, program, otherUser);
        QVERIFY(second->waitForStarted(10000));
        if (raises) {
            const bool gaveWay = second->waitForFinished(30000);
            if (!gaveWay)
                stop(*second);
            QVERIFY2(gaveWay, "the second client runs beside the first");
            QCOMPARE(qint8(second->exitCode()), qint8(-1));
            QTRY_VERIFY_WITH_TIMEOUT(logText().contains("[SingleInstance] raise"), 20000);
        } else {
            // The first cannot be asked to raise its window (another user's,
            // or listening for other starts): the second says which lock
            // the first holds, and waits for the user.
            const QString lock = program.isEmpty() ? m_app + QStringLiteral("/vintrel.lock")
                                                   : SingleInstance::databaseLockPath();
            const auto told = [&]() { return toldHeld(TestSupport::readFile(secondLog), lock, first->processId()); };
            QTRY_VERIFY_WITH_TIMEOUT(told() || second->state() != QProcess::Running, 30000);
            const bool waits = second->state() == QProcess::Running;
            stop(*second);
            QVERIFY2(told(), TestSupport::readFile(secondLog).constData());
            QVERIFY(waits);
        }
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(QFileInfo::exists(work.path));
        TaskRecord row;
        SqlOperate::getInstance()->selectTaskById(work.id, row);
        QCOMPARE(row.selfTaskId, work.id);
        stop(*first);
        SqlOperate::getInstance()->deleteTask(work.id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        // The program's own folder (<appDir>) is a copy in this test's folder.
        QVERIFY(QDir().mkpath(m_ws.filePath(QStringLiteral("app"))));
        m_program = m_ws.filePath(QStringLiteral("app/vintrel"));
        QVERIFY(QFile::copy(TestSupport::binDir() + QStringLiteral("/vintrel"), m_program));
        QVERIFY(QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), m_ws.filePath(QStringLiteral("app/ffmpeg"))));
        QVERIFY(QFile::link(TestSupport::binDir() + QStringLiteral("/libvintrel_http.so"),
                            m_ws.filePath(QStringLiteral("app/libvintrel_http.so"))));
        QFile ini(m_ws.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n").arg(TestSupport::loopbackHost(1)).toUtf8());
        m_key = QStringLiteral("vintrel-test-%1").arg(QCoreApplication::applicationPid());
        m_runtime = m_ws.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(m_runtime));
        QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_cache = m_ws.filePath(QStringLiteral("cache"));
        m_app = m_ws.filePath(QStringLiteral("app"));
        m_app2 = m_ws.filePath(QStringLiteral("app2"));
        // The clients' task table, in the working folder they share with
        // this process.
        initDatabaseColumns();
    }

    // The lock and the socket are made in a private folder of the user's
    // cache folder, never in the shared temporary folder, where another
    // local user could take the name first, and never in $XDG_RUNTIME_DIR,
    // which a start from cron or su does not have. The program folder's lock
    // is held beside. SIGTERM (a logout) and SIGINT (Ctrl+C) end the client
    // through its exit sequence, which removes the lock and the socket.
    void lockAndSocketInPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtimeSetting"); // "private", "unset" or "open to others"
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("runtime folder, SIGTERM") << QStringLiteral("private") << int(SIGTERM);
        QTest::newRow("no runtime folder, SIGINT") << QStringLiteral("unset") << int(SIGINT);
        QTest::newRow("runtime folder open to others, SIGTERM") << QStringLiteral("open to others") << int(SIGTERM);
    }

    void lockAndSocketInPrivateFolder()
    {
        QFETCH(QString, runtimeSetting);
        QFETCH(int, signalNumber);
        // Short names: a socket's path has room for about 100 bytes.
        const QString base = m_ws.filePath(QStringLiteral("i%1").arg(++m_round));
        const QString tmp = base + QStringLiteral("/tmp");
        const QString cache = base + QStringLiteral("/cache");
        QVERIFY(QDir().mkpath(tmp));
        // What another user could plant in the shared temporary folder.
        QVERIFY(QDir().mkpath(tmp + QLatin1Char('/') + m_key + QStringLiteral(".lock")));
        QVERIFY(TestSupport::writeFile(tmp + QLatin1Char('/') + m_key, "planted"));

        QMap<QString, QString> env{{QStringLiteral("TMPDIR"), tmp}, {QStringLiteral("XDG_CACHE_HOME"), cache}};
        const QString expectedDir = cache + QStringLiteral("/vintrel-runtime");
        QString runtimeDir;
        if (runtimeSetting == QLatin1String("private")) {
            runtimeDir = base + QStringLiteral("/run");
            QVERIFY(QDir().mkpath(runtimeDir));
            QCOMPARE(::chmod(QFile::encodeName(runtimeDir).constData(), 0700), 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        } else if (runtimeSetting == QLatin1String("unset")) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        } else {
            runtimeDir = base + QStringLiteral("/open");
            QVERIFY(QDir().mkpath(runtimeDir));
            QCOMPARE(::chmod(QFile::encodeName(runtimeDir).constData(), 0777), 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        }
        const QString lockFile = expectedDir + QLatin1Char('/') + m_key + QStringLiteral(".lock");
        const QString socketFile = expectedDir + QLatin1Char('/') + m_key;
        QFile::remove(m_ws.filePath(QStringLiteral("app/undel.txt")));
        QFile::remove(m_ws.filePath(QStringLiteral("app/log.log")));

        auto first = startClient(env);
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("initConfig deviceIp"), 20000);
        QVERIFY(QFileInfo::exists(lockFile));
        QTRY_VERIFY(QFileInfo(socketFile).exists());
        QVERIFY(QFileInfo(m_app + QStringLiteral("/vintrel.lock")).isFile());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(expectedDir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        if (!runtimeDir.isEmpty()) {
            QVERIFY(!QFileInfo::exists(runtimeDir + QLatin1Char('/') + m_key + QStringLiteral(".lock")));
            QVERIFY(!QFileInfo::exists(runtimeDir + QLatin1Char('/') + m_key));
        }

        // The lock works there: a second start gives way.
        auto second = startClient(env);
        QVERIFY(second->waitForStarted(10000));
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(qint8(second->exitCode()), qint8(-1));
        QCOMPARE(first->state(), QProcess::Running);

        // A normal exit: the exit sequence runs without a question, then
        // both files are gone.
        QCOMPARE(::kill(pid_t(first->processId()), signalNumber), 0);
        QVERIFY(first->waitForFinished(20000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(QFileInfo::exists(m_ws.filePath(QStringLiteral("app/undel.txt"))));
        QVERIFY(!QFileInfo::exists(lockFile));
        QVERIFY(!QFileInfo::exists(socketFile));
        // The planted files were never touched.
        QVERIFY(QFileInfo(tmp + QLatin1Char('/') + m_key + QStringLiteral(".lock")).isDir());
        QCOMPARE(TestSupport::readFile(tmp + QLatin1Char('/') + m_key), QByteArray("planted"));
    }

    // The second start really restores and raises the first one's window:
    // this process plays the first instance (in the program's folder) with
    // a minimized window of the client's title behind another window. A
    // second start without $XDG_RUNTIME_DIR (cron, su) finds it all the same.
    void secondStartRaisesTheFirstWindow_data()
    {
        QTest::addColumn<bool>("secondHasRuntimeDir");
        QTest::newRow("same session") << true;
        QTest::newRow("second without XDG_RUNTIME_DIR") << false;
    }

    void secondStartRaisesTheFirstWindow()
    {
        QFETCH(bool, secondHasRuntimeDir);
        const QByteArray key = QStringLiteral("vintrel-raise-%1").arg(QCoreApplication::applicationPid()).toUtf8();
        qputenv("VINTREL_INSTANCE_KEY", key);
        qputenv("XDG_RUNTIME_DIR", m_runtime.toUtf8());
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
        AppPaths::setAppDirOverride(m_app);
        QVERIFY(!SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe")));
        QVERIFY(SingleInstance::mayClearLeftovers());
        QCOMPARE(SingleInstance::runtimeDir(), m_cache + QStringLiteral("/vintrel-runtime"));

        QWidget target;
        target.setWindowTitle(QStringLiteral("Vintrel 专业版"));
        target.resize(300, 200);
        target.show();
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        target.showMinimized();
        QTRY_VERIFY(target.isMinimized());

        QMap<QString, QString> env{{QStringLiteral("VINTREL_INSTANCE_KEY"), QString::fromUtf8(key)}};
        if (!secondHasRuntimeDir)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        auto second = startClient(env);
        QVERIFY(second->waitForStarted(10000));
        // Waiting keeps this process's event loop running, so it can answer.
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 30000);
        QCOMPARE(qint8(second->exitCode()), qint8(-1));
        QTRY_VERIFY(!target.isMinimized());
        QVERIFY(target.isVisible());
        QTRY_VERIFY(target.isActiveWindow());
        QVERIFY(!other.isActiveWindow());

        SingleInstance::release();
        AppPaths::setAppDirOverride(m_ws.path());
        const QString dir = SingleInstance::runtimeDir() + QLatin1Char('/') + QString::fromUtf8(key);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral(".lock")));
        QVERIFY(!QFileInfo::exists(dir));
        qunsetenv("VINTREL_INSTANCE_KEY");
    }

    // Whoever starts a second client from the program folder (another
    // user, another session's folders) is refused by the program folder's
    // lock when the per-user lock cannot see the first; a start without
    // $XDG_RUNTIME_DIR is refused already by the per-user lock, and raises
    // the first one. The first one's work stays as it was. The first one
    // makes the lock so that another user can take it, also under umask 077.
    void oneClientPerProgramFolder_data()
    {
        QTest::addColumn<QString>("variable"); // what the second start has otherwise
        QTest::addColumn<QString>("value");    // empty: not set
        QTest::addColumn<bool>("raises");
        QTest::addColumn<bool>("otherUser");   // the second runs as another user indeed
        QTest::addColumn<bool>("narrowUmask"); // the first starts with umask 077
        QTest::newRow("second without XDG_RUNTIME_DIR")
            << QStringLiteral("XDG_RUNTIME_DIR") << QString() << true << false << false;
        QTest::newRow("second as another user") << QStringLiteral("VINTREL_INSTANCE_KEY")
                                                << QStringLiteral("vintrel-other-%1").arg(getpid()) << false << false
                                                << false;
        QTest::newRow("umask 077, second as another user")
            << QString() << QString() << false << true << true;
    }

    void oneClientPerProgramFolder()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(bool, raises);
        QFETCH(bool, otherUser);
        QFETCH(bool, narrowUmask);
        QMap<QString, QString> env{{variable, value}};
        if (otherUser) {
            const QString cache = openToOtherUser();
            if (cache.isEmpty())
                QSKIP("only root runs a client as another user here");
            env = {{QStringLiteral("XDG_CACHE_HOME"), cache}, {QStringLiteral("HOME"), cache}};
        }
        secondClientGivesWay(env, QString(), otherUser, narrowUmask, raises);
    }

    // Two program folders started from one working folder share its task
    // database: the second gives way whatever its per-user lock says (its
    // cache folder or home is another, or it is another user), and the
    // first one's work stays as it was.
    void oneClientPerTaskDatabase_data()
    {
        QTest::addColumn<QString>("cache"); // the second's XDG_CACHE_HOME; empty: not set
        QTest::addColumn<QString>("home");  // the second's HOME; empty: as this test's
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("another XDG_CACHE_HOME") << QStringLiteral("cache-b") << QString() << false;
        QTest::newRow("another HOME") << QString() << QStringLiteral("home-b") << false;
        QTest::newRow("umask 077, another user") << QString() << QString() << true;
    }

    void oneClientPerTaskDatabase()
    {
        QFETCH(QString, cache);
        QFETCH(QString, home);
        QFETCH(bool, otherUser);
        QVERIFY(makeSecondProgramFolder());
        QMap<QString, QString> env{{QStringLiteral("XDG_CACHE_HOME"), cache.isEmpty() ? QString() : m_ws.filePath(cache)}};
        if (!home.isEmpty())
            env.insert(QStringLiteral("HOME"), m_ws.filePath(home));
        if (otherUser) {
            const QString other = openToOtherUser();
            if (other.isEmpty())
                QSKIP("only root runs a client as another user here");
            env = {{QStringLiteral("XDG_CACHE_HOME"), other}, {QStringLiteral("HOME"), other}};
        }
        secondClientGivesWay(env, m_app2 + QStringLiteral("/vintrel"), otherUser, otherUser, false);
    }

    // The program folder's lock cannot be made (no file at its name, and
    // none can be made there): the client starts, but what earlier runs left
    // in the folder stays for a later start: the leftovers of an unfinished,
    // a finished and a deleted row, an unfinished finishing, a partial copy,
    // the box's task list and a kill's unfinished rewrite of the removal
    // record. A start that holds the lock clears them.
    void leftoversKeptWithoutTheFolderLock()
    {
        const QString lockName = m_app + QStringLiteral("/vintrel.lock");
        QFile::remove(lockName);
        const Leftover unfinished = leftover(QStringLiteral("unfinished"), 0);
        const Leftover finished = leftover(QStringLiteral("finished"), 1);
        const Leftover deleted = leftover(QStringLiteral("deleted"), -1);
        for (const Leftover &l : {unfinished, finished, deleted})
            QVERIFY(!l.path.isEmpty());
        const QString staged = m_ws.filePath(QStringLiteral("left/unfinished/out_kvtmp.mp4"));
        QVERIFY(TestSupport::writeFile(staged, "staged!"));
        const QByteArray journal = QStringLiteral("[{\"id\": \"%1\", \"staged\": \"%2\", \"result\": \"%3\", "
                                                  "\"size\": \"7\", \"ratio\": 2}]\n")
                                       .arg(unfinished.id, staged, m_ws.filePath(QStringLiteral("left/unfinished/out.mp4")))
                                       .toUtf8();
        QVERIFY(TestSupport::writeFile(m_app + QStringLiteral("/finishing.txt"), journal));
        const QByteArray boxList = QStringLiteral("[{\"ip\": \"%1\", \"port\": 10048, \"taskid\": \"77\", "
                                                  "\"key\": \"k\"}]\n")
                                       .arg(TestSupport::loopbackHost(1))
                                       .toUtf8();
        QVERIFY(TestSupport::writeFile(m_app + QStringLiteral("/undel-box.txt"), boxList));
        const QString copy = m_app + QStringLiteral("/input/.vintrel-copy-0a1b.part");
        QVERIFY(TestSupport::writeFile(copy, "copy"));
        const QByteArray removals = TestSupport::readFile(m_app + QStringLiteral("/removing.txt"));
        QVERIFY(removals.contains(deleted.id.toUtf8()));

        const QString rewrite = m_app + QStringLiteral("/removing.txt.new");
        QVERIFY(TestSupport::writeFile(rewrite, "[{\"id\": \"half"));
        QFile::remove(m_ws.filePath(QStringLiteral("app/log.log")));
        // No name can be made in the program folder (root writes into a
        // read-only folder, but not into an immutable one); its files stay
        // writable, the log among them.
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("app/log.log")), QByteArray()));
        QVERIFY(QDir().mkpath(m_app + QStringLiteral("/output")));
        bool running = false;
        {
            std::unique_ptr<ImmutableFolder> immutable;
            if (geteuid() == 0) {
                immutable.reset(new ImmutableFolder(m_app));
                if (!immutable->made)
                    QSKIP("the program folder cannot be made read-only here");
            } else {
                QCOMPARE(::chmod(QFile::encodeName(m_app).constData(), 0555), 0);
            }
            auto client = startClient();
            QVERIFY(client->waitForStarted(10000));
            // Logged once the start-up has passed the sweep by.
            QTRY_VERIFY_WITH_TIMEOUT(
                logText().contains("lock could not be made") || client->state() != QProcess::Running, 30000);
            running = client->state() == QProcess::Running;
            stop(*client);
        }
        ::chmod(QFile::encodeName(m_app).constData(), 0755);
        QVERIFY(running);
        QVERIFY(logText().contains("lock could not be made"));
        QVERIFY(!QFileInfo::exists(lockName));
        for (const Leftover &l : {unfinished, finished, deleted})
            QVERIFY2(QFileInfo::exists(l.path), qPrintable(l.path));
        QCOMPARE(TestSupport::readFile(staged), QByteArray("staged!"));
        QCOMPARE(TestSupport::readFile(m_app + QStringLiteral("/finishing.txt")), journal);
        QCOMPARE(TestSupport::readFile(m_app + QStringLiteral("/undel-box.txt")), boxList);
        QCOMPARE(TestSupport::readFile(m_app + QStringLiteral("/removing.txt")), removals);
        QVERIFY(QFileInfo::exists(copy));
        QVERIFY(QFileInfo::exists(rewrite));

        // With the lock: the leftovers go.
        auto next = startClient();
        QVERIFY(next->waitForStarted(10000));
        for (const Leftover &l : {unfinished, finished, deleted})
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(l.path), qPrintable(l.path), 30000);
        QTRY_VERIFY(!QFileInfo::exists(m_app + QStringLiteral("/removing.txt")));
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(rewrite));
        stop(*next);
        for (const Leftover &l : {unfinished, finished, deleted})
            SqlOperate::getInstance()->deleteTask(l.id);
        QFile::remove(m_app + QStringLiteral("/finishing.txt"));
        QFile::remove(m_app + QStringLiteral("/undel-box.txt"));
    }

    // A folder the program folder's lock cannot be made in (no file at its
    // name) does not stop the start: the check lets the client run and
    // keeps the leftovers.
    void folderLockCannotBeMade()
    {
        const QString folder = m_ws.filePath(QStringLiteral("locks/read-only"));
        QVERIFY(QDir().mkpath(folder));
        // Root writes into a read-only folder, but not into an immutable one.
        std::unique_ptr<ImmutableFolder> immutable;
        if (geteuid() == 0) {
            immutable.reset(new ImmutableFolder(folder));
            if (!immutable->made)
                QSKIP("no immutable folders here");
        } else {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        qputenv("VINTREL_INSTANCE_KEY", QStringLiteral("vintrel-locks-%1").arg(getpid()).toUtf8());
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
        AppPaths::setAppDirOverride(folder);
        const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
        const bool mayClear = SingleInstance::mayClearLeftovers();
        SingleInstance::release();
        AppPaths::setAppDirOverride(m_ws.path());
        immutable.reset();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        qunsetenv("VINTREL_INSTANCE_KEY");
        QVERIFY(!another);
        QVERIFY(!SingleInstance::refused());
        QVERIFY(!mayClear);
        QVERIFY(SingleInstance::mayClearLeftovers());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/vintrel.lock")));
    }

    // Something at a shared lock's name that is no plain file (a folder, a
    // link, a pipe) may stand for a client this one cannot see: the client
    // does not start, and the user is told which file and why, in a notice
    // before any window. Nothing at the name, or behind it, is touched.
    void oddLockFileRefuses_data()
    {
        QTest::addColumn<QString>("lock");     // "program folder" or "task database"
        QTest::addColumn<QString>("obstacle"); // folder, link or pipe
        for (const char *lock : {"program folder", "task database"}) {
            for (const char *obstacle : {"folder", "link", "pipe"})
                QTest::newRow(qPrintable(QStringLiteral("%1 lock: %2").arg(QLatin1String(lock), QLatin1String(obstacle))))
                    << QString::fromLatin1(lock) << QString::fromLatin1(obstacle);
        }
    }

    void oddLockFileRefuses()
    {
        QFETCH(QString, lock);
        QFETCH(QString, obstacle);
        const QString folder = m_ws.filePath(QStringLiteral("odd/%1").arg(++m_round));
        QVERIFY(QDir().mkpath(folder));
        const bool databaseLock = lock == QLatin1String("task database");
        const QString name = folder + (databaseLock ? QStringLiteral("/vintrel-db.lock") : QStringLiteral("/vintrel.lock"));
        const QString target = m_ws.filePath(QStringLiteral("odd/target-%1").arg(m_round));
        QVERIFY(TestSupport::writeFile(target, "a user's file"));
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(name));
        else if (obstacle == QLatin1String("link"))
            QVERIFY(QFile::link(target, name));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
        const int mode = modeOf(name);

        qputenv("VINTREL_INSTANCE_KEY", QStringLiteral("vintrel-odd-%1").arg(getpid()).toUtf8());
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
        // The program folder, and the working folder with the database.
        AppPaths::setAppDirOverride(folder);
        QVERIFY(QDir::setCurrent(folder));
        const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
        const bool refused = SingleInstance::refused();
        const QString text = SingleInstance::refusalText();
        SingleInstance::release();
        QVERIFY(QDir::setCurrent(m_ws.path()));
        AppPaths::setAppDirOverride(m_ws.path());
        qunsetenv("VINTREL_INSTANCE_KEY");

        QVERIFY(another);
        QVERIFY(refused);
        QVERIFY2(text.contains(QDir::toNativeSeparators(name)), qPrintable(text));
        // What stands there, and that it must go; no client can hold it.
        QVERIFY2(text.contains(QStringLiteral("This is a %1").arg(obstacle)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Remove it")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Another Vintrel client")), qPrintable(text));
        // The notice, as the program shows it before it exits.
        exittest::QuestionAnswerer answerer(exittest::QuestionAnswerer::Accept);
        StartupRefusal::tell(text);
        QCOMPARE(answerer.asked, 1);
        QCOMPARE(answerer.text, text);
        QVERIFY(!answerer.cancelVisible);
        // Left as it was, and what a link leads to too.
        QCOMPARE(modeOf(name), mode);
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir(name).isEmpty());
        if (obstacle == QLatin1String("link"))
            QCOMPARE(QFileInfo(name).symLinkTarget(), target);
        QCOMPARE(TestSupport::readFile(target), QByteArray("a user's file"));
        QCOMPARE(modeOf(target), 0644);
    }

    // The program folder's lock, made by an older client with no rights
    // for others, and no client running: another user's client cannot open
    // it, so it cannot know that no one holds it. It does not start, and
    // says why (the notice itself waits for the user: the client is ended
    // here once it has said so).
    void lockWithoutRightsRefuses()
    {
        const QString other = openToOtherUser();
        if (other.isEmpty())
            QSKIP("only root runs a client as another user here");
        const QString lockName = m_app + QStringLiteral("/vintrel.lock");
        QFile::remove(lockName);
        QVERIFY(TestSupport::writeFile(lockName, QByteArray()));
        QCOMPARE(::chmod(QFile::encodeName(lockName).constData(), 0600), 0);
        // The log, which that user may write.
        const QString log = m_ws.filePath(QStringLiteral("app/log.log"));
        QFile::remove(log);
        QVERIFY(TestSupport::writeFile(log, QByteArray()));
        QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0666), 0);

        auto client = startClient({{QStringLiteral("XDG_CACHE_HOME"), other}, {QStringLiteral("HOME"), other}},
                                  QString(), true);
        QVERIFY(client->waitForStarted(10000));
        const auto told = [&]() {
            return logText().contains(lockName.toUtf8() + " is there but cannot be taken");
        };
        QTRY_VERIFY_WITH_TIMEOUT(told() || client->state() != QProcess::Running, 30000);
        const bool running = client->state() == QProcess::Running;
        stop(*client);
        QVERIFY2(told(), logText().constData());
        QVERIFY(running); // the notice waits for the user
        // It went no further: no window, no settings read.
        QVERIFY(!logText().contains("initConfig deviceIp"));
        QCOMPARE(modeOf(lockName), 0600);
        QFile::remove(lockName);
    }

    // A client killed (kill -9) while a child it forked has not yet started
    // its program leaves that child behind for a while: the child has no
    // part in the client's locks, so the next start gets all three.
    void forkedChildDoesNotKeepTheLocks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("conversion child before its program") << QStringLiteral("child");
        QTest::newRow("plain fork") << QStringLiteral("fork");
    }

    void forkedChildDoesNotKeepTheLocks()
    {
        QFETCH(QString, mode);
        const QByteArray key = QStringLiteral("vintrel-fork-%1-%2").arg(getpid()).arg(++m_round).toUtf8();
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), QString::fromUtf8(key));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache);
        helper.setProcessEnvironment(env);
        helper.setWorkingDirectory(m_ws.path());
        helper.start(QStringLiteral(INSTANCE_LOCK_HELPER), {m_app, mode});
        QVERIFY(helper.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine() || helper.state() != QProcess::Running, 30000);
        const QByteArray line = helper.readLine().trimmed();
        QVERIFY2(line.startsWith("ready "), line.constData());
        const pid_t child = pid_t(line.mid(6).toLongLong());
        QVERIFY(child > 0);

        QCOMPARE(::kill(pid_t(helper.processId()), SIGKILL), 0);
        QVERIFY(helper.waitForFinished(30000));
        // The child lives on, never having started its program.
        const bool childLives = ::kill(child, 0) == 0;

        qputenv("VINTREL_INSTANCE_KEY", key);
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
        AppPaths::setAppDirOverride(m_app);
        const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
        const bool mayClear = SingleInstance::mayClearLeftovers();
        SingleInstance::release();
        AppPaths::setAppDirOverride(m_ws.path());
        qunsetenv("VINTREL_INSTANCE_KEY");
        ::kill(child, SIGKILL);
        QVERIFY(childLives);
        QVERIFY(!another);
        QVERIFY(!SingleInstance::refused());
        QVERIFY(mayClear);
    }

    // A link to one of the client's lock files where the "My files" page
    // looks for a tile's thumbnail (a symbolic or a hard link): the page's
    // thumbnail job, and anything else the client opens and closes there
    // (a picture read by its name), gives none of its locks up. A second
    // start, which only that lock would keep out, is refused, and told that
    // this process holds it.
    void readLinkKeepsTheLocks_data()
    {
        QTest::addColumn<QString>("lock"); // "per-user", "program folder" or "task database"
        QTest::addColumn<bool>("hardLink");
        for (const char *lock : {"per-user", "program folder", "task database"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, symbolic link").arg(QLatin1String(lock))))
                << QString::fromLatin1(lock) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, hard link").arg(QLatin1String(lock))))
                << QString::fromLatin1(lock) << true;
        }
    }

    void readLinkKeepsTheLocks()
    {
        QFETCH(QString, lock);
        QFETCH(bool, hardLink);
        const QString key = QStringLiteral("vintrel-link-%1-%2").arg(getpid()).arg(++m_round);
        const QString otherKey = key + QStringLiteral("-b");
        qputenv("VINTREL_INSTANCE_KEY", key.toUtf8());
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
        AppPaths::setAppDirOverride(m_app);
        const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
        auto released = qScopeGuard([this]() {
            SingleInstance::release();
            AppPaths::setAppDirOverride(m_ws.path());
            qunsetenv("VINTREL_INSTANCE_KEY");
        });
        QVERIFY(!another);

        // A second start that only this lock keeps out: the other two are
        // its own (another per-user key, program folder or working folder).
        const QString otherApp = m_ws.filePath(QStringLiteral("link-app-%1").arg(m_round));
        const QString otherWorking = m_ws.filePath(QStringLiteral("link-work-%1").arg(m_round));
        QVERIFY(QDir().mkpath(otherApp));
        QVERIFY(QDir().mkpath(otherWorking));
        QString lockFile;
        QString probeKey = otherKey;
        QString probeApp = otherApp;
        QString probeWorking = otherWorking;
        if (lock == QLatin1String("per-user")) {
            lockFile = m_cache + QStringLiteral("/vintrel-runtime/") + key + QStringLiteral(".lock");
            probeKey = key;
        } else if (lock == QLatin1String("program folder")) {
            lockFile = SingleInstance::folderLockPath();
            probeApp = m_app;
        } else {
            lockFile = SingleInstance::databaseLockPath();
            probeWorking = m_ws.path();
        }
        QVERIFY(QFileInfo(lockFile).isFile());

        // A video in a folder of "My files", whose thumbnail is the link.
        const QString folder = m_ws.filePath(QStringLiteral("link-files-%1").arg(m_round));
        const QString video = folder + QStringLiteral("/clip.mp4");
        QVERIFY(TestSupport::writeFile(video, "not really a video"));
        const QString picture = FileManagerItem::thumbnailPathFor(video);
        QVERIFY(QDir().mkpath(QFileInfo(picture).absolutePath()));
        if (hardLink)
            QCOMPARE(::link(QFile::encodeName(lockFile).constData(), QFile::encodeName(picture).constData()), 0);
        else
            QVERIFY(QFile::link(lockFile, picture));

        // The page's thumbnail job, then the picture opened by its name.
        FileManagerItem::readThumbnail(video);
        {
            QFile file(picture);
            if (file.open(QIODevice::ReadOnly))
                file.close();
            QImageReader reader(picture);
            reader.read();
        }

        const auto probe = [&](const QString &probeKeyUsed, const QString &app, const QString &working) {
            QProcess helper;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), probeKeyUsed);
            env.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache);
            helper.setProcessEnvironment(env);
            helper.setWorkingDirectory(working);
            helper.start(QStringLiteral(INSTANCE_LOCK_HELPER), {app, QStringLiteral("hold")});
            if (!helper.waitForStarted(10000))
                return QByteArray("not started");
            if (!QTest::qWaitFor([&]() { return helper.canReadLine() || helper.state() != QProcess::Running; }, 30000))
                return QByteArray("no answer");
            const QByteArray line = helper.readLine().trimmed();
            if (helper.state() != QProcess::NotRunning) {
                helper.kill();
                helper.waitForFinished(30000);
            }
            return line;
        };
        const QByteArray line = probe(probeKey, probeApp, probeWorking);
        QVERIFY2(line.startsWith("held "), line.constData());
        QVERIFY2(line.contains(QDir::toNativeSeparators(lockFile).toUtf8()), line.constData());
        QVERIFY2(line.contains(QStringLiteral("process %1").arg(getpid()).toUtf8()), line.constData());
        // The probe itself is not kept out by anything else.
        const QByteArray free = probe(otherKey, otherApp, otherWorking);
        QVERIFY2(free.startsWith("ready "), free.constData());
    }

    // Another process holds a lock and does not answer (stuck, or stopped):
    // the start does not just vanish, it tells the user which lock is held
    // and by which process (in a notice that waits for the user; the log
    // says the same). The per-user lock's holder is asked first.
    void unansweringHolderIsNamed_data()
    {
        QTest::addColumn<QString>("lock"); // "per-user", "program folder" or "task database"
        QTest::addColumn<bool>("stopped");
        QTest::newRow("per-user lock, holder stuck") << QStringLiteral("per-user") << false;
        QTest::newRow("per-user lock, holder stopped") << QStringLiteral("per-user") << true;
        QTest::newRow("program folder's lock") << QStringLiteral("program folder") << false;
        QTest::newRow("task database's lock") << QStringLiteral("task database") << true;
    }

    void unansweringHolderIsNamed()
    {
        QFETCH(QString, lock);
        QFETCH(bool, stopped);
        const QString helperKey = QStringLiteral("vintrel-holder-%1-%2").arg(getpid()).arg(++m_round);
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), helperKey);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache);
        helper.setProcessEnvironment(env);
        helper.setWorkingDirectory(m_ws.path());
        helper.start(QStringLiteral(INSTANCE_LOCK_HELPER), {m_app, QStringLiteral("hold")});
        QVERIFY(helper.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine() || helper.state() != QProcess::Running, 30000);
        QVERIFY2(helper.readLine().startsWith("ready "), "the helper could not take the locks");
        if (stopped)
            QCOMPARE(::kill(pid_t(helper.processId()), SIGSTOP), 0);

        QString program;
        QString lockFile = m_app + QStringLiteral("/vintrel.lock");
        QMap<QString, QString> clientEnv;
        if (lock == QLatin1String("per-user")) {
            clientEnv.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), helperKey);
            lockFile = m_cache + QStringLiteral("/vintrel-runtime/") + helperKey + QStringLiteral(".lock");
        } else if (lock == QLatin1String("task database")) {
            QVERIFY(makeSecondProgramFolder());
            program = m_app2 + QStringLiteral("/vintrel");
            lockFile = SingleInstance::databaseLockPath();
        }
        const QString appDir = QFileInfo(program.isEmpty() ? m_program : program).absolutePath();
        // The notice's text: the lock and its holder.
        qputenv("VINTREL_INSTANCE_KEY", clientEnv.value(QStringLiteral("VINTREL_INSTANCE_KEY"), m_key).toUtf8());
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
        AppPaths::setAppDirOverride(appDir);
        const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
        const bool refused = SingleInstance::refused();
        const QString text = SingleInstance::heldText();
        const QString named = SingleInstance::noticeLockFile();
        SingleInstance::release();
        AppPaths::setAppDirOverride(m_ws.path());
        qunsetenv("VINTREL_INSTANCE_KEY");
        QVERIFY(another);
        QVERIFY(!refused);
        QCOMPARE(named, QDir::toNativeSeparators(lockFile));
        QVERIFY2(text.contains(named), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("process %1").arg(helper.processId())), qPrintable(text));

        const QString log = appDir + QStringLiteral("/log.log");
        QFile::remove(log);
        auto client = startClient(clientEnv, program);
        QVERIFY(client->waitForStarted(10000));
        const qint64 holderPid = helper.processId();
        const auto told = [&]() { return toldHeld(TestSupport::readFile(log), lockFile, holderPid); };
        QTRY_VERIFY_WITH_TIMEOUT(told() || client->state() != QProcess::Running, 60000);
        const bool waits = client->state() == QProcess::Running;
        stop(*client);
        const QSet<QByteArray> helperLocks = flocksOf(holderPid);
        ::kill(pid_t(holderPid), SIGKILL);
        helper.waitForFinished(30000);
        QVERIFY(QTest::qWaitFor([&]() { return flocksGone(helperLocks); }, 60000));
        QVERIFY2(told(), TestSupport::readFile(log).constData());
        QVERIFY(waits); // the notice waits for the user
        // It went no further: no window, no settings read.
        QVERIFY(!TestSupport::readFile(log).contains("initConfig deviceIp"));
    }

    void secondStartExitsWithMinusOne()
    {
        // The banner must be this client's own.
        QFile::remove(m_ws.filePath(QStringLiteral("app/log.log")));
        auto first = startClient();
        QVERIFY(first->waitForStarted(10000));
        // Running once its settings are read (the banner is in the log).
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("initConfig deviceIp"), 20000);

        auto second = startClient();
        QVERIFY(second->waitForStarted(10000));
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(qint8(second->exitCode()), qint8(-1));
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    void twoAtTheSameMomentDoNotBothExit()
    {
        auto a = startClient();
        auto b = startClient();
        QVERIFY(a->waitForStarted(10000));
        QVERIFY(b->waitForStarted(10000));
        // Exactly one of them gives way.
        QTRY_VERIFY_WITH_TIMEOUT(a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning, 30000);
        QTest::qWait(1000);
        QProcess &gone = a->state() == QProcess::NotRunning ? *a : *b;
        QProcess &running = a->state() == QProcess::NotRunning ? *b : *a;
        QCOMPARE(running.state(), QProcess::Running);
        QCOMPARE(qint8(gone.exitCode()), qint8(-1));
        stop(running);
    }

    // The language setting is read and repaired before the window exists:
    // anything but 1 (English) becomes 0 (Chinese) in the file.
    void languageSettingRepaired_data()
    {
        QTest::addColumn<QString>("stored"); // empty: key missing
        QTest::addColumn<int>("after");
        QTest::newRow("missing") << QString() << 0;
        QTest::newRow("english") << QStringLiteral("1") << 1;
        QTest::newRow("chinese") << QStringLiteral("0") << 0;
        QTest::newRow("two") << QStringLiteral("2") << 0;
        QTest::newRow("negative") << QStringLiteral("-5") << 0;
        QTest::newRow("text") << QStringLiteral("english") << 0;
        // Parsed whole: 2^32 + 1 does not wrap to 1 (English).
        QTest::newRow("64-bit overflow") << QStringLiteral("4294967297") << 0;
    }

    void languageSettingRepaired()
    {
        QFETCH(QString, stored);
        QFETCH(int, after);
        QFile::remove(m_ws.filePath(QStringLiteral("app/log.log")));
        QFile ini(m_ws.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text = QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n").arg(TestSupport::loopbackHost(1)).toUtf8();
        if (!stored.isEmpty())
            text += "[appSet]\nLanguage=" + stored.toUtf8() + "\n";
        ini.write(text);
        ini.close();

        auto client = startClient();
        QVERIFY(client->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("initConfig deviceIp"), 20000);
        stop(*client);
        QSettings settings(m_ws.filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("appSet/Language")).toString(), QString::number(after));
    }

private:
    // A row of the clients' task table with a segment folder of its task:
    // status 0 or 1, or -1 for a row whose deletion is on record (no row).
    struct Leftover
    {
        QString id;
        QString path; // a file in the segment folder; empty when it could not be made
    };

    Leftover leftover(const QString &name, int status)
    {
        TaskRecord row;
        row.selfTaskId = SqlOperate::createUuid();
        row.intPath = m_ws.filePath(QStringLiteral("left/%1/source.mp4").arg(name));
        row.outPath = m_ws.filePath(QStringLiteral("left/%1/out.mp4").arg(name));
        row.time = QStringLiteral("2026-12-14 08:00:00");
        const QString segments = status == 1 ? ZNUtil::sliceOutDirPath(row.outPath, row.selfTaskId)
                                             : ZNUtil::sliceInDirPath(row.intPath, row.selfTaskId);
        const QString file = segments + QStringLiteral("/000.mp4");
        if (!TestSupport::writeFile(file, "segment"))
            return {row.selfTaskId, QString()};
        if (status < 0) {
            AppPaths::setAppDirOverride(m_app);
            const bool recorded = TaskRemovals::record({TaskRemovals::of(row)});
            AppPaths::setAppDirOverride(m_ws.path());
            return {row.selfTaskId, recorded ? file : QString()};
        }
        SqlOperate::getInstance()->insertTask(row);
        if (status == 1)
            SqlOperate::getInstance()->updateTaskStatus(row.selfTaskId, 1, QStringLiteral("2026-12-14 09:00:00"), 2.0f);
        return {row.selfTaskId, file};
    }

    TestWorkspace m_ws;
    QString m_program;
    QString m_key;
    QString m_runtime;
    QString m_cache;
    QString m_app;
    QString m_app2;
    int m_round = 0;
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
