/*
 * Collects video files and an output folder for a new task and hands the file paths over through
 * takeFileList. Files arrive from the chooser or by drag and drop, and both ways go through
 * addFile, which applies the limits and adds a row. The window has a fixed height that is adjusted
 * by hand: rows and the detail panel each add or remove their share, and showing or hiding the
 * dialog sets it back to a base value. showEvent also reloads the folder and the mode from the
 * settings, so it decides the state the user starts from.
 */
#include "NewTaskDialog.h"

#include "ChooserStart.h"
#include "SettingsFile.h"
#include "UpFileItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QUrl>

namespace {

// ExpandedHeight must stay CollapsedHeight plus DetailHeight (498 + 190 = 688), because the mode
// switches add and subtract DetailHeight while showEvent sets the totals directly.
const int CollapsedHeight = 498;
const int ExpandedHeight = 688;
const int DetailHeight = 190;
const int RowStep = 24;
const int MaxFiles = 10;
const qint64 MaxFileSize = 2147483648LL;

const char *const SmartOn = "background-color: #409eff;color: #ffffff;";
const char *const SmartOff = "background-color: #ffffff;color: #555555;";
const char *const CustomOn = "background-color: #409eff;;color: #ffffff;";
const char *const CustomOff = "background-color: #ffffff;;color: #555555;";
const char *const CustomDisabled = "background-color: rgb(236, 236, 236);color: #555555;";

QVariant setting(const QString &key, const QVariant &fallback)
{
    // Opened anew for each read, so a value saved by another dialog in the meantime is picked up.
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    return settings.value(key, fallback);
}

bool folderExists(const QString &path)
{
    // An empty path names the working folder.
    return path.isEmpty() || QDir(path).exists();
}

} // namespace

NewTaskDialog::NewTaskDialog(QWidget *parent)
    : QDialog(parent)
    , dragPosition(0, 0)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    ui.widget_zoom->setAcceptDrops(false);
    ui.widget_3->setAcceptDrops(false);
    ui.widget_detail->setAcceptDrops(false);
    setAcceptDrops(true);
    ui.listWidget->setFocusPolicy(Qt::NoFocus);
    initConnections();
    setFixedHeight(CollapsedHeight);
    ui.widget_detail->hide();
    ui.lineEdit_iFrame->setValidator(new QIntValidator(1, 1000, this));
    ui.lineEdit_outFrameRate->setValidator(new QIntValidator(1, 1000, this));
    ui.lineEdit_outBitRate->setValidator(new QIntValidator(1, 10000, this));
    ui.lineEdit_QPMax->setValidator(new QIntValidator(1, 10000, this));
    ui.lineEdit_QPMin->setValidator(new QIntValidator(1, 10000, this));
}

void NewTaskDialog::initConnections()
{
    connect(ui.btn_close, &QPushButton::clicked, this, [this]() {
        // reject() hides the dialog, and hideEvent resets the height; clear() alone would remove
        // the rows without shrinking the window.
        reject();
        ui.listWidget->clear();
    });
    connect(ui.btn_cancel, &QPushButton::clicked, this, [this]() {
        reject();
        ui.listWidget->clear();
    });
    // The rows are kept on acceptance, because takeFileList still has to read them.
    connect(ui.btn_ok, &QPushButton::clicked, this, [this]() { accept(); });
    connect(ui.btn_selectFile, &QPushButton::clicked, this, [this]() { selectFiles(); });
    connect(ui.btn_select, &QPushButton::clicked, this, [this]() { selectOutPath(); });
    connect(ui.btn_taskType_AI, &QPushButton::clicked, this, [this]() { switchToSmartMode(); });
    connect(ui.btn_taskType_detail, &QPushButton::clicked, this, [this]() { switchToCustomMode(); });
    connect(ui.comboBox_controlType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { ui.stackedWidget->setCurrentIndex(index == 2 ? 0 : 1); });
}

void NewTaskDialog::setOutPath(QString path)
{
    // showEvent fills the same field from the settings, so a path set here lasts until the next
    // show.
    ui.lineEdit_path->setText(path);
}

