#include "FileManagerItem.h"
#include "ui_FileManagerItem.h"

#include "Logger.h"
#include "PlatformFiles.h"
#include "ThumbnailLabel.h"
#include "TileNameLabel.h"
#include "WrappedText.h"
#include "ZNUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QtMath>
#include <QHash>
#include <QPair>
#include <QtConcurrent>

#include <atomic>
#include <mutex>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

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
struct NameLine
{
    int start;
    QString text;
};

// The lines the name label shows: the text laid out in the label's font at
// its width, wrapped at word boundaries or, for a word wider than a line,
// anywhere; as many lines as the label's height holds; when text remains,
// the last of them takes the rest, elided at the right with "…". Each line
// with the offset in the text where it starts.
QList<NameLine> nameLines(const QString &text, const QFont &font, const QSize &room)
{
    const QChar ellipsis(0x2026);
    const int width = qMax(1, room.width());
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // Each line is as high as the fonts it uses (a Chinese name falls back
    // to another face); a line below the room's height is not shown.
    QList<QPair<int, int>> ranges;
    qreal height = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qreal lineHeight = qCeil(line.height()) + qMax<qreal>(0, line.leading());
        if (!ranges.isEmpty() && height + lineHeight > room.height()) {
            cut = true;
            break;
        }
        height += lineHeight;
        ranges << qMakePair(line.textStart(), line.textLength());
    }
    layout.endLayout();

    QList<NameLine> lines;
    for (int i = 0; i < ranges.size(); ++i) {
        // A break at a space leaves it at the line's end, where it shows nothing.
        QString line = text.mid(ranges.at(i).first, ranges.at(i).second);
        while (!line.isEmpty() && line.at(line.size() - 1).isSpace() && line.at(line.size() - 1) != QChar(QChar::Nbsp))
            line.chop(1);
        lines << NameLine{ranges.at(i).first, line};
    }
    if (!cut)
        return lines;

    // The last line shown takes the rest of the text and ends in "…".
    const QFontMetrics metrics(font);
    const QString rest = text.mid(ranges.last().first);
    QString last = metrics.elidedText(rest, Qt::ElideRight, width);
    if (!last.endsWith(ellipsis)) {
        last = rest;
        while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) {
            last.chop(1);
            if (!last.isEmpty() && last.at(last.size() - 1).isHighSurrogate())
                last.chop(1);
        }
        last += ellipsis;
    }
    lines.last().text = last;
    return lines;
}

} // namespace

FileManagerItem::FileManagerItem(int type, QWidget *parent)
    : QWidget(parent), ui(new Ui::FileManagerItem), type(type), tileId(++nextTileId)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground, true);
    ui->label_name->setTextFormat(Qt::PlainText);
    // The shown name follows the label's font and size (a style sheet that
    // reaches the label once the tile is in its grid, a new layout).
    ui->label_name->installEventFilter(this);

    if (type == 1) {
        ui->label_pic->setScaledContents(false);
        ui->label_pic->setFixedSize(51, 41);
        ui->label_pic->setStyleSheet(QString::fromLatin1(kFolderPicStyle));
        ui->gridLayout->setAlignment(ui->label_pic, Qt::AlignCenter);
    }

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
    // A window going takes the focus from an open name editor, which then
    // finishes its editing: by then this tile is half gone, and that is no
    // commit.
    if (nameEditor) {
        disconnect(nameEditor, nullptr, this, nullptr);
        nameEditor->removeEventFilter(this);
    }
    if (thumbnailWatcher)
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
    ui->label_pic->setPicture(QPixmap());
    ui->label_pic->setStyleSheet(QStringLiteral("QLabel#label_pic{border-image: url(\"%1\");}").arg(quoted));
    thumbnailPath = imagePath;
}

QString FileManagerItem::thumbnail() const
{
    return thumbnailPath;
}

