// Proves the test harness itself: a box emulator on this test's own loopback
// address answers, and the build's ffprobe reads a clip that ffmpeg made.
#include "TestSupport.h"
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <httplib.h>

class TestHarness : public QObject
{
    Q_OBJECT
private slots:
    void emulatorAnswersState()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        const QString host = TestSupport::loopbackHost(1);
        QVERIFY(host.startsWith(QLatin1String("127.")));
        QProcess emu;
        emu.start(TestSupport::boxEmulatorPath(),
                  {QStringLiteral("--address"), host, QStringLiteral("--port"), QStringLiteral("10048"),
                   QStringLiteral("--work-dir"), ws.filePath(QStringLiteral("box"))});
        QVERIFY2(emu.waitForStarted(5000), qPrintable(emu.errorString()));
        httplib::Client cli(host.toStdString(), 10048);
        cli.set_connection_timeout(1, 0);
        bool answered = false;
        for (int i = 0; i < 100 && !answered; ++i) {
            auto res = cli.Get("/State");
            answered = res && res->status == 200 && res->body.find("\"errCode\"") != std::string::npos;
            if (!answered)
                QTest::qWait(50);
        }
        emu.kill();
        emu.waitForFinished(3000);
        QVERIFY(answered);
    }

    void ffprobeReadsGeneratedClip()
    {
        TestWorkspace ws;
        QVERIFY(QFileInfo(AppPaths::toolPath(QStringLiteral("ffprobe"))).isExecutable());
        QCOMPARE(AppPaths::appDir(), ws.path());
        const QString clip = ws.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(TestClips::make(clip));
        const double d = TestClips::durationOf(clip);
        QVERIFY2(d > 1.8 && d < 2.3, qPrintable(QString::number(d)));
        QCOMPARE(TestClips::videoCodecOf(clip), QStringLiteral("h264"));
    }
};

QTEST_GUILESS_MAIN(TestHarness)
#include "test_harness.moc"
