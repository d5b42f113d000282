#pragma once

#include "AppVersionUpdateDialog.h"
#include "MyMessageBox.h"
#include "ZNCompressModeSettingWdg.h"
#include "ZNMCFileDialog.h"
#include "ZNNetworkInterfaceSettingWdg.h"
#include "ZNVersionUpdateTipDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QList>
#include <QScreen>
#include <QString>
#include <QTabWidget>
#include <QTest>

#include <functional>

// Every dialog the client opens, made as the client makes it (in the
// current language), with a name for messages and screenshot files. The
// compression settings appear once per tab.
struct ClientDialog
{
    QString name;
    std::function<QDialog *()> make;
};

inline QList<ClientDialog> clientDialogs()
{
    const auto window = [](const char *text) { return QCoreApplication::translate("ZNMainWindow", text); };
    const auto settingsTab = [](int tab) {
        return [tab]() -> QDialog * {
            auto *dialog = new ZNCompressModeSettingWdg;
            dialog->setSingleFile(false, QString());
            dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
            return dialog;
        };
    };
    return {
        {QStringLiteral("message-box"),
         [window]() -> QDialog * {
             auto *box = new MyMessageBox;
             box->setMessageWithCancel(window("Are you sure you want to delete the compression record and compressed file?"));
             box->setCheckBoxText(window("Delete the original video file at the same time"));
             return box;
         }},
        {QStringLiteral("compression-settings-easy"), settingsTab(0)},
        {QStringLiteral("compression-settings-times"), settingsTab(1)},
        {QStringLiteral("move-target"),
         []() -> QDialog * {
             auto *picker = new ZNMCFileDialog;
             picker->loadFolders(QString());
             return picker;
         }},
        {QStringLiteral("network-settings"), []() -> QDialog * { return new ZNNetworkInterfaceSettingWdg; }},
        {QStringLiteral("app-update"),
         []() -> QDialog * {
             auto *dialog = new AppVersionUpdateDialog;
             dialog->setNewVersion(QStringLiteral("V2.3.1"));
             return dialog;
         }},
        {QStringLiteral("update-progress"),
         [window]() -> QDialog * {
             auto *tip = new ZNVersionUpdateTipDialog;
             tip->setContent(window("Downloading the software upgrade package"));
             tip->setProgress(0.4f);
             return tip;
         }},
    };
}

// Shows the dialog and reads back what the screen shows of it (a null image
// when it was not exposed); kept as <shotName>.png in VINTREL_SCREENSHOT_DIR
// when that is set.
inline QImage screenOf(QDialog *dialog, const QString &shotName)
{
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return QImage();
    QTest::qWait(200);
    const QImage screen = dialog->screen()->grabWindow(dialog->winId()).toImage();
    const QString shots = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        screen.save(QDir(shots).filePath(shotName + QStringLiteral(".png")));
    return screen;
}
