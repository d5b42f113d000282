// Construction and destruction of the main window.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "FileManagerItem.h"
#include "FlatButtons.h"
#include "FormPages.h"
#include "Logger.h"
#include "RecordMetaTypes.h"
#include "RunFolder.h"
#include "SettingsFile.h"
#include "SingleInstance.h"
#include "SqlOperate.h"
#include "TaskFinishing.h"
#include "TaskLeftovers.h"
#include "UnfinishedRewrites.h"
#include "WindowLifeGuard.h"
#include "StartupMark.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QIntValidator>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace {

// The folders ffmpeg makes thumbnails in (a RunFolder under "screen" in the
// video's "screen" folder) that a kill left behind: in the workspace, the
// output folder and file organization's watched and save folders. Only
// folders of exactly that name form, reached through no link (neither the
// run folder nor its "screen" folder) and removed without following one.
// Once per folder and process, before this run makes a picture there.
void removeThumbnailLeftovers()
{
    static QSet<QString> done;
    const QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    QStringList folders{AppPaths::appDir() + QStringLiteral("/input"), AppPaths::appDir() + QStringLiteral("/output")};
    for (const char *key : {"Auto/dirPath", "Auto/save_path"}) {
        const QString folder = settings.value(QLatin1String(key)).toString();
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            folders << folder;
    }
    const QString key = QStringLiteral("screen");
    for (const QString &folder : qAsConst(folders)) {
        const QString screen = QDir::cleanPath(folder + QStringLiteral("/screen"));
        if (done.contains(TaskLeftovers::pathKey(screen)))
            continue;
        done.insert(TaskLeftovers::pathKey(screen));
        const QFileInfo screenInfo(screen);
        if (screenInfo.isSymLink() || !screenInfo.isDir())
            continue;
        const QFileInfoList runs = QDir(screen).entryInfoList(
            {RunFolder::namePattern(key)}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &run : runs) {
            if (RunFolder::isNameOf(run.fileName(), key))
                TaskLeftovers::remove({run.absoluteFilePath(), true, 2});
        }
    }
}

} // namespace

const char *const ZNMainWindow::AppVersion = "V1.1.20241114";
const int ZNMainWindow::AppBuildNumber = 34;

ZNMainWindow::ZNMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_lifeGuard(std::make_shared<WindowLifeGuard>())
{
    registerRecordMetaTypes();

    startupMark("ctor-start");
    initDatabaseColumns();
    startupMark("db");
    // The new lists a kill left beside the client's own lists go first.
    if (SingleInstance::mayClearLeftovers()) {
        UnfinishedRewrites::removeLeftovers();
        removeThumbnailLeftovers();
    }
    // Before anything reads the task table. A table another program holds
    // is waited for, and the steps that need it run once it opens.
    const bool databaseHeld = SqlOperate::getInstance()->isWaiting();
    if (!databaseHeld)
        recoverEarlierFinishings();
    startupMark("recover");
    // "My files" opens on the workspace folder: its entries are read on a
    // thread while the form is built, and used by that first listing only.
    const QString input = AppPaths::appDir() + QStringLiteral("/input");
    if (QFileInfo(input).isDir())
        firstListing.start(input);
    initUi();
    firstListing.drop();
    startupMark("initUi");
    initConfig();
    startupMark("initConfig");
    initConnections();
    if (SingleInstance::mayClearLeftovers())
        cleanUncopyFile();
    startupMark("conn");

    srand(static_cast<unsigned>(time(nullptr)));
    lastImportDir = QString();
    lastExportDir = QString();

    ui.btn_delete->setVisible(false);
    ui.btn_output->setVisible(false);

    ui.btn_folder->installEventFilter(this);
    ui.btn_batch_del->installEventFilter(this);
    ui.btn_batch_retry->installEventFilter(this);
    ui.btn_batch_download->installEventFilter(this);
    ui.output_btn_batch_del->installEventFilter(this);

    // The scheduler, the device monitor and the rest of the start-up wait
    // for the first paint (paintEvent). A window not shown by then gets
    // them at the first turn of the event loop; a shown window that is not
    // painted soon (covered, on another desktop) a second later.
    QTimer::singleShot(0, this, [this]() {
        if (!isVisible())
            afterFirstPaint();
        else
            QTimer::singleShot(1000, this, [this]() { afterFirstPaint(); });
    });
    // Once the window shows: a database, log or folder that cannot be used.
    QTimer::singleShot(0, this, [this]() { reportUnusableFiles(); });
    if (databaseHeld)
        waitForDatabase();
}

