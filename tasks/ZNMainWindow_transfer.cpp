// The upload and download jobs of the task engine, posted by the scheduler
// pass: the upload of a file or segment to the box, and the download and
// finishing of a result.
#include "ZNMainWindow.h"

#include "FinishJournal.h"
#include "JobExecutor.h"
#include "Logger.h"
#include "NetworkManager.h"
#include "PlatformFiles.h"
#include "SqlOperate.h"
#include "ShownMedia.h"
#include "StagedFiles.h"
#include "TaskDownloads.h"
#include "TaskFinishing.h"
#include "ThreadPool.h"
#include "WindowLifeGuard.h"
#include "ZNProcessManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTimer>

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// How long a finishing that waits for its row waits before its row is
// written again: from the first try, doubled while nothing gets through.
const int FirstFinishRetryMs = 1000;
const int LastFinishRetryMs = 16000;

// "Task file:<name>" and a blank line: the head of a task's failure notice.
QString failureHead(const NetworkTaskStruct &task)
{
    return QStringLiteral("%1:%2\n\n").arg(ZNMainWindow::tr("Task file"), QFileInfo(task.intPath).fileName());
}

// What a failed download tells the user: a body past the announced size
// was not the result received completely.
TaskFinishing::Check downloadFailure(bool overran)
{
    return overran ? TaskFinishing::SizeMismatch : TaskFinishing::Missing;
}

} // namespace

void ZNMainWindow::noticeFinishing(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                   const NetworkTaskStruct &task, const TaskFinishing::Failure &failure,
                                   const QString &resultPath)
{
    if (failure.unrecorded) {
        // Once a run: every later finishing without its record keeps its
        // source the same way.
        bool first = false;
        guard->withWindow([&]() { first = !window->unrecordedNoticeShown.exchange(true); });
        if (first)
            noticeTaskFailure(guard, window, task,
                              tr("The record of finished files could not be written. The compressed file keeps "
                                 "its own name, and no source file is replaced until the record can be written"),
                              failure.recordFullFolder);
    }
    // The result is the task's, but not in the container asked for, or not
    // all of its source, or of a source cut short: one notice says each.
    QStringList said;
    const bool lacks = !failure.lackedStreams.isEmpty();
    const bool damaged = failure.damaged() && failure.kind != TaskFinishing::Failure::Refused;
    if (!failure.containerRefused.isEmpty() && failure.kind != TaskFinishing::Failure::Refused) {
        const QString container = failure.containerRefused.toUpper();
        if (failure.sourceKept && !lacks && !damaged)
            said << tr("The compressed file could not be saved as %1 and is saved as MP4 at %2. The source is kept")
                        .arg(container, QDir::toNativeSeparators(resultPath));
        else
            said << tr("The compressed file could not be saved as %1 and is saved as MP4 at %2")
                        .arg(container, QDir::toNativeSeparators(resultPath));
    }
    // Kept, but never held against its source.
    if (failure.uncompared != TaskFinishing::Failure::None && failure.kind != TaskFinishing::Failure::Refused)
        said << TaskFinishing::uncomparedText(failure.uncompared, resultPath);
    // A source cut short: how much of it plays, where the result is, and
    // that the source is kept.
    if (damaged)
        said << TaskFinishing::damagedText(failure, resultPath);
    if (lacks && failure.kind != TaskFinishing::Failure::Refused) {
        // The interface language's separator: "；" in Chinese.
        const QString lacking = failure.lackedStreams.join(tr("; "));
        // Beside the source only where it is in the source's own folder.
        const bool beside = QString::compare(QDir::cleanPath(QFileInfo(resultPath).absolutePath()),
                                             QDir::cleanPath(QFileInfo(task.intPath).absolutePath()),
                                             PlatformFiles::pathCase)
                            == 0;
        if (failure.sourceKept && !damaged && beside)
            said << tr("The compressed file lacks part of its source: %1. The source is kept, and the compressed "
                       "file is saved beside it as %2")
                        .arg(lacking, QDir::toNativeSeparators(resultPath));
        else if (failure.sourceKept && !damaged)
            said << tr("The compressed file lacks part of its source: %1. The source is kept, and the compressed "
                       "file is saved as %2")
                        .arg(lacking, QDir::toNativeSeparators(resultPath));
        else
            said << tr("The compressed file lacks part of its source: %1").arg(lacking);
    }
    if (!said.isEmpty())
        noticeTaskFailure(guard, window, task, said.join(QLatin1Char('\n')), QString());
    if (failure.kind == TaskFinishing::Failure::RowNotWritten) {
        // Only a finishing on record is completed by the next start; one
        // without its record lives in this run only.
        if (failure.unrecorded)
            noticeTaskFailure(guard, window, task,
                              tr("The compressed file is kept at %1, but neither the task nor the record of "
                                 "finished files could be written. Unless the task can be recorded as finished "
                                 "before the program ends, it shows as unfinished at the next start")
                                  .arg(QDir::toNativeSeparators(resultPath)),
                              failure.fullFolder);
        else
            noticeTaskFailure(guard, window, task,
                              tr("The compressed file is kept, but the task could not be recorded as finished. "
                                 "It is recorded at the next start"),
                              failure.fullFolder);
        guard->withWindow([&]() {
            QMetaObject::invokeMethod(window, [window]() {
                window->finishRetryMs = FirstFinishRetryMs;
                window->scheduleFinishRetry();
            });
        });
    }
}

