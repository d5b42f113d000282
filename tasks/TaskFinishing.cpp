#include "TaskFinishing.h"

#include "FinishJournal.h"
#include "Logger.h"
#include "PlatformFiles.h"
#include "SqlOperate.h"
#include "VideoInfo.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// "<folder>/<complete base name>" of a path.
QString stemOf(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
}

// Writes what the system still holds of the file to the disk, so that no
// rename puts a name over missing data after a power cut.
void flushFile(const QString &path)
{
    // Only the client's own plain file is opened: never a link's target.
    if (!PlatformFiles::isPlainFile(path)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] flush of %s skipped, not a plain file", utf8(path).constData());
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !PlatformFiles::flushToDisk(file))
        Logger::write(Logger::Debug, "[ZNMainWindow] flush of %s failed", utf8(path).constData());
}

} // namespace

QString TaskFinishing::stagingPath(const QString &outPath)
{
    return stemOf(outPath) + QStringLiteral("_kvtmp.mp4");
}

QString TaskFinishing::remuxStagingPath(const QString &outPath)
{
    return stemOf(outPath) + QStringLiteral("_kvtmp.") + QFileInfo(outPath).suffix();
}

QString TaskFinishing::mp4Path(const QString &outPath)
{
    return stemOf(outPath) + QStringLiteral(".mp4");
}

TaskFinishing::Check TaskFinishing::checkResult(const QString &path, qint64 expectedSize, const QString &uploaded)
{
    // Only a plain file at the name itself: a link planted there is none of
    // the client's results, whatever it points at.
    const QFileInfo info(path);
    if (!PlatformFiles::isPlainFile(path) || info.size() <= 0)
        return Missing;
    const bool sized = expectedSize > 0 || (expectedSize == 0 && uploaded.isEmpty());
    if (sized && info.size() != expectedSize)
        return SizeMismatch;
    VideoInfo video;
    ZNUtil::getVideoInfo(path, video);
    if (video.width <= 0 || video.height <= 0 || !(video.durationSeconds > 0))
        return NotVideo;
    if (expectedSize == 0 && !uploaded.isEmpty()) {
        // The box gave no size: the result must last as long as what was sent.
        double sent = 0.0;
        ZNUtil::GetVideoDuration(uploaded, sent);
        if (!(sent > 0.0) || !ZNUtil::sameDuration(sent, video.durationSeconds))
            return SizeMismatch;
    }
    return Sound;
}

QString TaskFinishing::checkText(Check check)
{
    switch (check) {
    case Missing:
        return QCoreApplication::translate("ZNMainWindow", "Download failed");
    case SizeMismatch:
        return QCoreApplication::translate("ZNMainWindow", "The compressed file was not received completely");
    case NotVideo:
        return QCoreApplication::translate("ZNMainWindow", "The compressed file is not a readable video");
    case Sound:
        break;
    }
    return QString();
}

float TaskFinishing::compressRatio(const QString &source, const QString &result)
{
    const QFileInfo in(source);
    const QFileInfo out(result);
    if (!in.isFile() || !out.isFile() || in.size() <= 0 || out.size() <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(in.size()) / static_cast<double>(out.size()));
}

QString TaskFinishing::replacementName(const QString &source, const QString &result)
{
    const QFileInfo in(source);
    const QString suffix = QFileInfo(result).suffix();
    if (in.suffix() == suffix)
        return source;
    return in.absolutePath() + QLatin1Char('/') + in.completeBaseName() + QLatin1Char('.') + suffix;
}

