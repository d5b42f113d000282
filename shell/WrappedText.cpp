#include "WrappedText.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <QWidget>

#include <climits>

namespace {

const QChar kEllipsis(0x2026);

// The first line of text[from..] in `width`, laid out with the wrap mode
// given: where it ends in the text and how wide it is, and how wide the line
// after it is (-1 when there is none).
struct Head
{
    int end;
    qreal width;
    qreal nextWidth;
};

Head headOf(const QString &text, int from, const QFont &font, int width, QTextOption::WrapMode mode)
{
    QTextLayout layout(text.mid(from), font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    Head head{int(text.size()), 0, -1};
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(width);
        head.end = from + first.textStart() + first.textLength();
        head.width = first.naturalTextWidth();
        QTextLine next = layout.createLine();
        if (next.isValid()) {
            next.setLineWidth(width);
            head.nextWidth = next.naturalTextWidth();
        }
    }
    layout.endLayout();
    return head;
}

// A text (a '\n' ends a line) broken into lines of `width`: where a label
// breaks it, except that a word too long for a whole line starts where the
// line before it ends and breaks anywhere. At most maxLines lines; `more`
// tells whether text is left over.
QList<QPair<int, int>> lineRanges(const QString &text, const QFont &font, int width, int maxLines, bool *more)
{
    QList<QPair<int, int>> ranges;
    int from = 0;
    while (from < text.size() && ranges.size() <= maxLines) {
        Head head = headOf(text, from, font, width, QTextOption::WordWrap);
        if (head.width > width || head.nextWidth > width)
            head = headOf(text, from, font, width, QTextOption::WrapAnywhere);
        ranges << qMakePair(from, head.end);
        from = head.end;
    }
    *more = ranges.size() > maxLines;
    while (ranges.size() > maxLines)
        ranges.removeLast();
    return ranges;
}

// Whether a word-wrapped label shows the text whole: no line wider than
// `width`, at most maxLines lines.
bool whole(const QString &text, const QFont &font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    bool fits = true;
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && fits; line = layout.createLine()) {
        line.setLineWidth(width);
        fits = ++count <= maxLines && line.naturalTextWidth() <= width;
    }
    layout.endLayout();
    return fits;
}

// The lines of a text the label cannot show whole, each without the blanks
// and the line separator it ends with; when text is left over, the last one
// is shortened (by whole characters) until "…" fits after it.
QStringList shownLines(const QString &text, const QFont &font, int width, int maxLines)
{
    bool more = false;
    QList<QPair<int, int>> ranges = lineRanges(text, font, width, maxLines, &more);
    for (QPair<int, int> &range : ranges) {
        while (range.second > range.first
               && (text.at(range.second - 1).isSpace() || text.at(range.second - 1) == QChar::LineSeparator))
            --range.second;
    }
    if (more && !ranges.isEmpty()) {
        const QTextLayout characters(text, font);
        const QFontMetrics metrics(font);
        QPair<int, int> &last = ranges.last();
        while (last.second > last.first
               && metrics.horizontalAdvance(text.mid(last.first, last.second - last.first) + kEllipsis) > width)
            last.second = characters.previousCursorPosition(last.second);
    }
    QStringList lines;
    for (const QPair<int, int> &range : qAsConst(ranges))
        lines << text.mid(range.first, range.second - range.first);
    if (more && !lines.isEmpty())
        lines.last() += kEllipsis;
    return lines;
}

QString markHead(const QString &colour, const QString &mark)
{
    return QStringLiteral("<font color = '%1'> [%2] </font> ").arg(colour, mark.toHtmlEscaped());
}

} // namespace

int WrappedText::linesIn(const QFont &font, int height)
{
    // A label's lines: the first one the font's height, each further one a
    // line spacing lower.
    const QFontMetrics metrics(font);
    if (height <= metrics.height() || metrics.lineSpacing() <= 0)
        return 1;
    return 1 + (height - metrics.height()) / metrics.lineSpacing();
}

QString WrappedText::plain(const QString &text, const QFont &font, int width, int maxLines)
{
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (whole(laid, font, width, maxLines))
        return text;
    return shownLines(laid, font, width, maxLines).join(QLatin1Char('\n'));
}

