// The client, in a process of its own, for the tests that kill it.
//   road_kill_helper run <appDir> <source>
//     builds the main window in <appDir> (its config.ini names the box),
//     creates one MP4 task of the source, prints "<selfTaskId>\t<outPath>"
//     and runs until it is killed (exit 0 when the task has left the list).
//   road_kill_helper restart <appDir>
//     builds the main window again, lets it start, prints "rows <n>" with
//     the number of rows of the "Progress" page, and ends normally.
#include "EngineRoadTestAccess.h"

#include "AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    AppPaths::setAppDirOverride(args.at(2));
    QDir::setCurrent(args.at(2));

    ZNMainWindow window;
    if (args.at(1) == QLatin1String("run") && args.size() == 4) {
        const NetworkTaskStruct task = EngineRoadTestAccess::createTask(window, args.at(3), QStringLiteral("mp4"),
                                                                        road::smallParams());
        std::printf("%s\t%s\n", task.selfTaskId.toUtf8().constData(), task.outPath.toUtf8().constData());
        std::fflush(stdout);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&]() {
            if (!EngineRoadTestAccess::hasTask(window, task.selfTaskId))
                app.quit();
        });
        poll.start(100);
        return app.exec();
    }
    if (args.at(1) == QLatin1String("restart")) {
        QTimer::singleShot(1500, &app, [&]() {
            EngineRoadTestAccess::refresh(window);
            std::printf("rows %d\n", EngineRoadTestAccess::rowCount(window));
            std::fflush(stdout);
            app.quit();
        });
        return app.exec();
    }
    return 2;
}
