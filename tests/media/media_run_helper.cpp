// Starts one ffmpeg or ffprobe run of the client on a thread of the kind the
// client uses, for the test that kills this process while the run waits.
//   media_run_helper <appDir> <run> <thread> <input>
// run: convert, split, remux, probe, screen or runner; thread: pool (the
// worker pool), cleanup (the clean-up executor), concurrent (Qt's global
// pool) or main. The input is a named pipe that nobody writes: the tool
// waits on it until it is killed. Prints "started" once the run is handed
// to its thread and runs until it is killed.
#include "AppPaths.h"
#include "JobExecutor.h"
#include "MediaRunLimits.h"
#include "ProcessRunner.h"
#include "ThreadPool.h"
#include "VideoInfo.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QtConcurrent>

#include <cstdio>
#include <functional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const QString appDir = args.at(1);
    const QString run = args.at(2);
    const QString thread = args.at(3);
    const QString input = args.at(4);
    AppPaths::setAppDirOverride(appDir);
    // No run may end on its own time limit while the test looks at it.
    MediaRunLimits::setFloor(600000);

    std::function<void()> job;
    ZNProcessManager *manager = ZNProcessManager::getInstance();
    if (run == QLatin1String("convert"))
        job = [=]() { manager->convertToMp4WithKeyCmdStr(input, appDir + "/out/converted.mp4", "k", QString()); };
    else if (run == QLatin1String("split"))
        job = [=]() { manager->splitFile(input, appDir + "/out/segments", 10, "k"); };
    else if (run == QLatin1String("remux"))
        job = [=]() { manager->convertFormat(input, appDir + "/out/remuxed.mkv", "mkv", "k"); };
    else if (run == QLatin1String("probe"))
        job = [=]() {
            VideoInfo info;
            ZNUtil::getVideoInfo(input, info);
        };
    else if (run == QLatin1String("screen"))
        job = [=]() { ZNUtil::getVideoScreen(input, appDir + "/out/screen.jpg"); };
    else if (run == QLatin1String("runner"))
        job = [=]() { ProcessRunner::instance()->run(AppPaths::toolPath("ffprobe"), {input}, 600000); };
    else
        return 2;
    QDir().mkpath(appDir + "/out");

    std::printf("started\n");
    std::fflush(stdout);
    if (thread == QLatin1String("pool"))
        ThreadPool::getInstance()->enqueue(job);
    else if (thread == QLatin1String("cleanup"))
        JobExecutor::cleanup()->post(job);
    else if (thread == QLatin1String("concurrent"))
        QtConcurrent::run(job);
    else if (thread == QLatin1String("main"))
        job();
    else
        return 2;
    return app.exec();
}
