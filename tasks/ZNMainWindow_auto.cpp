// The automatic file organization ("File organization" page): a watched
// folder scanned at Start and every minute, each new video an automatic
// task with fixed parameters, optionally replacing its source.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "AutoScanRun.h"
#include "FinishJournal.h"
#include "FormStyleSheets.h"
#include "JobExecutor.h"
#include "Logger.h"
#include "MyMessageBox.h"
#include "NewTaskFromRecord.h"
#include "PlatformFiles.h"
#include "SqlOperate.h"
#include "SettingsFile.h"
#include "TaskEngine.h"
#include "TaskFinishing.h"
#include "ThreadPool.h"
#include "WindowLifeGuard.h"
#include "ZNUtil.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QToolTip>

namespace {

const int RescanIntervalMs = 60000;
const int TasksPerScan = 8;
const qint64 MaxSourceSize = 2147483647;

const char *const StartStopStyle = "font-family: \"MiSans Normal\";\n"
                                   "font-size: 14px;\n"
                                   "color: #ffffff;\n"
                                   "background-color: %1;\n"
                                   "border-radius: 4px;\n"
                                   "border: 1px solid %1;";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

QString settingsText(const char *key)
{
    return QSettings(SettingsFile::path(), QSettings::IniFormat).value(QLatin1String(key)).toString();
}

int storedVideoType()
{
    return QSettings(SettingsFile::path(), QSettings::IniFormat)
        .value(QStringLiteral("Auto/easy_videotype"), 1)
        .toInt();
}

bool isVideoSuffix(const QString &suffix)
{
    static const QStringList videos{QStringLiteral("MP4"), QStringLiteral("AVI"), QStringLiteral("WMV"),
                                    QStringLiteral("MKV"), QStringLiteral("FLV"), QStringLiteral("MPEG"),
                                    QStringLiteral("MPG"), QStringLiteral("TS"),  QStringLiteral("MOV")};
    return videos.contains(suffix.toUpper());
}

// The replace toggle: "cover_yes" hides the save folder row and shows the
// tip that the sources go.
void showCoverState(Ui::ZNMainWindow &ui, bool replacing)
{
    const char *state = replacing ? "cover_yes" : "cover_no";
    ui.pushButton_cover->setProperty("ActType", QString::fromLatin1(state));
    // On a page still waiting to be shown, the sheet waits with the page's
    // own (its picture is read when the page is first laid out).
    FormStyleSheets::replace(ui.pushButton_cover,
                             QStringLiteral("border-image: url(:/vintrel/Resources/%1.png);").arg(QLatin1String(state)));
    ui.widget_auto->setVisible(!replacing);
    ui.label_cover_tips->setVisible(replacing);
}

bool isReplacing(const Ui::ZNMainWindow &ui)
{
    return ui.pushButton_cover->property("ActType").toString() != QLatin1String("cover_no");
}

bool isChosen(const QWidget *button)
{
    return button->property("chooseStatus").toString() == QLatin1String("yes");
}

void notice(QWidget *parent, const QString &text)
{
    MyMessageBox box(parent);
    box.setMessage(text);
    box.exec();
}

bool confirmed(QWidget *parent, const QString &question)
{
    MyMessageBox box(parent);
    box.setMessageWithCancel(question);
    return box.exec() == QDialog::Accepted;
}

} // namespace

// ---- The page ----

void ZNMainWindow::setAutoStrategy(int strategy)
{
    if (strategy < 0 || strategy > 2)
        return;
    const struct
    {
        QPushButton *button;
        const char *name;
    } buttons[] = {{ui.btn_cps_size_2, "size"}, {ui.btn_cps_balanced_2, "balanced"}, {ui.btn_cps_quality_2, "quality"}};
    for (int i = 0; i < 3; ++i) {
        const bool chosen = i == strategy;
        buttons[i].button->setProperty("chooseStatus", QString::fromLatin1(chosen ? "yes" : "no"));
        FormStyleSheets::replace(buttons[i].button,
                                 QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_%1_%2.png);")
                                     .arg(QLatin1String(buttons[i].name), QLatin1String(chosen ? "sel" : "nor")));
    }
}

