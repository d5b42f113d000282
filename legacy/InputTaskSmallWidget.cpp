/*
 * Wraps one button in a frameless 48 by 48 translucent widget and forwards its click as
 * sig_showInputDetail.
 */
#include "InputTaskSmallWidget.h"

InputTaskSmallWidget::InputTaskSmallWidget(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    resize(48, 48);
    connect(ui.btn_bg, &QPushButton::clicked, this, [this]() { emit sig_showInputDetail(); });
}
