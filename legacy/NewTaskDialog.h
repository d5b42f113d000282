#pragma once

#include "ui_NewTaskDialog.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

class QListWidgetItem;

// The older "添加视频" dialog: up to ten MP4 files, smart or custom
// compression and an output folder. Its only output is takeFileList().
class NewTaskDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewTaskDialog(QWidget *parent = nullptr);

    void setOutPath(QString path);
    // Appends the listed paths that still exist to files, then empties the
    // list and resets the fields.
    void takeFileList(QStringList &files);

signals:
    void sig_msgText(QString);
    void sig_changeDefaultOutFilePath(QString);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initConnections();
    void addFile(QString path);
    void selectFiles();
    void selectOutPath();
    void switchToSmartMode();
    void switchToCustomMode();
    void removeOneItem(QListWidgetItem *item);
    void appendModeStyles(const QString &smart, const QString &custom);
    bool inDragBand(const QPoint &pos) const;

    friend class LegacyTestAccess;

    QPoint dragPosition;
    int taskType = 0;
    Ui::NewTaskDialog ui;
};