void NewTaskDialog::addFile(QString path)
{
    // This is a warning only: the file is still added if it passes the checks below.
    if (path.contains(QLatin1Char(' ')))
        emit sig_msgText(
            tr("There are spaces in the file path,\n thumbnails and format information cannot be obtained"));
    const QFileInfo info(path);
    // Anything that is not an existing file counts as size 0 and so passes the size check;
    // takeFileList later drops paths that do not exist.
    const qint64 size = info.isFile() ? info.size() : 0;
    // A file of exactly 2147483648 bytes (2 x 1024 x 1024 x 1024) is still accepted.
    if (size > MaxFileSize) {
        emit sig_msgText(tr("Files larger than 2GB are not supported"));
        return;
    }
    if (ui.listWidget->count() >= MaxFiles) {
        emit sig_msgText(tr("A maximum of 10 files can be uploaded to a task"));
        return;
    }
    // Constructing the item with the list as parent already appends it. The row widget gets the
    // item so that its delete button can say which row to remove.
    auto *row = new QListWidgetItem(ui.listWidget);
    auto *rowWidget = new UpFileItem(row, path);
    connect(rowWidget, &UpFileItem::sig_removeOneItem, this, [this](QListWidgetItem *item) { removeOneItem(item); });
    // takeFileList reads the path back from this same role, so the two must match.
    row->setData(Qt::UserRole + 1, path);
    ui.listWidget->setItemWidget(row, rowWidget);
    row->setSizeHint(QSize(400, rowWidget->height()));
    setFixedHeight(height() + RowStep);
}

void NewTaskDialog::selectFiles()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, tr("Select mp4"), ChooserStart::folder(QStringLiteral("C:/")),
                                      tr("mp4 Files (*.mp4)"));
    // A cancelled chooser returns an empty list, so nothing is added.
    for (const QString &file : files)
        addFile(file);
}

void NewTaskDialog::selectOutPath()
{
    QString start = ui.lineEdit_path->text();
    // The start folder is the first usable one of the field, the saved setting and the
    // ChooserStart fallback. An empty field counts as usable and ends the search.
    if (!folderExists(start)) {
        start = setting(QStringLiteral("config/outFileSavePath"), QString()).toString();
        if (!folderExists(start))
            start = ChooserStart::folder(QStringLiteral("%1/OutFiles").arg(QCoreApplication::applicationDirPath()));
    }
    const QString dir = QFileDialog::getExistingDirectory(this, tr("OutPath"), start,
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The choice changes this dialog's field alone; the saved default folder stays as it is.
    if (!dir.isEmpty())
        ui.lineEdit_path->setText(dir);
}

void NewTaskDialog::appendModeStyles(const QString &smart, const QString &custom)
{
    // The leading semicolon closes whatever declaration the sheet ended with, so the appended
    // colours parse and, coming last, take effect.
    ui.btn_taskType_AI->setStyleSheet(ui.btn_taskType_AI->styleSheet() + QStringLiteral(";\t") + smart);
    ui.btn_taskType_detail->setStyleSheet(ui.btn_taskType_detail->styleSheet() + QStringLiteral(";\t") + custom);
}

void NewTaskDialog::switchToSmartMode()
{
    // Without this check a second click would subtract DetailHeight again. isHidden() looks at the
    // panel's own flag. With two rows the height goes from 688 + 48 = 736 to 546.
    if (ui.widget_detail->isHidden())
        return;
    ui.widget_detail->hide();
    setFixedSize(width(), height() - DetailHeight);
    appendModeStyles(QLatin1String(SmartOn), QLatin1String(CustomOff));
    taskType = 0;
}

void NewTaskDialog::switchToCustomMode()
{
    if (!ui.widget_detail->isHidden())
        return;
    // The window grows before the panel appears, and the other switch hides the panel before
    // shrinking, so the panel is not squeezed into the smaller height.
    setFixedSize(width(), height() + DetailHeight);
    ui.widget_detail->show();
    appendModeStyles(QLatin1String(SmartOff), QLatin1String(CustomOn));
    taskType = 1;
}

void NewTaskDialog::removeOneItem(QListWidgetItem *item)
{
    const int row = ui.listWidget->row(item);
    // An item that is not in this list has row -1; going on would shrink the window though no row
    // had gone.
    if (row < 0)
        return;
    // takeItem hands ownership of the item to the caller, which must delete it.
    delete ui.listWidget->takeItem(row);
    setFixedHeight(height() - RowStep);
}

void NewTaskDialog::takeFileList(QStringList &files)
{
    for (int i = 0; i < ui.listWidget->count(); ++i) {
        const QString path = ui.listWidget->item(i)->data(Qt::UserRole + 1).toString();
        if (QFileInfo::exists(path))
            files.append(path);
    }
    // The height is not reduced for the cleared rows; hideEvent and showEvent reset it.
    ui.listWidget->clear();
    ui.comboBox_videoCodec->setCurrentIndex(0);
    ui.comboBox_audioCodec->setCurrentIndex(0);
    ui.lineEdit_iFrame->setText(QStringLiteral("100"));
    ui.lineEdit_outFrameRate->setText(QStringLiteral("25"));
    ui.comboBox_controlType->setCurrentIndex(0);
    // Must follow the combo box reset: a change to index 0 makes the connected handler select page
    // 1, and this line puts page 0 back.
    ui.stackedWidget->setCurrentIndex(0);
    ui.lineEdit_outBitRate->setText(QStringLiteral("500"));
    ui.lineEdit_QPMax->setText(QStringLiteral("38"));
    ui.lineEdit_QPMin->setText(QStringLiteral("36"));
    ui.lineEdit_path->clear();
}

void NewTaskDialog::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            // The suffix test ignores case, so clip.MP4 passes. A URL that is not a local file
            // gives an empty path and is refused.
            if (QFileInfo(url.toLocalFile()).suffix().toLower() != QLatin1String("mp4"))
                return; // the whole drag is refused
        }
    }
    event->acceptProposedAction();
}

