#include "TaskFinishing.h"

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
    if (!claim()) {
        QFile::remove(ready);
        if (ready != staged)
            QFile::remove(staged);
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task gone, result not kept, %s",
                      utf8(id).constData(), utf8(task.intPath).constData());
        return false;
    }

    if (ready != finalPath && !PlatformFiles::renameNoReplace(ready, finalPath)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, rename %s -> %s fail, result kept there",
                      utf8(id).constData(), utf8(ready).constData(), utf8(finalPath).constData());
        finalPath = ready;
    }
    SqlOperate *db = SqlOperate::getInstance();
    if (finalPath != task.outPath)
        db->updateTaskOutPath(id, finalPath);
    const float ratio = compressRatio(task.intPath, finalPath);
    db->updateTaskStatus(id, 1, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                         ratio);

    if (task.isAuto && task.auto_replace && sourceUnchanged && !sourceUnchanged()) {
        // Someone wrote to the source while it was compressed: what it holds
        // now is not what the result was made from.
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, source changed since the scan, kept, result at %s",
                      utf8(id).constData(), utf8(finalPath).constData());
    } else if (task.isAuto && task.auto_replace) {
        QString placed;
        const Replacement how = replaceSource(task.intPath, finalPath, &placed);
        if (how == SourceReplaced || how == ResultMoved) {
            db->updateTaskOutPath(id, placed);
            finalPath = placed;
        }
    }
    if (resultPath)
        *resultPath = finalPath;
    return true;
}
