// Updates of the client and of the box's firmware: the start-up check, the
// software-update button, the two firmware buttons and their jobs. Every
// package from the update server is kept only after its detached signature
// has been verified, and is checked again right before it is started or
// uploaded.
#include "ZNMainWindow.h"

#include "AppVersionUpdateDialog.h"
#include "ChooserStart.h"
#include "Logger.h"
#include "MyMessageBox.h"
#include "NetworkManager.h"
#include "OTAUpdateDownloader.h"
#include "OTAUpdater.h"
#include "PackageVerifier.h"
#include "SettingsFile.h"
#include "WindowLifeGuard.h"
#include "ZNUtil.h"
#include "ZNVersionUpdateTipDialog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>

namespace {

const char *const BadSignatureText = "The upgrade package could not be verified against its signature and was deleted";
const char *const NoKeyText = "This build cannot install updates: it has no key to verify upgrade packages";
const char *const UncomparableText =
    "The device's firmware version \"%1\" cannot be compared with the update server's version. Use \"Local "
    "upgrade\" to install a firmware image from a file";
const char *const CheckFailedText =
    "Checking for a new version failed: the update server could not be reached or sent no version information";

// A signature is 64 bytes; a reply larger than this is none.
const qint64 MaxSignatureBytes = 4096;

// Posts f to the window's thread while the window lives; posted calls run
// in the order of posting.
void post(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window, std::function<void()> f)
{
    guard->withWindow([&]() { QMetaObject::invokeMethod(window, std::move(f)); });
}

// A package and the signature beside it; never a link.
void removePackage(const QString &path)
{
    if (QFileInfo(path).isSymLink())
        return;
    QFile::remove(path);
    QFile::remove(OTAUpdater::signaturePath(path));
}

// QFile::copy never overwrites.
bool copyOver(const QString &source, const QString &target)
{
    QFile::remove(target);
    return QFile::copy(source, target);
}

// The newest kept installer (isApp) or firmware image; the older ones of
// that kind are pruned.
struct KeptPackage
{
    QString path;
    int code = -1;
    QString version;
};

KeptPackage newestKept(bool isApp)
{
    KeptPackage kept;
    OTAUpdater::getInstance()->maxVersionFilePath(kept.path, kept.code, kept.version, isApp);
    return kept;
}

// The three buttons that start an update flow.
void setUpdateButtonsEnabled(Ui::ZNMainWindow &ui, bool enabled)
{
    ui.btn_app_update->setEnabled(enabled);
    ui.btn_dev_update->setEnabled(enabled);
    ui.btn_dev_update_local->setEnabled(enabled);
}

// The firmware version a version text names: the version pattern's
// capture (as the device monitor takes it), else what follows "# Version:"
// on its line; empty when it names none.
QString versionNamedIn(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("# Version:(.*)-q300-noserver"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch())
        return match.captured(1);
    const QString marker = QStringLiteral("# Version:");
    const int at = text.indexOf(marker);
    if (at < 0)
        return QString();
    return text.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The firmware version a firmware image names on its first line; empty
// when it names none or cannot be read.
QString versionOfImage(const QString &path)
{
    QFile image(path);
    if (!image.open(QIODevice::ReadOnly))
        return QString();
    return versionNamedIn(QString::fromUtf8(image.readLine(4096)));
}

// Asks the user; true for OK.
bool confirm(QWidget *parent, const QString &text)
{
    MyMessageBox box(parent);
    box.setMessageWithCancel(text);
    return box.exec() == QDialog::Accepted;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared pieces

bool ZNMainWindow::beginUpdateFlow()
{
    if (updateFlowRunning)
        return false;
    updateFlowRunning = true;
    setUpdateButtonsEnabled(ui, false);
    return true;
}

void ZNMainWindow::endUpdateFlow()
{
    updateFlowRunning = false;
    setUpdateButtonsEnabled(ui, true);
}

ZNMainWindow::FetchedPackage ZNMainWindow::fetchPackage(const QString &url, const QString &stagePath,
                                                        const QString &storedPath,
                                                        const std::function<void(float)> &progress)
{
    FetchedPackage result;
    if (url.isEmpty() || stagePath.isEmpty() || storedPath.isEmpty())
        return result;
    {
        OTAUpdateDownloader package(url, stagePath);
        if (progress)
            QObject::connect(&package, &OTAUpdateDownloader::sig_downloadProgress, progress);
        package.startDownload();
        if (!package.isDownloadSuccess())
            return result; // the downloader removes what it wrote
    }
    const QString stageSignature = OTAUpdater::signaturePath(stagePath);
    bool signatureFetched = false;
    {
        OTAUpdateDownloader signature(OTAUpdater::signaturePath(url), stageSignature);
        signature.setMaxBytes(MaxSignatureBytes);
        signature.startDownload();
        signatureFetched = signature.isDownloadSuccess();
    }
    if (!signatureFetched || !PackageVerifier::verifyFile(stagePath, stageSignature)) {
        Logger::write(Logger::Warn, "[ZNMainWindow] package %s failed its signature check, deleted",
                      url.toUtf8().constData());
        removePackage(stagePath);
        result.badSignature = true;
        return result;
    }
    const bool kept = copyOver(stagePath, storedPath)
                      && copyOver(stageSignature, OTAUpdater::signaturePath(storedPath));
    removePackage(stagePath);
    if (!kept) {
        removePackage(storedPath);
        return result;
    }
    result.path = storedPath;
    return result;
}

bool ZNMainWindow::verifyKeptPackage(const QString &path)
{
    if (PackageVerifier::verifyFile(path, OTAUpdater::signaturePath(path)))
        return true;
    Logger::write(Logger::Warn, "[ZNMainWindow] kept package %s failed its signature check, deleted",
                  path.toUtf8().constData());
    removePackage(path);
    return false;
}

void ZNMainWindow::openUpgradeTip(const QString &text)
{
    auto *tip = new ZNVersionUpdateTipDialog(this);
    tip->setContent(text);
    tip->setProgress(0);
    updateTip = tip;
}

// ---------------------------------------------------------------------------
// Application update

void ZNMainWindow::checkAppUpdate()
{
    if (!beginUpdateFlow())
        return;
    const auto done = qScopeGuard([this]() {
        appUpdateChecked = true;
        endUpdateFlow();
    });
    // A build that cannot verify a package offers none: nothing is
    // downloaded only to be deleted again.
    if (!PackageVerifier::hasKey())
        return;
    OTAUpdater *store = OTAUpdater::getInstance();
    VersionInfo info;
    const bool reached = store->requestVersionInfo(info);

    // A newer firmware image is fetched ahead of time for the firmware
    // upgrade. Nothing is shown either way.
    const KeptPackage image = newestKept(false);
    if (reached && OTAUpdater::compareVersions(info.device_version, image.version) > 0) {
        const QString stage = store->getSaveFilePath(-1, info.device_version, false, true);
        if (!info.device_downloadUrl.isEmpty() && !stage.isEmpty())
            fetchPackage(info.device_downloadUrl, stage, store->getSaveFilePath(-1, info.device_version, false, false),
                         nullptr);
    }

    const KeptPackage kept = newestKept(true);
    QString installer;
    if (reached && info.code > kept.code) {
        // Only the offered build: an older kept one is not offered after a
        // failed download.
        const QString stage = store->getSaveFilePath(info.code, QString(), true, true);
        if (info.code > AppBuildNumber && !info.downloadUrl.isEmpty() && !stage.isEmpty())
            installer = fetchPackage(info.downloadUrl, stage, store->getSaveFilePath(info.code, QString(), true, false),
                                     nullptr)
                            .path;
    } else if (kept.code > AppBuildNumber) {
        installer = kept.path;
    }
    if (installer.isEmpty() || !verifyKeptPackage(installer))
        return;

    const qint64 promptAfter =
        QSettings(SettingsFile::path(), QSettings::IniFormat)
            .value(QStringLiteral("appSet/PromptAppUpdateTimeSp"))
            .toLongLong();
    if (QDateTime::currentMSecsSinceEpoch() < promptAfter)
        return;
    AppVersionUpdateDialog prompt(this);
    prompt.setNewVersion(info.version);
    if (prompt.exec() != QDialog::Accepted)
        return;
    startInstaller(installer);
}

void ZNMainWindow::onAppUpdateClicked()
{
    if (!beginUpdateFlow())
        return;
    const auto done = qScopeGuard([this]() { endUpdateFlow(); });
    if (!PackageVerifier::hasKey()) {
        slot_noticeMsg(tr(NoKeyText));
        return;
    }
    OTAUpdater *store = OTAUpdater::getInstance();
    VersionInfo info;
    const bool reached = store->requestVersionInfo(info);
    const KeptPackage kept = newestKept(true);
    const QString stage = store->getSaveFilePath(info.code, QString(), true, true);

    bool download = false;
    QString installer;
    if (reached && info.code > kept.code)
        download = info.code > AppBuildNumber && !info.downloadUrl.isEmpty() && !stage.isEmpty();
    else if (kept.code > AppBuildNumber)
        installer = kept.path;
    if (!download && installer.isEmpty()) {
        // "Latest" only on the server's own word.
        slot_noticeMsg(reached ? tr("It is already the latest version") : tr(CheckFailedText));
        return;
    }
    if (!confirm(this, tr("A new version has been detected. Do you want to update it")))
        return;

    bool badSignature = false;
    if (download)
        installer = downloadAppPackage(info.downloadUrl, stage, info.code, &badSignature);
    if (installer.isEmpty()) {
        slot_noticeMsg(badSignature ? tr(BadSignatureText) : tr("Failed to download the software upgrade package"));
        return;
    }
    startInstaller(installer);
}

QString ZNMainWindow::downloadAppPackage(const QString &url, const QString &stagePath, int code, bool *badSignature)
{
    openUpgradeTip(tr("Downloading the software upgrade package"));
    const QPointer<ZNVersionUpdateTipDialog> tip = updateTip;
    const std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    const QFuture<FetchedPackage> job = QtConcurrent::run(
        [guard, this, url, stagePath, code]() { return downloadAppPackageJob(guard, this, url, stagePath, code); });
    tip->exec();
    if (!job.isFinished()) {
        // The window was dismissed early: wait for the download, the window
        // still answering.
        QFutureWatcher<FetchedPackage> watcher;
        QEventLoop loop;
        connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(job);
        if (!job.isFinished())
            loop.exec();
    }
    if (tip)
        tip->deleteLater();
    const FetchedPackage got = job.result();
    *badSignature = got.badSignature;
    return got.path;
}

ZNMainWindow::FetchedPackage ZNMainWindow::downloadAppPackageJob(std::shared_ptr<WindowLifeGuard> guard,
                                                                 ZNMainWindow *window, QString url,
                                                                 QString stagePath, int code)
{
    const QString stored = OTAUpdater::getInstance()->getSaveFilePath(code, QString(), true, false);
    const FetchedPackage got = fetchPackage(
        url, stagePath, stored, [guard, window](float f) { onAppPackageDownloadProgress(guard, window, f); });
    post(guard, window, [window]() { window->closeAppPackageTip(); });
    return got;
}

void ZNMainWindow::onAppPackageDownloadProgress(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                                float progress)
{
    post(guard, window, [window, progress]() { window->showAppPackageDownloadProgress(progress); });
}

void ZNMainWindow::showAppPackageDownloadProgress(float progress)
{
    if (updateTip)
        updateTip->setProgress(progress);
}

void ZNMainWindow::closeAppPackageTip()
{
    if (updateTip)
        updateTip->closeTip();
}

void ZNMainWindow::startInstaller(const QString &installer)
{
    // Checked once more: nothing put in its place meanwhile is started.
    if (!verifyKeptPackage(installer)) {
        slot_noticeMsg(tr(BadSignatureText));
        return;
    }
    // The exit asks while tasks or imports run (a "no" keeps the client and
    // the installer), stops and cleans up what runs, and closes the window.
    if (!runExitSequence())
        return;
    Logger::write(Logger::Info, "[ZNMainWindow] starting installer %s", installer.toUtf8().constData());
    ZNUtil::installMsi(installer);
}

// ---------------------------------------------------------------------------
// Firmware upgrade: the handlers

bool ZNMainWindow::abandonBoxTasksForUpgrade()
{
    // The box forgets its tasks when it restarts: they are given up as on a
    // change of the box's address, and file organization stops. Imports go
    // on. With no task yet, nothing is asked.
    if (!hasRunningTask()) {
        if (autoRunning || autoScan)
            abandonBoxTasks();
        return true;
    }
    if (!confirm(this, tr("There are tasks on the device. Upgrading the firmware restarts the device and abandons "
                          "them. Continue?")))
        return false;
    abandonBoxTasks();
    return true;
}

void ZNMainWindow::onDevUpdateClicked()
{
    if (beginUpdateFlow())
        runFirmwareFlow(prepareServerUpgrade());
}

void ZNMainWindow::onDevUpdateLocalClicked()
{
    if (beginUpdateFlow())
        runFirmwareFlow(prepareFileUpgrade());
}

void ZNMainWindow::runFirmwareFlow(const std::function<void()> &job)
{
    if (!job) {
        endUpdateFlow();
        return;
    }
    openUpgradeTip(tr("Upgrading the firmware package"));
    const QPointer<ZNVersionUpdateTipDialog> tip = updateTip;
    QtConcurrent::run(job);
    // The job ends the flow; the window stays to show its result.
    tip->exec();
}

QString ZNMainWindow::connectedBoxVersion()
{
    if (!deviceConnected) {
        slot_noticeMsg(tr("The device is not connected"));
        return QString();
    }
    // The version text is the box's whole answer (the page shows it); the
    // version is what the version pattern takes from it.
    const QString text = refreshDeviceVersionText().trimmed();
    const QString version = currentDeviceVersion();
    if (version.isEmpty() && text.isEmpty())
        slot_noticeMsg(tr("The device is connected, but its firmware version is not known"));
    else if (version.isEmpty())
        slot_noticeMsg(tr(UncomparableText).arg(text));
    return version;
}

QString ZNMainWindow::connectedBoxVersionText()
{
    // An image from a file is compared with no version: a box whose text
    // holds no version in the pattern can still be given one.
    if (!deviceConnected) {
        slot_noticeMsg(tr("The device is not connected"));
        return QString();
    }
    const QString text = refreshDeviceVersionText();
    if (text.trimmed().isEmpty()) {
        slot_noticeMsg(tr("The device is connected, but its firmware version is not known"));
        return QString();
    }
    return text;
}

std::function<void()> ZNMainWindow::prepareServerUpgrade()
{
    if (!PackageVerifier::hasKey()) {
        slot_noticeMsg(tr(NoKeyText));
        return nullptr;
    }
    if (!deviceConnected) {
        slot_noticeMsg(tr("The device is not connected"));
        return nullptr;
    }
    OTAUpdater *store = OTAUpdater::getInstance();
    VersionInfo info;
    const bool reached = store->requestVersionInfo(info);
    const QString boxVersion = connectedBoxVersion();
    if (boxVersion.isEmpty())
        return nullptr;
    const KeptPackage kept = newestKept(false);
    const QString stage = store->getSaveFilePath(-1, info.device_version, false, true);

    // Versions compare as version numbers ("10.0" is newer than "9.0").
    QString image;
    QString version;
    bool download = false;
    if (reached && OTAUpdater::compareVersions(info.device_version, kept.version) > 0) {
        download = OTAUpdater::compareVersions(info.device_version, boxVersion) > 0
                   && !info.device_downloadUrl.isEmpty() && !stage.isEmpty();
        version = info.device_version;
    } else if (!kept.path.isEmpty() && OTAUpdater::compareVersions(kept.version, boxVersion) > 0) {
        image = kept.path;
        version = kept.version;
    }
    if (!download && image.isEmpty()) {
        slot_noticeMsg(reached ? tr("It is already the latest version") : tr(CheckFailedText));
        return nullptr;
    }
    if (!confirm(this, tr("A new version has been detected. Do you want to update it")) || !abandonBoxTasksForUpgrade())
        return nullptr;
    const std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    const QString url = info.device_downloadUrl;
    return [guard, this, image, url, stage, version]() { upgradeFirmwareJob(guard, this, image, url, stage, version); };
}

std::function<void()> ZNMainWindow::prepareFileUpgrade()
{
    if (connectedBoxVersionText().isEmpty())
        return nullptr;
    const QString image = QFileDialog::getOpenFileName(
        this, tr("Select firmware upgrade file"), ChooserStart::desktop(), QStringLiteral("Disc Image File (*.img)"));
    if (image.isEmpty())
        return nullptr;
    // An image with a signature beside it must match it; one without is
    // uploaded only when the user says so.
    const bool isSigned = QFileInfo::exists(OTAUpdater::signaturePath(image));
    if (isSigned && !PackageVerifier::verifyFile(image, OTAUpdater::signaturePath(image))) {
        slot_noticeMsg(tr("The signature beside the firmware image does not match it. The image was not uploaded"));
        return nullptr;
    }
    if (!isSigned
        && !confirm(this, tr("The firmware image has no signature file (.sig) beside it, so it cannot be verified. "
                             "Upload it to the device anyway?")))
        return nullptr;
    if (!abandonBoxTasksForUpgrade())
        return nullptr;
    const std::shared_ptr<WindowLifeGuard> guard = lifeGuard();
    return [guard, this, image, isSigned]() { upgradeLocalFirmwareJob(guard, this, image, isSigned); };
}

// ---------------------------------------------------------------------------
// Firmware upgrade: the jobs

void ZNMainWindow::upgradeFirmwareJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window, QString image,
                                      QString url, QString stagePath, QString version)
{
    if (image.isEmpty()) {
        post(guard, window, [window]() { window->showFirmwareDownloading(); });
        const FetchedPackage got =
            QtConcurrent::run([guard, window, url, stagePath, version]() {
                return downloadFirmwareJob(guard, window, url, stagePath, version);
            }).result();
        if (got.path.isEmpty()) {
            const bool bad = got.badSignature;
            post(guard, window, [window, bad]() { window->showFirmwareDownloadFailed(bad); });
            return;
        }
        image = got.path;
    }
    post(guard, window, [window]() { window->showFirmwareUploading(); });
    runFirmwareUpgrade(guard, window, image, version, true, true);
}

void ZNMainWindow::upgradeLocalFirmwareJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                           QString image, bool checkSignature)
{
    // An image that names its version must bring the box to it.
    runFirmwareUpgrade(guard, window, image, versionOfImage(image), checkSignature, false);
}

void ZNMainWindow::runFirmwareUpgrade(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                      const QString &image, const QString &version, bool checkSignature,
                                      bool keptPackage)
{
    int secondMs = 1000;
    guard->withWindow([&]() { secondMs = window->updateSecondMs; });
    if (checkSignature) {
        // Checked again right before it goes to the box.
        const bool ok = keptPackage ? verifyKeptPackage(image)
                                    : PackageVerifier::verifyFile(image, OTAUpdater::signaturePath(image));
        if (!ok) {
            post(guard, window, [window, keptPackage]() { window->showFirmwareSignatureFailed(keptPackage); });
            return;
        }
    }

    const auto stop = std::make_shared<std::atomic<bool>>(false);
    QtConcurrent::run([guard, window, stop, secondMs]() { simulateUploadProgressJob(guard, window, stop, secondMs); });
    const bool uploaded = QtConcurrent::run([image]() { return uploadFirmwareJob(image); }).result();
    *stop = true;
    if (!uploaded) {
        post(guard, window, [window]() { window->showFirmwareUploadFailed(); });
        return;
    }

    if (!upgradePause(guard, 2 * secondMs))
        return;
    post(guard, window, [window]() { window->showDeviceRestarting(); });
    if (!NetworkManager::getInstance()->rebootDevice()) {
        post(guard, window, [window]() { window->showRebootFailed(); });
        return;
    }
    if (!upgradePause(guard, secondMs))
        return;
    guard->withWindow([&]() { window->deviceConnected = false; });
    const bool back =
        QtConcurrent::run([guard, window, secondMs]() { return waitDeviceReconnectJob(guard, window, secondMs); })
            .result();
    // What the box reports once it is back is all the verdict rests on.
    QString reported;
    if (back && !waitBoxVersionJob(guard, secondMs, &reported))
        return;
    if (back)
        post(guard, window,
             [window, version, reported]() { window->showFirmwareUpgradeSucceeded(version, reported); });
    else
        post(guard, window, [window]() { window->showReconnectFailed(); });
}

ZNMainWindow::FetchedPackage ZNMainWindow::downloadFirmwareJob(std::shared_ptr<WindowLifeGuard> guard,
                                                               ZNMainWindow *window, QString url, QString stagePath,
                                                               QString version)
{
    const QString stored = OTAUpdater::getInstance()->getSaveFilePath(-1, version, false, false);
    return fetchPackage(url, stagePath, stored,
                        [guard, window](float f) { onFirmwareDownloadProgress(guard, window, f); });
}

void ZNMainWindow::onFirmwareDownloadProgress(const std::shared_ptr<WindowLifeGuard> &guard, ZNMainWindow *window,
                                              float progress)
{
    post(guard, window, [window, progress]() { window->showFirmwareDownloadProgress(progress); });
}

void ZNMainWindow::simulateUploadProgressJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                             std::shared_ptr<std::atomic<bool>> stop, int secondMs)
{
    // The upload's real progress is not measured: the bar climbs 3 % a
    // second and waits at 96 % for the upload to end.
    for (int percent = 0; !*stop && percent <= 96; percent += 3) {
        post(guard, window, [window, percent]() { window->showUploadProgress(percent); });
        if (!upgradePause(guard, secondMs))
            return;
    }
}