void ZNMainWindow::loadAutoConfig()
{
    ui.lineEdit_autoPath->setText(autoDirPath);
    ui.lineEdit_auto_savePath->setText(autoSavePath);
    showCoverState(ui, autoCoverSave);
    (storedVideoType() != 0 ? ui.radioButton_1 : ui.radioButton_0)->setChecked(true);
    (autoOutputMp4 ? ui.radioButton_2 : ui.radioButton_3)->setChecked(true);
    setAutoStrategy(autoStrategy);
}

void ZNMainWindow::saveAutoConfig()
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    autoDirPath = ui.lineEdit_autoPath->text();
    settings.setValue(QStringLiteral("Auto/dirPath"), autoDirPath);
    autoSavePath = ui.lineEdit_auto_savePath->text();
    settings.setValue(QStringLiteral("Auto/save_path"), autoSavePath);
    autoCoverSave = isReplacing(ui);
    settings.setValue(QStringLiteral("Auto/coverSave"), autoCoverSave);
    settings.setValue(QStringLiteral("Auto/easy_videotype"), videoCodecGroup->checkedId() == 0 ? 0 : 1);
    autoStrategy = isChosen(ui.btn_cps_size_2) ? 0 : isChosen(ui.btn_cps_balanced_2) ? 1 : 2;
    settings.setValue(QStringLiteral("Auto/easy_comTactics"), autoStrategy);
    autoOutputMp4 = outputFormatGroup->checkedId() == 0;
    settings.setValue(QStringLiteral("Auto/output_format_mp4"), autoOutputMp4);
}

void ZNMainWindow::onAutoStrategySizeClicked()
{
    setAutoStrategy(0);
}

void ZNMainWindow::onAutoStrategyBalancedClicked()
{
    setAutoStrategy(1);
}

void ZNMainWindow::onAutoStrategyQualityClicked()
{
    setAutoStrategy(2);
}

void ZNMainWindow::onCoverClicked()
{
    showCoverState(ui, !isReplacing(ui));
}

void ZNMainWindow::onFormatTipClicked()
{
    QToolTip::showText(ui.btn_tips_1->mapToGlobal(ui.btn_tips_1->rect().center()),
                       tr("Only MP4, MOV, and AVI formats are supported"));
}

