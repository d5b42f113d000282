#include "ZNVersionUpdateTipDialog.h"

#include <QGraphicsDropShadowEffect>

ZNVersionUpdateTipDialog::ZNVersionUpdateTipDialog(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground, true);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#9e9e9e")));
    shadow->setBlurRadius(15);
    setGraphicsEffect(shadow);
    setContentsMargins(5, 5, 5, 5);
    ui.progressBar->setRange(0, 100);
    ui.label_content->setTextFormat(Qt::PlainText);
}

void ZNVersionUpdateTipDialog::setContent(QString text)
{
    ui.label_content->setText(text);
}

void ZNVersionUpdateTipDialog::setProgress(float fraction)
{
    const int percent = static_cast<int>(fraction * 100.0f);
    ui.progressBar->setValue(percent);
    ui.label_progress->setText(
        tr("%1 <font  color = '#409eff'>%2%</font>").arg(tr("Completed")).arg(percent));
    ui.progressBar->update();
}

void ZNVersionUpdateTipDialog::closeTip()
{
    accept();
}
