#pragma once

#include "ui_UpFileItem.h"

#include <QWidget>

class QListWidgetItem;

// One row of the older task dialog's file list: the path and, while the
// pointer is over the row, a delete button that asks the owner to remove it.
class UpFileItem : public QWidget
{
    Q_OBJECT

public:
    UpFileItem(QListWidgetItem *item, QString text, QWidget *parent = nullptr);

signals:
    void sig_removeOneItem(QListWidgetItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::UpFileItem ui;
    QListWidgetItem *item = nullptr;
};