QString ZNMainWindow::chooseAutoFolder(const QString &title, const QString &settingsKey)
{
    QString start = settingsText(settingsKey.toLatin1().constData());
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        start = AppPaths::appDir();
    if (autoFolderPicker)
        return autoFolderPicker(this, title, start);
    return QFileDialog::getExistingDirectory(this, title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void ZNMainWindow::onSelectAutoDirClicked()
{
    const QString folder = chooseAutoFolder(tr("OutPath"), QStringLiteral("Auto/dirPath"));
    if (!folder.isEmpty())
        ui.lineEdit_autoPath->setText(folder);
}

void ZNMainWindow::onSelectAutoSavePathClicked()
{
    const QString folder = chooseAutoFolder(tr("SavePath"), QStringLiteral("Auto/save_path"));
    if (!folder.isEmpty())
        ui.lineEdit_auto_savePath->setText(folder);
}

void ZNMainWindow::showAutoRunning(bool running)
{
    ui.btn_start_stop->setText(running ? tr("Stop") : tr("Start"));
    ui.btn_start_stop->setStyleSheet(
        QString::fromLatin1(StartStopStyle).arg(QLatin1String(running ? "#f74c4c" : "#409eff")));
    ui.label_autoWorking_tag->setVisible(running);
    ui.widget_27->setVisible(running);
}

// ---- Start and Stop ----

void ZNMainWindow::onAutoStartStopClicked()
{
    if (autoRunning) {
        if (confirmed(this, tr("Do you want to stop file organization?")))
            stopAutoMode();
        return;
    }

    const QString folder = ui.lineEdit_autoPath->text();
    if (folder.isEmpty()) {
        notice(this, tr("Please select the video input directory"));
        return;
    }
    if (!isReplacing(ui)) {
        const QString savePath = ui.lineEdit_auto_savePath->text();
        if (savePath.isEmpty()) {
            notice(this, tr("Please select the video save directory"));
            return;
        }
        if (savePath == folder) {
            notice(this, tr("The video save directory cannot be the same as the video input directory. Please "
                            "select again"));
            return;
        }
    }
    if (confirmed(this, tr("Do you want to start file organization?")))
        startAutoMode(folder);
}

void ZNMainWindow::startAutoMode(const QString &folder)
{
    const QString previousFolder = autoDirPath;
    saveAutoConfig();
    autoTimer->start(RescanIntervalMs);
    autoRunning = true;
    autoSkippedFiles.clear();
    autoRowNoticeShown = false;
    showAutoRunning(true);

    if (previousFolder != folder) {
        // The MP4 copies made for the previous folder's tasks go, except
        // where a task still in the list may be reading one.
        QSet<QString> inUse;
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            for (const NetworkTaskStruct &task : qAsConst(taskList))
                inUse.insert(QFileInfo(ZNUtil::getConvertMp4Path(task.intPath)).absolutePath());
        }
        QStringList removed;
        {
            std::lock_guard<std::mutex> lock(convertDirsMutex);
            for (int i = 0; i < convertDirsToClean.size();) {
                if (inUse.contains(QFileInfo(convertDirsToClean.at(i)).absoluteFilePath()))
                    ++i;
                else
                    removed << convertDirsToClean.takeAt(i);
            }
        }
        for (const QString &dir : qAsConst(removed))
            JobExecutor::cleanup()->post([dir]() { removeDirJob(dir); });
    }

    // The automatic rows a crash or a kill left unfinished go too (the tasks
    // still in the list keep theirs), so that the scan takes their files
    // again, once.
    QSet<QString> listed;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (const NetworkTaskStruct &task : qAsConst(taskList))
            listed.insert(task.selfTaskId);
    }
    deleteUnfinishedAutoRows(listed);

    startAutoScan(folder);
    switchPage(2);
}

void ZNMainWindow::haltAutoMode()
{
    // Before any row is deleted: a row write of the scan under way ends
    // first, and no row of it comes after.
    cancelAutoScan();
    if (autoTimer)
        autoTimer->stop();
    autoRunning = false;
    showAutoRunning(false);
    autoSkippedFiles.clear();
}

void ZNMainWindow::stopAutoMode()
{
    haltAutoMode();

    // Every automatic task leaves the list, except one whose result is being
    // put in place right now (its finishing has claimed it): that one ends
    // as finished and keeps its row.
    QList<NetworkTaskStruct> stopped;
    QSet<QString> finishing;
    QSet<QString> dropped;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        for (int i = 0; i < taskList.size();) {
            NetworkTaskStruct &task = taskList[i];
            if (!task.isAuto || task.abandoned) {
                ++i;
            } else if (task.status == NetworkTaskStruct::StatusDone) {
                finishing.insert(task.selfTaskId);
                ++i;
            } else {
                task.abandoned = true;
                dropped.insert(task.selfTaskId);
                stopped << taskList.takeAt(i);
            }
        }
    }
    // Transfers are cancelled at once; conversions, segment folders, partial
    // results and the box's files go on the clean-up executor. A download
    // that ends meanwhile finds its task gone and keeps nothing.
    for (const NetworkTaskStruct &task : qAsConst(stopped)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, file organization stopped, %s",
                      utf8(task.selfTaskId).constData(), utf8(task.intPath).constData());
        cleanUpDeletedTask(task.selfTaskId, task, true);
    }

    deleteUnfinishedAutoRows(finishing, dropped);
    refreshTaskList(true);
}

