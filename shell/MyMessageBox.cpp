#include "MyMessageBox.h"
#include "DialogShadow.h"
#include "LabelTextWrap.h"
#include "WrappedText.h"
#include "ui_MyMessageBox.h"

#include <QColor>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>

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
    // message is then the label's tooltip. A reason too long for the card
    // makes the card grow, as far as the screen allows.
    messageWrap = LabelTextWrap::install(ui->label_msg);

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
    fitMessage();
}

void MyMessageBox::setMessageWithCancel(const QString &text)
{
    ui->btn_cancel->show();
    ui->label_msg->setText(text);
    fitMessage();
}

void MyMessageBox::fitMessage()
{
    QLabel *label = ui->label_msg;
    // The font its style sheet gives it.
    label->ensurePolished();
    const int before = messageGrowth;
    const auto grow = [this, label](int by) {
        messageGrowth += by;
        label->resize(label->width(), label->height() + by);
        for (QWidget *below : {static_cast<QWidget *>(ui->checkBox), static_cast<QWidget *>(ui->btn_cancel),
                               static_cast<QWidget *>(ui->btn_ok)})
            below->move(below->x(), below->y() + by);
        ui->widget->setFixedHeight(ui->widget->height() + by);
    };
    if (messageGrowth != 0)
        grow(-messageGrowth);

    const int margin = label->margin();
    const auto textRoom = [label, margin]() {
        return label->contentsRect().adjusted(margin, margin, -margin, -margin);
    };
    const QRect room = textRoom();
    const QFont font = label->font();
    const int lines = WrappedText::linesIn(font, room.height());
    const int needed = WrappedText::keepingTailLines(label->text(), font, room.width(), lines);

    // How far the message's room may grow: the whole box on its screen.
    // What does not fit then is cut, and the tooltip holds it.
    int spare = -1;
    const auto growthLeft = [this, &spare]() {
        if (spare < 0) {
            spare = QWIDGETSIZE_MAX;
            const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
            QScreen *screen = over ? QGuiApplication::screenAt(over->geometry().center()) : nullptr;
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            if (screen) {
                if (layout())
                    layout()->activate();
                spare = qMax(0, screen->availableGeometry().height() - qMax(height(), sizeHint().height()));
            }
        }
        return qMax(0, spare - messageGrowth);
    };

    // Lines of the label's font first, as many as the lines after the first
    // line need to show whole.
    if (needed > lines) {
        const int by = qMin((needed - lines) * QFontMetrics(font).lineSpacing(), growthLeft());
        if (by > 0)
            grow(by);
    }

    // Then the lines as the label draws them (by itself, or as LabelTextWrap
    // lays them out), with the fonts their glyphs come from: Chinese
    // characters come from a fallback font whose lines are taller than the
    // label font's, so that as many lines of the label's font leave the
    // last of them cut. How many pixels they reach past the room's foot.
    const auto overflow = [this, label, &textRoom]() {
        const QRect inside = textRoom();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QRect drawn = label->fontMetrics().boundingRect(QRect(0, 0, inside.width(), QWIDGETSIZE_MAX), flags,
                                                              messageWrap->shownText());
        return drawn.height() - inside.height();
    };
    // A taller room may hold more lines of a name that gives way, and these
    // need room in turn.
    int over = overflow();
    while (over > 0 && growthLeft() > 0) {
        grow(qMin(over, growthLeft()));
        over = overflow();
    }
    // As high as the screen allows and still too little: fewer lines, each
    // whole (the room never less high than the form makes it).
    while (over > 0 && messageGrowth > 0) {
        grow(-qMin(over, messageGrowth));
        over = overflow();
    }

    if (messageGrowth != before) {
        if (layout())
            layout()->activate();
        resize(width(), sizeHint().height());
    }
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