void ZNMainWindow::scheduleFinishRetry()
{
    if (finishRetryQueued)
        return;
    finishRetryQueued = true;
    // A database held by another process frees in its own time: asked
    // again shortly, on the clean-up executor (each try may wait on the
    // database's lock), less often while nothing gets through (a full disk).
    QTimer::singleShot(finishRetryMs, this, [this]() {
        std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
        JobExecutor::cleanup()->post([guard, window = this, deletions = deletionsWaiting]() {
            completePendingFinishesJob(guard, window, deletions);
        });
    });
}

QStringList ZNMainWindow::deleteWaitingRows(const QStringList &ids)
{
    QStringList rowsGone;
    for (const QString &id : ids) {
        if (!SqlOperate::getInstance()->deleteTask(id))
            break;
        rowsGone << id;
    }
    return rowsGone;
}

void ZNMainWindow::completePendingFinishesJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                              QStringList deletions)
{
    // The rows of the user's deletions first: a finishing of a deleted task
    // is undone, never completed (TaskFinishing::complete).
    const QStringList rowsGone = deleteWaitingRows(deletions);
    int left = 0;
    const QStringList done = TaskFinishing::completePending(&left);
    // A deletion has ended once its row has gone and no finishing of its
    // task waits: what the task left goes, and the record forgets it.
    QStringList ended;
    QList<TaskRecord> leftovers;
    const QList<TaskRemovals::Entry> listed = TaskRemovals::entries();
    for (const QString &id : qAsConst(rowsGone)) {
        if (TaskFinishing::isPending(id))
            continue;
        ended << id;
        for (const TaskRemovals::Entry &entry : listed) {
            if (entry.selfTaskId == id)
                leftovers << TaskRemovals::rowOf(entry);
        }
    }
    if (!ended.isEmpty()) {
        Logger::write(Logger::Debug, "[ZNMainWindow] %d deletions that waited for the task database completed",
                      static_cast<int>(ended.size()));
        removeLeftoversJob(guard, window, leftovers);
        // Forgotten once a download of one of them still under way has
        // removed its own file as well.
        const auto removals = std::make_shared<TaskRemovals::Batch>(ended);
        for (const QString &id : qAsConst(ended))
            TaskDownloads::keepUntilEnded(id, removals);
    }
    guard->withWindow([&]() {
        QMetaObject::invokeMethod(window, [window, done, left, ended]() {
            window->finishRetryQueued = false;
            for (const QString &id : ended)
                window->deletionsWaiting.removeAll(id);
            if (!done.isEmpty() || !ended.isEmpty()) {
                window->finishRetryMs = FirstFinishRetryMs;
                window->refreshTaskList(true);
                window->scheduleOutputRefresh();
            } else {
                window->finishRetryMs = qMin(window->finishRetryMs * 2, LastFinishRetryMs);
            }
            if (left > 0 || !window->deletionsWaiting.isEmpty())
                window->scheduleFinishRetry();
        });
    });
}

bool ZNMainWindow::isTaskLive(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, const QString &selfTaskId)
{
    bool live = false;
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        live = window->liveTaskLocked(selfTaskId) != nullptr;
    });
    return live;
}

NetworkTaskStruct *ZNMainWindow::liveTaskLocked(const QString &selfTaskId)
{
    for (NetworkTaskStruct &entry : taskList) {
        if (entry.selfTaskId == selfTaskId && !entry.abandoned && entry.status != NetworkTaskStruct::StatusFailed)
            return &entry;
    }
    return nullptr;
}

void ZNMainWindow::reportTaskFailure(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                     const NetworkTaskStruct &task, const QString &reason)
{
    // No message: many tasks fail together when the box is lost, and each
    // failed row shows its task as failed already.
    if (isTaskLive(guard, window, task.selfTaskId))
        Logger::write(Logger::Warn, "[ZNMainWindow] [CompressTask] %s, task failed: %s, %s",
                      utf8(task.selfTaskId).constData(), utf8(reason).constData(), utf8(task.intPath).constData());
}