void ZNMainWindow::deleteUnfinishedAutoRows(const QSet<QString> &kept, const QSet<QString> &dropped)
{
    // Unfinished and failed automatic rows go, so that their files are taken
    // again; finished rows stay, and so do the rows of results still listed
    // for finishing or waiting for their row (they are finished in this run
    // or the next). A task just dropped is refused its finishing, listed or
    // not. Those records are the only ones that say the client made a result
    // from its source: a file at an unfinished row's output name says
    // nothing of who made it or from what, and keeps no row.
    QSet<QString> finishing;
    for (const QString &id : FinishJournal::listedIds() + TaskFinishing::pendingIds()) {
        if (!dropped.contains(id))
            finishing.insert(id);
    }
    QList<TaskRecord> unfinished;
    if (SqlOperate::getInstance()->selectTasksByStatus(unfinished, 0) == SqlOperate::ReadFailed) {
        // The rows stay; the next Start or Stop takes them.
        Logger::write(Logger::Error, "[ZNMainWindow] unfinished automatic rows not read, none deleted");
        return;
    }
    QList<TaskRecord> deleted;
    QStringList ids;
    for (const TaskRecord &row : qAsConst(unfinished)) {
        if (!row.isAuto || kept.contains(row.selfTaskId) || finishing.contains(row.selfTaskId))
            continue;
        deleted << row;
        ids << row.selfTaskId;
    }
    // Listed before they go: what their tasks left (a clean-up still under
    // way, a kill) is removed at the next start, and a row that finishes
    // all the same (its deletion failed, the user retried it) stays.
    recordRowRemovals(deleted, true);
    if (!SqlOperate::getInstance()->deleteUnfinishedTasks(ids))
        Logger::write(Logger::Error, "[ZNMainWindow] %d unfinished automatic rows could not be deleted",
                      static_cast<int>(ids.size()));
}

// ---- Scans ----

void ZNMainWindow::onAutoTimerTimeout()
{
    startAutoScan(settingsText("Auto/dirPath"));
}

bool ZNMainWindow::getAutoCompressParams(int &strategy, CompressParams &params)
{
    params.iFrameInterval = 100;
    params.outFrameRate = 1000;
    params.bitRateControlType = QStringLiteral("CQP");
    params.qpMin = 0;
    params.qpMax = 0;
    params.outBitRate = 500;
    params.video_type = storedVideoType();
    params.audio_type = 3;
    params.disableBFrame = 0;
    strategy = autoStrategy;
    return true;
}

void ZNMainWindow::startAutoScan(QString folder)
{
    if (folder.isEmpty())
        return;
    if (autoScan) {
        autoScanAgain = true;
        autoScanAgainFolder = folder;
        return;
    }
    installAutoSourceCheck();

    auto run = std::make_shared<AutoScanRun>();
    run->folder = folder;
    getAutoCompressParams(run->strategy, run->params);
    run->coverSave = autoCoverSave;
    run->savePath = autoSavePath;
    run->outputMp4 = autoOutputMp4;
    run->skipped = autoSkippedFiles;
    autoScan = run;
    std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    ThreadPool::getInstance()->enqueue([guard, window = this, run]() { autoScanJob(guard, window, run); });
}

void ZNMainWindow::autoScanJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                               std::shared_ptr<AutoScanRun> run)
{
    if (QFileInfo(run->folder).isDir()) {
        int count = 0;
        scanAutoDir(guard, *run, count, run->folder);
    } else {
        run->folderMissing = true;
    }
    guard->withWindow([&]() { QMetaObject::invokeMethod(window, [window, run]() { window->finishAutoScan(run); }); });
}

