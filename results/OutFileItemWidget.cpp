/*
 * Fills a record row at once with what is known and completes it from background jobs. setTaskData
 * settles the paths first, then writes names, ratio and time and starts the thumbnail and media
 * jobs; a watcher brings each result back to the GUI thread, where the labels are set. The jobs
 * are static and get copies of the paths, so what they share is a table of known facts behind a
 * mutex. Names are fitted again on show and on resize, because the cut depends on widths settled
 * then.
 */
#include "OutFileItemWidget.h"
#include "ui_OutFileItemWidget.h"

#include "FileManagerItem.h"
#include "OutFilePicHoverWidget.h"
#include "PlatformFiles.h"
#include "WrappedText.h"
#include "ZNUtil.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QHash>
#include <QtConcurrent>

#include <mutex>

namespace {

const int kPicWidth = 150;
const int kPicHeight = 90;
// A name label holds two lines.
const int kNameLines = 2;

// A tooltip that shows the text as it is, whatever it holds.
// The thumbnail as the label shows it: stretched over the label, with the
// label's rounded corners.
QPixmap roundedThumbnail(const QPixmap &image)
{
    QPixmap out(kPicWidth, kPicHeight);
    // A new pixmap has undefined content, and the clip below leaves the corners unpainted, so they
    // must be made transparent first.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kPicWidth, kPicHeight), 4, 4);
    painter.setClipPath(clip);
    // The aspect ratio is not kept: a 1920x1080 image shrinks 12.8 times across and 12 times down.
    painter.drawPixmap(QRect(0, 0, kPicWidth, kPicHeight), image);
    return out;
}

// The facts of files already probed, with the size and modification time
// they had then: a refresh of the page probes only files that changed.
// Shared by the jobs of all rows.
struct KnownFacts
{
    struct Entry
    {
        qint64 size = 0;
        qint64 modified = 0;
        QStringList facts;
    };
    std::mutex mutex;
    // The key is the path as the job received it, so one file spelt in two ways has two entries.
    QHash<QString, Entry> files;
};

KnownFacts &knownFacts()
{
    // A local static is set up once even if several pool threads get here first at the same time.
    static KnownFacts known;
    return known;
}

} // namespace

OutFileItemWidget::OutFileItemWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::OutFileItemWidget)
{
    ui->setupUi(this);
    // Facts come from ffprobe and names from the disk: shown as written.
    for (QLabel *label : {ui->label_size, ui->label_bitrate, ui->label_rr, ui->label_codec, ui->label_size_new,
                          ui->label_bitrate_new, ui->label_rr_new, ui->label_codec_new, ui->label_ComRate,
                          ui->label_time, ui->label_oldName, ui->label_newName})
        label->setTextFormat(Qt::PlainText);

    // Each panel is a child of its picture label, so moving the pointer from the picture onto the
    // panel's button does not count as leaving the label, and the panel stays open.
    oldHoverWidget = new OutFilePicHoverWidget(ui->label_oldPic);
    oldHoverWidget->setFixedSize(kPicWidth, kPicHeight);
    oldHoverWidget->move(0, 0);
    oldHoverWidget->hide();
    newHoverWidget = new OutFilePicHoverWidget(ui->label_newPic);
    newHoverWidget->setFixedSize(kPicWidth, kPicHeight);
    newHoverWidget->move(0, 0);
    newHoverWidget->hide();

    ui->label_newPic->installEventFilter(this);
    ui->label_oldPic->installEventFilter(this);
    // A name is fitted to its label, never the label to the name: a long
    // name does not widen its block.
    for (QLabel *label : {ui->label_oldName, ui->label_newName}) {
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->installEventFilter(this);
    }

    // A watcher serves each new job of its kind: setFuture detaches it from the earlier one, so a
    // late result for a former record does not arrive. The connections are made before a future is
    // set, so that no finish is missed.
    thumbnailWatcher = new QFutureWatcher<QString>(this);
    oldInfoWatcher = new QFutureWatcher<MediaFacts>(this);
    newInfoWatcher = new QFutureWatcher<MediaFacts>(this);
    connect(thumbnailWatcher, &QFutureWatcher<QString>::finished, this, &OutFileItemWidget::onThumbnailFinished);
    connect(oldInfoWatcher, &QFutureWatcher<MediaFacts>::finished, this, &OutFileItemWidget::onOldMediaInfoFinished);
    connect(newInfoWatcher, &QFutureWatcher<MediaFacts>::finished, this, &OutFileItemWidget::onNewMediaInfoFinished);

    // The last argument tells which play is asked for: 0 the source, 1 the result, 2 both. The
    // lambdas read the paths at the click, so they follow a later setTaskData.
    connect(oldHoverWidget, &OutFilePicHoverWidget::sig_play, this,
            [this]() { emit sig_playFile(inPath, QString(), 0); });
    connect(oldHoverWidget, &OutFilePicHoverWidget::sig_down, this, [this]() { emit sig_downloadFile(inPath); });
    connect(newHoverWidget, &OutFilePicHoverWidget::sig_play, this,
            [this]() { emit sig_playFile(outPath, QString(), 1); });
    connect(newHoverWidget, &OutFilePicHoverWidget::sig_down, this, [this]() { emit sig_downloadFile(outPath); });
    connect(ui->btn_delete, &QPushButton::clicked, this,
            [this]() { emit sig_deleteResult(outPath, convertMp4Path, inPath, selfTaskId, listItem); });
    connect(ui->btn_play, &QPushButton::clicked, this, [this]() { emit sig_playFile(inPath, outPath, 2); });
    connect(ui->btn_download, &QPushButton::clicked, this, [this]() { emit sig_downloadFile(outPath); });
}

