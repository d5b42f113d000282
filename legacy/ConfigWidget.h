#pragma once

#include "ui_ConfigWidget.h"

#include <QDialog>
#include <QPoint>

// The older settings dialog: the box's address and port with a connection
// test, the compression-detail switch, the default output folder, and an
// about page. It reads ./config.ini on every show and writes it on close.
class ConfigWidget : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigWidget(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void initConnections();
    void readConfig();
    void saveConfig();
    void testConnection();
    void selectOutPath();

    friend class LegacyTestAccess;

    QPoint dragPosition;
    Ui::ConfigWidget ui;
    // The whole folder as loaded or chosen; the field shows at most 25
    // characters of it.
    QString outPath;
};
