#pragma once

#include "ui_InputProgressDialog.h"

#include <QDialog>

// The older modal dialog that reports the upload of a batch of videos.
class InputProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InputProgressDialog(QWidget *parent = nullptr);

    void setFileCount(int count);
    // fraction: 0 nothing done, 1 all done.
    void setProgress(float fraction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class LegacyTestAccess;

    Ui::InputProgressDialog ui;
};
