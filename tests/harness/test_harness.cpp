// Proves the test harness itself: a box emulator on this test's own loopback
// address answers, and the build's ffprobe reads a clip that ffmpeg made.
#include "BoxEmulator.h"
#include "TestSupport.h"
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <httplib.h>

// Starts a box emulator and asks it for its state over HTTP, then makes a clip and reads its
// length and codec back. Each test has its own workspace, created before the tools or the emulator
// are used.
class TestHarness : public QObject
{
    Q_OBJECT
private slots:
    void emulatorAnswersState()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        BoxEmulator box;
        QVERIFY(box.host().startsWith(QLatin1String("127.")));
        QVERIFY2(box.start(), qPrintable(box.errorString()));
        httplib::Client cli(box.host().toStdString(), box.port());
        cli.set_connection_timeout(1, 0);
        // The result converts to false when no answer came, so it must be checked before it is
        // dereferenced.
        auto res = cli.Get("/State");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QVERIFY(res->body.find("\"errCode\"") != std::string::npos);
        QCOMPARE(box.waitForRequests(QStringLiteral("/State"), 1).size(), 1);
    }

    void ffprobeReadsGeneratedClip()
    {
        TestWorkspace ws;
        QVERIFY(QFileInfo(AppPaths::toolPath(QStringLiteral("ffprobe"))).isExecutable());
        QCOMPARE(AppPaths::appDir(), ws.path());
        const QString clip = ws.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(TestClips::make(clip));
        const double d = TestClips::durationOf(clip);
        // Container and frame rounding shift the length a little, so a range is accepted.
        QVERIFY2(d > 1.8 && d < 2.3, qPrintable(QString::number(d)));
        QCOMPARE(TestClips::videoCodecOf(clip), QStringLiteral("h264"));
    }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestHarness)
#include "test_harness.moc"
