#pragma once

#include "ZNMainWindowForm.h"

#include "BoxTaskList.h"
#include "CopyFileTaskItemDetail.h"
#include "FolderReadAhead.h"
#include "MoveBatches.h"
#include "NetworkInterfaceInfo.h"
#include "NetworkTaskStruct.h"
#include "TaskFinishing.h"
#include "TaskLeftovers.h"
#include "TaskRecord.h"
#include "TaskRemovals.h"
#include "WorkspaceEntry.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class FileManagerItem;
class QAction;
class QButtonGroup;
class QDialog;
class QListWidgetItem;
class QMenu;
class QTimer;
class WindowLifeGuard;
struct AutoScanRun;
class ZNVersionUpdateTipDialog;

// The one main window of the client and the owner of its shared run-time
// state: the form with its five pages, the in-memory task list, the paging,
// sorting and search state of the list pages, the automatic file
// organization, and the two background threads (task scheduler and device
// monitor). Member functions live beside the subsystem that defines them:
// shell/ (construction, settings, wiring, frame, exit), tasks/, workspace/,
// results/, admin/, storage/.
class ZNMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ZNMainWindow(QWidget *parent = nullptr);
    ~ZNMainWindow() override;

    // The version shown on the settings page and in the log banner, and the
    // build number compared with the update server's offer.
    static const char *const AppVersion;
    static const int AppBuildNumber;
    // The update server's base address for "appSet/ZNInner" (1 internal,
    // anything else public); both are build settings.
    static QString updateServerUrl(int znInner);

    // Shown page: 0 files, 1 file organization, 2 progress, 3 records, 4 settings.
    void switchPage(int type);

    // Jobs that may still run on the worker pool after the window is gone
    // hold this guard and touch the window only through it.
    std::shared_ptr<WindowLifeGuard> lifeGuard() const { return m_lifeGuard; }

    // The background threads sleep through this between passes; it returns
    // early (true) as soon as the window asks them to stop.
    bool waitForStop(std::chrono::milliseconds timeout);

    // The exit sequence without the question (the session ends, SIGTERM or
    // SIGINT): clean up, close and quit. An open exit question is taken as
    // confirmed.
    void exitWithoutQuestion();

    // Pool jobs of the exit sequence (they touch nothing of the window).
    static void removeDirJob(QString path);
    static void deleteDeviceFileJob(QString deviceTaskId);

    // The line of a notice that names a full disk by one of its folders.
    static QString diskFullText(const QString &folder);

signals:
    void sig_deviceStatus(bool);
    void sig_deviceVersionChanged(QString dev_version);
    void sig_textMsg(QString);
    void sig_Input_SingleOneClicked(int);
    void sig_taskStatusChanged(QString selfTaskId, int nstatus, bool scrollto = false);
    void sig_taskTimeChanged(QString selfTaskId, QString timeStr);
    void sig_taskProgress(NetworkTaskStruct taskData);
    void sig_downTaskFinish(bool suc, NetworkTaskStruct task, QString outString, QString subSelfTaskId = QString());
    void sig_showSelectWidget(QString, int);
    void sig_insertUploadFileItem(CopyFileTaskItemDetail task);
    void sigDeviceConnectFail();