void FileManagerItem::loadThumbnail(const QString &videoPath)
{
    // Made with the first job: a folder never has one, and the tiles of the
    // first page are built before their pictures are asked for.
    if (!thumbnailWatcher) {
        thumbnailWatcher = new QFutureWatcher<Thumbnail>(this);
        connect(thumbnailWatcher, &QFutureWatcher<Thumbnail>::finished, this, &FileManagerItem::onThumbnailFinished);
    }
    thumbnailWatcher->cancel();
    thumbnailWatcher->setFuture(QtConcurrent::run(&FileManagerItem::readThumbnail, videoPath));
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
    // Only a plain file at the name is a thumbnail. A link there is never
    // followed (it may lead to any file, the client's own among them), and
    // nothing is made over what stands there: the tile has no picture.
    if (PlatformFiles::isPlainFile(image))
        return image;
    const QFileInfo there(image);
    if (there.exists() || there.isSymLink())
        return QString();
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

FileManagerItem::Thumbnail FileManagerItem::readThumbnail(const QString &videoPath)
{
    Thumbnail thumbnail;
    thumbnail.path = getThumbnailPath(videoPath);
    if (thumbnail.path.isEmpty())
        return thumbnail;
    // One picture read at a time: a page asks for all of its tiles' at once,
    // and readers on every core would take the one the GUI thread needs to
    // build the window (ffmpeg runs, above, stay side by side).
    static QMutex reading;
    QMutexLocker lock(&reading);
    // Opened as the client's own files are: no link followed, nothing
    // waited on, only a plain file; read as it streams in.
    int fd = -1;
    if (PlatformFiles::openStateFile(thumbnail.path, &fd) != PlatformFiles::StateFile::Opened) {
        thumbnail.path.clear();
        return thumbnail;
    }
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        QImageReader reader(&file);
        thumbnail.image = reader.read();
    } else {
#ifdef Q_OS_WIN
        _close(fd);
#else
        ::close(fd);
#endif
    }
    return thumbnail;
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
    if (watched == ui->label_name) {
        if (nameShown && (event->type() == QEvent::FontChange || event->type() == QEvent::Resize) &&
            (ui->label_name->font() != nameFont || ui->label_name->contentsRect().size() != nameRoom))
            layOutName(false); // the label's resize comes from a layout placing it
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
    Thumbnail made = thumbnailWatcher->result();
    if (made.path.isEmpty())
        return;
    // A picture with transparency, or one not read here, goes through the
    // style sheet as any picture did: it shows what the sheet draws below.
    if (made.image.isNull() || made.image.hasAlphaChannel()) {
        setThumbnail(made.path);
        return;
    }
    // The finished job lets go of its copy of the picture (it would stay in
    // the future as long as the watcher holds it), so that the tile's pixmap
    // is made from the only one, in place.
    thumbnailWatcher->setFuture(QFuture<Thumbnail>());
    ui->label_pic->setPicture(QPixmap::fromImage(std::move(made.image)));
    thumbnailPath = made.path;
}

void FileManagerItem::showName()
{
    layOutName(true);
    setToolTip(WrappedText::plainToolTip(name, this));
}

void FileManagerItem::layOutName(bool settleLayouts)
{
    if (layingOutName)
        return;
    layingOutName = true;
    TileNameLabel *label = ui->label_name;
    // Measured in the font the label paints with (its style sheet's, applied
    // when it is polished) at its place in the tile: a font looked up apart
    // from the label may be another typeface on another machine.
    label->ensurePolished();
    // The label's place in the tile as the layouts make it, also while the
    // tile is hidden (there a layout inside waits for its resize event).
    QList<QWidget *> chain;
    for (QWidget *w = label->parentWidget(); settleLayouts && w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w == this)
            break;
    }
    for (QWidget *w : chain) {
        if (QLayout *l = w->layout()) {
            l->activate();
            if (l->geometry() != w->contentsRect())
                l->setGeometry(w->contentsRect());
        }
    }
    const int margin = label->margin();
    const QSize room = label->contentsRect().size() - QSize(2 * margin, 2 * margin);
    nameShown = true;
    nameFont = label->font();
    nameRoom = label->contentsRect().size();

    // What the label shows: for a file its size text, joined to the name by
    // a no-break space so that the size never stands on a line alone.
    QString shownName = name;
    shownName.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString prefix = type == 1 ? QString() : QStringLiteral("[%1]").arg(sizeText(fileSize)) + QChar(QChar::Nbsp);
    const QList<NameLine> lines = nameLines(prefix + shownName, label->font(), room);

    // A file's size text in blue. The name is the user's text, shown as
    // written: plain text, white space kept, no wrapping beyond the lines.
    QList<TileNameLabel::Line> shown;
    for (const NameLine &line : lines)
        shown << TileNameLabel::Line{line.text, qBound(0, prefix.size() - line.start, line.text.size())};
    ui->label_name->setLines(shown);
    layingOutName = false;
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