bool ZNMainWindow::reportFinishingFailure(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                          const NetworkTaskStruct &task, const TaskFinishing::Failure &failure)
{
    const QString reason = TaskFinishing::failureText(failure.kind);
    if (reason.isEmpty())
        return false;
    reportTaskFailure(guard, window, task, reason);
    // Told at once: the box's whole work is given up, for a reason only
    // the finishing found.
    if (isTaskLive(guard, window, task.selfTaskId))
        noticeTaskFailure(guard, window, task, reason, QString());
    return true;
}

void ZNMainWindow::noticeTaskFailure(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                     const NetworkTaskStruct &task, const QString &reason, const QString &fullFolder)
{
    const QString text = failureHead(task) + reason
                         + (fullFolder.isEmpty() ? QString() : QLatin1Char('\n') + diskFullText(fullFolder));
    guard->withWindow([&]() { emit window->sig_textMsg(text); });
}

QString ZNMainWindow::diskFullText(const QString &folder)
{
    return tr("The disk is full: %1").arg(QDir::toNativeSeparators(folder));
}

void ZNMainWindow::refuseLowBitrate(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                    const NetworkTaskStruct &task)
{
    NetworkTaskStruct removed;
    bool found = false;
    const bool alive = guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        for (int i = 0; i < window->taskList.size();) {
            if (window->taskList.at(i).selfTaskId != task.selfTaskId) {
                ++i;
                continue;
            }
            NetworkTaskStruct &entry = window->taskList[i];
            entry.status = NetworkTaskStruct::StatusFailed;
            entry.abandoned = true;
            if (!found)
                removed = entry;
            found = true;
            window->taskList.removeAt(i);
        }
    });
    if (!alive)
        return;
    SqlOperate::getInstance()->deleteTask(task.selfTaskId);
    guard->withWindow([&]() {
        QMetaObject::invokeMethod(window, [window, task]() { window->showLowBitrateRemovedToast(task); });
    });
    // A split task leaves its segments behind: they serve nothing now.
    if (found && removed.splitState == 1)
        JobExecutor::cleanup()->post([removed]() { removeSliceDirsJob(removed); });
}

void ZNMainWindow::uploadCompressJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                     NetworkTaskStruct task, QString segmentPath, QString subSelfTaskId)
{
    const QString id = task.selfTaskId;
    const QString file = segmentPath.isEmpty() ? task.uploadPath : segmentPath;
    CompressParams params = task.params;
    if (task.compressMode != -1) {
        getCompressParamsInfo(params, task.compressMode, task.uploadPath);
        if (params.qpMin == -1 && params.qpMax == -1) {
            refuseLowBitrate(guard, window, task);
            return;
        }
    }

    // Nothing is sent for a task that has gone, or failed, meanwhile.
    if (!isTaskLive(guard, window, id))
        return;

    const QString uploadName = subSelfTaskId.isEmpty() ? id : subSelfTaskId;
    QString reply;
    const bool ok = NetworkManager::getInstance()->uploadCompress(uploadName, file, params, reply);

    bool live = false;
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        NetworkTaskStruct *entry = window->liveTaskLocked(id);
        live = entry != nullptr;
        if (!live)
            return;
        if (ok) {
            if (task.splitState == 1) {
                for (SegmentTask &segment : entry->segments) {
                    if (segment.subSelfTaskId == subSelfTaskId) {
                        segment.subTaskId = reply;
                        segment.status = NetworkTaskStruct::StatusCompressing;
                    }
                }
            } else {
                entry->taskId = reply;
            }
            entry->status = NetworkTaskStruct::StatusCompressing;
        }
        // Emitted under the lock, so that no status of the scheduler's next
        // pass can overtake it.
        emit window->sig_taskStatusChanged(id, ok ? NetworkTaskStruct::StatusCompressing
                                                  : NetworkTaskStruct::StatusFailed,
                                           false);
    });

    if (!live) {
        // The box compresses for nobody: its task goes at once.
        if (ok && !reply.simplified().isEmpty()) {
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task gone, delete device task %s, %s",
                          utf8(id).constData(), utf8(reply).constData(), utf8(task.intPath).constData());
            JobExecutor::cleanup()->post([reply]() { deleteDeviceFileJob(reply); });
        }
        return;
    }
    if (ok) {
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, taskStatus Working, uploadCompress success, subTaskId %s, %s",
                      utf8(id).constData(), utf8(subSelfTaskId).constData(), utf8(task.intPath).constData());
        // While the box compresses a whole file, what the check of its
        // result reads of the source is read already (a split task's is,
        // once it was split).
        if (task.splitState != 1) {
            ShownMedia::Facts facts;
            ShownMedia::readAsStamped(task.intPath, task.sourceStamp, 1800000, &facts);
        }
        return;
    }
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, taskStatus Failing, uploadCompress fail, %s",
                  utf8(id).constData(), utf8(task.intPath).constData());
    guard->withWindow([&]() {
        emit window->sig_textMsg(failureHead(task)
                                 + (reply.isEmpty() ? tr("Task start failed. Interface exception") : reply));
    });
}

