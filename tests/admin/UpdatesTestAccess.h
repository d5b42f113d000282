#pragma once

// Shared by the update flow tests: the window's update state, a scripted
// answerer of the flows' modal windows, and an event loop to run a flow in.
#include "ZNMainWindow.h"

#include "AppVersionUpdateDialog.h"
#include "MyMessageBox.h"
#include "OTAUpdater.h"
#include "PackageSigner.h"
#include "PackageVerifier.h"
#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "ZNVersionUpdateTipDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <QSettings>

#include <functional>
#include <memory>

// Reaches the main window's update members (a friend of the class).
class UpdatesTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static bool startupCheckDone(ZNMainWindow &w) { return w.appUpdateChecked; }
    static bool flowRunning(ZNMainWindow &w) { return w.updateFlowRunning; }
    static void setSecondMs(ZNMainWindow &w, int ms) { w.updateSecondMs = ms; }
    static void setDeviceConnected(ZNMainWindow &w, bool connected) { w.deviceConnected = connected; }
    static void updateDeviceVersion(ZNMainWindow &w) { w.updateDeviceVersion(); }
    static QString deviceVersion(ZNMainWindow &w) { return w.currentDeviceVersion(); }
    static void addTask(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList.append(task);
    }
    static void onAppUpdateClicked(ZNMainWindow &w) { w.onAppUpdateClicked(); }
    static void onDevUpdateClicked(ZNMainWindow &w) { w.onDevUpdateClicked(); }
    static void onDevUpdateLocalClicked(ZNMainWindow &w) { w.onDevUpdateLocalClicked(); }
    static int taskCount(ZNMainWindow &w)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        return w.taskList.size();
    }
};

namespace updatetest {

// Answers every modal window of a flow as it appears: notices with OK,
// questions with the next scripted answer (OK when the script is used up),
// the update prompt with its scripted answer, the file dialog with a path.
// Records what it saw.
class ModalScript : public QObject
{
public:
    ModalScript()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { answer(); });
        m_timer.start(20);
    }

    QList<bool> questionAnswers; // true: OK, false: Cancel
    bool promptAccepted = false;
    QString fileToPick;          // empty: the file dialog is cancelled
    // Run once, the first time a progress window is seen.
    std::function<void()> whileProgressShown;

    QStringList notices;
    QStringList questions;
    int prompts = 0;
    int fileDialogs = 0;
    // Where each file dialog opened, and what its name field held then.
    QStringList fileDialogFolders;
    QStringList fileDialogNames;

private:
    // The visible modal window a flow waits on: a message box before the
    // others, since it may stand in front of the progress window.
    static QWidget *topModal()
    {
        QWidget *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !w->isModal())
                continue;
            if (qobject_cast<MyMessageBox *>(w))
                return w;
            if (qobject_cast<AppVersionUpdateDialog *>(w) || qobject_cast<QFileDialog *>(w))
                found = w;
        }
        return found;
    }

    void answer()
    {
        if (whileProgressShown) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<ZNVersionUpdateTipDialog *>(w) && w->isVisible()) {
                    // Outside this handler, so that windows the probe opens
                    // are answered too.
                    QTimer::singleShot(0, this, std::move(whileProgressShown));
                    whileProgressShown = nullptr;
                    return;
                }
            }
        }
        QWidget *modal = topModal();
        if (auto *box = qobject_cast<MyMessageBox *>(modal)) {
            const QString text = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            bool ok = true;
            if (box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->isVisible()) {
                questions << text;
                ok = questionAnswers.isEmpty() || questionAnswers.takeFirst();
            } else {
                notices << text;
            }
            box->findChild<QPushButton *>(ok ? QStringLiteral("btn_ok") : QStringLiteral("btn_cancel"))->click();
        } else if (auto *prompt = qobject_cast<AppVersionUpdateDialog *>(modal)) {
            ++prompts;
            prompt->findChild<QPushButton *>(promptAccepted ? QStringLiteral("btn_ok") : QStringLiteral("btn_cancel"))
                ->click();
        } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            ++fileDialogs;
            fileDialogFolders << files->directory().absolutePath();
            auto *typed = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            fileDialogNames << (typed ? typed->text() : QStringLiteral("(no name field)"));
            if (fileToPick.isEmpty()) {
                files->reject();
            } else {
                // The name typed in full, taken as it is by done(): accept()
                // and selectFile() depend on the folder's listing, which
                // arrives later.
                auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(fileToPick);
                QMetaObject::invokeMethod(files, "done", Q_ARG(int, QDialog::Accepted));
            }
        }
    }

    QTimer m_timer;
};

// Runs start inside the application's event loop until done() holds or the
// time is up (a flow that starts an installer ends the loop itself with the
// exit's quit(), which outside the loop would make every later modal loop
// of the process return at once).
inline bool runInEventLoop(const std::function<void()> &start, const std::function<bool()> &done,
                           int timeoutMs = 60000)
{
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (done() || clock.elapsed() > timeoutMs) {
            finished = done();
            poll.stop();
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, qApp, [&]() {
        start();
        poll.start(20);
    });
    QCoreApplication::exec();
    return finished || done();
}

// A fresh working folder (made current) with its own <Documents>, where
// packages signed by signer are trusted and config.ini names the box.
inline void prepareWorkspace(std::unique_ptr<TestWorkspace> &ws, const PackageSigner &signer, const QString &boxHost,
                             int boxPort)
{
    ws.reset(new TestWorkspace);
    QVERIFY(ws->isValid());
    useHomeFolder(ws->filePath(QStringLiteral("home")));
    PackageVerifier::setPinnedKeyForTests(signer.publicKey());
    QSettings ini(QStringLiteral("./config.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("config/serverIp"), boxHost);
    ini.setValue(QStringLiteral("config/serverPort"), boxPort);
}

// A shown window whose start-up check has run, against updateUrl when
// startupAgainstIt is true and otherwise against nothing; updateUrl is its
// update server afterwards.
inline std::unique_ptr<ZNMainWindow> makeWindow(const QString &updateUrl, bool startupAgainstIt)
{
    auto w = std::make_unique<ZNMainWindow>();
    w->show();
    if (startupAgainstIt)
        OTAUpdater::getInstance()->setServerUrl(updateUrl);
    ZNMainWindow *window = w.get();
    runInEventLoop([]() {}, [window]() { return UpdatesTestAccess::startupCheckDone(*window); });
    OTAUpdater::getInstance()->setServerUrl(updateUrl);
    return w;
}

} // namespace updatetest
