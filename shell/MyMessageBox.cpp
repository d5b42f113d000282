#include "MyMessageBox.h"
#include "DialogShadow.h"
#include "LabelTextWrap.h"
#include "ui_MyMessageBox.h"

#include <QColor>
#include <QMouseEvent>

MyMessageBox::MyMessageBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::MessageBox)
    , dragPosition(0, 0)
{
    ui->setupUi(this);
    // Messages carry file names and error texts: never read them as markup.
    ui->label_msg->setTextFormat(Qt::PlainText);
    ui->label_title->setTextFormat(Qt::PlainText);
    // A file name in a message ("Task item:<name>") often has no blank: it
    // breaks anywhere rather than running past the card's edge, so that the
    // head before it stays whole on its line. A name too long for the card
    // is shortened so that the reason after it shows whole; the whole
    // message is then the label's tooltip.
    LabelTextWrap::install(ui->label_msg);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    DialogShadow::apply(this);

    ui->checkBox->setTristate(false);
    ui->checkBox->hide();
    ui->btn_cancel->hide();
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
}

MyMessageBox::~MyMessageBox()
{
    delete ui;
}

void MyMessageBox::setMessage(const QString &text)
{
    ui->btn_cancel->hide();
    ui->label_msg->setText(text);
}

void MyMessageBox::setMessageWithCancel(const QString &text)
{
    ui->btn_cancel->show();
    ui->label_msg->setText(text);
}

void MyMessageBox::setCheckBoxText(const QString &text)
{
    if (text.isEmpty())
        return;
    ui->checkBox->setText(text);
    ui->checkBox->show();
}

bool MyMessageBox::isChecked() const
{
    return ui->checkBox->checkState() == Qt::Checked && !ui->checkBox->isHidden();
}

void MyMessageBox::setTitle(const QString &text)
{
    ui->label_title->setText(text);
}

void MyMessageBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragPosition = event->globalPos() - geometry().topLeft();
    QDialog::mousePressEvent(event);
}

void MyMessageBox::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MyMessageBox::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton)
        move(event->globalPos() - dragPosition);
    QDialog::mouseMoveEvent(event);
}
