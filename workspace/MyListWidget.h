#pragma once

#include <QListWidget>

namespace Ui { class MyListWidget; }

// The tile grid of the "My files" page: an icon-mode list that spreads its
// 200-pixel columns evenly over its width and leaves selection to the tiles.
class MyListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit MyListWidget(QWidget *parent = nullptr);
    ~MyListWidget() override;

    // Spacing that shares the width left over beyond whole columns among the
    // columns; a grid narrower than one column gets none.
    static int spacingForWidth(int width);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::MyListWidget *ui;
};
