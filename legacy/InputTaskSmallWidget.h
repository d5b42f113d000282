#pragma once

#include "ui_InputTaskSmallWidget.h"

#include <QWidget>

// A round floating button with an upload icon and a "99+" badge; a click asks
// for the details of the upload tasks.
class InputTaskSmallWidget : public QWidget
{
    Q_OBJECT

public:
    explicit InputTaskSmallWidget(QWidget *parent = nullptr);

signals:
    void sig_showInputDetail();

private:
    friend class LegacyTestAccess;

    Ui::InputTaskSmallWidgetClass ui;
};