void ZNMainWindow::downloadTaskFileJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                       NetworkTaskStruct task, bool keptResult)
{
    const QString id = task.selfTaskId;
    // Counted before it asks whether the task is still wanted, and until it
    // has removed or handed on its file: a deletion meanwhile keeps its
    // record until then, and the exit waits for it.
    const TaskDownloads::Running running(id);
    const bool wanted = isTaskLive(guard, window, id);

    // The result is written under a name of its own until it is checked.
    const QString staged = TaskFinishing::stagingPath(task.outPath);
    bool overran = false;
    bool diskFull = false;
    QString taken;
    bool ok = false;
    if (keptResult) {
        // Downloaded before, and kept after a check that could not run: it
        // is checked again while it is still the very file downloaded.
        ok = wanted && StagedFiles::stillMade(staged);
        if (wanted && !ok && (QFileInfo::exists(staged) || QFileInfo(staged).isSymLink()))
            taken = staged;
    } else {
        QString madeIdentity;
        // A file at a name the result is written under that no attempt of
        // the task made stays: the task fails instead.
        taken = wanted ? TaskFinishing::stagingNameTaken(task) : QString();
        // Recorded as this attempt's own: a cancel removes the file at that
        // name only while it is still this one.
        ok = wanted && taken.isEmpty()
             && NetworkManager::getInstance()->downloadFile(task.taskId, staged, task.outputSize, id, &overran,
                                                         &diskFull, &madeIdentity, NetworkManager::KeepFile)
             && StagedFiles::made(staged, madeIdentity);
        // Taken at the last moment, before the download could make its file.
        if (wanted && !ok && taken.isEmpty() && madeIdentity.isEmpty()
            && (QFileInfo::exists(staged) || QFileInfo(staged).isSymLink()))
            taken = staged;
        if (ok) {
            // The whole result is here: from now on the loss of the box does
            // not fail the task.
            guard->withWindow([&]() {
                std::lock_guard<std::mutex> lock(window->taskMutex);
                NetworkTaskStruct *entry = window->liveTaskLocked(id);
                if (entry && entry->taskId == task.taskId)
                    entry->resultLocal = true;
            });
        }
    }
    const QString uploaded = task.uploadPath.isEmpty() ? task.intPath : task.uploadPath;
    const TaskFinishing::Check check = ok ? TaskFinishing::checkResult(staged, task.outputSize, uploaded)
                                          : downloadFailure(overran);
    // No verdict on the file: it stays, recorded as this attempt's own (a
    // deletion or stop removes it as a partial result), and a later pass
    // checks it again; the box keeps its copy until the task ends. Once
    // the tries are over it is kept as it is, replacing nothing.
    bool unchecked = false;
    if (check == TaskFinishing::NoAnswer) {
        qint64 delay = -1;
        if (waitForRecheck(guard, window, task, false, &delay, &unchecked)) {
            Logger::write(Logger::Debug,
                          "[ZNMainWindow] [CompressTask] %s, the downloaded result could not be checked (ffprobe "
                          "gave no answer), kept and checked again in %lld ms, %s",
                          utf8(id).constData(), static_cast<long long>(delay), utf8(task.intPath).constData());
            return;
        }
        if (!unchecked) {
            // The task has gone meanwhile: nothing waits for the file.
            StagedFiles::removeIfMade(staged);
            StagedFiles::forget(staged);
            return;
        }
    }
    ok = check == TaskFinishing::Sound || unchecked;
    if (ok) {
        // Finished only while the task is still the one downloaded for:
        // not deleted, stopped or failed meanwhile.
        TaskFinishing::Failure failure;
        QString resultPath;
        const bool lastTry = unchecked || isLastCheck(guard, window, task);
        const bool finished = TaskFinishing::finish(task, staged, [&]() {
            bool claimed = false;
            guard->withWindow([&]() {
                std::lock_guard<std::mutex> lock(window->taskMutex);
                NetworkTaskStruct *entry = window->liveTaskLocked(id);
                if (entry && entry->taskId == task.taskId) {
                    entry->status = NetworkTaskStruct::StatusDone;
                    claimed = true;
                }
            });
            return claimed;
        }, &resultPath, &failure, [&task, unchecked, lastTry](const QString &result) {
            // A file no check of it answered is held against nothing.
            return unchecked ? TaskFinishing::Failure::Uncompared
                             : TaskFinishing::heldAgainstSource(task, result, lastTry);
        });
        if (!finished && failure.kind == TaskFinishing::Failure::Unchecked) {
            keepForNextCheck(guard, window, task, false, staged);
            return;
        }
        // Kept no longer: the result is the task's (on record as such), or
        // none of it.
        TaskFinishing::forgetKept(id);
        // A result whose row waits for the database is the task's all the
        // same: the task is not failed, and never compressed again.
        ok = finished || failure.kind == TaskFinishing::Failure::RowNotWritten;
        noticeFinishing(guard, window, task, failure, resultPath);
        // A result that is no result of the task fails it, and says why.
        reportFinishingFailure(guard, window, task, failure);
    } else {
        // Only the file this download made: a task not wanted any more made
        // none, and whatever else holds the name stays.
        StagedFiles::removeIfMade(staged);
        TaskFinishing::forgetKept(id);
        if (wanted) {
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, download result refused (%d)%s%s, %s",
                          utf8(id).constData(), int(check), taken.isEmpty() ? "" : ", name taken: ",
                          utf8(taken).constData(), utf8(task.intPath).constData());
            const QString reason =
                !taken.isEmpty() ? TaskFinishing::stagingNameTakenText(taken) : TaskFinishing::checkText(check);
            reportTaskFailure(guard, window, task, reason);
            if (diskFull && isTaskLive(guard, window, id))
                noticeTaskFailure(guard, window, task, reason, QFileInfo(staged).absolutePath());
        }
    }

    // The finishing has renamed or removed it.
    StagedFiles::forget(staged);
    guard->withWindow([&]() { emit window->sig_downTaskFinish(ok, task, QString(), QString()); });
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, downloadFile suc %d, %s", utf8(id).constData(),
                  ok ? 1 : 0, utf8(task.intPath).constData());
}

