// A large file copied by the workspace's copy-in queue (a job added, its
// finish signal awaited) beside cp followed by "sync --data" of the copy,
// so that both sides pay for putting the data on disk. After one copy that
// counts for neither side, rounds alternate which side goes first; medians
// are printed.
//
//   bench_copy --work DIR [--size BYTES] [--rounds N]
//
// Prints "copy/<figure>: ours=<v> theirs=<v> ratio=<ours/theirs>" for the
// wall time, the CPU time (seconds) and the peak resident memory (MiB).
#include "AppPaths.h"
#include "ZNCopyFileOperate.h"
#include "../support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

extern char **environ;

namespace {

struct Sample
{
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
};

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuOf(const rusage &usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The command name of a running process ("" when it is gone).
QByteArray commandOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Runs a program to its end; wall time, CPU time and peak memory of the
// child. The peak is sampled only once the child runs its own program: until
// its exec it shares our memory, and its rusage peak inherits ours.
Sample runProgram(const QStringList &command)
{
    Sample sample;
    benchsupport::Argv argv(command);

    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv.program(), nullptr, nullptr, argv.data(), environ) != 0)
        return sample;
    int status = 0;
    rusage usage{};
    const QByteArray self = commandOf(getpid());
    for (;;) {
        if (commandOf(pid) != self)
            sample.peakMiB = std::max(sample.peakMiB, benchsupport::peakOf(QStringLiteral("/proc/%1/status").arg(pid)));
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0)
            return sample;
        usleep(2000);
    }
    sample.wall = timer.nsecsElapsed() / 1e9;
    sample.cpu = cpuOf(usage);
    sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return sample;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void printFigure(const char *figure, double ours, double theirs, const char *unit)
{
    std::printf("copy/%s: ours=%.3f%s theirs=%.3f%s ratio=%.3f\n", figure, ours, unit, theirs, unit,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_copy: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString work;
    qint64 size = qint64(2) << 30;
    int rounds = 3;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--work"))
            work = a[i + 1];
        else if (a[i] == QLatin1String("--size"))
            size = a[i + 1].toLongLong();
        else if (a[i] == QLatin1String("--rounds"))
            rounds = a[i + 1].toInt();
    }
    if (work.isEmpty() || size <= 0 || rounds <= 0)
        return fail("usage: bench_copy --work DIR [--size BYTES] [--rounds N]");
    work = QDir(work).absolutePath();
    // The copier's own files (undel lists) stay in the work folder.
    AppPaths::setAppDirOverride(work);
    const QString input = work + QStringLiteral("/input");
    QDir().mkpath(input);
    const QString source = work + QStringLiteral("/source.mp4");
    if (!benchsupport::writeNoiseFile(source, size))
        return fail("cannot write the source file");
    ::sync();

    ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
    const double peakBefore = benchsupport::peakOf(QStringLiteral("/proc/self/status"));
    std::printf("# peak before the copies: %.3fMiB\n", peakBefore);
    std::fflush(stdout);

    int serial = 0;
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu;
    double theirsPeak = 0;

    const auto ours = [&]() -> bool {
        const QString target = input + QStringLiteral("/ours.mp4");
        QFile::remove(target);
        ::sync();
        CopyFileTaskItemDetail job;
        job.taskId = QStringLiteral("bench-%1").arg(++serial);
        job.sourcePath = source;
        job.destPath = target;
        job.destDir = input;
        job.fileName = QStringLiteral("ours.mp4");
        job.sourceDir = work;
        job.fileSize = size;
        job.createTime = QStringLiteral("2026-01-01 00:00:00");

        bool suc = false;
        QEventLoop loop;
        const QMetaObject::Connection c = QObject::connect(
            copier, &ZNCopyFileOperate::sig_copyFileFinish, &loop,
            [&](const CopyFileTaskItemDetail &done, bool ok, bool) {
                if (done.taskId == job.taskId) {
                    suc = ok;
                    loop.quit();
                }
            },
            Qt::QueuedConnection);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer t;
        t.start();
        copier->addTask(job, true);
        loop.exec();
        const double wall = t.nsecsElapsed() / 1e9;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        QObject::disconnect(c);
        const bool whole = suc && QFileInfo(target).size() == size;
        QFile::remove(target);
        if (!whole)
            return false;
        oursWall.push_back(wall);
        oursCpu.push_back(cpuOf(after) - cpuOf(before));
        return true;
    };
    const auto theirs = [&]() -> bool {
        const QString target = input + QStringLiteral("/theirs.mp4");
        QFile::remove(target);
        ::sync();
        const Sample cp = runProgram({QStringLiteral("cp"), source, target});
        const Sample flush = runProgram({QStringLiteral("sync"), QStringLiteral("--data"), target});
        const bool whole = cp.ok && flush.ok && QFileInfo(target).size() == size;
        QFile::remove(target);
        if (!whole)
            return false;
        theirsWall.push_back(cp.wall + flush.wall);
        theirsCpu.push_back(cp.cpu + flush.cpu);
        theirsPeak = std::max({theirsPeak, cp.peakMiB, flush.peakMiB});
        return true;
    };
    // One copy that counts for neither side: the first copy after the source
    // was written runs slower, whoever makes it.
    {
        const QString target = input + QStringLiteral("/warm-up.mp4");
        if (!runProgram({QStringLiteral("cp"), source, target}).ok)
            return fail("the warm-up copy failed");
        runProgram({QStringLiteral("sync"), QStringLiteral("--data"), target});
        QFile::remove(target);
    }
    for (int r = 0; r < rounds; ++r) {
        const bool oursFirst = r % 2 == 0;
        if (!(oursFirst ? ours() : theirs()) || !(oursFirst ? theirs() : ours()))
            return fail("a copy failed");
        std::printf("# round %d: ours %.3fs, theirs %.3fs\n", r + 1, oursWall.back(), theirsWall.back());
        std::fflush(stdout);
    }

    printFigure("wall", median(oursWall), median(theirsWall), "s");
    printFigure("cpu", median(oursCpu), median(theirsCpu), "s");
    const double peakAfter = benchsupport::peakOf(QStringLiteral("/proc/self/status"));
    std::printf("# peak growth over our copies: %.3fMiB\n", peakAfter - peakBefore);
    printFigure("memory", peakAfter, theirsPeak, "MiB");
    return 0;
}