TaskFinishing::Replacement TaskFinishing::replaceSource(const QString &source, const QString &result,
                                                        QString *placedAt)
{
    *placedAt = result;
    const QString target = replacementName(source, result);
    if (target == source) {
        // One step: the source's name holds the old file or the new one.
        if (!PlatformFiles::renameReplacing(result, source)) {
            Logger::write(Logger::Debug, "[ZNMainWindow] replace source failed, %s -> %s", utf8(result).constData(),
                          utf8(source).constData());
            return NotReplaced;
        }
        *placedAt = source;
        return SourceReplaced;
    }
    // Another file may hold the new name: both it and the source stay.
    if (QFileInfo::exists(target)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] replace source skipped, %s exists; result kept at %s, source %s",
                      utf8(target).constData(), utf8(result).constData(), utf8(source).constData());
        return NameTaken;
    }
    if (!PlatformFiles::renameNoReplace(result, target)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] replace source failed, %s -> %s", utf8(result).constData(),
                      utf8(target).constData());
        return NotReplaced;
    }
    *placedAt = target;
    // The source goes only once the result holds its new name.
    if (!QFile::remove(source))
        Logger::write(Logger::Debug, "[ZNMainWindow] replace source: %s could not be removed, result at %s",
                      utf8(source).constData(), utf8(target).constData());
    return ResultMoved;
}

QString TaskFinishing::freeResultName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = stemOf(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(n) + suffix;
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink())
            return candidate;
    }
}

namespace {

// A regular file (not a link) of exactly that many bytes.
bool holdsResult(const QString &path, qint64 size)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && !info.isSymLink() && info.size() == size;
}

bool isStagingName(const QString &path)
{
    return QFileInfo(path).completeBaseName().contains(QLatin1String("_kvtmp"));
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

bool TaskFinishing::complete(const FinishJournal::Entry &entry, QString *resultPath)
{
    const QString id = entry.selfTaskId;
    SqlOperate *db = SqlOperate::getInstance();
    TaskRecord row;
    db->selectTaskById(id, row);
    if (row.selfTaskId != id) {
        // The task was deleted before its result was claimed: nothing of it
        // is kept.
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, no row, result not kept, %s",
                      utf8(id).constData(), utf8(entry.staged).constData());
        return false;
    }

    // Where the result is now: still staged, at its final name, or already
    // in the source's place.
    QString at;
    if (QFileInfo(entry.staged).isFile() && !QFileInfo(entry.staged).isSymLink()) {
        QString finalPath = entry.result;
        const QFileInfo taken(finalPath);
        if (entry.reuse && holdsResult(finalPath, entry.size)) {
            QFile::remove(entry.staged);
            at = finalPath;
        } else if (QFileInfo(entry.staged).size() == entry.size) {
            if (taken.exists() || taken.isSymLink())
                finalPath = freeResultName(finalPath);
            if (PlatformFiles::renameNoReplace(entry.staged, finalPath))
                at = finalPath;
            else
                Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, rename %s -> %s fail",
                              utf8(id).constData(), utf8(entry.staged).constData(), utf8(finalPath).constData());
        }
    } else if (holdsResult(entry.result, entry.size)) {
        at = entry.result;
    } else if (!entry.target.isEmpty() && holdsResult(entry.target, entry.size)) {
        at = entry.target;
    }
    if (at.isEmpty()) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, result of %lld bytes not found, %s",
                      utf8(id).constData(), static_cast<long long>(entry.size), utf8(entry.result).constData());
        return false;
    }

    if (row.outPath != at)
        db->updateTaskOutPath(id, at);
    if (row.status != 1)
        db->updateTaskStatus(id, 1, now(), entry.ratio);

    if (!entry.target.isEmpty()) {
        if (at == entry.target) {
            // The result holds the new name; the source goes only now.
            if (entry.target != entry.source && QFileInfo::exists(entry.source) && !QFile::remove(entry.source))
                Logger::write(Logger::Debug, "[ZNMainWindow] replace source: %s could not be removed, result at %s",
                              utf8(entry.source).constData(), utf8(at).constData());
        } else {
            const QFileInfo source(entry.source);
            const bool unchanged = !source.exists()
                                   || (source.size() == entry.sourceSize
                                       && source.lastModified().toMSecsSinceEpoch() == entry.sourceModified);
            QString placed;
            if (!unchanged) {
                Logger::write(Logger::Debug,
                              "[ZNMainWindow] [CompressTask] %s, source changed since the scan, kept, result at %s",
                              utf8(id).constData(), utf8(at).constData());
            } else if (replaceSource(entry.source, at, &placed) != NameTaken && placed != at) {
                db->updateTaskOutPath(id, placed);
                at = placed;
            }
        }
    }
    if (resultPath)
        *resultPath = at;
    return true;
}

