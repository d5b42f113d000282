#include "FileManagerItem.h"
#include "ui_FileManagerItem.h"

#include "Logger.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QHash>
#include <QPair>
#include <QtConcurrent>

#include <atomic>
#include <mutex>

namespace {

const int kNameWidth = 330;
const char *const kHoverStyle = "background-color:#e0f5ff;";
const char *const kPlainStyle = "background-color:white;";
const char *const kFolderPicStyle = "QLabel#label_pic{border-image: url(:/vintrel/Resources/icon_folder.png);}";
const char *const kProgressStyle =
    "\nQProgressBar{height:10px;text-align:center;font-size:10px;color:black;background-color: #ebeef5;"
    "border-radius:5px;}QProgressBar::chunk{border-radius:5px; background-color: #409eff; }";
const char *const kCheckMarkStyle =
    "border-image: url(:/vintrel/Resources/zn_item_check.png);background-color:transparent";

// Letters, digits, [ ] - ( ) _ and the CJK ideographs; file names also ".".
const char *const kFolderNamePattern = "^[a-zA-Z0-9\\[\\]\\-()_\\x{4e00}-\\x{9fa5}]*$";
const char *const kFileNamePattern = "^[a-zA-Z0-9\\[\\]\\-()_.\\x{4e00}-\\x{9fa5}]*$";

std::atomic<int> nextTileId{0};

// Files whose picture ffmpeg could not make, with the size and modification
// time they had then: an unchanged file is not handed to ffmpeg again on
// every listing. Shared by the thumbnail jobs of all tiles.
struct FailedThumbnails
{
    std::mutex mutex;
    QHash<QString, QPair<qint64, qint64>> files;
};

FailedThumbnails &failedThumbnails()
{
    static FailedThumbnails failed;
    return failed;
}

// A tooltip that shows the text as it is, whatever it holds.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

FileManagerItem::FileManagerItem(int type, QWidget *parent)
    : QWidget(parent), ui(new Ui::FileManagerItem), type(type), tileId(++nextTileId)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground, true);
    ui->label_name->setTextFormat(Qt::PlainText);

    if (type == 1) {
        ui->label_pic->setScaledContents(false);
        ui->label_pic->setFixedSize(51, 41);
        ui->label_pic->setStyleSheet(QString::fromLatin1(kFolderPicStyle));
        ui->gridLayout->setAlignment(ui->label_pic, Qt::AlignCenter);
    }

    thumbnailWatcher = new QFutureWatcher<QString>(this);
    connect(thumbnailWatcher, &QFutureWatcher<QString>::finished, this, &FileManagerItem::onThumbnailFinished);

    installEventFilter(this);
}

QLineEdit *FileManagerItem::editor()
{
    if (nameEditor)
        return nameEditor;
    nameEditor = new QLineEdit(ui->widget_2);
    nameEditor->setObjectName(QStringLiteral("lineEdit"));
    nameEditor->setMinimumHeight(35);
    nameEditor->setMaximumHeight(35);
    nameEditor->setContextMenuPolicy(Qt::NoContextMenu);
    nameEditor->setStyleSheet(QStringLiteral("font-family: \"%1\";\nfont-size: 14px;\ncolor: #555555;")
                                  .arg(QString::fromUtf8("宋体")));
    nameEditor->setMaxLength(50);
    nameEditor->setAlignment(Qt::AlignCenter);
    nameEditor->hide();
    ui->gridLayout->addWidget(nameEditor, 1, 0);
    const QRegularExpression pattern(QString::fromLatin1(type == 1 ? kFolderNamePattern : kFileNamePattern));
    nameEditor->setValidator(new QRegularExpressionValidator(pattern, nameEditor));
    // Return and focus-out also commit a text the validator does not accept
    // (a name set before the editor opened), which editingFinished skips.
    nameEditor->installEventFilter(this);
    connect(nameEditor, &QLineEdit::editingFinished, this, &FileManagerItem::slot_changeName);
    return nameEditor;
}

QProgressBar *FileManagerItem::progress()
{
    if (progressBar)
        return progressBar;
    progressBar = new QProgressBar(this);
    progressBar->setValue(0);
    progressBar->setFixedSize(164, 10);
    progressBar->raise();
    progressBar->move(13, 97);
    progressBar->hide();
    progressBar->setStyleSheet(QString::fromLatin1(kProgressStyle));
    return progressBar;
}

