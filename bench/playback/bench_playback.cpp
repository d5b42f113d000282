// Playback benchmark: CPU time (user + system, all threads) of the
// one-window player playing a 10 s 1080p H.265 source beside its
// compressed version in real time, two panes drawn in software, against
// two "mpv --vo=null" processes playing the same two files side by side in
// the same run. Prints "playback/<figure>: ours=<s> theirs=<s> ratio=<r>".
#include "AppPaths.h"
#include "SameScreenPlay.h"
#include "VideoPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Two clips are encoded once, then played by both sides in each round, and the medians of the
// rounds are printed. This process plays them in its own window and takes the growth of its own
// usage counter; the mpv side adds up the usage reported for each child it waits for. Both play
// functions return CPU seconds, or -1 when playback did not complete, and hand the wall time back
// through a pointer. The first failure ends the run with exit code 1.
extern char **environ;

namespace {

const int kRounds = 3;

// User and system time add up: 1 s + 2 s and 300000 + 200000 microseconds give 3.5.
double cpuSeconds(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts every thread of this process since it started, but not its children, so neither the
// encoding nor mpv enters. Only the difference of two readings is a measurement.
double selfCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// The two clips differ only in crf, where a higher value compresses harder. The wait is set to ten
// minutes because the default of 30 seconds may be too short for encoding 250 frames of 1080p.
bool makeClip(const QString &path, const QString &crf)
{
    QProcess p;
    p.start(AppPaths::toolPath(QStringLiteral("ffmpeg")),
            {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=25:duration=10", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx265", "-preset", "ultrafast", "-crf",
             crf, "-x265-params", "log-level=error", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Our side: the comparison in the one-window player until both files ended.
double playOurs(const QString &source, const QString &result, double *wallSeconds)
{
    SameScreenPlay *w = SameScreenPlay::getInstance();
    w->resize(1500, 613);
    const QList<VideoPlayer *> players = w->findChildren<VideoPlayer *>();
    int ended = 0;
    QEventLoop loop;
    QList<QMetaObject::Connection> connections;
    for (VideoPlayer *player : players) {
        // The lambda captures locals by reference, so the connections must not outlive this call.
        connections << QObject::connect(player, &VideoPlayer::stopped, &loop, [&]() {
            if (++ended == 2)
                loop.quit();
        });
    }
    // On a timeout the loop ends with fewer than two panes finished, which yields -1. The loop as
    // context drops a pending timer with it, so none reaches a later round.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // never hang
    QElapsedTimer wall;
    wall.start();
    const double before = selfCpuSeconds();
    w->setFiles(source, result);
    loop.exec();
    const double used = selfCpuSeconds() - before;
    *wallSeconds = wall.elapsed() / 1000.0;
    // Disconnecting comes before stopAll because the count is read afterwards: a stopped signal
    // arriving then could turn a timeout into a result.
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
    w->stopAll();
    return ended == 2 ? used : -1;
}

// Their side: two mpv processes without video output, started together.
double playTheirs(const std::string &mpv, const QString &source, const QString &result, double *wallSeconds)
{
    QElapsedTimer wall;
    wall.start();
    std::vector<pid_t> pids;
    // Both processes are started before either is waited for, so they play at the same time.
    for (const QString &file : {source, result}) {
        std::vector<std::string> args{mpv, "--no-config", "--really-quiet", "--vo=null", "--ao=null", "--hwdec=no",
                                      file.toStdString()};
        // These pointers lead into the strings of args, which must stay alive and unchanged until
        // posix_spawn returns.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, mpv.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        pids.push_back(pid);
    }
    double used = 0;
    for (pid_t pid : pids) {
        int status = 0;
        rusage u{};
        // The client's own children end meanwhile: their SIGCHLD may cut the wait short.
        pid_t waited;
        do {
            // Reports the usage of this one child. One that ended earlier keeps its figures until
            // it is waited for, so the order does not matter.
            waited = wait4(pid, &status, 0, &u);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        used += cpuSeconds(u);
    }
    *wallSeconds = wall.elapsed() / 1000.0;
    return used;
}

// Sorts its own copy. The list must not be empty; three values give v[1], so one outlier does not
// set the result.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("VINTREL_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    // QApplication takes over the environment's locale on Unix, so this must follow it. Figures
    // then print as 1.25, not 1,25.
    setlocale(LC_NUMERIC, "C");
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        std::fprintf(stderr, "mpv is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString source = dir.filePath(QStringLiteral("source 1080p.mp4"));
    const QString result = dir.filePath(QStringLiteral("result 1080p_h265.mp4"));
    if (!makeClip(source, QStringLiteral("18")) || !makeClip(result, QStringLiteral("32"))) {
        std::fprintf(stderr, "cannot make the clips\n");
        return 1;
    }

    // The sides take turns, the first one alternating, so that a change of
    // the machine's load falls on both alike.
    std::vector<double> ours, theirs, oursWall, theirsWall;
    for (int r = 0; r < kRounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            double wall = 0;
            // Round 0 runs ours first, round 1 theirs, round 2 ours again.
            if ((side + r) % 2 == 0) {
                const double s = playOurs(source, result, &wall);
                if (s < 0) {
                    std::fprintf(stderr, "the player did not finish\n");
                    return 1;
                }
                ours.push_back(s);
                oursWall.push_back(wall);
            } else {
                const double s = playTheirs(mpv.toStdString(), source, result, &wall);
                if (s < 0) {
                    std::fprintf(stderr, "mpv failed\n");
                    return 1;
                }
                theirs.push_back(s);
                theirsWall.push_back(wall);
            }
        }
    }
    const double o = median(ours);
    const double t = median(theirs);
    std::printf("playback/cpu_seconds_10s_1080p_h265_two_panes: ours=%.2f theirs=%.2f ratio=%.3f\n", o, t,
                t > 0 ? o / t : 0.0);
    const double ow = median(oursWall);
    const double tw = median(theirsWall);
    std::printf("playback/wall_seconds: ours=%.2f theirs=%.2f ratio=%.3f\n", ow, tw, tw > 0 ? ow / tw : 0.0);
    return 0;
}