void TaskFinishing::recoverUnfinished()
{
    for (const FinishJournal::Entry &entry : FinishJournal::readLeftover()) {
        QString at;
        const bool done = complete(entry, &at);
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, finishing of an earlier run %s, %s",
                      utf8(entry.selfTaskId).constData(), done ? "completed" : "undone", utf8(at).constData());
        // A staged result that could not be put in place serves nothing now.
        if (isStagingName(entry.staged) && QFileInfo(entry.staged).isFile() && !QFileInfo(entry.staged).isSymLink())
            QFile::remove(entry.staged);
        FinishJournal::forget(entry.selfTaskId);
    }
}

bool TaskFinishing::finish(const NetworkTaskStruct &task, const QString &staged, const std::function<bool()> &claim,
                           QString *resultPath, const std::function<bool()> &sourceUnchanged)
{
    const QString id = task.selfTaskId;
    QString ready = staged;
    QString finalPath = task.outPath;
    if (task.output_format.toLower() != QLatin1String("mp4")) {
        // The remux too is written under a name of its own: only the claim
        // below puts a result under the final name.
        const QString remuxed = remuxStagingPath(task.outPath);
        if (ZNProcessManager::getInstance()->convertFormat(staged, remuxed, task.output_format, id)) {
            QFile::remove(staged);
            ready = remuxed;
        } else {
            finalPath = mp4Path(task.outPath);
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, convertFormat %s fail, result kept as %s",
                          utf8(id).constData(), utf8(task.output_format).constData(), utf8(finalPath).constData());
        }
    }
    flushFile(ready);

    // The final name may hold an earlier result of this task (a run that was
    // cut off after putting it there): a sound one is kept, anything else is
    // left alone and the result takes a free name beside it.
    FinishJournal::Entry entry;
    entry.selfTaskId = id;
    entry.staged = ready;
    entry.size = QFileInfo(ready).size();
    const QFileInfo taken(finalPath);
    if (taken.exists() || taken.isSymLink()) {
        if (!taken.isSymLink() && checkResult(finalPath, -1) == Sound) {
            entry.reuse = true;
            entry.size = taken.size();
        } else {
            finalPath = freeResultName(finalPath);
        }
    }
    entry.result = finalPath;
    entry.ratio = compressRatio(task.intPath, entry.reuse ? finalPath : ready);
    if (task.isAuto && task.auto_replace) {
        if (sourceUnchanged && !sourceUnchanged()) {
            // Someone wrote to the source while it was compressed: what it
            // holds now is not what the result was made from.
            Logger::write(Logger::Debug,
                          "[ZNMainWindow] [CompressTask] %s, source changed since the scan, kept, result at %s",
                          utf8(id).constData(), utf8(finalPath).constData());
        } else {
            const QFileInfo source(task.intPath);
            entry.source = task.intPath;
            entry.target = replacementName(task.intPath, finalPath);
            entry.sourceSize = source.size();
            entry.sourceModified = source.lastModified().toMSecsSinceEpoch();
        }
    }

    // Listed before the claim: a kill from here on is completed at the next
    // start, or undone when the task's row has gone by then. The source is
    // never replaced without that record.
    if (!FinishJournal::record(entry) && !entry.target.isEmpty()) {
        entry.target.clear();
        FinishJournal::record(entry);
    }
    if (!claim()) {
        FinishJournal::forget(id);
        QFile::remove(ready);
        if (ready != staged)
            QFile::remove(staged);
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task gone, result not kept, %s",
                      utf8(id).constData(), utf8(task.intPath).constData());
        return false;
    }
    QString at;
    const bool done = complete(entry, &at);
    FinishJournal::forget(id);
    if (!done) {
        // The row or the result went while it was put in place.
        QFile::remove(ready);
        return false;
    }
    if (resultPath)
        *resultPath = at;
    return true;
}