QLabel *FileManagerItem::mark()
{
    if (checkMark)
        return checkMark;
    checkMark = new QLabel(ui->widget_2);
    checkMark->setFixedSize(16, 16);
    checkMark->move(0, 0);
    checkMark->hide();
    checkMark->setStyleSheet(QString::fromLatin1(kCheckMarkStyle));
    return checkMark;
}

FileManagerItem::~FileManagerItem()
{
    thumbnailWatcher->cancel();
    delete ui;
}

void FileManagerItem::setName(const QString &newName)
{
    name = newName;
    showName();
}

QString FileManagerItem::getName() const
{
    return name;
}

void FileManagerItem::setFileSize(qint64 bytes)
{
    fileSize = bytes;
}

qint64 FileManagerItem::getFileSize() const
{
    return fileSize;
}

void FileManagerItem::setDirPath(const QString &path)
{
    dirPath = path;
}

QString FileManagerItem::getDirPath() const
{
    return dirPath;
}

void FileManagerItem::setThumbnail(const QString &imagePath)
{
    QString quoted = imagePath;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    ui->label_pic->setStyleSheet(QStringLiteral("QLabel#label_pic{border-image: url(\"%1\");}").arg(quoted));
}

void FileManagerItem::loadThumbnail(const QString &videoPath)
{
    thumbnailWatcher->cancel();
    thumbnailWatcher->setFuture(QtConcurrent::run(&FileManagerItem::getThumbnailPath, videoPath));
}

int FileManagerItem::getType() const
{
    return type;
}

void FileManagerItem::setSelected(bool value)
{
    selected = value;
    setStyleSheet(QString::fromLatin1(value ? kHoverStyle : kPlainStyle));
    if (value)
        mark()->show();
    else if (checkMark)
        checkMark->hide();
}

bool FileManagerItem::isSelected() const
{
    return selected;
}

void FileManagerItem::setCopying(bool value)
{
    copying = value;
    if (type == 0 && value)
        progress()->show();
    else if (progressBar)
        progressBar->hide();
}

bool FileManagerItem::isCopying() const
{
    return copying;
}

void FileManagerItem::setTaskId(const QString &id)
{
    taskId = id;
}

QString FileManagerItem::getTaskId() const
{
    return taskId;
}

void FileManagerItem::setProgress(int percent)
{
    if (type == 0)
        progress()->setValue(percent);
}

bool FileManagerItem::isEditing() const
{
    return nameEditor && !nameEditor->isHidden();
}

QString FileManagerItem::sizeText(qint64 bytes)
{
    const qint64 mib = bytes / 1048576;
    if (mib != 0)
        return QStringLiteral("%1MB").arg(mib);
    return QStringLiteral("%1KB").arg(bytes / 1024);
}

QString FileManagerItem::thumbnailPathFor(const QString &videoPath)
{
    const QFileInfo info(videoPath);
    return info.absolutePath() + QStringLiteral("/screen/")
           + ZNUtil::fitName(QStringLiteral("screen_"), info.completeBaseName(), QStringLiteral(".png"));
}

QString FileManagerItem::getThumbnailPath(const QString &videoPath)
{
    const QFileInfo info(videoPath);
    if (!info.isFile())
        return QString();
    const QString image = thumbnailPathFor(videoPath);
    if (QFileInfo::exists(image))
        return image;
    const QPair<qint64, qint64> stamp(info.size(), info.lastModified().toMSecsSinceEpoch());
    FailedThumbnails &failed = failedThumbnails();
    {
        std::lock_guard<std::mutex> lock(failed.mutex);
        const auto known = failed.files.constFind(videoPath);
        if (known != failed.files.constEnd() && known.value() == stamp)
            return QString();
    }
    bool timedOut = false;
    if (ZNUtil::getVideoScreen(videoPath, image, &timedOut))
        return image;
    // A run cut off at its time limit (a busy machine) is tried again next
    // time; only a video ffmpeg could not read is not handed to it again.
    if (timedOut)
        return QString();
    std::lock_guard<std::mutex> lock(failed.mutex);
    if (failed.files.size() >= 10000)
        failed.files.clear();
    failed.files.insert(videoPath, stamp);
    return QString();
}