bool ZNMainWindow::uploadFirmwareJob(QString image)
{
    return NetworkManager::getInstance()->uploadFirmware(image);
}

bool ZNMainWindow::waitDeviceReconnectJob(std::shared_ptr<WindowLifeGuard> guard, ZNMainWindow *window,
                                          int secondMs)
{
    // The box counts as back only once it has been seen down after the
    // restart request and answering again: an answer from before it went
    // down proves nothing. At least 21 seconds, at most 181, by the clock:
    // a check of a box that does not answer takes seconds of its own.
    const qint64 least = 21LL * secondMs;
    const qint64 most = 181LL * secondMs;
    QElapsedTimer clock;
    clock.start();
    bool wentDown = false;
    bool back = false;
    for (;;) {
        const bool answers = NetworkManager::getInstance()->getState();
        wentDown = wentDown || !answers;
        back = wentDown && answers;
        const qint64 elapsed = clock.elapsed();
        if ((back && elapsed >= least) || elapsed >= most)
            break;
        const int seconds = static_cast<int>(elapsed / secondMs);
        post(guard, window, [window, seconds]() { window->showRestartProgress(seconds); });
        // The last check comes at the bound, not a second after it.
        if (!upgradePause(guard, static_cast<int>(std::min<qint64>(secondMs, most - elapsed))))
            return false;
    }
    if (back)
        guard->withWindow([&]() { window->deviceConnected = true; });
    return back;
}