bool ZNMainWindow::waitForRecheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                  const NetworkTaskStruct &task, bool join, qint64 *delay, bool *over)
{
    *delay = -1;
    *over = false;
    // On record before the task waits (while its checks are not over): a
    // kill or a crash during the wait leaves the result to the next start,
    // which checks it again. A task gone meanwhile drops it below.
    const bool recorded = TaskFinishing::recheckDelayMs(task.rechecks) >= 0
                          && TaskFinishing::recordKept(task, task.rechecks + 1);
    bool waits = false;
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        NetworkTaskStruct *entry = window->liveTaskLocked(task.selfTaskId);
        const bool same = entry
                          && (join ? entry->splitState == 1
                                         && getSplitTaskStatus(*entry) == NetworkTaskStruct::StatusDone
                                   : entry->taskId == task.taskId);
        if (!same)
            return;
        *delay = TaskFinishing::recheckDelayMs(entry->rechecks);
        *over = *delay < 0;
        if (*over)
            return;
        ++entry->rechecks;
        entry->recheckAt = TaskFinishing::recheckClockMs() + *delay;
        if (join)
            entry->joinSeconds = task.joinSeconds;
        else
            entry->downloadStarted = false;
        waits = true;
        // The row shows the wait; emitted under the lock, so that no
        // progress of a later pass can overtake it.
        emit window->sig_taskProgress(*entry);
    });
    if (recorded && !waits && !*over)
        TaskFinishing::forgetKept(task.selfTaskId);
    return waits;
}

void ZNMainWindow::keepForNextCheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                    const NetworkTaskStruct &task, bool join, const QString &staged)
{
    // Held against its source at the next check: the file stays as it is
    // until then. (Its tries are not over: this check was not the last.)
    qint64 delay = -1;
    bool over = false;
    if (waitForRecheck(guard, window, task, join, &delay, &over)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, the result could not be held against its "
                      "source, kept and checked again in %lld ms, %s", utf8(task.selfTaskId).constData(),
                      static_cast<long long>(delay), utf8(task.intPath).constData());
        return;
    }
    // The task has gone meanwhile: nothing waits for the file.
    StagedFiles::removeIfMade(staged);
    StagedFiles::forget(staged);
}

bool ZNMainWindow::isLastCheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                               const NetworkTaskStruct &task)
{
    bool last = false;
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        const NetworkTaskStruct *entry = window->liveTaskLocked(task.selfTaskId);
        last = entry && TaskFinishing::recheckDelayMs(entry->rechecks) < 0;
    });
    return last;
}

