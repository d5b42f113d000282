#include "StartupRefusal.h"

#include "Logger.h"
#include "MyMessageBox.h"
#include "WrappedText.h"

#include <QDir>
#include <QFont>
#include <QLabel>
#include <QTextLayout>
#include <QTextOption>

#include <functional>

namespace {

const QChar kEllipsis(0x2026);

// Whether the label shows the text whole: the lines WrappedText breaks it
// into, none cut, each as high as the tallest line the fonts that draw the
// text make (a Chinese line is drawn with a taller font than the label's
// own), fill no more than the room's height.
bool showsWhole(const QString &text, const QFont &font, const QSize &room)
{
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal lineHeight = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e6);
        lineHeight = qMax(lineHeight, line.height());
    }
    layout.endLayout();
    const int lines = lineHeight > 0 ? int(room.height() / lineHeight) : 0;
    return lines > 0 && WrappedText::plain(text, font, room.width(), lines) == text;
}

// The text with the path on its first line shortened in the middle, so that
// a word-wrapped label of the room's size shows it whole: as
// much of the path's start as fits, "…", then the folder the file is in
// and the file's name (the folder's name shortened in its middle when it is
// too long for that, and the file's name alone when not even that fits). The
// text as it is when it fits, or when nothing shortened does.
QString shortenedPath(const QString &text, const QString &path, const QFont &font, const QSize &room)
{
    const auto fits = [&](const QString &candidate) { return showsWhole(candidate, font, room); };
    const int lineEnd = text.indexOf(QLatin1Char('\n'));
    const int at = text.indexOf(path);
    if (path.isEmpty() || at < 0 || (lineEnd >= 0 && at + path.size() > lineEnd) || fits(text))
        return text;
    const QString before = text.left(at);
    const QString after = text.mid(at + path.size());
    const QChar separator = QDir::separator();
    const int nameStart = path.lastIndexOf(separator);
    const int folderStart = nameStart > 0 ? path.lastIndexOf(separator, nameStart - 1) : -1;
    // The longest of `length` (1 .. most) with which the shortened text
    // fits, 0 when none does.
    const auto longest = [&](int most, const std::function<QString(int)> &shortened) {
        if (most < 1 || !fits(shortened(1)))
            return 0;
        int low = 1;
        int high = most;
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (fits(shortened(middle)))
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    // As much of the path's start as fits, "…", the folder and the name.
    if (folderStart > 0) {
        const QString tail = path.mid(folderStart);
        const auto shortened = [&](int kept) { return before + path.left(kept) + kEllipsis + tail + after; };
        if (const int kept = longest(folderStart - 1, shortened))
            return shortened(kept);
        // A folder name too long for that: its start and its end.
        const QString folder = path.mid(folderStart + 1, nameStart - folderStart - 1);
        // Then as much of the path's start as still fits.
        int start = 1;
        const auto middleOfFolder = [&](int kept) {
            return before + path.left(start) + kEllipsis + separator + folder.left(kept - kept / 2) + kEllipsis
                   + folder.right(kept / 2) + path.mid(nameStart) + after;
        };
        if (const int kept = longest(folder.size() - 1, middleOfFolder); kept >= 2) {
            const auto withStart = [&](int length) {
                start = length;
                return middleOfFolder(kept);
            };
            start = qMax(1, longest(folderStart - 1, withStart));
            return middleOfFolder(kept);
        }
    }
    // The file's name alone after the path's start.
    if (nameStart > 0) {
        const QString tail = path.mid(nameStart);
        const auto shortened = [&](int kept) { return before + path.left(kept) + kEllipsis + tail + after; };
        if (const int kept = longest(nameStart - 1, shortened))
            return shortened(kept);
    }
    return text;
}

} // namespace

void StartupRefusal::prepare(MyMessageBox &box, const QString &text, const QString &lockFile)
{
    box.ensurePolished();
    auto *label = box.findChild<QLabel *>(QStringLiteral("label_msg"));
    QString shown = text;
    if (label) {
        const int margin = label->margin();
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        shown = shortenedPath(text, lockFile, label->font(), room.size());
    }
    box.setMessage(shown);
    if (label && shown != text)
        label->setToolTip(WrappedText::plainToolTip(text, label));
}

void StartupRefusal::tell(const QString &text, const QString &lockFile)
{
    if (text.isEmpty())
        return;
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1String(" / "));
    Logger::write(Logger::Error, "[StartupRefusal] told the user: %s", line.toUtf8().constData());
    MyMessageBox box;
    prepare(box, text, lockFile);
    box.exec();
}