bool ZNMainWindow::waitBoxVersionJob(const std::shared_ptr<WindowLifeGuard> &guard, int secondMs,
                                     QString *reported)
{
    // A box answers its state a moment before its version after a restart
    // (another port, another service): the version is asked again, up to
    // 10 seconds, the last time at the bound.
    reported->clear();
    for (int attempt = 0;; ++attempt) {
        QString text;
        if (NetworkManager::getInstance()->getDeviceVersion(text) && !text.isEmpty()) {
            *reported = text;
            return guard->isAlive();
        }
        if (attempt == 10 || !upgradePause(guard, secondMs))
            break;
    }
    return guard->isAlive();
}

bool ZNMainWindow::upgradePause(const std::shared_ptr<WindowLifeGuard> &guard, int ms)
{
    // In short slices, so that a job ends soon after the window has gone.
    for (int left = ms; left > 0; left -= 100) {
        if (!guard->isAlive())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(left, 100)));
    }
    return guard->isAlive();
}

// ---------------------------------------------------------------------------
// Firmware upgrade: the stages on the GUI thread

void ZNMainWindow::showFirmwareDownloadProgress(float progress)
{
    if (updateTip)
        updateTip->setProgress(progress);
}

void ZNMainWindow::showFirmwareDownloading()
{
    if (updateTip) {
        updateTip->setContent(tr("Downloading the firmware upgrade package"));
        updateTip->setProgress(0);
    }
}