void ZNMainWindow::downloadSubTaskFileJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                          SegmentTask segment, NetworkTaskStruct task, bool keptResult)
{
    const QString staged = TaskFinishing::stagingPath(segment.outPath);
    // As for a whole task's result: counted until its file is removed or
    // renamed.
    const TaskDownloads::Running running(task.selfTaskId);
    bool overran = false;
    bool diskFull = false;
    const bool wanted = isTaskLive(guard, window, task.selfTaskId);
    // A download kept after a check that could not run is checked again
    // while it is still the very file downloaded.
    bool ok = wanted
              && (keptResult ? StagedFiles::stillMade(staged)
                             : NetworkManager::getInstance()->downloadFile(segment.subTaskId, staged,
                                                                          segment.outputSize, segment.subSelfTaskId,
                                                                          &overran, &diskFull));
    const TaskFinishing::Check check = ok ? TaskFinishing::checkResult(staged, segment.outputSize, segment.path)
                                          : downloadFailure(overran);
    // No verdict on the segment: it stays, and a later pass checks it
    // again; the box keeps its copy until the task ends. Once the tries are
    // over the task fails.
    bool unchecked = false;
    if (check == TaskFinishing::NoAnswer) {
        const bool kept = StagedFiles::made(staged);
        qint64 delay = -1;
        bool waits = false;
        guard->withWindow([&]() {
            std::lock_guard<std::mutex> lock(window->taskMutex);
            NetworkTaskStruct *entry = window->liveTaskLocked(task.selfTaskId);
            if (!entry || entry->splitState != 1)
                return;
            for (SegmentTask &own : entry->segments) {
                if (own.subSelfTaskId != segment.subSelfTaskId || own.subTaskId != segment.subTaskId)
                    continue;
                delay = TaskFinishing::recheckDelayMs(own.rechecks);
                unchecked = delay < 0 || !kept;
                if (unchecked)
                    return;
                ++own.rechecks;
                own.recheckAt = TaskFinishing::recheckClockMs() + delay;
                own.downloadStarted = false;
                waits = true;
            }
            // The row shows the wait.
            if (waits)
                emit window->sig_taskProgress(*entry);
        });
        if (waits) {
            Logger::write(Logger::Debug,
                          "[ZNMainWindow] [CompressTask] %s, the downloaded segment could not be checked (ffprobe "
                          "gave no answer), kept and checked again in %lld ms, %s",
                          utf8(segment.subSelfTaskId).constData(), static_cast<long long>(delay),
                          utf8(task.intPath).constData());
            return;
        }
        if (!unchecked) {
            // The task has gone meanwhile: nothing waits for the segment.
            StagedFiles::forget(staged);
            QFile::remove(staged);
            return;
        }
    }
    ok = check == TaskFinishing::Sound && PlatformFiles::renameReplacing(staged, segment.outPath);
    StagedFiles::forget(staged);
    if (!ok) {
        QFile::remove(staged);
        const QString reason = unchecked ? TaskFinishing::uncheckedText()
                                         : TaskFinishing::checkText(check == TaskFinishing::Sound
                                                                        ? TaskFinishing::Missing
                                                                        : check);
        reportTaskFailure(guard, window, task, reason);
        // The whole task fails with its segment. Failed here at once, so that
        // no job sends another of its segments to the box (which would keep
        // it, compressing for nobody) before the 0 is applied.
        bool failedHere = false;
        guard->withWindow([&]() {
            std::lock_guard<std::mutex> lock(window->taskMutex);
            NetworkTaskStruct *entry = window->liveTaskLocked(task.selfTaskId);
            if (!entry || entry->splitState != 1)
                return;
            for (const SegmentTask &own : qAsConst(entry->segments)) {
                if (own.subSelfTaskId == segment.subSelfTaskId && own.subTaskId == segment.subTaskId) {
                    entry->status = NetworkTaskStruct::StatusFailed;
                    failedHere = true;
                }
            }
        });
        // Once for the task: only the segment that failed it tells.
        if ((diskFull || unchecked) && failedHere)
            noticeTaskFailure(guard, window, task, reason, diskFull ? QFileInfo(staged).absolutePath() : QString());
    }
    guard->withWindow([&]() { emit window->sig_downTaskFinish(ok, task, QString(), segment.subSelfTaskId); });
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, downloadFile suc %d, %s",
                  utf8(segment.subSelfTaskId).constData(), ok ? 1 : 0, utf8(task.intPath).constData());
}

void ZNMainWindow::finishDownTaskJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, bool suc,
                                     NetworkTaskStruct task, QString subSelfTaskId)
{
    if (!suc) {
        failFinishing(guard, window, task);
        return;
    }
    if (task.splitState == 0) {
        guard->withWindow([&]() {
            QMetaObject::invokeMethod(window, [window]() { window->scheduleOutputRefresh(); });
            emit window->sig_taskStatusChanged(task.selfTaskId, NetworkTaskStruct::StatusDone, false);
        });
        return;
    }
    if (task.splitState != 1)
        return;
    JoinFiles files;
    if (!lastSegmentSeen(guard, window, subSelfTaskId, &task, &files))
        return;
    const JoinOutcome joined = joinSegments(task, files);
    if (joined.check == TaskFinishing::NoAnswer && waitsForJoinCheck(guard, window, task, joined.path))
        return;
    if (joined.check != TaskFinishing::Sound) {
        refuseJoin(guard, window, task, joined);
        return;
    }
    recordJoin(guard, window, task, joined.path);
}

