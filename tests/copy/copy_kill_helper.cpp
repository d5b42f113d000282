// Runs one copy job through the process's copier and reports its end by the
// exit code (0 success, 1 failure). Arguments: <appDir> <source> <target>
// <job id> [in|out] [quit-at-bytes]. "in" (the default) queues the job as an
// import, "out" as an export. With quit-at-bytes the helper quits its event
// loop, as the client's exit does, once the job's partial file holds that
// many bytes, and then ends with 3. The tests kill it while the copy runs.
#include "AppPaths.h"
#include "ZNCopyFileOperate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5 || args.size() > 7)
        return 2;
    AppPaths::setAppDirOverride(args.at(1));
    const bool isUploadTask = args.value(5, QStringLiteral("in")) != QLatin1String("out");
    const qint64 quitAt = args.value(6, QStringLiteral("-1")).toLongLong();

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
    QTimer watch;
    if (quitAt >= 0) {
        const QString partial = ZNCopyFileOperate::partialPathFor(job.destPath, job.taskId);
        QObject::connect(&watch, &QTimer::timeout, &app, [partial, quitAt] {
            if (QFileInfo(partial).size() >= quitAt)
                QCoreApplication::exit(3);
        });
        watch.start(5);
    }
    copier->addTask(job, isUploadTask);
    return app.exec();
}
