/*
 * Shows the text it is given and turns a fraction into a whole percentage for both bar and label,
 * until closeTip() ends the dialog as accepted.
 */
#include "ZNVersionUpdateTipDialog.h"
#include "DialogShadow.h"


ZNVersionUpdateTipDialog::ZNVersionUpdateTipDialog(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground, true);
    DialogShadow::apply(this);
    ui.progressBar->setRange(0, 100);
    ui.label_content->setTextFormat(Qt::PlainText);
}

void ZNVersionUpdateTipDialog::setContent(QString text)
{
    ui.label_content->setText(text);
}

void ZNVersionUpdateTipDialog::setProgress(float fraction)
{
    // The cast drops decimals: 0.999 gives 99, so 100 appears only once the fraction reaches 1.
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
