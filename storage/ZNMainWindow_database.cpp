// The main window's steps that need the task database at start: the table
// brought to its current columns, the finishings an earlier run left, and the
// wait for a database another program holds while the client starts.
#include "ZNMainWindow.h"

#include "DatabaseColumns.h"
#include "FinishJournal.h"
#include "Logger.h"
#include "SingleInstance.h"
#include "SqlOperate.h"
#include "TaskFinishing.h"

#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

// How often a held database is asked again. Each try answers at once.
const int DatabaseRetryMs = 500;

} // namespace

void ZNMainWindow::initDatabaseColumns()
{
    ::initDatabaseColumns();
}

void ZNMainWindow::recoverEarlierFinishings()
{
    // Results an earlier run was putting in place are finished (or undone)
    // before anything reads the task table. When another client may be
    // working in the program folder, its intents stay listed for a later
    // start, also through this run's own rewrites of the record.
    if (!SingleInstance::mayClearLeftovers()) {
        FinishJournal::readLeftover();
        return;
    }
    // The tasks whose results an earlier run kept for their next check go
    // on, waiting for it: their files and their box's copies are theirs.
    QList<NetworkTaskStruct> resumed;
    TaskFinishing::recoverUnfinished(WorkFolders::configured(), &resumed);
    if (resumed.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(taskMutex);
    for (const NetworkTaskStruct &task : qAsConst(resumed)) {
        const bool listed = std::any_of(taskList.cbegin(), taskList.cend(), [&task](const NetworkTaskStruct &other) {
            return other.selfTaskId == task.selfTaskId;
        });
        if (!listed)
            taskList.append(task);
    }
}

void ZNMainWindow::waitForDatabase()
{
    if (databaseRetryTimer)
        return;
    databaseRetryTimer = new QTimer(this);
    databaseRetryTimer->setInterval(DatabaseRetryMs);
    connect(databaseRetryTimer, &QTimer::timeout, this, [this]() { tryDatabaseAgain(); });
    databaseRetryTimer->start();
}

void ZNMainWindow::tryDatabaseAgain()
{
    // An exit leaves the earlier runs' work to the next start; one the user
    // is still asked about may be cancelled.
    if (exitSequenceDone) {
        databaseRetryTimer->stop();
        return;
    }
    if (exitSequenceRunning)
        return;
    const SqlOperate::State state = SqlOperate::getInstance()->openAgain(laterDatabaseColumns());
    if (state == SqlOperate::Waiting)
        return;
    databaseRetryTimer->stop();
    if (state == SqlOperate::Unusable) {
        // A check that ran and found the file unusable: as at start.
        slot_noticeMsg(databaseProblemText());
        return;
    }
    startWithDatabase();
}

void ZNMainWindow::startWithDatabase()
{
    Logger::write(Logger::Debug, "[ZNMainWindow] task database opened after waiting for it");
    // In the start's order: the earlier run's finishings, the task list,
    // then (once the window has had its first paint) the leftovers and the
    // finishings that wait for their rows.
    recoverEarlierFinishings();
    refreshTaskList(true);
    scheduleOutputRefresh();
    if (afterFirstPaintDone)
        startEarlierTaskWork();
}