void ZNMainWindow::failFinishing(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                 const NetworkTaskStruct &task)
{
    const QString id = task.selfTaskId;
    // A task whose result is being put in place, or waits for its row,
    // has finished: nothing fails it, and its row is never written as
    // failed (nor is a finished row).
    if (TaskFinishing::isPending(id) || FinishJournal::finishingIds().contains(id)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, not failed: its result is being "
                      "recorded, %s", utf8(id).constData(), utf8(task.intPath).constData());
        return;
    }
    SqlOperate::getInstance()->markTaskFailed(id);
    guard->withWindow([&]() { emit window->sig_taskStatusChanged(id, NetworkTaskStruct::StatusFailed, false); });
}

bool ZNMainWindow::lastSegmentSeen(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                   const QString &subSelfTaskId, NetworkTaskStruct *task, JoinFiles *files)
{
    // The device id of the finished segment in the job's copy tells it from
    // a segment of a later retry of the same task.
    QString deviceId;
    for (const SegmentTask &segment : qAsConst(task->segments)) {
        if (segment.subSelfTaskId == subSelfTaskId)
            deviceId = segment.subTaskId;
    }
    int aggregate = NetworkTaskStruct::StatusCompressing;
    QMap<QString, QString> sentFor; // the part sent for each compressed file
    guard->withWindow([&]() {
        std::lock_guard<std::mutex> lock(window->taskMutex);
        NetworkTaskStruct *entry = window->liveTaskLocked(task->selfTaskId);
        if (!entry || entry->splitState != 1)
            return;
        for (SegmentTask &segment : entry->segments) {
            if (segment.subSelfTaskId == subSelfTaskId && segment.subTaskId == deviceId)
                segment.status = NetworkTaskStruct::StatusDone;
        }
        aggregate = getSplitTaskStatus(*entry);
        if (aggregate != NetworkTaskStruct::StatusDone)
            return;
        // Every segment is here: the join needs the box no more.
        entry->resultLocal = true;
        for (const SegmentTask &segment : qAsConst(entry->segments))
            sentFor.insert(segment.outPath, segment.path);
        files->kept = entry->rechecks > 0;
        // A join kept for a check that could not run is checked again
        // with where its files meet, which only its join found out.
        if (files->kept)
            task->joinSeconds = entry->joinSeconds;
    });
    if (aggregate != NetworkTaskStruct::StatusDone)
        return false;
    // Exactly one finish job sees every segment done: it joins them, in
    // segment order.
    files->compressed = sentFor.keys();
    files->compressed.sort();
    for (const QString &file : qAsConst(files->compressed))
        files->sent << sentFor.value(file);
    return true;
}

ZNMainWindow::JoinOutcome ZNMainWindow::joinSegments(NetworkTaskStruct &task, const JoinFiles &files)
{
    // The segments give the picture; the sound, the subtitles, the metadata
    // and the chapters come whole from the file that was split (a cut
    // through the sound at every segment would leave a hole at every join).
    // The user's own file serves only while it still holds what the attempt
    // took (its rights may have changed).
    JoinOutcome outcome;
    outcome.path = TaskFinishing::stagingPath(task.outPath);
    const QString &joined = outcome.path;
    const QString split = task.uploadPath.isEmpty() ? task.intPath : task.uploadPath;
    // A join whose files or result could not be checked (ffprobe gave no
    // answer) is no verdict on them.
    bool unanswered = false;
    // Whether the user's own file the sound comes from still holds what was
    // sent: the same file (its rights may have changed), and, once its
    // change time moved (it may have been written in place, its size and
    // time put back), the packets read of it now those read as it was sent.
    // Saved again, or not known to be what was sent, it is a source
    // changed; a read that gave no answer is no verdict.
    const auto splitAsSent = [&]() {
        if (split != task.intPath || !task.sourceStamp.isSet())
            return true;
        const ShownMedia::Sent sent = ShownMedia::holdsAsSent(task.intPath, task.sourceStamp, 1800000);
        if (sent == ShownMedia::NoVerdict)
            unanswered = true;
        else if (sent != ShownMedia::AsSent)
            outcome.sourceChanged = true;
        return sent == ShownMedia::AsSent;
    };
    bool concatenated = false;
    if (files.kept && StagedFiles::stillMade(joined)) {
        // Joined before, and kept after a check that could not run: it is
        // checked again while it is still the very file the join made, and
        // the file it took its sound from still what the attempt sent.
        concatenated = splitAsSent();
    } else if (files.kept && (QFileInfo::exists(joined) || QFileInfo(joined).isSymLink())) {
        outcome.taken = joined;
    } else {
        // A file at a name the result is written under that no attempt of
        // the task made stays: the task fails instead.
        outcome.taken = TaskFinishing::stagingNameTaken(task);
        const bool joinedHere = outcome.taken.isEmpty() && splitAsSent()
                                && ZNProcessManager::getInstance()->concatenateFile(joined, files.compressed,
                                                                                    task.selfTaskId, &unanswered,
                                                                                    split, &task.joinSeconds,
                                                                                    files.sent);
        concatenated = joinedHere && StagedFiles::made(joined);
        // Taken at the last moment, before the join could put its file there.
        if (!joinedHere && outcome.taken.isEmpty() && (QFileInfo::exists(joined) || QFileInfo(joined).isSymLink()))
            outcome.taken = joined;
        // Saved again (or written in place) while the join read it: its
        // sound may be of another version than its picture. The join goes
        // with the failed task; one that could not be told waits as kept.
        if (concatenated && !splitAsSent())
            concatenated = false;
    }
    // The file it takes its sound from gone (not saved again): nothing to
    // join the parts with.
    outcome.sourceGone = outcome.sourceChanged && PlatformFiles::isGone(split);
    outcome.check = concatenated                           ? TaskFinishing::checkResult(joined, -1)
                    : unanswered && !outcome.sourceChanged ? TaskFinishing::NoAnswer
                                                           : TaskFinishing::Missing;
    return outcome;
}