void ZNMainWindow::afterFirstPaint()
{
    if (afterFirstPaintDone)
        return;
    afterFirstPaintDone = true;

    for (const auto &waiting : qAsConst(thumbnailsAfterFirstPaint)) {
        if (waiting.first)
            waiting.first->loadThumbnail(waiting.second);
    }
    thumbnailsAfterFirstPaint.clear();
    FormPages::joinAll(ui.stackedWidget);
    connectPlayerNotices();
    refreshTaskList(true);
    // An exit that came first (a logout while the window was being built)
    // starts nothing more.
    if (exitSequenceRunning || exitSequenceDone)
        return;
    // A task database still held waits for its opening (startWithDatabase).
    if (!SqlOperate::getInstance()->isWaiting())
        startEarlierTaskWork();
    if (!stopThreads) {
        taskThread = new std::thread(&ZNMainWindow::CompressTask, this);
        deviceThread = new std::thread(&ZNMainWindow::DeviceMonitorTask, this);
    }
    QTimer::singleShot(300, this, [this]() { onStartupTimer(); });
}

void ZNMainWindow::startEarlierTaskWork()
{
    // What tasks of a killed run left on disk goes, off the GUI thread; a
    // finishing the start could not complete (its row could not be
    // written) is tried again.
    if (SingleInstance::mayClearLeftovers()) {
        startLeftoverSweep();
        if (!TaskFinishing::pendingIds().isEmpty())
            scheduleFinishRetry();
    } else
        Logger::write(Logger::Warn, "[ZNMainWindow] the program folder's or the task database's lock could not be "
                                    "made: leftovers, unfinished finishing and box tasks of earlier runs are kept");
}

ZNMainWindow::~ZNMainWindow()
{
    // Jobs still on the worker pool stop touching the window from here on.
    m_lifeGuard->windowGone();
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopThreads = true;
    }
    stopCondition.notify_all();
    if (taskThread) {
        taskThread->join();
        delete taskThread;
        taskThread = nullptr;
    }
    if (deviceThread) {
        deviceThread->join();
        delete deviceThread;
        deviceThread = nullptr;
    }
}

bool ZNMainWindow::waitForStop(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(stopMutex);
    return stopCondition.wait_for(lock, timeout, [this]() { return stopThreads.load(); });
}

