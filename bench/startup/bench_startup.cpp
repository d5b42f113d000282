// Start-up of vintrel (offscreen, configured for the box emulator) beside a
// minimal Qt Widgets window program, measured in the same run, alternating.
// vintrel starts twice a round: in an empty folder, and in a folder with the
// workspace of a user after some weeks (finished records whose source and
// result files exist, files on "My files"). Prints the time to the window
// shown and the resident memory after 2 s idle.
#include "DatabaseColumns.h"
#include "SqlOperate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kRecords = 200;
const int kFiles = 500;

struct Sample
{
    double ms = -1;
    double rssMiB = -1;
};

double residentMiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// A program in a process group of its own, so that it is killed together
// with every child it has forked: one forked but not yet started when the
// program is killed would otherwise live on into the next round.
class GroupProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

void killGroup(QProcess &p)
{
    const pid_t group = pid_t(p.processId());
    if (group > 0)
        ::kill(-group, SIGKILL);
    p.waitForFinished(5000);
    // What the group held goes with its last process.
    for (int i = 0; i < 100 && group > 0 && ::kill(-group, 0) == 0; ++i)
        QThread::msleep(50);
}

// The programs run with a cache folder of the bench's own: vintrel's lock
// and socket, which a killed start leaves behind, go with the bench's folder
// instead of piling up in the user's.
Sample measure(const QString &program, const QString &workDir, const QString &runtimeDir, const QString &key)
{
    Sample s;
    GroupProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VINTREL_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), key);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), runtimeDir);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    // The report comes on stderr: wait on that channel, so that the time is
    // taken when the line arrives rather than at the end of a 50 ms wait.
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    p.start(program, QStringList());
    if (!p.waitForStarted(10000))
        return s;
    QByteArray err;
    while (timer.elapsed() < 60000) {
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
        if (err.contains("vintrel: window shown")) {
            s.ms = timer.nsecsElapsed() / 1e6;
            break;
        }
        if (p.state() == QProcess::NotRunning)
            break;
    }
    if (s.ms < 0) {
        fprintf(stderr, "startup: %s (exit code %d): %s\n", qPrintable(program), p.exitCode(),
                err.right(2000).constData());
        killGroup(p);
        return s;
    }
    QThread::msleep(2000);
    s.rssMiB = residentMiB(p.processId());
    killGroup(p);
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void print(const char *figure, double ours, double theirs)
{
    printf("startup/%s: ours=%.1f theirs=%.1f ratio=%.3f\n", figure, ours, theirs, ours / theirs);
    fflush(stdout);
}

