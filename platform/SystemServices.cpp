/*
 * Counts, ends and launches processes. Counting on Windows decodes the tasklist output and passes
 * it to countImageInTasklistOutput, which works on plain text and starts nothing; on Linux it
 * walks /proc itself. Ending a process and opening a file go through ProcessRunner.
 */
#include "SystemServices.h"
#include "ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextCodec>

int SystemServices::countImageInTasklistOutput(const QString &output, const QString &imageName)
{
    return output.count(imageName, Qt::CaseSensitive);
}

int SystemServices::processCountByImage(const QString &imageName)
{
#ifdef Q_OS_WIN
    const ProcessResult r = ProcessRunner::instance()->run(
        QStringLiteral("tasklist"),
        {QStringLiteral("-fi"), QStringLiteral("imagename eq ") + imageName}, 30000);
    QTextCodec *codec = QTextCodec::codecForLocale();
    const QString out = codec ? codec->toUnicode(r.standardOutput) : QString::fromLocal8Bit(r.standardOutput);
    return countImageInTasklistOutput(out, imageName);
#else
    QString name = imageName;
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        // /proc also holds folders such as sys and net; the numeric names are the processes.
        if (!isPid)
            continue;
        // The target is empty for kernel threads, for processes that have ended since the listing
        // and where rights are lacking; these are not counted.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (exe.isEmpty())
            continue;
        QString base = QFileInfo(exe).fileName();
        // Linux adds this suffix once a running program's file is removed or replaced: "vintrel
        // (deleted)" loses 10 characters and still counts as "vintrel".
        if (base.endsWith(QLatin1String(" (deleted)")))
            base.chop(10);
        if (base == name)
            ++count;
    }
    return count;
#endif
}

bool SystemServices::killProcess(qint64 pid)
{
    // To kill, 0 means the caller's process group and -1 every process it may signal.
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    const ProcessResult r = ProcessRunner::instance()->run(
        QStringLiteral("taskkill"), {QStringLiteral("-f"), QStringLiteral("-pid"), QString::number(pid)}, 30000);
#else
    const ProcessResult r = ProcessRunner::instance()->run(
        QStringLiteral("kill"), {QStringLiteral("-KILL"), QString::number(pid)}, 30000);
#endif
    return r.ok();
}

bool SystemServices::launchFile(const QString &filePath, const QString &parameters)
{
    return ProcessRunner::instance()->openWithSystem(filePath, parameters);
}
