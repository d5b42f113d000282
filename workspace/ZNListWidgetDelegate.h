#pragma once

#include <QStyledItemDelegate>

// Item delegate of the tile grid: a tile (an item widget) covers its whole cell.
class ZNListWidgetDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
