/*
 * Deletes, once per folder in a process, half-written copies lying beside the client's lists.
 * Fixed ".new" names are tried directly, while random suffixes are found by listing the folder of
 * each list; both go through removePlain(), whose result feeds the returned count.
 */
#include "UnfinishedRewrites.h"

#include "BoxTaskList.h"
#include "FinishJournal.h"
#include "Logger.h"
#include "PlatformFiles.h"
#include "TaskRemovals.h"
#include "UncopyFileList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

bool removePlain(const QString &path)
{
    if (!PlatformFiles::isPlainFile(path) || !QFile::remove(path))
        return false;
    Logger::write(Logger::Debug, "[ZNMainWindow] removed %s, an unfinished rewrite of an earlier run",
                  path.toUtf8().constData());
    return true;
}

} // namespace

int UnfinishedRewrites::removeLeftovers()
{
    static QSet<QString> done;
    const QString folder = QFileInfo(FinishJournal::filePath()).absolutePath();
    if (done.contains(folder))
        return 0;
    // Recorded before the deletions, so a file that could not be removed is not tried again in
    // this process.
    done.insert(folder);
    int removed = 0;
    for (const QString &list : {FinishJournal::filePath(), TaskRemovals::filePath()}) {
        if (removePlain(list + QStringLiteral(".new")))
            ++removed;
    }
    for (const QString &list : {UncopyFileList::filePath(), UncopyFileList::copyOutFilePath(), BoxTaskList::filePath()}) {
        const QFileInfo info(list);
        // The wildcard below only narrows the listing; this pattern decides. The name is escaped
        // so that its dots match only dots: the suffix a1B2c3 passes, new does not.
        const QRegularExpression temporary(QStringLiteral("^") + QRegularExpression::escape(info.fileName())
                                           + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
        const QStringList names = QDir(info.path()).entryList(QStringList{info.fileName() + QStringLiteral(".*")},
                                                              QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (temporary.match(name).hasMatch() && removePlain(info.path() + QLatin1Char('/') + name))
                ++removed;
        }
    }
    return removed;
}