OutFileItemWidget::~OutFileItemWidget()
{
    // A job still running ends on its worker; its result is dropped with
    // the watchers.
    thumbnailWatcher->cancel();
    oldInfoWatcher->cancel();
    newInfoWatcher->cancel();
    delete ui;
}

void OutFileItemWidget::setTaskData(const TaskRecord &record)
{
    taskData = record;
    inPath = record.intPath;
    outPath = record.outPath;
    inPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    outPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Asked while inPath still holds the source. Clearing inPath afterwards tells the code below
    // that there is no separate source to measure or convert.
    sourceReplaced = replacedSource(inPath, outPath, record.auto_replace);
    if (sourceReplaced)
        inPath.clear();

    updateFileNames();

    // A recorded ratio wins. Otherwise it is source size over result size: 50 MB against 20 MB
    // shows 2.50. If a file is missing or empty, nothing is divided and the label keeps its text.
    if (record.compress_ratio > 0) {
        ui->label_ComRate->setText(QString::number(static_cast<double>(record.compress_ratio), 'f', 2));
    } else {
        const QFileInfo source(inPath);
        const QFileInfo compressed(outPath);
        if (!inPath.isEmpty() && source.isFile() && compressed.isFile() && source.size() > 0 && compressed.size() > 0)
            ui->label_ComRate->setText(
                QString::number(static_cast<double>(source.size()) / static_cast<double>(compressed.size()), 'f', 2));
    }

    if (!inPath.isEmpty() && QFileInfo(inPath).isFile()) {
        convertMp4Path = ZNUtil::getConvertMp4Path(inPath);
        if (!QFileInfo::exists(convertMp4Path))
            convertMp4Path.clear();
    }

    // The jobs take the paths as recorded. A replaced source gets no media job, for what lies at
    // its path now, if anything, is the result.
    loadThumbnail(record.intPath, record.outPath);
    if (!sourceReplaced)
        loadOldMediaInfo(record.intPath);
    loadNewMediaInfo(record.outPath);

    const bool noEnd = record.end_time.isEmpty() || record.end_time == QLatin1String("0");
    setTime(noEnd ? record.time : record.end_time);
}

