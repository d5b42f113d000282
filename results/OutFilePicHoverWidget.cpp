/*
 * Turns clicks on two form buttons into signals without arguments, the download button being
 * hidden from the start; which file is meant is known to the receiver that connects to them.
 */
#include "OutFilePicHoverWidget.h"
#include "ui_OutFilePicHoverWidget.h"

OutFilePicHoverWidget::OutFilePicHoverWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::OutFilePicHoverWidget)
{
    ui->setupUi(this);
    ui->btn_down->hide();
    initConnections();
}

OutFilePicHoverWidget::~OutFilePicHoverWidget()
{
    delete ui;
}

void OutFilePicHoverWidget::initConnections()
{
    connect(ui->btn_play, &QPushButton::clicked, this, &OutFilePicHoverWidget::onPlayClicked);
    connect(ui->btn_down, &QPushButton::clicked, this, &OutFilePicHoverWidget::onDownClicked);
}

void OutFilePicHoverWidget::onPlayClicked()
{
    emit sig_play();
}

void OutFilePicHoverWidget::onDownClicked()
{
    emit sig_down();
}
