#pragma once

#include "ui_AppVersionUpdateDialog.h"

#include <QDialog>

// The start-up prompt that offers a newer client: the running and the offered
// version, "立即升级" / "暂不升级", and a box that silences it for seven days.
class AppVersionUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AppVersionUpdateDialog(QWidget *parent = nullptr);

    void setNewVersion(QString version);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rememberReminder();

    friend class AdminUpdateTestAccess;

    Ui::AppVersionUpdateDialogClass ui;
};
