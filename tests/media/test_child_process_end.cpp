// ffmpeg and ffprobe end with the client: the client is killed (SIGKILL)
// while one of its runs reads a named pipe that the test holds open and never
// writes, started on each kind of thread the client runs them from, and the
// tool is gone afterwards instead of waiting on as an orphan.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The one-letter state of a process ('\0' when there is none) and its
// parent and command name, from /proc/<pid>/stat.
struct ProcStat
{
    char state = '\0';
    qint64 parent = 0;
    QByteArray name;
};

ProcStat procStat(qint64 pid)
{
    ProcStat st;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return st;
    const QByteArray text = f.readAll();
    const int open = text.indexOf('(');
    const int close = text.lastIndexOf(')');
    if (open < 0 || close < open || close + 4 > text.size())
        return st;
    st.name = text.mid(open + 1, close - open - 1);
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest.at(0).isEmpty())
        return st;
    st.state = rest.at(0).at(0);
    st.parent = rest.at(1).toLongLong();
    return st;
}

// A process that no longer runs: gone, or dead and waiting to be reaped.
bool ended(qint64 pid)
{
    const char state = procStat(pid).state;
    return state == '\0' || state == 'Z' || state == 'X';
}

// The first running child of parent with that command name, or 0.
qint64 childNamed(qint64 parent, const QByteArray &name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const ProcStat st = procStat(pid);
        if (st.parent == parent && st.name == name && !ended(pid))
            return pid;
    }
    return 0;
}

} // namespace

class TestChildProcessEnd : public QObject
{
    Q_OBJECT

private slots:
    void toolEndsWithClient_data();
    void toolEndsWithClient();
};

void TestChildProcessEnd::toolEndsWithClient_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("thread");
    QTest::addColumn<QByteArray>("tool");

    QTest::newRow("conversion on a pool worker") << "convert" << "pool" << QByteArray("ffmpeg");
    QTest::newRow("split on a pool worker") << "split" << "pool" << QByteArray("ffmpeg");
    QTest::newRow("split's stream probe on a pool worker") << "split" << "pool" << QByteArray("ffprobe");
    QTest::newRow("split's packet probe on a pool worker") << "split packets" << "pool" << QByteArray("ffprobe");
    QTest::newRow("remux check on the clean-up executor") << "remux" << "cleanup" << QByteArray("ffprobe");
    QTest::newRow("probe on Qt's pool") << "probe" << "concurrent" << QByteArray("ffprobe");
    QTest::newRow("thumbnail on Qt's pool") << "screen" << "concurrent" << QByteArray("ffmpeg");
    QTest::newRow("process runner on the main thread") << "runner" << "main" << QByteArray("ffprobe");
}

void TestChildProcessEnd::toolEndsWithClient()
{
    QFETCH(QString, run);
    QFETCH(QString, thread);
    QFETCH(QByteArray, tool);

    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QString pipe = ws.filePath(QStringLiteral("never-written.mp4"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const bool packets = run == QLatin1String("split packets");
    if (packets)
        run = QStringLiteral("split");
    if ((tool == "ffmpeg" && (run == QLatin1String("convert") || run == QLatin1String("split"))) || packets) {
        // The run first lists the input's streams with ffprobe: an ffprobe
        // that answers at once (a video stream) lets ffmpeg itself open the
        // pipe. A split then reads the video's packets: answered at once (a
        // keyframe every second for 25 s), or by the real ffprobe on the
        // pipe when that read is the run looked at.
        const QString tools = ws.filePath(QStringLiteral("ffmpeg"));
        QVERIFY(QFile::remove(tools) && QDir().mkdir(tools));
        QVERIFY(QFile::link(TestSupport::ffmpegPath(), tools + QStringLiteral("/ffmpeg")));
        const QByteArray packetAnswer =
            packets ? "exec '" + QFile::encodeName(TestSupport::ffprobePath()) + "' \"$@\""
                    : QByteArray("printf 'stream|time_base=1/1\\n'; i=0; while [ $i -lt 25 ]; do "
                                 "printf 'packet|pts=%d|flags=K_\\n' $i; i=$((i+1)); done");
        QVERIFY(TestSupport::writeFile(tools + QStringLiteral("/ffprobe"),
                                       "#!/bin/sh\ncase \"$*\" in *packet=pts,flags*) " + packetAnswer
                                           + ";;\n*) echo '{\"streams\":[{\"index\":0,\"codec_type\":\"video\","
                                             "\"codec_name\":\"h264\"}]}';;\nesac\n"));
        QVERIFY(QFile::setPermissions(tools + QStringLiteral("/ffprobe"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(QStringLiteral(MEDIA_RUN_HELPER), {ws.path(), run, thread, pipe});
    QVERIFY(client.waitForStarted());
    qint64 toolPid = 0;
    int writer = -1;
    const auto endTool = qScopeGuard([&]() {
        if (toolPid > 0 && !ended(toolPid))
            ::kill(static_cast<pid_t>(toolPid), SIGKILL);
        if (writer >= 0)
            ::close(writer);
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    });
    // Opening the pipe without waiting succeeds once the tool has it open for
    // reading: from then on the tool waits for data (it has written what it
    // writes before reading), so nothing but its parent's end can end it.
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK)) >= 0,
                             60000);
    toolPid = childNamed(client.processId(), tool);
    QVERIFY(toolPid > 0);
    QVERIFY(!ended(toolPid));

    client.kill();
    QVERIFY(client.waitForFinished(10000));
    QCOMPARE(client.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(ended(toolPid), 20000);
}

QTEST_GUILESS_MAIN(TestChildProcessEnd)
#include "test_child_process_end.moc"
