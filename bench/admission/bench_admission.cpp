// Admission benchmark: 20 new tasks wait for the scheduler's pass, which
// probes each file with ffprobe. Meanwhile a second thread takes the task
// mutex every millisecond, as the window's thread does for a file
// organization scan or the task list; its longest wait is the stall a user
// sees. Beside it, the time the whole pass takes: what the window would
// wait were the mutex held throughout. Prints
// "admission/<figure>: ours=<ms> theirs=<ms> ratio=<r>".
#include "AppPaths.h"
#include "TaskEngine.h"
#include "WindowLifeGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

const int kFiles = 20;
const int kRounds = 3;

bool makeClip(const QString &path)
{
    QProcess p;
    p.start(AppPaths::toolPath(QStringLiteral("ffmpeg")),
            {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f",
             "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
             "-c:a", "aac", "-shortest", path});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

struct Round
{
    double longestWaitMs = 0;
    double passMs = 0;
};

Round oneRound(const QStringList &files)
{
    QList<NetworkTaskStruct> tasks;
    std::mutex taskMutex;
    std::atomic<int> maxLoad{0};
    QStringList convertDirs;
    std::mutex convertDirsMutex;
    auto guard = std::make_shared<WindowLifeGuard>();
    Round round;
    {
        TaskEngine engine(tasks, taskMutex, maxLoad, convertDirs, convertDirsMutex, guard);
        for (int i = 0; i < files.size(); ++i) {
            NetworkTaskStruct task;
            task.selfTaskId = QStringLiteral("bench-%1").arg(i);
            task.intPath = files.at(i);
            task.uploadPath = files.at(i);
            task.status = NetworkTaskStruct::StatusNew;
            tasks.append(task);
        }
        std::atomic<bool> done{false};
        QElapsedTimer passClock;
        passClock.start();
        std::thread pass([&]() {
            engine.runPass();
            round.passMs = passClock.nsecsElapsed() / 1e6;
            done = true;
        });
        qint64 longest = 0;
        while (!done) {
            QElapsedTimer wait;
            wait.start();
            {
                std::lock_guard<std::mutex> lock(taskMutex);
                longest = std::max(longest, wait.nsecsElapsed());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pass.join();
        round.longestWaitMs = longest / 1e6;
        guard->windowGone();
    }
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString first = dir.filePath(QStringLiteral("clip 00.mp4"));
    if (!makeClip(first)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(first));
        return 1;
    }
    QStringList files{first};
    for (int i = 1; i < kFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip %1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        if (!QFile::copy(first, path))
            return 1;
        files << path;
    }
    double longest = 0;
    double pass = 0;
    for (int r = 0; r < kRounds; ++r) {
        const Round round = oneRound(files);
        longest = std::max(longest, round.longestWaitMs);
        pass = std::max(pass, round.passMs);
    }
    std::printf("admission/gui_stall_20_files_ms: ours=%.1f theirs=%.1f ratio=%.3f\n", longest, pass,
                pass > 0 ? longest / pass : 0.0);
    return 0;
}