void NewTaskDialog::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return;
    for (const QUrl &url : data->urls())
        addFile(url.toLocalFile());
}

void NewTaskDialog::showEvent(QShowEvent *event)
{
    ui.lineEdit_path->setText(setting(QStringLiteral("config/outFileSavePath"), QString()).toString());
    if (setting(QStringLiteral("config/activeDetail"), false).toBool()) {
        ui.widget_detail->show();
        setFixedHeight(ExpandedHeight);
        appendModeStyles(QLatin1String(SmartOff), QLatin1String(CustomOn));
        ui.btn_taskType_detail->setEnabled(true);
        taskType = 1;
    } else {
        setFixedHeight(CollapsedHeight);
        ui.widget_detail->hide();
        // With activeDetail off the custom button is greyed and disabled, so switchToCustomMode
        // cannot be reached by a click.
        appendModeStyles(QLatin1String(SmartOn), QLatin1String(CustomDisabled));
        ui.btn_taskType_detail->setEnabled(false);
        taskType = 0;
    }
    // Index 2 leads to page 0 through the connected handler, matching the page takeFileList leaves
    // behind.
    ui.comboBox_controlType->setCurrentIndex(2);
    QDialog::showEvent(event);
}

void NewTaskDialog::hideEvent(QHideEvent *event)
{
    setFixedHeight(CollapsedHeight);
    ui.widget_detail->hide();
    QDialog::hideEvent(event);
}

bool NewTaskDialog::inDragBand(const QPoint &pos) const
{
    // The band runs from the top edge over the title and drop areas: with heights of 40 and 100, y
    // = 139 is inside and 140 is not.
    return pos.y() < ui.widget_title->height() + ui.widget_drop->height();
}

void NewTaskDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && inDragBand(event->pos()))
        dragPosition = event->globalPos() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void NewTaskDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton && inDragBand(event->pos()))
        move(event->globalPos() - dragPosition);
    QWidget::mouseMoveEvent(event);
}

void NewTaskDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}