QString WrappedText::keepingTail(const QString &text, const QFont &font, int width, int maxLines)
{
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const int cut = text.indexOf(QLatin1Char('\n'));
    if (cut < 0 || whole(laid, font, width, maxLines))
        return plain(text, font, width, maxLines);
    // The lines after the first line, with the separator that starts them:
    // an empty line first when a blank line follows the name.
    const QString tail = laid.mid(cut + 1);
    bool more = false;
    const int tailLines = lineRanges(tail, font, width, maxLines, &more).size();
    if (maxLines < 2)
        return plain(text, font, width, maxLines);
    if (more || tailLines >= maxLines) {
        // Even one line of the first line leaves too little room: it keeps
        // that one line, and the lines after it are cut at their end.
        QStringList lines = shownLines(laid.left(cut), font, width, 1);
        lines += shownLines(tail, font, width, maxLines - 1);
        return lines.join(QLatin1Char('\n'));
    }
    QStringList lines = shownLines(laid.left(cut), font, width, maxLines - tailLines);
    lines += shownLines(tail, font, width, tailLines);
    return lines.join(QLatin1Char('\n'));
}

int WrappedText::keepingTailLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (whole(laid, font, width, maxLines))
        return maxLines;
    const int cut = text.indexOf(QLatin1Char('\n'));
    const QString tail = cut < 0 ? laid : laid.mid(cut + 1);
    // A line holds one character at least.
    bool more = false;
    const int tailLines = lineRanges(tail, font, width, tail.size() + 1, &more).size();
    return qMax(maxLines, cut < 0 ? tailLines : 1 + tailLines);
}

QString WrappedText::markedName(const QString &colour, const QString &mark, const QString &name)
{
    return markHead(colour, mark) + name.toHtmlEscaped();
}

QString WrappedText::markedName(const QString &colour, const QString &mark, const QString &name, const QFont &font,
                                int width, int maxLines)
{
    const QString head = markHead(colour, mark);
    const QString all = head + name.toHtmlEscaped();
    // What the label shows of it: the mark, a blank and the name, runs of
    // blanks made one.
    QTextDocument document;
    document.setHtml(all);
    const QString text = document.toPlainText();
    const QString markText = QStringLiteral("[%1] ").arg(mark);
    if (!text.startsWith(markText) || whole(text, font, width, maxLines))
        return all;
    // The lines of the name; the first one follows the mark.
    QStringList lines = shownLines(text, font, width, maxLines);
    if (lines.first().size() < markText.size() - 1)
        return all;
    lines.first().remove(0, markText.size());
    for (QString &line : lines)
        line = line.toHtmlEscaped();
    return head + lines.join(QStringLiteral("<br>"));
}

QString WrappedText::plainToolTip(const QString &text, const QWidget *over)
{
    // Shown as it is: every line break is one of these.
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Its size as the widget's screen gives it (the application's default
    // resolution may be another's).
    const QFont font = over ? QFont(QToolTip::font(), over) : QToolTip::font();
    const QString lines = shownLines(laid, font, qMax(toolTipWidth(over), 1), INT_MAX).join(QLatin1Char('\n'));
    const QString size = font.pixelSize() > 0 ? QStringLiteral("%1px").arg(font.pixelSize())
                                              : QStringLiteral("%1pt").arg(font.pointSizeF());
    // A quoted name in the style sheet: backslash and quote escaped.
    QString family = font.family();
    family.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("<p style=\"white-space:pre; font-family:'%1'; font-size:%2; font-weight:%3; "
                          "font-style:%4\">%5</p>")
        .arg(family.toHtmlEscaped(), size, font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"),
             font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"), lines.toHtmlEscaped());
}

int WrappedText::toolTipWidth(const QWidget *over)
{
    QScreen *screen = over ? over->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return INT_MAX;
    // A tooltip's label: its frame and margin each side, its indent, and
    // the margin of the document a rich text is laid out in.
    const QStyle *style = over ? over->style() : nullptr;
    const int frame = style ? style->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, over) : 1;
    const int documentMargin = 4;
    const int slack = 4;
    return screen->availableGeometry().width() - 2 * (frame + 1) - 2 * documentMargin - 2 - slack;
}
