// One client per user: a second start exits with -1, also when two start
// at the same moment, and raises the first one's window. The lock and the
// socket live in the user's private runtime folder and go with a normal
// exit; SIGTERM and SIGINT are normal exits. Runs the real program
// (offscreen) from a copy in the test's own folder.
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // Clients run with this test's own runtime folder unless `env` says
    // otherwise (an empty value removes the variable).
    std::unique_ptr<QProcess> startClient(const QMap<QString, QString> &changes = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), m_key);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_ws.path());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(m_program, QStringList());
        return p;
    }

    QByteArray logText()
    {
        QFile f(m_ws.filePath(QStringLiteral("app/log.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void stop(QProcess &p)
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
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
    }

    // The lock and the socket are made in the user's own runtime folder,
    // never in the shared temporary folder, where another local user could
    // take the name first; when $XDG_RUNTIME_DIR is missing or open to
    // others, a private folder of the user's cache folder is used. SIGTERM
    // (a logout) and SIGINT (Ctrl+C) end the client through its exit
    // sequence, which removes both files.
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
        QString expectedDir = cache + QStringLiteral("/vintrel-runtime");
        if (runtimeSetting == QLatin1String("private")) {
            const QString dir = base + QStringLiteral("/run");
            QVERIFY(QDir().mkpath(dir));
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
            expectedDir = dir;
        } else if (runtimeSetting == QLatin1String("unset")) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        } else {
            const QString dir = base + QStringLiteral("/open");
            QVERIFY(QDir().mkpath(dir));
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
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
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(expectedDir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);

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
    // this process plays the first instance with a minimized window of the
    // client's title behind another window.
    void secondStartRaisesTheFirstWindow()
    {
        const QByteArray key = QStringLiteral("vintrel-raise-%1").arg(QCoreApplication::applicationPid()).toUtf8();
        qputenv("VINTREL_INSTANCE_KEY", key);
        qputenv("XDG_RUNTIME_DIR", m_runtime.toUtf8());
        QVERIFY(!SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe")));
        QCOMPARE(SingleInstance::runtimeDir(), QDir::cleanPath(m_runtime));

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

        auto second = startClient({{QStringLiteral("VINTREL_INSTANCE_KEY"), QString::fromUtf8(key)}});
        QVERIFY(second->waitForStarted(10000));
        // Waiting keeps this process's event loop running, so it can answer.
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 30000);
        QCOMPARE(qint8(second->exitCode()), qint8(-1));
        QTRY_VERIFY(!target.isMinimized());
        QVERIFY(target.isVisible());
        QTRY_VERIFY(target.isActiveWindow());
        QVERIFY(!other.isActiveWindow());

        SingleInstance::release();
        QVERIFY(!QFileInfo::exists(m_runtime + QLatin1Char('/') + QString::fromUtf8(key) + QStringLiteral(".lock")));
        QVERIFY(!QFileInfo::exists(m_runtime + QLatin1Char('/') + QString::fromUtf8(key)));
        qunsetenv("VINTREL_INSTANCE_KEY");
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
    TestWorkspace m_ws;
    QString m_program;
    QString m_key;
    QString m_runtime;
    int m_round = 0;
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