// Example for the second case: with replacement asked for, /v/a.b.avi gone and /v/a.b.mp4 as the
// result, folder and complete base name a.b agree and the answer is true; a result named
// /v/a.b_1.mp4 gives false.
bool OutFileItemWidget::replacedSource(const QString &source, const QString &result, bool replaceAsked)
{
    // The row tells what is on the disk, not what was asked for: a source
    // kept beside its result (the result lacked something of it, or the
    // source changed meanwhile) is still there, and shows as it is.
    const QFileInfo in(source);
    const QFileInfo out(result);
    if (source.isEmpty() || result.isEmpty())
        return false;
    // Absolute forms make a relative and a full spelling of one path equal; symbolic links are not
    // resolved. PlatformFiles::pathCase decides whether case counts.
    if (in.absoluteFilePath().compare(out.absoluteFilePath(), PlatformFiles::pathCase) == 0)
        return true;
    // exists() follows a link and is false when the target is missing, so isSymLink() is asked
    // too: a dangling link still occupies the source's name.
    if (!replaceAsked || in.exists() || in.isSymLink())
        return false;
    // Put in its place in another container: the source's name with the
    // result's extension, the old file removed.
    return in.absolutePath().compare(out.absolutePath(), PlatformFiles::pathCase) == 0
           && in.completeBaseName().compare(out.completeBaseName(), PlatformFiles::pathCase) == 0;
}

void OutFileItemWidget::setListItem(QListWidgetItem *item)
{
    listItem = item;
}

void OutFileItemWidget::setSelfTaskId(const QString &id)
{
    selfTaskId = id;
}

void OutFileItemWidget::setTime(const QString &text)
{
    timeText = text;
    // Exactly one blank gives the two parts wanted. An empty text gives one part and a doubled
    // blank gives three, so both end in the current time.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() == 2)
        ui->label_time->setText(QStringLiteral("%1\n%2").arg(parts.at(0), parts.at(1)));
    else
        ui->label_time->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd\nhh:mm:ss")));
}

void OutFileItemWidget::updateFileNames()
{
    // A replaced source is named with its marker, whatever now lies there.
    QString source = sourceReplaced ? taskData.intPath : inPath;
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    showFileName(ui->widget, ui->label_oldName, source, sourceReplaced);
    showFileName(ui->widget_5, ui->label_newName, outPath, false);
}

void OutFileItemWidget::showFileName(QWidget *block, QLabel *label, const QString &path, bool replaced)
{
    // w is the room counted for one line. For a block 238 wide it is 200: a name of 400 pixels or
    // more is cut to fit 400 with an ellipsis, one of 399 stays whole.
    const int w = block->width() - 38;
    const QFontMetrics metrics(label->font());
    if (!replaced && !path.isEmpty() && QFileInfo(path).isFile()) {
        const QString name = QFileInfo(path).fileName();
        const QString shown =
            metrics.horizontalAdvance(name) >= 2 * w ? metrics.elidedText(name, Qt::ElideRight, 2 * w) : name;
        // Set on each call, since an earlier one may have left the label in rich text for a
        // marker, and the name would then be read as markup.
        label->setTextFormat(Qt::PlainText);
        // Once shown, the label breaks the name anywhere, so that a name
        // without blanks fills both lines too.
        label->setText(label->isVisible() ? WrappedText::plain(shown, label->font(), label->contentsRect().width(),
                                                               kNameLines)
                                          : shown);
        label->setToolTip(WrappedText::plainToolTip(name, label));
        return;
    }
    const QString marker = replaced ? tr("File has been overwritten") : tr("File has been removed");
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    const int m = metrics.horizontalAdvance(QStringLiteral("[%1]").arg(marker));
    const QString shown = metrics.horizontalAdvance(name) >= 2 * w - m
                              ? metrics.elidedText(name, Qt::ElideRight, 2 * w - m)
                              : name;
    // The marker is ours; the name comes from the disk and stays plain.
    label->setTextFormat(Qt::RichText);
    const QString red = QStringLiteral("red");
    label->setText(label->isVisible() ? WrappedText::markedName(red, marker, shown, label->font(),
                                                                label->contentsRect().width(), kNameLines)
                                      : WrappedText::markedName(red, marker, shown));
    label->setToolTip(WrappedText::plainToolTip(name, label));
}