bool FileManagerItem::isUsableName(const QString &candidate)
{
    if (candidate.isEmpty() || candidate == QLatin1String(".") || candidate == QLatin1String(".."))
        return false;
    if (candidate.contains(QLatin1Char('/')) || candidate.contains(QLatin1Char('\\')))
        return false;
    // Windows keeps these for devices, also with a suffix ("con.txt").
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return !reserved.match(candidate).hasMatch();
}

void FileManagerItem::slot_otherSingleOneClicked(int id)
{
    if (id == tileId)
        return;
    selected = false;
    setSelected(false);
}

void FileManagerItem::startRename(const QString &newName)
{
    const QString target = newName.isEmpty() ? name : newName;
    QString editText = target;
    if (type == 0) {
        const QStringList parts = target.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        if (parts.size() < 2) {
            notice("File format error");
            return;
        }
        suffix = parts.last();
        editText = parts.mid(0, parts.size() - 1).join(QLatin1Char('.'));
    }
    nameHandled = false;
    QLineEdit *edit = editor();
    edit->setText(editText);
    editorOpenText = edit->text(); // as the editor holds it (at most 50 characters)
    edit->show();
    edit->selectAll();
    edit->setFocus();
    ui->label_name->hide();
    name = target;
}

void FileManagerItem::slot_changeName()
{
    // The focus leaving for a notice box is no new commit.
    if (!isEditing() || noticePending)
        return;
    if (nameEditor->hasFocus())
        nameHandled = true;
    else if (nameHandled)
        return; // this edit was committed already

    const QString text = nameEditor->text();
    // Committing the text the editor opened with renames nothing: a long name
    // the editor had to cut must not be cut on disk by a plain Enter.
    const bool unchanged = text == editorOpenText;
    const QString oldPath = dirPath + QLatin1Char('/') + name;

    if (text.contains(QLatin1Char(' '))) {
        notice("Path name cannot contain spaces");
        return;
    }
    if (text.isEmpty()) {
        notice("File name cannot be empty");
        closeEditor();
        return;
    }

    if (type == 0) {
        const QString newName = text + QLatin1Char('.') + suffix;
        if (unchanged || newName == name) {
            closeEditor();
            return;
        }
        if (!isUsableName(text) || !isUsableName(newName)) {
            notice("This name cannot be used");
            return;
        }
        const QString newPath = dirPath + QLatin1Char('/') + newName;
        if (!QFileInfo::exists(oldPath)) {
            notice("Modification failed, file does not exist");
            closeEditor();
            return;
        }
        // QFile::rename never replaces an existing file.
        if (!QFile::rename(oldPath, newPath)) {
            notice("Modification failed, Please check if the file is occupied");
            closeEditor();
            return;
        }
        // The converted MP4 copy follows the video. A copy already under the
        // new name belonged to no existing file and would be taken for this one's.
        const QString oldCopy = ZNUtil::getConvertMp4Path(oldPath);
        if (QFileInfo::exists(oldCopy)) {
            const QString newCopy = ZNUtil::getConvertMp4Path(newPath);
            QFile::remove(newCopy);
            if (!QFile::rename(oldCopy, newCopy)) {
                Logger::write(Logger::Error, "[FileManagerItem] File changeName convertFile rename fail");
                if (!QFile::remove(oldCopy))
                    Logger::write(Logger::Error, "[FileManagerItem] File changeName convertFile delete fail");
            }
        }
        name = newName;
        closeEditor();
        return;
    }

    if (!unchanged && !isUsableName(text)) {
        notice("This name cannot be used");
        return;
    }
    const QString newPath = unchanged ? oldPath : dirPath + QLatin1Char('/') + text;
    if (newPath == oldPath) {
        // The name was kept: a new folder is made under its proposed name.
        if (!QFileInfo(oldPath).isDir()) {
            if (!QDir().mkdir(oldPath)) {
                notice("Failed to create a new folder");
                return;
            }
            emit sig_createFinish();
        }
        if (!QFileInfo::exists(oldPath + QStringLiteral("/screen")) && !QDir().mkdir(oldPath + QStringLiteral("/screen"))) {
            notice("Failed to create a screenshot folder");
            return;
        }
        closeEditor();
        return;
    }

    if (QFileInfo(oldPath).isDir()) {
        // A rename onto an existing (empty) folder would replace it.
        if (QFileInfo::exists(newPath) || !QDir().rename(oldPath, newPath)) {
            notice("Modification failed, Please check if the folder or files inside the folder are occupied");
            closeEditor();
            return;
        }
    } else {
        // A new folder that got another name before it was made.
        if (!QDir().mkdir(newPath)) {
            notice("Failed to create, Please check if the folder or files inside the folder are occupied");
            closeEditor();
            return;
        }
        emit sig_createFinish();
    }
    if (!QFileInfo::exists(newPath + QStringLiteral("/screen")) && !QDir().mkdir(newPath + QStringLiteral("/screen"))) {
        notice("Failed to create a screenshot folder");
        return;
    }
    name = text;
    closeEditor();
}