void ZNMainWindow::finishAutoScan(std::shared_ptr<AutoScanRun> run)
{
    if (autoScan != run)
        return;
    autoScan.reset();
    // Stopped meanwhile: its rows went with the Stop, and nothing starts.
    if (!run->isCancelled()) {
        autoSkippedFiles += run->newlySkipped;
        if (run->rowWritten)
            autoRowNoticeShown = false;
        if (!run->unrecordedPath.isEmpty() && !autoRowNoticeShown) {
            // The user is told once, not at every scan.
            autoRowNoticeShown = true;
            emit sig_textMsg(taskNotRecordedText(run->unrecordedPath, run->unrecordedDiskFull));
        }
        if (!run->tasks.isEmpty()) {
            std::lock_guard<std::mutex> lock(taskMutex);
            taskList.append(run->tasks);
        }
        if (!run->folderMissing)
            refreshTaskList(true);
    }
    if (autoScanAgain) {
        autoScanAgain = false;
        if (autoRunning)
            startAutoScan(autoScanAgainFolder);
    }
}

void ZNMainWindow::cancelAutoScan()
{
    autoScanAgain = false;
    if (autoScan)
        autoScan->cancel();
}

void ZNMainWindow::scanAutoDir(const std::shared_ptr<WindowLifeGuard> &guard, AutoScanRun &run, int &count,
                               QString folder)
{
    // Links (and Windows shortcuts) are neither followed nor taken.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (count >= TasksPerScan || run.halted)
            return;
        if (entry.isDir()) {
            if (!ZNUtil::isReservedDirName(entry.fileName()))
                scanAutoDir(guard, run, count, entry.filePath());
        } else if (createAutoTask(guard, run, entry)) {
            ++count;
        }
    }
}

bool ZNMainWindow::isResultName(const QString &completeBaseName)
{
    // The product word is translated text: it is matched literally. A
    // result named in the other language is a result all the same.
    const QRegularExpression pattern(QStringLiteral("_KV\\d{6}_(%1|%2)")
                                         .arg(QRegularExpression::escape(tr("Vintrel")),
                                              QRegularExpression::escape(QStringLiteral("Vintrel"))));
    return pattern.match(completeBaseName).hasMatch();
}

QString ZNMainWindow::autoOutputPath(const QFileInfo &source, const QString &folder, const QString &outputFormat)
{
    const QString name = ZNUtil::resultFileName(source.baseName(), resultMarker(), outputFormat);
    if (name.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + name;
}

bool ZNMainWindow::isAutoFileHandled(AutoScanRun &run, const QString &path, int strategy, int videoType)
{
    // A result being put in place, or the source it is replacing.
    if (FinishJournal::names(path))
        return true;
    QList<TaskRecord> rows;
    if (SqlOperate::getInstance()->selectAutoTasksByPath(path, rows) == SqlOperate::ReadFailed) {
        // Unread is not "never taken": the file is left alone and the scan
        // ends; the next one asks again.
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] file organization: task rows not read, "
                      "scan ended, %s", utf8(path).constData());
        run.halted = true;
        return true;
    }
    for (const TaskRecord &row : qAsConst(rows)) {
        const bool same = row.compressMode == strategy && row.params.video_type == videoType;
        if (row.auto_replace == run.coverSave && same
            && (run.coverSave || QFileInfo(row.outPath).absolutePath() == run.savePath))
            return true;
        // An earlier automatic result kept beside its source.
        if (!row.auto_replace && row.outPath == path)
            return true;
    }
    return false;
}

