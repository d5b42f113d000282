#pragma once

#include <QWidget>

// One tile of the "My files" grid.
class FileManagerItem : public QWidget
{
    Q_OBJECT
public:
    explicit FileManagerItem(QWidget *parent = nullptr);

    bool isSelected() const;
    void setSelected(bool selected);

private:
    bool m_selected = false;
};