public slots:
    void slot_noticeMsg(QString message);
    void slot_singleOneClicked(int);
    void slot_menuEnter();
    void slot_action_play();
    void slot_action_startTask();
    void slot_action_rename();
    void slot_action_output();
    void slot_action_delete();
    void slot_action_move();
    void slot_enterFolder(QString);
    void slot_deleteOneTask(QString, QListWidgetItem *);
    void slot_retryTask(QString, QListWidgetItem *);
    void slot_output_deleteResult(QString outFile, QString convertMp4Path, QString inFile, QString selfId,
                                  QListWidgetItem *);
    void slot_output_downloadFile(QString filePath);
    void slot_output_playFile(QString filePath1, QString filePath2, int type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Construction, settings, wiring (shell/).
    void initUi();
    void initLog(int level);
    void initConfig();
    void initConnections();
    // The player windows' notices; made with the work after the first paint,
    // which is when the players are first built.
    void connectPlayerNotices();
    void initDatabaseColumns();
    // Results an earlier run was putting in place are finished or undone
    // (or, while another client may work in the program folder, only kept
    // listed), and the tasks whose results it kept for their next checks
    // go on in the list, waiting for those checks: the start's first use
    // of the task rows.
    void recoverEarlierFinishings();
    // A task database another program held at start is opened again a
    // moment later (a timer on the GUI thread; no try waits on the lock)
    // until it opens or answers that it cannot be used; then the start's
    // steps that needed it run, in their order (storage/).
    void waitForDatabase();
    void tryDatabaseAgain();
    void startWithDatabase();
    // What tasks of earlier runs left: the sweep of their leftovers and the
    // finishings waiting for their rows, once the task rows can be read.
    void startEarlierTaskWork();
    // Start-up work that the first paint does not need: runs once, right
    // after the window's first paint (at the first turn of the event loop
    // for a window that is not shown). Further such work goes here.
    void afterFirstPaint();
    void onStartupTimer();
    // What the start found unusable (database, log, folders), as the text
    // shown to the user once; empty when everything can be used.
    QString unusableFilesText() const;
    void reportUnusableFiles();
    // What keeps the task database from use (waiting for another program,
    // or unusable), in the user's words; empty for a usable one.
    QString databaseProblemText() const;

    // Frame and navigation (shell/).
    void onMinClicked();
    void onMaxClicked();
    void setMaxButtonIcon(bool maximized);

    // Exit sequence (shell/).
    void onCloseClicked();
    bool runExitSequence(bool ask = true);

    // Compression task engine: scheduler and load (tasks/).
    void CompressTask();
    void updateDeviceMaxLoad();
    // Makes the scheduling engine and wires its signals and job starters
    // (called once, at the end of initConnections).
    void initTaskEngine();
    void startConvertTask(NetworkTaskStruct task);
    void startUploadTask(NetworkTaskStruct task, QString segmentPath, QString subSelfTaskId);
    void startSplitTask(NetworkTaskStruct task);
    static int getSplitTaskStatus(NetworkTaskStruct task);
    static int getSplitTaskProgress(NetworkTaskStruct task);
    // The caller holds taskMutex.
    int checkdeviceLoad(QString filePath, VideoInfo &video);
    int getSegmentTime(QString filePath, VideoInfo &video);
    static bool mergeShortLastSegment(QStringList files, QString id);
    static void getCompressParamsInfo(CompressParams &params, int strategy, QString filePath);
    // Pool jobs of the upload and download stages, posted by the scheduler.
    // They may outlive the window: they reach it only through the guard.
    static void uploadCompressJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                  NetworkTaskStruct task, QString segmentPath, QString subSelfTaskId);
    // With keptResult, nothing is downloaded: the file an earlier download
    // of the attempt kept after a check that could not run is checked again.
    static void downloadTaskFileJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                    NetworkTaskStruct task, bool keptResult = false);
    static void downloadSubTaskFileJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                       SegmentTask segment, NetworkTaskStruct task, bool keptResult = false);
    // end of scheduler members

    // Task status, progress and finishing on the GUI thread (tasks/).
    void onDeviceConnectFail();
    void onDownloadProgress(QString key, int percent);
    void onDownTaskFinish(bool suc, NetworkTaskStruct task, QString outString, QString subSelfTaskId);
    void onTaskProgress(NetworkTaskStruct taskData);
    void onTaskStatusChanged(QString selfTaskId, int nstatus, bool scrollto);
    void onTaskTimeChanged(QString selfTaskId, QString timeStr);
    // The row of the "Progress" page that shows the task, if it is shown.
    class TaskItemWidget *findTaskRow(const QString &selfTaskId) const;
    // Posted to the GUI thread: a task has left the list; a task refused
    // for its low bit rate; the records page is rebuilt 100 ms later.
    void onTaskEnded();
    void showLowBitrateRemovedToast(NetworkTaskStruct task);
    void scheduleOutputRefresh();
    void scheduleOutputRefreshAfterJoin();
    // Jobs of the serial status executor (in the order they were posted):
    // a status change, a download percent, the box lost.
    static void applyTaskStatusJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                   QString selfTaskId, int nstatus);
    static void updateTaskProgressJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString name,
                                      int percent);
    static void failAllTasksJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window);
    // Pool job after a download: fails the task, or ends it in 8 (a whole
    // task), or marks the segment and joins the last one (a split task). A
    // join kept after a check that could not run is checked again instead.
    static void finishDownTaskJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, bool suc,
                                  NetworkTaskStruct task, QString subSelfTaskId);
    // The steps of a finish job: the task failed (unless its result is being
    // recorded); for a split task, the last segment seen, the join, the wait
    // for its next check, the join refused, the join recorded.
    static void failFinishing(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                              const NetworkTaskStruct &task);
    struct JoinFiles
    {
        QStringList compressed; // the box's parts, in segment order
        QStringList sent;       // the part sent for each
        bool kept = false;      // a join kept for a check that could not run waits
    };
    // Marks the segment done; true (with the files to join) for the one job
    // that sees every segment done.
    static bool lastSegmentSeen(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                const QString &subSelfTaskId, NetworkTaskStruct *task, JoinFiles *files);
    struct JoinOutcome
    {
        QString path;                 // the joined file's staging name
        TaskFinishing::Check check = TaskFinishing::Missing;
        QString taken;                // a name held by a file no attempt made
        bool sourceChanged = false;   // the file the sound comes from is no longer what was split
        bool sourceGone = false;      // ... and nothing is at its name
    };
    // Joins the parts under the staging name (or takes the kept join), and
    // checks what it made.
    static JoinOutcome joinSegments(NetworkTaskStruct &task, const JoinFiles &files);
    // True when the join waits for its next check (or the task has gone);
    // false when its tries are over.
    static bool waitsForJoinCheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                  const NetworkTaskStruct &task, const QString &joined);
    static void refuseJoin(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                           const NetworkTaskStruct &task, const JoinOutcome &joined);
    static void recordJoin(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                           const NetworkTaskStruct &task, const QString &joined);
    // A kept result whose check could not run (a whole task's download,
    // or a split task's join): puts it on record for a later start
    // (TaskFinishing::recordKept), sets the wait before its next check and
    // answers true; false when the task has gone meanwhile (the record
    // dropped), or (*over) when its tries are over.
    static bool waitForRecheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                               const NetworkTaskStruct &task, bool join, qint64 *delay, bool *over);
    // A result whose check could not run yet (a download, or a join: its
    // staged file) kept for the next check; removed when its task has gone.
    static void keepForNextCheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                 const NetworkTaskStruct &task, bool join, const QString &staged);
    // Whether the tries of the task's checks are over: the next one is its
    // last.
    static bool isLastCheck(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                            const NetworkTaskStruct &task);
    // Parts of the upload, download and finish jobs.
    static void refuseLowBitrate(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                 const NetworkTaskStruct &task);
    // Whether the task may still go on: in the list, not abandoned, not
    // failed (taskMutex held by the caller).
    NetworkTaskStruct *liveTaskLocked(const QString &selfTaskId);
    // The same, taking taskMutex; false once the window has gone.
    static bool isTaskLive(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, const QString &selfTaskId);
    // Logs why a task failed, unless it has already gone or failed (no
    // message: the failed row tells the user).
    static void reportTaskFailure(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                  const NetworkTaskStruct &task, const QString &reason);
    // For a finishing that failed its task (a result that is no result of
    // it: TaskFinishing::failureText): logs why, tells the user where the
    // reason is one only the finishing could find, and answers true.
    static bool reportFinishingFailure(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                       const NetworkTaskStruct &task, const TaskFinishing::Failure &failure);
    // Tells the user why a task's result was not kept or not recorded, a
    // cause to act on: the reason and, when the disk of fullFolder was
    // full, a line saying so.
    static void noticeTaskFailure(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                  const NetworkTaskStruct &task, const QString &reason, const QString &fullFolder);
    // Tells the user what a finishing could not do: its record (once a
    // run: the sources are kept), or its row (which waits, and is asked
    // again shortly); and which streams of its source a kept result lacks
    // (and that the source stays, for a task that replaces its source).
    // resultPath: where the result is.
    static void noticeFinishing(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                const NetworkTaskStruct &task, const TaskFinishing::Failure &failure,
                                const QString &resultPath = QString());
    // The finishings that wait for their row, and the deletions that wait
    // for the database (deletionsWaiting), are carried out again a moment
    // later, on the clean-up executor, until none waits (GUI thread).
    void scheduleFinishRetry();
    static void completePendingFinishesJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                           QStringList deletions);
    // Deletes the rows of the user's deletions that wait for the database,
    // in order, until one fails; the ids whose rows went. Their record
    // stays: what their tasks left goes first.
    static QStringList deleteWaitingRows(const QStringList &ids);
    friend class EngineRoadTestAccess;
    // end of status members

    // Progress page and task creation (tasks/).
    void onBatchDeleteClicked();
    void onBatchRetryClicked();
    void onTaskItemClicked(QListWidgetItem *item);
    void onTaskPageChanged(int page, int pageSize);
    void onTaskSelectAllChanged(int state);
    void refreshTaskList(bool emitPageSignal);
    // The number of tasks beside "Progress" in the menu (hidden for none).
    void showTaskCount(int count);
    void addTaskItem(QString selfTaskId, QString intPath, QString time, int status, int progress, bool isAuto,
                     bool selected, QListWidgetItem **outItem = nullptr);
    void selectAllTaskItems(bool selected);
    void setTaskSelectAllState(int state);
    void updateTaskSelectAllState();
    void batchDeleteTasks();
    void batchRetryTasks();
    // Takes the task out of taskList (taskMutex held by the caller); its copy
    // goes to *copy. False when no task has the id.
    bool takeTaskLocked(const QString &selfTaskId, NetworkTaskStruct *copy);
    // Appends a retried task unless a task with its id is still in the list
    // (taskMutex held by the caller).
    bool appendRetryLocked(const NetworkTaskStruct &task);
    // What a deleted task leaves behind: its uploads and downloads are
    // cancelled at once; its conversion, segment folders, partial results
    // and box files go on the clean-up executor.
    // A row that was not in the list (a failed row read back from the task
    // table) leaves its staging files and segment folders through `row`,
    // read before it was deleted. `removals` holds the deletion's record: it
    // is forgotten once the last of these jobs has run and a download of the
    // task under way has removed its own file (TaskDownloads).
    void cleanUpDeletedTask(const QString &selfTaskId, const NetworkTaskStruct &copy, bool found,
                            const TaskRecord &row = TaskRecord(),
                            std::shared_ptr<TaskRemovals::Batch> removals = nullptr);
    // The user's delete of one task once confirmed: its row (recorded in
    // TaskRemovals first), the task in the list, its clean-up.
    void deleteOneTaskConfirmed(const QString &selfTaskId);
    // Deletes the rows of the user's deletion (listed in TaskRemovals
    // already) and returns the ids whose rows went. The others wait for the
    // database: they stay listed, join deletionsWaiting, and the user is
    // told; after the first that fails, none is tried now.
    QStringList deleteRowsOrWait(const QStringList &ids);
    // The rows of the tasks about to be deleted, read from the task table
    // or, where that gives none (the database is held), one for each id
    // with the names known in this run: the task in the list, a finishing
    // that waits for the row, the page's row.
    QList<TaskRecord> rowsToDelete(const QStringList &ids);
    // Lists them until the next start, which removes what their tasks left
    // (with unfinishedOnly: and deletes a row still there only while it is
    // unfinished). False when the list could not be written: the user's
    // deletion then does not happen.
    static bool recordRowRemovals(const QList<TaskRecord> &rows, bool unfinishedOnly = false);
    // Tells the user that a deletion did not happen: it could not be recorded.
    void noticeDeletionNotRecorded();
    // After the first paint, on the clean-up executor: removes what the tasks
    // of an earlier run that was killed left on disk: everything of the
    // unfinished rows (status 0, not in the list) and of the rows whose
    // deletion was recorded, the segment folders of the finished rows.
    void startLeftoverSweep();
    static void removeLeftoversJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                   QList<TaskRecord> targets);
    // folders: where the recorded deletions may remove names that are not
    // their tasks' own (workFolders() when the sweep starts).
    static void removeEarlierLeftoversJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                          WorkFolders folders);
    // Removes the targets' leftovers (of a finished row, only its segment
    // folders), sparing what `rows` name and the tasks of the list; false
    // when the window went meanwhile.
    static bool sweepLeftovers(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                               const QList<TaskRecord> &targets, const QList<TaskRecord> &rows,
                               TaskLeftovers::Scope scope, const char *what,
                               const WorkFolders &folders = WorkFolders());
    // The program folder and the folders of file organization's settings.
    WorkFolders workFolders() const;
    // Fills in the tasks of the list; false when the window has gone.
    static bool liveTasksNow(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                             TaskLeftovers::Live &live);
    // Once the box answers (the device monitor): deletes on it the tasks
    // that an earlier run listed and did not see deleted, unless a task of
    // the list uses them; on the clean-up executor.
    void deleteEarlierBoxTasks();
    static void deleteEarlierBoxTasksJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                         QList<BoxTaskList::Entry> entries);
    // Clean-up jobs (run off the GUI thread; they touch no window state).
    static void stopConvertJob(QString selfTaskId);
    static void cancelUploadJob(QString selfTaskId);
    static void removeSliceDirsJob(NetworkTaskStruct task);
    static void removeSliceDirsOnDeleteJob(NetworkTaskStruct task);
    static void removePartialResultJob(NetworkTaskStruct task);
    static void deleteDeviceFileOnBatchDeleteJob(QString deviceTaskId);
    static void deleteDeviceFileOnDeleteJob(QString deviceTaskId);
    static QStringList deviceTaskIdsOf(const NetworkTaskStruct &task);
    // Task creation: the output file of a new manual task; empty when no
    // result name made from the source's fits the file system.
    static QString manualOutputPath(const QString &sourcePath, const QString &outputFormat);
    // "_KV", six random digits, "_" and the product word.
    static QString resultMarker();
    // The notice for a task whose row could not be written, so that it was
    // not started; with diskFull, the line naming the database's full disk.
    static QString taskNotRecordedText(const QString &sourcePath, bool diskFull);
    friend class TaskUiTestAccess;
    // end of progress page members

    // File organization (tasks/).
    void loadAutoConfig();
    void onAutoStartStopClicked();
    void onAutoStrategySizeClicked();
    void onAutoStrategyBalancedClicked();
    void onAutoStrategyQualityClicked();
    void onAutoTimerTimeout();
    void onCoverClicked();
    void onFormatTipClicked();
    void onSelectAutoDirClicked();
    void onSelectAutoSavePathClicked();
    void setAutoStrategy(int strategy);
    bool getAutoCompressParams(int &strategy, CompressParams &params);
    // Starts a scan of the folder on a worker, or, while one runs, lets
    // the next start once it has ended (one scan at a time).
    void startAutoScan(QString folder);
    // The scan's work, off the window's thread: the folder's files, their
    // rows and stamps, and the rows of the tasks it takes.
    static void autoScanJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                            std::shared_ptr<AutoScanRun> run);
    static void scanAutoDir(const std::shared_ptr<WindowLifeGuard> &guard, AutoScanRun &run, int &count,
                            QString folder);
    static bool createAutoTask(const std::shared_ptr<WindowLifeGuard> &guard, AutoScanRun &run,
                               class QFileInfo file);
    // On the window's thread: what the ended scan found becomes tasks,
    // unless file organization was stopped meanwhile.
    void finishAutoScan(std::shared_ptr<AutoScanRun> run);
    // Stop, a new box and exit: the scan under way writes no more rows and
    // starts nothing.
    void cancelAutoScan();
    void saveAutoConfig();
    // Start and Stop once the user has confirmed.
    void startAutoMode(const QString &folder);
    void stopAutoMode();
    // File organization ends, whatever ends it (Stop, a new box address, a
    // firmware upgrade): the scan under way is cancelled, the timer stops
    // and the page shows Start. The caller then deletes the unfinished
    // automatic rows, those the cancelled scan wrote among them.
    void haltAutoMode();
    // Deletes the automatic rows of status 0 (recorded first, as an
    // automatic drop) but those of the kept tasks, those whose result is
    // listed for finishing (unless their task is among the dropped ones,
    // whose finishing is refused) and those whose result a finishing without
    // its record has put under its own name.
    void deleteUnfinishedAutoRows(const QSet<QString> &kept, const QSet<QString> &dropped = QSet<QString>());
    // The start/stop button, the working tag and the notice row.
    void showAutoRunning(bool running);
    // Whether an automatic row makes the file already handled under the
    // settings of this Start. When the rows cannot be read, the file counts
    // as handled and the scan is halted.
    static bool isAutoFileHandled(AutoScanRun &run, const QString &path, int strategy, int videoType);
    // The page's folder chooser; settingsKey names the stored start folder.
    QString chooseAutoFolder(const QString &title, const QString &settingsKey);
    // Whether a name (without its suffix) is that of a result of this
    // program: "_KV", six digits, "_" and the product word.
    static bool isResultName(const QString &completeBaseName);
    // The result of an automatic task; empty as for manualOutputPath.
    static QString autoOutputPath(const class QFileInfo &source, const QString &folder, const QString &outputFormat);
    // The conversion and the upload of an automatic task first check that
    // its source is still the file the scan (or a retry's probe) stamped
    // (installed once, before the first scan).
    void installAutoSourceCheck();
    // taskMutex held by the caller.
    bool isAutoSourceUnchangedLocked(const NetworkTaskStruct &task);
    void dropChangedAutoTaskLocked(const NetworkTaskStruct &task);
    friend class AutoTestAccess;
    // end of file organization members

    // File workspace (workspace/).
    void addFiles();
    void changeFolder(QString from, QString to);
    void cleanUncopyFile();
    void createInputScreenFolder();
    void createOutputScreenFolder();
    void initSortMenu();
    void onCopyFileFinish(CopyFileTaskItemDetail taskData, bool suc, bool isUploadTask);
    void onCopyProgressChanged(QString taskId, float progress, bool isUploadTask);
    void onCrumbChosen(int index, QString lastDir, QString curDir);
    void onFilePageChanged(int page, int pageSize);
    void onFolderButtonClicked();
    void onSearchEditingFinished();
    void onSearchTextChanged(QString text);
    void onSelectAllClicked();
    void openInputFolder();
    void saveUncopyFile(QStringList paths);
    void updateFolderButton();
    void updateSelectAllButton();
    // The "My files" listing: the three lists of a folder (pending copy-in
    // jobs, folders, files), sorted, filtered by the search when it is on.
    int loadFileList(QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                     QList<WorkspaceEntry> &files, const QString &path);
    int scanFolder(QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                   QList<WorkspaceEntry> &files, const QString &path);
    int searchFolder(QList<CopyFileTaskItemDetail> &pending, QList<WorkspaceEntry> &folders,
                     QList<WorkspaceEntry> &files, const QString &path, const QString &text);
    void folderContainsMatch(const QString &path, const QString &text, bool &found);
    // Rebuilds the grid with the page filePage of the lists; notifyPager lets
    // the pager move an out-of-range page to its last page (queued).
    void showFilePage(const QList<CopyFileTaskItemDetail> &pending, const QList<WorkspaceEntry> &folders,
                      const QList<WorkspaceEntry> &files, bool notifyPager);
    // loadFileList and showFilePage (notifyPager true) for the folder shown.
    void reloadFilePage();
    void addFileItem(const WorkspaceEntry &entry);
    void addCopyingItem(const CopyFileTaskItemDetail &job);
    void finishCopyingItem(const QString &destPath, const QString &taskId, bool suc);
    FileManagerItem *insertNewFolderItem(const QString &proposedName);
    void connectTile(FileManagerItem *tile);
    void setAllSelected(bool selected);
    void updateEmptyView();
    void openFolder(const QString &path);
    void onSortActionTriggered(QAction *action);
    void onItemSelectStatusChanged();
    void onFolderCreated();
    static int indexOfFolder(const QList<WorkspaceEntry> &folders, const QString &path);
    // Whether a compression task uses the file (its source) or the folder
    // (directly holds a source). Takes taskMutex itself.
    bool isPathInTask(const QString &path);
    // File actions of the "My files" page: context menus, import, export,
    // delete, move and the copy queues' completions.
    void initFileMenus();
    // Closes the open file menu: its entries act on the selected tiles, and
    // the tiles it was opened for are going.
    void closeFileMenus();
    // The tiles of the grid in row order (selected ones only when asked).
    QList<FileManagerItem *> gridTiles(bool selectedOnly) const;
    // "<currentPath>/<tile name>".
    QString tilePath(const FileManagerItem *tile) const;
    // True when exactly one tile is selected: its path (and tile).
    bool getSingleSelectedPath(QString &path, FileManagerItem **tile = nullptr);
    // True, with the busy notice, when a selected tile is the source or
    // target (file or folder) of a job of the copy-in queue, and with
    // withCopyOut also of the copy-out queue.
    bool isSelectionCopyBusy(bool withCopyOut);
    // The name a moved file takes in the target folder: its own, or a free
    // "Copy" form; busyFiles are the sources and targets of queued copies.
    static QString moveTargetName(const QString &sourcePath, const QString &targetDir, const QStringList &busyFiles);
    // An import name: runs of characters outside the workspace's name
    // characters removed.
    static QString cleanImportName(const QString &fileName);
    // Whether the name survives the GBK code page and the local one unchanged.
    static bool nameSurvivesCodePages(const QString &name);
    void queueExport(const QString &sourcePath, const QString &destDir);
    // Removes a moved file's source once its copy is complete; when the
    // source has to stay, the line that tells the user which and why.
    QString completeMove(const CopyFileTaskItemDetail &job);
    void showToast(const QString &text, int seconds);
    friend class WorkspaceActionsTestAccess;
    // end of workspace members

    // Results and playback (results/).
    void onOutputBatchDeleteClicked();
    void onOutputBatchDownloadClicked();
    void onOutputItemClicked(QListWidgetItem *item);
    void onOutputPageChanged(int page, int pageSize);
    void onOutputSearchEditingFinished();
    void onOutputSearchTextChanged(QString text);
    void onOutputSelectAllChanged(int state);
    void openOutputFolder();
    void refreshOutputList(bool emitPageSignal);
    void addOutFileItem(const struct TaskRecord &record, bool atTop, bool selected);
    void selectAllOutputItems(bool select);
    void setOutputSelectAllState(int state);
    void updateOutputSelectAllState();
    // The row widgets of the page, in row order (selected ones only, or all).
    QList<class OutFileItemWidget *> outputRows(bool selectedOnly) const;
    // Record actions.
    void batchDeleteOutputs();
    void batchDownloadOutputs();
    // The files of one record that a deletion may remove.
    struct RecordFiles
    {
        QString outFile;
        QString convertMp4Path;
        QString inFile;
        QString selfTaskId;
    };
    // Removes the results (then the records whose result is gone, then, with
    // withSource, their converted copies and sources), refreshes the pages
    // and reports what could not be removed.
    void deleteRecords(const QList<RecordFiles> &records, bool withSource);
    // The folders a record's files may be removed from: <appDir>/output, the
    // workspace and the file organization's folders.
    QStringList recordFolders() const;
    // The folder picked for a download ("" when cancelled); remembered.
    QString pickDownloadFolder();
    static void downloadFileJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString source,
                                QString target, QString fileName);
    static void showDownloadSuccessToast(ZNMainWindow *window, QString fileName);
    // end of records members

    // Device administration and updates (admin/).
    void DeviceMonitorTask();
    void checkAppUpdate();
    void loadDeviceAddress();
    void onAppUpdateClicked();
    void onChangeIpClicked();
    void onConnectTestClicked();
    void onDeviceStatus(bool connected);
    void onDeviceVersionChanged(QString version);
    void onDevUpdateClicked();
    void onDevUpdateLocalClicked();
    void onNetworkSetClicked();
    void onSaveChangeIpClicked();
    void onSaveIpClicked();
    bool checkDeviceConnect();
    void updateDeviceVersion();
    // The refresh of updateDeviceVersion; returns the version text the box
    // reported, empty when it reported none or is not connected.
    QString refreshDeviceVersionText();
    // Takes the box's version text: the version when the text holds one;
    // a text without one keeps the version read before from the same box
    // only when keepEarlier. The label shows the text either way.
    void takeDeviceVersion(const QString &text, bool keepEarlier);
    void autoSetNetworkInterface(bool connected);
    // The box's firmware version (a copy taken under its lock).
    QString currentDeviceVersion() const;
    // Drops the old box's tasks when the address changes; false when the
    // user keeps them. *organizationStopped: file organization was stopped.
    bool abandonTasksForNewAddress(bool *organizationStopped);
    // A task of the list that is not given up yet.
    bool hasRunningTask();
    static void deleteDeviceFileOnIpChangeJob(QString ip, int port, QString deviceTaskId);
    static void updateDeviceVersionJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window);
    static void updateDeviceMaxLoadJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window);
    // end of device administration members

    // Updates of the client and the box's firmware (admin/).
    // What a package download ended with: the kept package's path (empty
    // after a failure) and whether its signature was the reason.
    struct FetchedPackage
    {
        QString path;
        bool badSignature = false;
    };
    // One update flow at a time (the start-up check, the client's button and
    // both firmware buttons): false when another one runs. The buttons are
    // disabled meanwhile.
    bool beginUpdateFlow();
    void endUpdateFlow();
    // Downloads url and "<url>.sig" into the staging path, verifies the
    // package against the pinned key and only then moves both into the
    // update folder at storedPath. progress may be empty.
    static FetchedPackage fetchPackage(const QString &url, const QString &stagePath, const QString &storedPath,
                                       const std::function<void(float)> &progress);
    // A kept package that fails its signature check is deleted with its
    // signature file.
    static bool verifyKeptPackage(const QString &path);
    // Checks the installer once more, runs the exit (question while work
    // goes on, clean-up, close) and starts it.
    void startInstaller(const QString &installer);
    QString downloadAppPackage(const QString &url, const QString &stagePath, int code, bool *badSignature);
    static FetchedPackage downloadAppPackageJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                                QString url, QString stagePath, int code);
    static void onAppPackageDownloadProgress(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                             float progress);
    void showAppPackageDownloadProgress(float progress);
    void closeAppPackageTip();
    // Box tasks before a firmware upgrade: the user is asked and they are
    // abandoned; false when the user keeps them.
    bool abandonBoxTasksForUpgrade();
    // The settings page's abandonment of the box's tasks on an address
    // change, without its question (admin/ZNMainWindow_devicesettings.cpp).
    // True when it stopped file organization.
    bool abandonBoxTasks();
    void openUpgradeTip(const QString &text);
    // The firmware buttons: what to run (nothing when the user or the
    // checks stop the flow), then its progress window until the job ends.
    std::function<void()> prepareServerUpgrade();
    std::function<void()> prepareFileUpgrade();
    void runFirmwareFlow(const std::function<void()> &job);
    // The box's version, asked anew; empty, with the notice, when it is not
    // connected or reports no version the server's can be compared with.
    QString connectedBoxVersion();
    // The box's version text, whether or not it holds a version; empty,
    // with the notice, when the box is not connected or reports none.
    QString connectedBoxVersionText();
    // Firmware jobs (Qt's global pool); they reach the window only through
    // the guard. A firmware version of "" means "whatever the box reports".
    static void upgradeFirmwareJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString image,
                                   QString url, QString stagePath, QString version);
    static void upgradeLocalFirmwareJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString image,
                                        bool checkSignature);
    static void runFirmwareUpgrade(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                   const QString &image, const QString &version, bool checkSignature,
                                   bool keptPackage);
    static FetchedPackage downloadFirmwareJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                              QString url, QString stagePath, QString version);
    static void onFirmwareDownloadProgress(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                           float progress);
    static void simulateUploadProgressJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                          std::shared_ptr<std::atomic<bool>> stop, int secondMs);
    static bool uploadFirmwareJob(QString image);
    static bool waitDeviceReconnectJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, int secondMs);
    // After the restart: true once the box answers its version, with the
    // text it answered, or after 10 of the flow's seconds without (an empty
    // text); false when the window went.
    static bool waitBoxVersionJob(const std::shared_ptr<WindowLifeGuard> &guard, int secondMs, QString *reported);
    // Sleeps a number of the flow's seconds; false when the window went.
    static bool upgradePause(const std::shared_ptr<WindowLifeGuard> &guard, int ms);
    void showFirmwareDownloadProgress(float progress);
    void showFirmwareDownloading();
    void showFirmwareDownloadFailed(bool badSignature);
    void showFirmwareUploading();
    void showUploadProgress(int percent);
    void showFirmwareUploadFailed();
    void showFirmwareSignatureFailed(bool deleted);
    void showDeviceRestarting();
    void showRebootFailed();
    void showRestartProgress(int seconds);
    void showReconnectFailed();
    // The box is back after its restart and reported this version text.
    void showFirmwareUpgradeSucceeded(QString version, QString reported);
    void endFirmwareUpgrade(const QString &message);
    friend class UpdatesTestAccess;
    // end of update members

    friend class ZNMainWindowTestAccess;

    // ---- Test access of each subsystem (one friend each). ----
    friend class TasksTestAccess;

    friend class WorkspaceTestAccess;

    friend class ResultsTestAccess;

    friend class AdminTestAccess;

    // ---- Shell state (shell/). ----
    QPoint dragPosition;
    Ui::ZNMainWindow ui;
    std::atomic<bool> stopThreads{false};
    std::thread *taskThread = nullptr;
    std::thread *deviceThread = nullptr;
    bool firstPaintSeen = false;
    bool afterFirstPaintDone = false;
    // Asks again for a task database held at start (waitForDatabase).
    QTimer *databaseRetryTimer = nullptr;
    // end of shell state

    // ---- Compression task engine state (tasks/). ----
    std::mutex taskMutex;
    QList<NetworkTaskStruct> taskList;
    int taskPage = 1;
    int taskPageSize = 10;
    // Written by the load check and read by the scheduler.
    std::atomic<int> deviceMaxLoad{0};
    // A pass over the finishings that wait for their row is queued, and
    // when it runs (GUI thread only).
    bool finishRetryQueued = false;
    int finishRetryMs = 1000;
    // The user's deletions whose rows could not be deleted yet (GUI thread
    // only): listed in TaskRemovals until their rows have gone.
    QStringList deletionsWaiting;
    // The notice that finishings keep their sources for want of a record
    // was given (once a run).
    std::atomic<bool> unrecordedNoticeShown{false};
    // Guarded by convertDirsMutex (appended by pool jobs, read by the exit).
    std::mutex convertDirsMutex;
    QStringList convertDirsToClean;
    // The scheduler pass and its conversion and split jobs; made by
    // initTaskEngine, used by the scheduler thread.
    std::shared_ptr<class TaskEngine> taskEngine;
    // end of task engine state

    // ---- Progress page and task creation state (tasks/). ----
    // end of progress page state

    // ---- File organization state (tasks/). ----
    bool autoRunning = false;
    bool autoOutputMp4 = true;
    bool autoCoverSave = true;
    QString autoSavePath;
    QString autoDirPath;
    int autoStrategy = 1;
    QStringList autoSkippedFiles;
    QTimer *autoTimer = nullptr;
    QButtonGroup *videoCodecGroup = nullptr;
    QButtonGroup *outputFormatGroup = nullptr;
    bool autoSourceCheckInstalled = false;
    // The scan under way on a worker (none when null), and the folder of
    // the one asked for meanwhile, started once it has ended.
    std::shared_ptr<AutoScanRun> autoScan;
    bool autoScanAgain = false;
    QString autoScanAgainFolder;
    // The user was told that file organization's task rows cannot be
    // written; told again only after a row was written since.
    bool autoRowNoticeShown = false;
    // Stands in for the folder dialog when set (tests).
    QString (*autoFolderPicker)(QWidget *parent, const QString &title, const QString &startDir) = nullptr;
    // end of file organization state

    // ---- File workspace state (workspace/). ----
    QMenu *fileMenu = nullptr;
    QMenu *folderMenu = nullptr;
    QMenu *multiSelectMenu = nullptr;
    QAction *moveAction = nullptr;
    // The tile whose click asked to be the only one selected, while the
    // deselection of the others still waits in the queue; 0 when none.
    int soleTilePending = 0;
    QString currentPath;
    QList<FileManagerItem *> fileItems;
    // Tiles of the first listing whose pictures are read once the window
    // has painted, with their videos.
    QList<QPair<QPointer<FileManagerItem>, QString>> thumbnailsAfterFirstPaint;
    // The entries of the first listing, read while the form is built.
    FolderReadAhead firstListing;
    QString lastImportDir;
    QString lastExportDir;
    bool goBackMode = false;
    bool folderButtonHovered = false;
    int filePage = 1;
    int filePageSize = 20;
    QMenu *sortMenu = nullptr;
    int sortKey = 2;
    bool sortAscending = false;
    bool fileSearchActive = false;
    MoveBatches moveBatches;
    // end of workspace state

    // ---- Records page state (results/). ----
    int recordPage = 1;
    int recordPageSize = 10;
    bool recordSearchActive = false;
    // The records page is built when it is first shown; until then nothing
    // refreshes it.
    bool recordsPageBuilt = false;
    // end of records state

    // ---- Device administration and updates state (admin/). ----
    // Written by the device monitor, read by the scheduler and the GUI.
    std::atomic<bool> deviceConnected{false};
    // Written by the monitor, the settings page's job and the firmware
    // upgrade; read through currentDeviceVersion().
    mutable std::mutex deviceVersionMutex;
    QString deviceVersion;
    // The box address deviceVersion was read from (under the same lock).
    QString deviceVersionBox;
    // Adapters the automatic setup has seen (monitor thread only).
    QMap<QString, NetworkInterfaceInfo> nicNames;
    // end of device administration state

    // ---- Update flows state (admin/). ----
    // An update flow runs (GUI thread only).
    bool updateFlowRunning = false;
    // The start-up check has run.
    bool appUpdateChecked = false;
    // The progress window of the flow that runs.
    QPointer<ZNVersionUpdateTipDialog> updateTip;
    // Length of one second of the firmware flow's fixed waits, in ms (tests
    // shorten it).
    std::atomic<int> updateSecondMs{1000};
    // end of update state

    // Wakes the background threads when the window goes.
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    std::shared_ptr<WindowLifeGuard> m_lifeGuard;
    // The exit sequence has run (a following close is accepted as is).
    bool exitSequenceDone = false;
    bool exitSequenceRunning = false;
    // The exit question while it is open; a termination signal answers it.
    QDialog *exitQuestion = nullptr;
    bool exitForced = false;
};