void ZNMainWindow::initUi()
{
    // The frameless, translucent window is set up before the form exists:
    // changing window flags re-applies the style to every widget below.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    {
        // Only "My files" is needed for the first paint: the other pages
        // wait aside (whole, and given their values below) and join the
        // window when shown, or all of them after the first paint.
        FormPages::Deferral pagesAside;
        ui.setupUi(this);
    }
    startupMark("setupUi");
    setWindowTitle(tr("Vintrel Pro"));
    FlatButtons::apply(this);
    for (QWidget *page : FormPages::waiting(ui.stackedWidget))
        FlatButtons::apply(page);
    // The corner tag of a running file organization stays behind the entry's
    // text, which reaches under it in English.
    ui.font_1->raise();

    // The drop shadow (colour #9e9e9e, blur 15, offset 0) is painted by the
    // window in its 5-pixel margin (paintEvent), not by an effect on the
    // central widget that would render and blur all of it on every paint.
    setContentsMargins(5, 5, 5, 5);

    ui.label_2->setText(
        QStringLiteral("<span style='font-size:22px;font-family:\"MiSans Normal\"; font-weight: bold; "
                       "color:#333333; '>%1</span><span style='font-size:14px; font-family:\"MiSans Normal\"; "
                       "font-weight: bold; color: #409eff; '> %2</span>")
            .arg(tr("Vintrel"), tr("Pro")));

    ui.widget_crumb->setRootPath(AppPaths::appDir());

    ui.pageWdg_input->setPageSizes({20, 50, 100});
    filePage = 1;
    filePageSize = 20;
    ui.pageWdg_Task->setPageSizes({10, 20, 50});
    taskPage = 1;
    taskPageSize = 10;
    ui.checkBox_task->setTristate(false);
    ui.pageWdg_output->setPageSizes({10, 20, 50});
    recordPage = 1;
    recordPageSize = 10;
    ui.checkBox_output->setTristate(false);

    ui.label_app_version->setText(QStringLiteral("%1").arg(QString::fromLatin1(AppVersion)));

    ui.btn_changeIp->hide();
    ui.btn_connectTest->hide();

    ui.listWidget->setFocusPolicy(Qt::NoFocus);
    ui.listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.listWidget->verticalScrollBar()->setSingleStep(10);

    ui.widgetIndex_0->installEventFilter(this);
    ui.widgetIndex_1->installEventFilter(this);
    ui.widgetIndex_2->installEventFilter(this);
    ui.widgetIndex_3->installEventFilter(this);
    ui.widgetIndex_4->installEventFilter(this);
    ui.listWidget->viewport()->installEventFilter(this);

    videoCodecGroup = new QButtonGroup(this);
    videoCodecGroup->addButton(ui.radioButton_0, 0);
    videoCodecGroup->addButton(ui.radioButton_1, 1);
    outputFormatGroup = new QButtonGroup(this);
    outputFormatGroup->addButton(ui.radioButton_2, 0);
    outputFormatGroup->addButton(ui.radioButton_3, 1);

    ui.lineEdit_serverPort->setValidator(new QIntValidator(1, 65535, this));
    // Shared by the four address fields; lives as long as the process.
    static QRegExpValidator *ipValidator = new QRegExpValidator(QRegExp(QStringLiteral(
        "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$")));
    ui.lineEdit_serverAddr->setValidator(ipValidator);
    ui.lineEdit_newIp->setValidator(ipValidator);
    ui.lineEdit_newGateway->setValidator(ipValidator);
    ui.lineEdit_newMask->setValidator(ipValidator);

    ui.lineEdit_searchName->setClearButtonEnabled(true);
    ui.lineEdit_searchName_2->setClearButtonEnabled(true);
    ui.lineEdit_searchName->setContextMenuPolicy(Qt::NoContextMenu);
    ui.lineEdit_searchName_2->setContextMenuPolicy(Qt::NoContextMenu);
    ui.lineEdit_serverAddr->setContextMenuPolicy(Qt::NoContextMenu);
    ui.lineEdit_autoPath->setContextMenuPolicy(Qt::NoContextMenu);
    ui.lineEdit_auto_savePath->setContextMenuPolicy(Qt::NoContextMenu);

    initSortMenu();
    ui.btn_slot->setMenu(sortMenu);

    const QString appDir = AppPaths::appDir();
    QDir().mkdir(appDir + QStringLiteral("/input"));
    QTimer::singleShot(500, this, [this]() { createInputScreenFolder(); });
    QDir().mkdir(appDir + QStringLiteral("/output"));
    QTimer::singleShot(500, this, [this]() { createOutputScreenFolder(); });

    ui.listWidget->setContextMenuPolicy(Qt::DefaultContextMenu);

    // The logo and the maker's notice are not shown; the badge, the status
    // text and the connection picture are shown by the code that owns them.
    ui.label->hide();
    ui.label_22->hide();
    ui.label_currentTaskCount->hide();
    ui.widget_changeIp->hide();
    ui.label_deviceStatus->hide();
    ui.label_devConnectTip->hide();
    ui.label_autoWorking_tag->hide();
    ui.widget_27->hide();
    ui.lineEdit_serverPort->hide();
    ui.label_6->hide();

    ui.listWidget_task->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.listWidget_task->verticalScrollBar()->setSingleStep(10);
    ui.listWidget_output->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.listWidget_output->verticalScrollBar()->setSingleStep(10);

    // "My files" is the page shown first. The records page is built when it
    // is first shown, "Progress" after the first paint; only its count in
    // the menu shows at once (the task list is still empty: every row of
    // the task table not finished counts).
    startupMark("initUi-body");
    openInputFolder();
    startupMark("openInput");
    QList<TaskRecord> none;
    showTaskCount(qMax(SqlOperate::getInstance()->selectTasksPageByStatus(none, 0, 0, 0, nullptr), 0));
}

void ZNMainWindow::initLog(int level)
{
    LogConfig config;
    config.level = (level >= 0 && level <= 4) ? level : 3;
    config.path.clear();
    config.toFile = true;
    Logger::setConfig(config);
}

void ZNMainWindow::onStartupTimer()
{
    checkAppUpdate();
    updateDeviceMaxLoad();
}