QString OutFileItemWidget::getThumbnailPath(QString compressed, QString source)
{
    // The order puts the result first in both loops. The first loop settles for an image already
    // on the disk, so a source's ready image is taken before one is made of the result.
    const QString files[] = {compressed, source};
    for (const QString &file : files) {
        if (!file.isEmpty() && QFileInfo(file).isFile()) {
            const QString image = FileManagerItem::thumbnailPathFor(file);
            if (QFileInfo::exists(image))
                return image;
        }
    }
    for (const QString &file : files) {
        if (file.isEmpty())
            continue;
        const QString image = FileManagerItem::getThumbnailPath(QFileInfo(file).absoluteFilePath());
        if (!image.isEmpty())
            return image;
    }
    return QString();
}

// The lock is held for the lookup and for the insert, not during the probe, so a slow probe does
// not hold up other jobs. Two jobs for one new file may both probe it; the later insert replaces
// the earlier.
OutFileItemWidget::MediaFacts OutFileItemWidget::getMediaInfo(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return MediaFacts(path, QStringList());
    // Taken before the probe: if the file changes while it is read, the entry carries the old
    // stamp and the next call probes again.
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    KnownFacts &known = knownFacts();
    {
        std::lock_guard<std::mutex> lock(known.mutex);
        const auto found = known.files.constFind(path);
        if (found != known.files.constEnd() && found->size == size && found->modified == modified)
            return MediaFacts(path, found->facts);
    }
    QString codec;
    QString width;
    QString height;
    QString frameRate;
    float bitRate = 0;
    ZNUtil::getVideoStreamInfo(path, codec, width, height, bitRate, frameRate);
    if (bitRate == 0)
        ZNUtil::getBitRate(path, bitRate);
    const QString bitRateText = QStringLiteral("%1 kb/s").arg(QString::number(static_cast<double>(bitRate), 'f', 0));
    QString audioCodec;
    ZNUtil::getAudioCodec(path, audioCodec);
    // showMediaInfo reads these by position and ignores a list that does not have six entries, so
    // keep order and count in step with it.
    const QStringList facts{codec, width, height, bitRateText, frameRate, audioCodec};
    std::lock_guard<std::mutex> lock(known.mutex);
    // Bounds the memory: at 10000 entries the whole table goes, and the files still in use are
    // probed once more.
    if (known.files.size() >= 10000)
        known.files.clear();
    known.files.insert(path, KnownFacts::Entry{size, modified, facts});
    return MediaFacts(path, facts);
}

// Note the order: this takes source then result, the job result then source. Both are strings, so
// the compiler would not notice a mix-up.
void OutFileItemWidget::loadThumbnail(const QString &source, const QString &compressed)
{
    thumbnailWatcher->cancel();
    thumbnailWatcher->setFuture(QtConcurrent::run(&OutFileItemWidget::getThumbnailPath, compressed, source));
}

void OutFileItemWidget::loadOldMediaInfo(const QString &path)
{
    oldInfoWatcher->cancel();
    oldInfoWatcher->setFuture(QtConcurrent::run(&OutFileItemWidget::getMediaInfo, path));
}

void OutFileItemWidget::loadNewMediaInfo(const QString &path)
{
    newInfoWatcher->cancel();
    newInfoWatcher->setFuture(QtConcurrent::run(&OutFileItemWidget::getMediaInfo, path));
}

void OutFileItemWidget::onThumbnailFinished()
{
    // A cancelled future may hold no result, and result() requires one, so this test comes first.
    if (thumbnailWatcher->isCanceled())
        return;
    const QString image = thumbnailWatcher->result();
    if (!image.isEmpty())
        setThumbnail(image);
}

