#pragma once

#include <QMainWindow>

namespace Ui {
class MainWindow;
}

// Holder of one video picture inside a player pane: the pane puts it into
// its picture area, makes it the parent of the pane's player and makes the
// player's picture its central widget. Never a window of its own.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    Ui::MainWindow *ui;
};