bool ZNMainWindow::waitsForJoinCheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                     const NetworkTaskStruct &task, const QString &joined)
{
    // No verdict on the join: it stays, recorded as this attempt's own (a
    // deletion or stop removes it as a partial result), and a later pass
    // checks it again. Once the tries are over the task fails.
    qint64 delay = -1;
    bool over = false;
    if (waitForRecheck(guard, window, task, true, &delay, &over)) {
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, the joined result could not be checked (ffprobe gave "
                      "no answer), kept and checked again in %lld ms, %s",
                      utf8(task.selfTaskId).constData(), static_cast<long long>(delay), utf8(task.intPath).constData());
        return true;
    }
    if (over)
        return false;
    // The task has gone meanwhile: nothing waits for the join.
    StagedFiles::removeIfMade(joined);
    StagedFiles::forget(joined);
    return true;
}

void ZNMainWindow::refuseJoin(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                              const NetworkTaskStruct &task, const JoinOutcome &joined)
{
    const QString id = task.selfTaskId;
    StagedFiles::removeIfMade(joined.path);
    TaskFinishing::forgetKept(id);
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, join fail (%d)%s%s, %s", utf8(id).constData(),
                  int(joined.check), joined.taken.isEmpty() ? "" : ", name taken: ", utf8(joined.taken).constData(),
                  utf8(task.intPath).constData());
    const bool unchecked = joined.check == TaskFinishing::NoAnswer;
    const QString reason = !joined.taken.isEmpty() ? TaskFinishing::stagingNameTakenText(joined.taken)
                           : unchecked              ? TaskFinishing::uncheckedText()
                           : joined.sourceGone      ? TaskFinishing::splitSourceGoneText()
                           : joined.sourceChanged   ? TaskFinishing::sourceChangedText()
                                                    : tr("Failed to join the compressed segments");
    reportTaskFailure(guard, window, task, reason);
    // A reason the client found itself is told at once.
    if ((unchecked || joined.sourceChanged) && joined.taken.isEmpty() && isTaskLive(guard, window, id))
        noticeTaskFailure(guard, window, task, reason, QString());
    failFinishing(guard, window, task);
}

void ZNMainWindow::recordJoin(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                              const NetworkTaskStruct &task, const QString &joined)
{
    const QString id = task.selfTaskId;
    TaskFinishing::Failure failure;
    QString resultPath;
    const bool lastTry = isLastCheck(guard, window, task);
    const bool finished = TaskFinishing::finish(task, joined, [&]() {
        bool claimed = false;
        guard->withWindow([&]() {
            std::lock_guard<std::mutex> lock(window->taskMutex);
            NetworkTaskStruct *entry = window->liveTaskLocked(id);
            if (entry && entry->splitState == 1 && getSplitTaskStatus(*entry) == NetworkTaskStruct::StatusDone) {
                entry->status = NetworkTaskStruct::StatusDone;
                claimed = true;
            }
        });
        return claimed;
    }, &resultPath, &failure, [&task, lastTry](const QString &result) {
        return TaskFinishing::heldAgainstSource(task, result, lastTry);
    });
    if (!finished && failure.kind == TaskFinishing::Failure::Unchecked) {
        keepForNextCheck(guard, window, task, true, joined);
        return;
    }
    TaskFinishing::forgetKept(id);
    StagedFiles::forget(joined);
    noticeFinishing(guard, window, task, failure, resultPath);
    if (reportFinishingFailure(guard, window, task, failure)) {
        failFinishing(guard, window, task);
        return;
    }
    // A task gone meanwhile has ended already. One whose row waits for the
    // database has finished.
    if (!finished && failure.kind != TaskFinishing::Failure::RowNotWritten)
        return;
    guard->withWindow([&]() {
        QMetaObject::invokeMethod(window, [window]() { window->scheduleOutputRefreshAfterJoin(); });
        emit window->sig_taskStatusChanged(id, NetworkTaskStruct::StatusDone, false);
    });
}