void ZNMainWindow::showFirmwareDownloadFailed(bool badSignature)
{
    endFirmwareUpgrade(badSignature ? tr(BadSignatureText) : tr("Failed to download the firmware upgrade package"));
}

void ZNMainWindow::showFirmwareUploading()
{
    if (updateTip) {
        updateTip->setContent(tr("Upgrading the firmware package"));
        updateTip->setProgress(0);
    }
}

void ZNMainWindow::showUploadProgress(int percent)
{
    if (updateTip)
        updateTip->setProgress(percent / 100.0f);
}

void ZNMainWindow::showFirmwareUploadFailed()
{
    endFirmwareUpgrade(tr("Equipment upgrade failed"));
}

void ZNMainWindow::showFirmwareSignatureFailed(bool deleted)
{
    endFirmwareUpgrade(deleted
                           ? tr(BadSignatureText)
                           : tr("The signature beside the firmware image does not match it. The image was not uploaded"));
}

void ZNMainWindow::showDeviceRestarting()
{
    if (updateTip) {
        updateTip->setContent(tr("Restarting the equipment"));
        updateTip->setProgress(0);
    }
}

void ZNMainWindow::showRebootFailed()
{
    endFirmwareUpgrade(
        tr("The equipment update is successful but the restart fails. Please restart the equipment manually"));
}

