#pragma once

#include <QFutureWatcher>
#include <QString>
#include <QWidget>

namespace Ui {
class TaskItemWidget;
}
class QListWidgetItem;

// One row of the task list on the "Progress" page: thumbnail, size and name,
// start time, the status as coloured text over a thin progress bar, and the
// retry and delete buttons. The row decides nothing about tasks: its buttons
// only emit signals that carry the row's task id and list item.
class TaskItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TaskItemWidget(QWidget *parent = nullptr);
    ~TaskItemWidget() override;

    void setSelfTaskId(QString id) { selfTaskId = id; }
    QString getSelfTaskId() const { return selfTaskId; }
    void setListItem(QListWidgetItem *item) { listItem = item; }
    int getStatus() const { return status; }

    // Shows "[<size>] <name>"; the name is shown as plain text, broken
    // anywhere and cut at the row's height when it is too long for its
    // column, and whole in the tooltip.
    void setNameAndSize(QString name, qint64 bytes);
    void setTime(QString time);
    void setStatus(int value);
    // Whether the task's result has come but waits for a check that could
    // not run to be tried again: status 7 then shows that wait, not a
    // download.
    void setCheckWaiting(bool waiting);
    void setProgress(int percent);
    // Makes (or reuses) the video's thumbnail off the GUI thread.
    void loadThumbnail(QString videoPath);
    void setThumbnail(QString imagePath);

    // "1023KB", "1MB": whole megabytes when there is at least one, else
    // whole kilobytes.
    static QString sizeText(qint64 bytes);
    // "<folder>/screen/screen_<complete base name>.png", made with ffmpeg
    // when missing; empty when the video is missing or no picture came.
    static QString makeThumbnail(QString videoPath);

signals:
    void sig_deleteCurrentTaskRecord(QString selfTaskId, QListWidgetItem *item);
    void sig_retry(QString selfTaskId, QListWidgetItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onThumbnailReady();
    void showName();
    void showStatus();

    Ui::TaskItemWidget *ui;
    QString fileName;
    qint64 fileBytes = 0;
    QListWidgetItem *listItem = nullptr;
    QString selfTaskId;
    int status = 8;
    bool statusApplied = false;
    bool checkWaiting = false;
    QFutureWatcher<QString> *thumbnailWatcher = nullptr;
};
