// Probing benchmark: the four ffprobe queries of ZNUtil on 50 generated
// files, beside the same command lines started directly with posix_spawn
// in the same run. Prints "probe/<figure>: ours=<ms> theirs=<ms> ratio=<r>".
#include "AppPaths.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A set of small clips is generated, then each is queried through ZNUtil and through bare child
// processes, and only the elapsed time is kept. The two lambdas in main run the same four queries
// in the same order and return nanoseconds. These are summed per round and side, cut to
// milliseconds, and the median round is printed, once whole and once per query.
extern char **environ;

namespace {

const int kFiles = 50;
const int kRounds = 3;

// Runs a program to its end with its standard output read through a pipe;
// the plainest way to run the command line directly.
QByteArray spawnAndRead(const std::string &program, const QStringList &arguments)
{
    // All strings are stored before any pointer is taken, since growing the vector could move them
    // and leave argv dangling.
    std::vector<std::string> storage;
    storage.push_back(program);
    for (const QString &a : arguments)
        storage.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return QByteArray();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes standard output first; only then can both original
    // descriptors be closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never see the end of the output and the
    // loop would hang.
    close(fds[1]);
    QByteArray out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // The pipe is emptied before waitpid: a child blocked on a full pipe would never exit.
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, int(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

// The index varies the clips: odd ones are H.265, even ones H.264, and multiples of 3 have no
// sound. So 0 is silent H.264, 1 is H.265 with sound, 3 is silent H.265.
bool makeClip(const QString &ffmpeg, const QString &path, int index)
{
    QProcess p;
    QStringList args{"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=320x240:rate=25:duration=1")};
    const bool audio = index % 3 != 0;
    // The second input has to stand before the codec options, which belong to the output file.
    if (audio)
        args << "-f" << "lavfi" << "-i" << "sine=duration=1";
    args << "-c:v" << (index % 2 ? "libx265" : "libx264") << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    if (index % 2)
        args << "-x265-params" << "log-level=error";
    if (audio)
        args << "-c:a" << "aac" << "-shortest";
    args << path;
    p.start(ffmpeg, args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Needs at least one value; it sorts a copy, so the caller's order stays.
qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        // Pads the number to two digits, as in "clip 07.mp4".
        const QString path = dir.filePath(QStringLiteral("clip %1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        if (!makeClip(AppPaths::toolPath("ffmpeg"), path, i)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
        files << path;
    }
    // Resolved once, outside the timed part; posix_spawn does not search PATH, so it needs the
    // program's path.
    const std::string ffprobe = AppPaths::toolPath("ffprobe").toStdString();

    // The values read are dropped, as only the time counts.
    auto ours = [&](const QString &f) {
        QElapsedTimer t;
        t.start();
        QString codec, width, height, frameRate, audioCodec;
        float bitRate = 0, containerRate = 0;
        double duration = 0;
        ZNUtil::getVideoStreamInfo(f, codec, width, height, bitRate, frameRate);
        ZNUtil::GetVideoDuration(f, duration);
        ZNUtil::getAudioCodec(f, audioCodec);
        ZNUtil::getBitRate(f, containerRate);
        return t.nsecsElapsed();
    };
    // Building the argument lists and reading the pipe fall inside the measured time.
    auto theirs = [&](const QString &f) {
        QElapsedTimer t;
        t.start();
        spawnAndRead(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height,bit_rate,r_frame_rate", "-of",
                               "default=noprint_wrappers=1", f});
        spawnAndRead(ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of",
                               "default=noprint_wrappers=1:nokey=1", f});
        spawnAndRead(ffprobe, {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                               "default=noprint_wrappers=1", f});
        spawnAndRead(ffprobe,
                     {"-v", "quiet", "-show_entries", "format=bit_rate", "-of", "default=noprint_wrappers=1", f});
        return t.nsecsElapsed();
    };

    // Warm the caches once. Then the two sides take turns file by file
    // (the first one alternating), so that a change of the machine's load
    // falls on both alike; each round's totals are kept.
    ours(files.first());
    theirs(files.first());
    std::vector<qint64> oursMs, theirsMs;
    for (int r = 0; r < kRounds; ++r) {
        qint64 oursNs = 0;
        qint64 theirsNs = 0;
        for (int i = 0; i < files.size(); ++i) {
            // File 0 starts with ours in round 0 and with theirs in round 1, so neither side
            // regularly finds a file already cached by the other.
            if ((i + r) % 2) {
                theirsNs += theirs(files.at(i));
                oursNs += ours(files.at(i));
            } else {
                oursNs += ours(files.at(i));
                theirsNs += theirs(files.at(i));
            }
        }
        // Dividing only the round's total loses less than 1 ms; dividing per file could lose
        // nearly that much 50 times.
        oursMs.push_back(oursNs / 1000000);
        theirsMs.push_back(theirsNs / 1000000);
    }
    const double o = double(median(oursMs));
    const double t = double(median(theirsMs));
    std::printf("probe/probe_50_files_ms: ours=%.0f theirs=%.0f ratio=%.3f\n", o, t, t > 0 ? o / t : 0.0);
    // One round makes 50 * 4 = 200 queries, so 4000 ms gives 20.00 per query. The divisor cancels
    // out, so the ratio is the same as above.
    std::printf("probe/per_query_ms: ours=%.2f theirs=%.2f ratio=%.3f\n", o / (kFiles * 4), t / (kFiles * 4),
                t > 0 ? o / t : 0.0);
    return 0;
}