void OutFileItemWidget::onOldMediaInfoFinished()
{
    if (oldInfoWatcher->isCanceled())
        return;
    const MediaFacts facts = oldInfoWatcher->result();
    showOldMediaInfo(facts.first, facts.second);
}

void OutFileItemWidget::onNewMediaInfoFinished()
{
    if (newInfoWatcher->isCanceled())
        return;
    const MediaFacts facts = newInfoWatcher->result();
    showNewMediaInfo(facts.first, facts.second);
}

// The image is drawn as a pixmap rather than named in a style sheet, so no
// path, whatever characters it holds, ever reaches the style sheet parser.
void OutFileItemWidget::setThumbnail(const QString &imagePath)
{
    // QPixmap belongs to the GUI thread, so the job returns a path and the image is loaded here. A
    // missing or unreadable image gives a null pixmap and the labels stay as they are.
    const QPixmap image(imagePath);
    if (image.isNull())
        return;
    const QPixmap shown = roundedThumbnail(image);
    ui->label_oldPic->setStyleSheet(QStringLiteral("QLabel#label_oldPic{border-radius:4px;}"));
    ui->label_oldPic->setPixmap(shown);
    ui->label_newPic->setStyleSheet(QStringLiteral("QLabel#label_newPic{border-radius:4px;}"));
    ui->label_newPic->setPixmap(shown);
}

void OutFileItemWidget::showOldMediaInfo(const QString &path, const QStringList &facts)
{
    showMediaInfo(path, facts, ui->label_codec, ui->label_rr, ui->label_bitrate, ui->label_size);
}

void OutFileItemWidget::showNewMediaInfo(const QString &path, const QStringList &facts)
{
    showMediaInfo(path, facts, ui->label_codec_new, ui->label_rr_new, ui->label_bitrate_new, ui->label_size_new);
}

void OutFileItemWidget::showMediaInfo(const QString &path, QStringList facts, QLabel *codec, QLabel *resolution,
                                      QLabel *bitRate, QLabel *size)
{
    // A vanished file comes with an empty list; the labels then keep their text, and the indexes
    // used below exist.
    if (facts.size() != 6)
        return;
    for (QString &fact : facts)
        fact = fact.simplified().toUpper();
    codec->setText(QStringLiteral("%1 %2").arg(facts.at(0), facts.at(5)));
    // 1920, 1080 and 25 give "1920*1080@25f"; an empty frame rate drops the part from @ on, and an
    // empty width or height clears the label.
    const QString &width = facts.at(1);
    const QString &height = facts.at(2);
    const QString &frameRate = facts.at(4);
    if (width.isEmpty() || height.isEmpty())
        resolution->setText(QString());
    else if (frameRate.isEmpty())
        resolution->setText(QStringLiteral("%1*%2").arg(width, height));
    else
        resolution->setText(QStringLiteral("%1*%2@%3f").arg(width, height, frameRate));
    bitRate->setText(facts.at(3));
    const qint64 bytes = QFileInfo(path).size();
    // The whole-number division picks the unit: 1048575 bytes give 0 and show as "1024 KB",
    // 1048576 show as "1 MB". A file gone by now has size 0 and shows "0 KB".
    if (bytes / 1048576 != 0)
        size->setText(QStringLiteral("%1 MB").arg(QString::number(bytes / 1024.0 / 1024.0, 'f', 0)));
    else
        size->setText(QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 0)));
}

// Qt marks a widget visible before it sends Show, so updateFileNames called from here takes the
// wrapping branch of showFileName. A fill before the show has no settled label width to wrap to.
bool OutFileItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A name label is given its lines once it is shown.
    if (event->type() == QEvent::Show && (watched == ui->label_oldName || watched == ui->label_newName))
        updateFileNames();
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const bool show = event->type() == QEvent::Enter;
        if (watched == ui->label_oldPic)
            oldHoverWidget->setVisible(show);
        else if (watched == ui->label_newPic)
            newHoverWidget->setVisible(show);
    }
    return QWidget::eventFilter(watched, event);
}

void OutFileItemWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateFileNames();
}
