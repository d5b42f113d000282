// Start-up of vintrel (offscreen, configured for the box emulator) beside a
// minimal Qt Widgets window program, measured in the same run, alternating.
// Prints time to the window shown and resident memory after 2 s idle.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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

Sample measure(const QString &program, const QString &workDir, const QString &key)
{
    Sample s;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VINTREL_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), key);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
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
    QThread::msleep(2000);
    s.rssMiB = residentMiB(p.processId());
    p.kill();
    p.waitForFinished(5000);
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir dir;
    const QString work = dir.path();

    // The box emulator on loopback (this runs inside a private network namespace).
    QProcess box;
    box.start(bin + QStringLiteral("/box-emulator"),
              {QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
               QStringLiteral("10048"), QStringLiteral("--work-dir"), work + QStringLiteral("/box"),
               QStringLiteral("--exit-with-parent")});
    box.waitForStarted(5000);
    QFile ini(work + QStringLiteral("/config.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[config]\nserverIp=127.0.0.1\nserverPort=10048\n");
    ini.close();

    // vintrel runs from a copy so that its folders land in the temporary folder.
    QDir().mkpath(work + QStringLiteral("/app"));
    QFile::copy(bin + QStringLiteral("/vintrel"), work + QStringLiteral("/app/vintrel"));
    QFile::link(bin + QStringLiteral("/ffmpeg"), work + QStringLiteral("/app/ffmpeg"));

    const int rounds = 5;
    std::vector<double> oursMs, theirsMs, oursMem, theirsMem;
    for (int i = 0; i < rounds; ++i) {
        const QString key = QStringLiteral("vintrel-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
        const Sample ours = measure(work + QStringLiteral("/app/vintrel"), work, key);
        const Sample theirs = measure(bin + QStringLiteral("/bench_minimal_window"), work, key);
        if (ours.ms < 0 || theirs.ms < 0) {
            fprintf(stderr, "startup: a program did not report its window\n");
            return 1;
        }
        oursMs.push_back(ours.ms);
        theirsMs.push_back(theirs.ms);
        oursMem.push_back(ours.rssMiB);
        theirsMem.push_back(theirs.rssMiB);
    }
    box.kill();
    box.waitForFinished(3000);

    const double t1 = median(oursMs), t2 = median(theirsMs), m1 = median(oursMem), m2 = median(theirsMem);
    printf("startup/time_to_window_ms: ours=%.1f theirs=%.1f ratio=%.3f\n", t1, t2, t1 / t2);
    printf("startup/idle_memory_mib: ours=%.1f theirs=%.1f ratio=%.3f\n", m1, m2, m1 / m2);
    return 0;
}
