// One client per user: a second start exits with -1, also when two start
// at the same moment. Runs the real program (offscreen) from a copy in the
// test's own folder.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <memory>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QProcess> startClient()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), m_key);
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
        QFile ini(m_ws.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n").arg(TestSupport::loopbackHost(1)).toUtf8());
        m_key = QStringLiteral("vintrel-test-%1").arg(QCoreApplication::applicationPid());
    }

    void secondStartExitsWithMinusOne()
    {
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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