// A working folder for vintrel: its settings (the box emulator on loopback)
// and a copy of the program with what lies beside it (ffmpeg, its HTTP
// module), so that its folders land in the folder.
bool makeWorkFolder(const QString &work, const QString &bin)
{
    QDir().mkpath(work + QStringLiteral("/app"));
    QFile ini(work + QStringLiteral("/config.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[config]\nserverIp=127.0.0.1\nserverPort=10048\n");
    ini.close();
    return QFile::copy(bin + QStringLiteral("/vintrel"), work + QStringLiteral("/app/vintrel"))
           && QFile::link(bin + QStringLiteral("/ffmpeg"), work + QStringLiteral("/app/ffmpeg"))
           && QFile::link(bin + QStringLiteral("/libvintrel_http.so"), work + QStringLiteral("/app/libvintrel_http.so"));
}

// One short real clip, made with the build's ffmpeg; long enough for a
// thumbnail (taken at 1 s).
bool makeClip(const QString &bin, const QString &path)
{
    QProcess p;
    p.start(bin + QStringLiteral("/ffmpeg/ffmpeg"),
            {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x180:rate=25:duration=3"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
             QStringLiteral("-shortest"), path});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The workspace of a user after some weeks: kRecords finished records whose
// source and result files exist, and kFiles videos on "My files" (the
// records' sources among them). All files are links to one short clip.
bool makeWorkspace(const QString &work, const QString &bin)
{
    const QString app = work + QStringLiteral("/app");
    const QString clip = work + QStringLiteral("/clip.mp4");
    if (!QDir().mkpath(app + QStringLiteral("/input")) || !QDir().mkpath(app + QStringLiteral("/output"))
        || !makeClip(bin, clip))
        return false;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("%1/input/clip_%2.mp4").arg(app).arg(i, 3, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(clip).constData(), QFile::encodeName(name).constData()) != 0)
            return false;
    }
    // The task database lives in the working folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(work);
    initDatabaseColumns();
    bool ok = true;
    for (int i = 0; i < kRecords && ok; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        TaskRecord r;
        r.selfTaskId = QStringLiteral("bench%1").arg(number);
        r.intPath = QStringLiteral("%1/input/clip_%2.mp4").arg(app, number);
        r.outPath = QStringLiteral("%1/output/clip_%2_KV123456_Vintrel.mp4").arg(app, number);
        r.time = QStringLiteral("2026-11-01 08:00:00");
        ok = ::link(QFile::encodeName(clip).constData(), QFile::encodeName(r.outPath).constData()) == 0;
        SqlOperate::getInstance()->insertTask(r);
        SqlOperate::getInstance()->updateTaskStatus(
            r.selfTaskId, 1,
            QStringLiteral("2026-11-%1 %2:%3:00")
                .arg(1 + i / 24 % 28, 2, 10, QLatin1Char('0'))
                .arg(i % 24, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0')),
            2.0f);
    }
    QList<TaskRecord> finished;
    SqlOperate::getInstance()->selectTasksByStatus(finished, 1);
    ok = ok && finished.size() == kRecords;
    QDir::setCurrent(before);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    // BENCH_STARTUP_KEEP=1 keeps the prepared folders (for profiling by hand).
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("BENCH_STARTUP_KEEP"));
    if (!dir.autoRemove())
        fprintf(stderr, "startup: folders kept in %s\n", qPrintable(dir.path()));
    const QString work = dir.path() + QStringLiteral("/empty");
    const QString workspace = dir.path() + QStringLiteral("/workspace");

    // The box emulator on loopback (this runs inside a private network namespace).
    QProcess box;
    box.start(bin + QStringLiteral("/box-emulator"),
              {QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
               QStringLiteral("10048"), QStringLiteral("--work-dir"), dir.path() + QStringLiteral("/box"),
               QStringLiteral("--exit-with-parent")});
    box.waitForStarted(5000);

    const QString runtime = dir.path() + QStringLiteral("/run");
    if (!QDir().mkpath(runtime) || ::chmod(QFile::encodeName(runtime).constData(), 0700) != 0
        || !makeWorkFolder(work, bin) || !makeWorkFolder(workspace, bin) || !makeWorkspace(workspace, bin)) {
        fprintf(stderr, "startup: could not prepare the working folders\n");
        return 1;
    }

    const int rounds = 5;
    std::vector<double> oursMs, wsMs, theirsMs, oursMem, wsMem, theirsMem;
    for (int i = 0; i < rounds; ++i) {
        const QString key = QStringLiteral("vintrel-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
        const Sample ours = measure(work + QStringLiteral("/app/vintrel"), work, runtime, key);
        const Sample theirs = measure(bin + QStringLiteral("/bench_minimal_window"), work, runtime, key);
        const Sample ws = measure(workspace + QStringLiteral("/app/vintrel"), workspace, runtime, key + QStringLiteral("-ws"));
        if (ours.ms < 0 || theirs.ms < 0 || ws.ms < 0) {
            fprintf(stderr, "startup: a program did not report its window\n");
            return 1;
        }
        fprintf(stderr, "startup: round %d: empty %.1f ms %.1f MiB, minimal %.1f ms %.1f MiB, workspace %.1f ms %.1f MiB\n",
                i + 1, ours.ms, ours.rssMiB, theirs.ms, theirs.rssMiB, ws.ms, ws.rssMiB);
        oursMs.push_back(ours.ms);
        wsMs.push_back(ws.ms);
        theirsMs.push_back(theirs.ms);
        oursMem.push_back(ours.rssMiB);
        wsMem.push_back(ws.rssMiB);
        theirsMem.push_back(theirs.rssMiB);
    }
    box.kill();
    box.waitForFinished(3000);

    const double theirs = median(theirsMs), theirsMiB = median(theirsMem);
    print("time_to_window_ms", median(oursMs), theirs);
    print("time_to_window_with_workspace_ms", median(wsMs), theirs);
    print("idle_memory_mib", median(oursMem), theirsMiB);
    print("idle_memory_with_workspace_mib", median(wsMem), theirsMiB);
    return 0;
}