bool FileManagerItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == nameEditor) {
        if (!nameEditor->hasAcceptableInput()) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter)
                    slot_changeName();
            } else if (event->type() == QEvent::FocusOut) {
                slot_changeName();
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != this)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Enter:
        setStyleSheet(QString::fromLatin1(kHoverStyle));
        break;
    case QEvent::Leave:
        if (!selected)
            setStyleSheet(QString::fromLatin1(kPlainStyle));
        break;
    case QEvent::MouseButtonDblClick:
        if (type == 1)
            emit sig_enterFolder(name);
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::ControlModifier) {
            selected = !selected;
            setSelected(selected);
            emit sig_selectStatusChanged();
        } else if (mouse->button() == Qt::LeftButton || (mouse->button() == Qt::RightButton && !selected)) {
            selected = true;
            setSelected(true);
            emit sig_singleOneClicked(tileId);
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FileManagerItem::onThumbnailFinished()
{
    if (thumbnailWatcher->isCanceled())
        return;
    const QString image = thumbnailWatcher->result();
    if (!image.isEmpty())
        setThumbnail(image);
}

void FileManagerItem::showName()
{
    // The name label's font as its style sheet sets it (measured without
    // polishing the label ahead of its page).
    QFont font(ui->label_name->font());
    font.setFamily(QString::fromUtf8("宋体"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    if (type == 1) {
        ui->label_name->setTextFormat(Qt::PlainText);
        ui->label_name->setText(metrics.horizontalAdvance(name) >= kNameWidth
                                    ? metrics.elidedText(name, Qt::ElideRight, kNameWidth)
                                    : name);
    } else {
        const QString size = sizeText(fileSize);
        const int room = kNameWidth - metrics.horizontalAdvance(QStringLiteral(" [%1] ").arg(size));
        const QString shown =
            metrics.horizontalAdvance(name) >= room ? metrics.elidedText(name, Qt::ElideRight, room) : name;
        // The name is the user's text: escaped, so that it shows as written.
        ui->label_name->setTextFormat(Qt::RichText);
        ui->label_name->setText(
            QStringLiteral("<font color = '#409eff'> [%1] </font> %2").arg(size, shown.toHtmlEscaped()));
    }
    setToolTip(plainToolTip(name));
}

void FileManagerItem::closeEditor()
{
    {
        // Closing the editor moves the focus away; that is no second commit.
        const QSignalBlocker blocker(editor());
        nameEditor->removeEventFilter(this);
        nameEditor->clearFocus();
        nameEditor->hide();
        nameEditor->installEventFilter(this);
    }
    ui->label_name->show();
    showName();
}

void FileManagerItem::notice(const char *text)
{
    nameHandled = false;
    noticePending = true;
    const QString message = tr(text);
    const QPointer<FileManagerItem> self(this);
    // Shown once the commit has returned: the notice box runs an event loop
    // of its own, in which the page may be rebuilt and this tile (and the
    // editor whose signal led here) deleted.
    QMetaObject::invokeMethod(
        this,
        [self, message]() {
            emit self->sig_msgNotice(message);
            if (self)
                self->noticePending = false;
        },
        Qt::QueuedConnection);
}
