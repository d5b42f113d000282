/*
 * Shows the running and the offered version and ends as accepted or rejected, after either button
 * has had the chance to store a reminder time in the settings file.
 */
#include "AppVersionUpdateDialog.h"
#include "DialogShadow.h"
#include "SettingsFile.h"

#include "ZNMainWindow.h"

#include <QDateTime>
#include <QSettings>

AppVersionUpdateDialog::AppVersionUpdateDialog(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground, true);
    DialogShadow::apply(this);
    ui.label_oldver->setText(
        tr("Your current version is %1, Upgrade required").arg(QLatin1String(ZNMainWindow::AppVersion)));
    connect(ui.btn_cancel, &QPushButton::clicked, this, [this]() {
        rememberReminder();
        reject();
    });
    connect(ui.btn_ok, &QPushButton::clicked, this, [this]() {
        rememberReminder();
        accept();
    });
}

void AppVersionUpdateDialog::setNewVersion(QString version)
{
    ui.label_newver->setText(version);
}

void AppVersionUpdateDialog::rememberReminder()
{
    // An unticked box leaves a time stored earlier as it is.
    if (!ui.checkBox->isChecked())
        return;
    // The end of the quiet period is stored, not its start, as milliseconds since the epoch. Seven
    // days are normally 604,800,000 ms.
    const qint64 until = QDateTime::currentDateTime().addDays(7).toMSecsSinceEpoch();
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("appSet/PromptAppUpdateTimeSp"), until);
}

void AppVersionUpdateDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
}