void ZNMainWindow::showRestartProgress(int seconds)
{
    if (updateTip)
        updateTip->setProgress(std::min(3 * seconds, 96) / 100.0f);
}

void ZNMainWindow::showReconnectFailed()
{
    showRebootFailed();
}

void ZNMainWindow::showFirmwareUpgradeSucceeded(QString version, QString reported)
{
    // The box is back: it must now report the firmware it was given (from a
    // file that names no version, any version it reports, shown to the
    // user). Only what it reported after the restart counts: the version
    // read before is not the box's any more. The notice shows the version
    // the text names, whether or not it fits the version pattern (the page
    // shows the whole text); a text that names none is shown as it came.
    takeDeviceVersion(reported, false);
    const QString named = versionNamedIn(reported);
    const QString shown = named.isEmpty() ? reported : named;
    if (reported.isEmpty())
        endFirmwareUpgrade(tr("The device restarted but reports no firmware version. The upgrade failed"));
    else if (!version.isEmpty() && (named.isEmpty() || OTAUpdater::compareVersions(named, version) != 0))
        endFirmwareUpgrade(
            tr("The device restarted with firmware version %1 instead of %2. The upgrade failed").arg(shown, version));
    else
        endFirmwareUpgrade(tr("The equipment upgrade is successful") + QLatin1Char('\n')
                           + tr("Current firmware version: %1").arg(shown));
}

void ZNMainWindow::endFirmwareUpgrade(const QString &message)
{
    Logger::write(Logger::Info, "[ZNMainWindow] firmware upgrade ended: %s", message.toUtf8().constData());
    if (updateTip) {
        updateTip->closeTip();
        updateTip->deleteLater();
    }
    updateTip.clear();
    endUpdateFlow();
    slot_noticeMsg(message);
}
