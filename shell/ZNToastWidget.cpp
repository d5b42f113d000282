/*
 * Places notices in a column and takes them away again, with toastSlots as the list all instances
 * share under toastSlotsMutex. showMessage() sizes a toast and takes a slot; the timer or the
 * close button then leads to releaseSlot(true), which closes the widget, and the destructor frees
 * the slot of one deleted in another way.
 */
#include "ZNToastWidget.h"
#include "ui_ZNToastWidget.h"

#include <QFontMetrics>
#include <QMutexLocker>

QMap<int, ZNToastWidget *> ZNToastWidget::toastSlots;
QMutex ZNToastWidget::toastSlotsMutex;

namespace {

const int kSlotCount = 10;
const int kTopOffset = 20;
const int kRowGap = 10;

// An area at x 100, 800 wide, puts a toast of width 300 at 100 + 500 / 2 = 350.
int centredX(const QRect &area, int width)
{
    return static_cast<int>(area.x() + (area.width() - width) / 2.0);
}

} // namespace

ZNToastWidget::ZNToastWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ZNToastWidgetClass)
{
    ui->setupUi(this);
    // Notices carry file names: never read them as markup.
    ui->label_msg->setTextFormat(Qt::PlainText);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    connect(ui->btn_close, &QPushButton::clicked, this, &ZNToastWidget::onCloseBtnClicked);

    QMutexLocker locker(&toastSlotsMutex);
    if (toastSlots.isEmpty()) {
        for (int i = 0; i < kSlotCount; ++i)
            toastSlots.insert(i, nullptr);
    }
}

ZNToastWidget::~ZNToastWidget()
{
    releaseSlot(false);
    delete ui;
}

void ZNToastWidget::showMessage(const QString &text, const QRect &area, int seconds)
{
    ui->label_msg->setText(text);
    // Measure in the font the label draws with (its style sheet applied).
    ui->label_msg->ensurePolished();
    const int textWidth = QFontMetrics(ui->label_msg->font()).horizontalAdvance(text);
    setFixedWidth(textWidth + 80);
    // Closing deletes the widget, so a toast must be created with new.
    setAttribute(Qt::WA_DeleteOnClose, true);
    placeInFreeSlot(area);
    if (seconds > 0)
        startTimer(seconds * 1000, Qt::CoarseTimer);
}

void ZNToastWidget::relayoutAll(const QRect &area)
{
    QMutexLocker locker(&toastSlotsMutex);
    int row = 0;
    // Rows count the toasts, not the slots: with slots 0 and 2 taken and a height of 40, the
    // second one stands at 20 + 1 * 50 = 70 below the top.
    for (auto it = toastSlots.cbegin(); it != toastSlots.cend(); ++it) {
        ZNToastWidget *toast = it.value();
        if (!toast)
            continue;
        toast->move(centredX(area, toast->width()), area.y() + kTopOffset + row * (toast->height() + kRowGap));
        ++row;
    }
}

void ZNToastWidget::setPos(int x, int y)
{
    setGeometry(x, y, width(), height());
}

void ZNToastWidget::timerEvent(QTimerEvent *event)
{
    killTimer(event->timerId());
    releaseSlot(true);
}

void ZNToastWidget::onCloseBtnClicked()
{
    releaseSlot(true);
}

void ZNToastWidget::placeInFreeSlot(const QRect &area)
{
    int row = 0;
    {
        QMutexLocker locker(&toastSlotsMutex);
        for (auto it = toastSlots.begin(); it != toastSlots.end(); ++it) {
            if (!it.value()) {
                it.value() = this;
                row = it.key();
                break;
            }
        }
    }
    move(centredX(area, width()), area.y() + kTopOffset + row * (height() + kRowGap));
}

void ZNToastWidget::releaseSlot(bool close)
{
    // Deletion on close is deferred to the event loop, so this is still valid in the loop below.
    if (close)
        this->close();
    QMutexLocker locker(&toastSlotsMutex);
    for (auto it = toastSlots.begin(); it != toastSlots.end(); ++it) {
        if (it.value() == this)
            it.value() = nullptr;
    }
}
