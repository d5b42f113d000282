/*
 * Shows how far an upload has come, as a text and a bar, in a frameless window that paints its own
 * background. The caller pushes values in through setFileCount and setProgress; nothing is polled
 * here.
 */
#include "InputProgressDialog.h"

#include <QPainter>

InputProgressDialog::InputProgressDialog(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setContentsMargins(1, 1, 1, 1);
    connect(ui.btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

void InputProgressDialog::setFileCount(int count)
{
    ui.label->setText(tr("Uploading %1 video files to Video compression equipment").arg(count));
}

void InputProgressDialog::setProgress(float fraction)
{
    // One third gives the text 33.3333, with six significant digits, and the bar 33, since the
    // cast drops the fraction.
    const float value = fraction * 100.0f;
    ui.label_4->setText(tr("%1 <font  color = '#409eff'>%2%</font>")
                            .arg(tr("Completed"))
                            .arg(static_cast<double>(value), 0, 'g', 6));
    ui.progressBar->setValue(static_cast<int>(value));
}

void InputProgressDialog::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QBrush(Qt::white));
    painter.setPen(QPen(QColor(QStringLiteral("#e5e5e5")), 1));
    // The window background is translucent, so this rectangle is the visible one and the corners
    // outside its 4 pixel radius stay clear.
    painter.drawRoundedRect(rect(), 4, 4, Qt::AbsoluteSize);
    QWidget::paintEvent(event);
}
