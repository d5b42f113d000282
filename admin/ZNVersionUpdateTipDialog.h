#pragma once

#include "ui_ZNVersionUpdateTipDialog.h"

#include <QDialog>

// The modal progress window of an update: a phase text, a bar and a
// percentage. The flow that opens it drives it and closes it with closeTip().
class ZNVersionUpdateTipDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZNVersionUpdateTipDialog(QWidget *parent = nullptr);

    void setContent(QString text);
    // fraction: 0 nothing done, 1 all done.
    void setProgress(float fraction);
    void closeTip();

private:
    friend class AdminUpdateTestAccess;

    Ui::ZNVersionUpdateTipDialogClass ui;
};
