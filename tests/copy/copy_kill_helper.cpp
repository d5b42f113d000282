// Runs one copy-in job through the process's copier and reports its end by
// the exit code (0 success, 1 failure). Arguments: <appDir> <source> <target>
// <job id>. The tests kill it while the copy runs.
#include "AppPaths.h"
#include "ZNCopyFileOperate.h"

#include <QCoreApplication>
#include <QFileInfo>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    AppPaths::setAppDirOverride(args.at(1));

    CopyFileTaskItemDetail job;
    job.taskId = args.at(4);
    job.sourcePath = args.at(2);
    job.destPath = args.at(3);
    job.destDir = QFileInfo(job.destPath).absolutePath();
    job.fileName = QFileInfo(job.destPath).fileName();
    job.sourceDir = QFileInfo(job.sourcePath).absolutePath();
    job.fileSize = 8 * 1024 * 1024;

    ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
    QObject::connect(copier, &ZNCopyFileOperate::sig_copyFileFinish, &app,
                     [](const CopyFileTaskItemDetail &, bool suc, bool) { QCoreApplication::exit(suc ? 0 : 1); },
                     Qt::QueuedConnection);
    copier->addTask(job, true);
    return app.exec();
}
