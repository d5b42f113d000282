/*
 * Gives each editor widget the full option rectangle, whichever index it belongs to.
 */
#include "ZNListWidgetDelegate.h"

#include <QWidget>

void ZNListWidgetDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}
