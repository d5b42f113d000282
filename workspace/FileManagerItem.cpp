#include "FileManagerItem.h"

FileManagerItem::FileManagerItem(QWidget *parent)
    : QWidget(parent)
{
}

bool FileManagerItem::isSelected() const
{
    return m_selected;
}

void FileManagerItem::setSelected(bool selected)
{
    m_selected = selected;
}
