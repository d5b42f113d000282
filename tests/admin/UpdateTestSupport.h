#pragma once

#include "AppVersionUpdateDialog.h"
#include "ZNVersionUpdateTipDialog.h"

#include <QDir>
#include <QString>

// Reaches the update dialogs' forms for tests.
class AdminUpdateTestAccess
{
public:
    static Ui::AppVersionUpdateDialogClass &ui(AppVersionUpdateDialog &d) { return d.ui; }
    static Ui::ZNVersionUpdateTipDialogClass &ui(ZNVersionUpdateTipDialog &d) { return d.ui; }
};

// Points <Documents> (and so <Documents>/Vintrel/OTA) into a test's own
// folder: Qt takes the documents folder from HOME and the user-dirs file.
inline void useHomeFolder(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/Documents"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
}
