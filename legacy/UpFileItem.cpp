/*
 * Shows a path with a delete button that appears on hover and emits the row's list item.
 */
#include "UpFileItem.h"

#include <QEvent>

UpFileItem::UpFileItem(QListWidgetItem *item, QString text, QWidget *parent)
    : QWidget(parent)
    , item(item)
{
    ui.setupUi(this);
    // this->item is the member; a bare item would name the constructor's parameter, which the
    // lambda does not capture.
    connect(ui.pushButton, &QPushButton::clicked, this, [this]() { emit sig_removeOneItem(this->item); });
    installEventFilter(this);
    ui.pushButton->hide();
    // A path is shown as it is, never as markup.
    ui.label->setText(text);
}

bool UpFileItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::Enter)
            ui.pushButton->show();
        else if (event->type() == QEvent::Leave)
            ui.pushButton->hide();
    }
    return QObject::eventFilter(watched, event);
}
