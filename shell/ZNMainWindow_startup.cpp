// Files and folders the client cannot use: found at start, logged, and told
// to the user once, in plain words, so that a run that cannot keep its
// tasks and records does not look like a normal one.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "Logger.h"
#include "SqlOperate.h"

#include <QDir>
#include <QTemporaryFile>

namespace {

// Whether a file can be made in the folder (rights, read-only media, gone).
bool isWritableFolder(const QString &dir)
{
    QTemporaryFile probe(dir + QStringLiteral("/.vintrel-write-check-XXXXXX"));
    return probe.open();
}

} // namespace

QString ZNMainWindow::databaseProblemText() const
{
    SqlOperate *sql = SqlOperate::getInstance();
    const QString path = QDir::toNativeSeparators(sql->databasePath());
    switch (sql->state()) {
    case SqlOperate::Usable:
        break;
    case SqlOperate::Waiting:
        return tr("The task database %1 is in use by another program. It is opened as soon as it is free, and its "
                  "tasks are then shown and run; until then no task can be recorded.")
            .arg(path);
    case SqlOperate::Unusable:
        return tr("The task database %1 could not be opened (%2). Nothing is written to it in this run.")
            .arg(path, sql->openError());
    }
    return QString();
}

QString ZNMainWindow::unusableFilesText() const
{
    QStringList lines;
    // A database waited for loses nothing: it is told first, without the
    // closing line on what this run may not keep.
    const bool databaseWaiting = SqlOperate::getInstance()->isWaiting();
    if (!databaseWaiting && !databaseProblemText().isEmpty())
        lines << databaseProblemText();

    std::string logPath;
    if (!Logger::checkFile(&logPath))
        lines << tr("The log file %1 cannot be written.")
                     .arg(QDir::toNativeSeparators(QString::fromLocal8Bit(logPath.c_str())));

    const QString workDir = QDir::currentPath();
    const QString appDir = QDir(AppPaths::appDir()).absolutePath();
    QStringList folders{workDir};
    if (QDir::cleanPath(appDir) != QDir::cleanPath(workDir))
        folders << appDir;
    for (const QString &folder : qAsConst(folders)) {
        if (!isWritableFolder(folder)) {
            Logger::write(Logger::Error, "[RNMainWindow] folder not writable, %s", folder.toUtf8().constData());
            lines << tr("The folder %1 is not writable.").arg(QDir::toNativeSeparators(folder));
        }
    }
    if (!lines.isEmpty())
        lines << tr("Tasks, records or settings of this run may not be kept.");
    if (databaseWaiting)
        lines.prepend(databaseProblemText());
    return lines.join(QStringLiteral("\n\n"));
}

void ZNMainWindow::reportUnusableFiles()
{
    const QString text = unusableFilesText();
    if (!text.isEmpty())
        slot_noticeMsg(text);
}
