#include "TaskItemWidget.h"
#include "ui_TaskItemWidget.h"

#include "FileManagerItem.h"
#include "WrappedText.h"

#include <QEvent>
#include <QtConcurrent>

namespace {

// Look of each status: text, colour, retry shown, bar visibility
// (1 shown, 0 hidden, -1 unchanged), bar reset to 0.
struct StatusLook
{
    const char *text;
    const char *colour;
    bool retry;
    int bar;
    bool resetBar;
};

const StatusLook kLooks[] = {
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Task abnormal"), "red", true, 0, false},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Waiting"), "blue", false, 0, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Preparing"), "blue", false, 0, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Transcoding"), "blue", false, 1, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Waiting for compression"), "blue", false, 0, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Uploading"), "blue", false, 1, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Compressing"), "blue", false, -1, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Downloading"), "blue", false, 1, true},
    {QT_TRANSLATE_NOOP("TaskItemWidget", "Compression completed"), "green", false, 0, false},
};

// Status 7 once the result has come but could not be checked yet: nothing
// downloads, and no bar moves until the check is tried again.
const StatusLook kCheckWaitingLook = {QT_TRANSLATE_NOOP("TaskItemWidget", "Waiting to check the compressed file"),
                                      "blue", false, 0, true};

} // namespace

TaskItemWidget::TaskItemWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TaskItemWidget)
{
    ui->setupUi(this);
    ui->widget_9->installEventFilter(this);
    thumbnailWatcher = new QFutureWatcher<QString>(this);
    connect(thumbnailWatcher, &QFutureWatcher<QString>::finished, this, [this]() { onThumbnailReady(); });
    ui->progressBar->setRange(0, 100);
    ui->label_name->setTextInteractionFlags(Qt::NoTextInteraction);
    // The name column is as wide as its header, whatever the name: the
    // name is fitted to the label rather than the label to the name.
    ui->label_name->setSizePolicy(QSizePolicy::Ignored, ui->label_name->sizePolicy().verticalPolicy());
    ui->label_name->installEventFilter(this);
    ui->label_status->setTextInteractionFlags(Qt::NoTextInteraction);
    // The time comes from the task table: never read as markup.
    ui->label_time->setTextFormat(Qt::PlainText);
    connect(ui->btn_delete, &QPushButton::clicked, this, [this]() { emit sig_deleteCurrentTaskRecord(selfTaskId, listItem); });
    connect(ui->btn_retry, &QPushButton::clicked, this, [this]() { emit sig_retry(selfTaskId, listItem); });
}

TaskItemWidget::~TaskItemWidget()
{
    // A running job finishes on its worker; its result is dropped.
    if (thumbnailWatcher->isRunning())
        thumbnailWatcher->cancel();
    delete ui;
}

QString TaskItemWidget::sizeText(qint64 bytes)
{
    return FileManagerItem::sizeText(bytes);
}

void TaskItemWidget::setNameAndSize(QString name, qint64 bytes)
{
    fileName = name;
    fileBytes = bytes;
    ui->label_name->setToolTip(WrappedText::plainToolTip(name, ui->label_name));
    showName();
}

void TaskItemWidget::showName()
{
    // The name comes from the disk: it is escaped so that it reads as plain
    // text inside the coloured size bracket. Once the label has its place in
    // the row, a name it cannot show whole breaks anywhere and is cut at
    // the row's height (the tooltip has it whole).
    QLabel *label = ui->label_name;
    if (!label->isVisible()) {
        label->setText(WrappedText::markedName(QStringLiteral("blue"), sizeText(fileBytes), fileName));
        return;
    }
    const QRect room = label->contentsRect();
    label->setText(WrappedText::markedName(QStringLiteral("blue"), sizeText(fileBytes), fileName, label->font(),
                                           room.width(), WrappedText::linesIn(label->font(), room.height())));
}

void TaskItemWidget::setTime(QString time)
{
    ui->label_time->setText(time);
}

void TaskItemWidget::setStatus(int value)
{
    if (value == status && statusApplied)
        return;
    statusApplied = true;
    status = value;
    showStatus();
}

void TaskItemWidget::setCheckWaiting(bool waiting)
{
    if (waiting == checkWaiting)
        return;
    checkWaiting = waiting;
    if (statusApplied && status == 7)
        showStatus();
}

void TaskItemWidget::showStatus()
{
    if (status < 0 || status > 8)
        return;
    const StatusLook &look = status == 7 && checkWaiting ? kCheckWaitingLook : kLooks[status];
    ui->label_status->setText(
        QStringLiteral("<font color = '%1'> %2 </font>").arg(QLatin1String(look.colour), tr(look.text)));
    ui->btn_retry->setVisible(look.retry);
    ui->btn_delete->setVisible(true);
    if (look.bar >= 0)
        ui->progressBar->setVisible(look.bar == 1);
    if (look.resetBar)
        ui->progressBar->setValue(0);
}

void TaskItemWidget::setProgress(int percent)
{
    if (ui->progressBar->value() == percent)
        return;
    ui->progressBar->setValue(percent);
    ui->progressBar->repaint();
}

QString TaskItemWidget::makeThumbnail(QString videoPath)
{
    return FileManagerItem::getThumbnailPath(videoPath);
}

void TaskItemWidget::loadThumbnail(QString videoPath)
{
    thumbnailWatcher->cancel();
    const QString path = videoPath;
    thumbnailWatcher->setFuture(QtConcurrent::run([path]() { return makeThumbnail(path); }));
}

void TaskItemWidget::onThumbnailReady()
{
    if (thumbnailWatcher->isCanceled())
        return;
    const QString image = thumbnailWatcher->result();
    if (!image.isEmpty())
        setThumbnail(image);
}

void TaskItemWidget::setThumbnail(QString imagePath)
{
    ui->label_oldPic->setStyleSheet(QStringLiteral("border-image: url(\"%1\"); border-radius:4px;").arg(imagePath));
}

bool TaskItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->label_name) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            showName();
    } else if (event->type() == QEvent::Enter) {
        setStyleSheet(QStringLiteral("background-color:#d9d9d9;"));
    } else if (event->type() == QEvent::Leave) {
        setStyleSheet(QStringLiteral("background-color:white;"));
    }
    return QObject::eventFilter(watched, event);
}