bool ZNMainWindow::createAutoTask(const std::shared_ptr<WindowLifeGuard> &guard, AutoScanRun &run, QFileInfo file)
{
    const QString path = file.filePath();
    if (path.contains(QLatin1String("kvtmp")) || file.isSymLink() || !isVideoSuffix(file.suffix())
        || isResultName(file.completeBaseName()) || run.skipped.contains(path))
        return false;
    if (file.size() < 1 || file.size() > MaxSourceSize)
        return false;
    if (isAutoFileHandled(run, path, run.strategy, run.params.video_type))
        return false;

    const QString format = run.outputMp4 ? QStringLiteral("mp4") : file.suffix();
    const QString outPath = autoOutputPath(file, run.coverSave ? file.absolutePath() : run.savePath, format);
    if (outPath.isEmpty()) {
        // No result name fits the file system: the file is left alone, and
        // not looked at again until the next Start.
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] file organization: no result name fits, "
                      "file skipped, %s", utf8(path).constData());
        run.skipped.append(path);
        run.newlySkipped.append(path);
        return false;
    }

    TaskRecord record;
    record.selfTaskId = SqlOperate::createUuid();
    record.intPath = path;
    record.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    record.output_format = format;
    record.outPath = outPath;
    record.compressMode = run.strategy;
    record.params = run.params;
    record.isAuto = true;
    record.auto_replace = run.coverSave;
    SqlOperate::Write written = SqlOperate::NotWritten;
    {
        // A Stop or an exit waits for a write under way, and then deletes
        // the unfinished automatic rows: no row of this scan comes after.
        std::lock_guard<std::mutex> lock(run.writeMutex);
        if (run.cancelled || !guard->isAlive()) {
            run.halted = true;
            return false;
        }
        written = SqlOperate::getInstance()->insertTask(record);
        if (written == SqlOperate::Written)
            run.writtenIds.append(record.selfTaskId);
    }
    if (written != SqlOperate::Written) {
        // No task runs without its row. The file is not taken, and the scan
        // ends: the next one tries again, and its task starts only once its
        // row is written. The user is told once, not at every scan.
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] file organization: task row not written, "
                      "scan ended, %s", utf8(path).constData());
        run.halted = true;
        run.unrecordedPath = path;
        run.unrecordedDiskFull = written == SqlOperate::DiskFull;
        return false;
    }
    run.rowWritten = true;

    NetworkTaskStruct task = newTaskFromRecord(record);
    // The file as the scan took it: a file still being written no longer
    // matches when its conversion or upload starts.
    task.sourceStamp = SourceStamp::of(path);
    run.tasks.append(task);
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, file organization task, %s",
                  utf8(record.selfTaskId).constData(), utf8(path).constData());
    return true;
}

// ---- The source between scan and upload ----

void ZNMainWindow::installAutoSourceCheck()
{
    if (autoSourceCheckInstalled || !taskEngine)
        return;
    // The scheduler's pass calls its starters holding taskMutex.
    std::lock_guard<std::mutex> lock(taskMutex);
    TaskEngine::Starters &starters = taskEngine->starters();
    const auto convert = starters.convert;
    starters.convert = [this, convert](const NetworkTaskStruct &task) {
        if (task.isAuto && !isAutoSourceUnchangedLocked(task))
            dropChangedAutoTaskLocked(task);
        else if (convert)
            convert(task);
    };
    const auto upload = starters.upload;
    starters.upload = [this, upload](const NetworkTaskStruct &task, const QString &segmentPath,
                                     const QString &subSelfTaskId) {
        if (task.isAuto && !isAutoSourceUnchangedLocked(task))
            dropChangedAutoTaskLocked(task);
        else if (upload)
            upload(task, segmentPath, subSelfTaskId);
    };
    autoSourceCheckInstalled = true;
}

bool ZNMainWindow::isAutoSourceUnchangedLocked(const NetworkTaskStruct &task)
{
    // Every attempt stamps its source before its conversion or upload
    // starts (the scan, or the first probe of a retry): without a stamp
    // nothing says which file the task is for.
    return task.sourceStamp.matches(task.intPath);
}

void ZNMainWindow::dropChangedAutoTaskLocked(const NetworkTaskStruct &task)
{
    // The file is not the one the scan took (removed, or still being
    // written): the task goes with its row, and the next scan takes the
    // file anew if it is there.
    const QString id = task.selfTaskId;
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, source changed since the scan, task dropped, %s",
                  utf8(id).constData(), utf8(task.intPath).constData());
    for (NetworkTaskStruct &entry : taskList) {
        if (entry.selfTaskId == id) {
            entry.status = NetworkTaskStruct::StatusFailed;
            entry.abandoned = true;
        }
    }
    SqlOperate::getInstance()->deleteTask(id);
    // The end of the task takes it out of the list and cleans up after it.
    emit sig_taskStatusChanged(id, NetworkTaskStruct::StatusFailed, false);
}
