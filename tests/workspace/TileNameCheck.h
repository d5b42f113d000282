#pragma once

// What a tile's name label shows, checked in the font the label paints with
// (its style sheet's font, once polished), whatever typeface the machine's
// fontconfig gives for it: every shown line fits the label's width, the lines
// fit its height, and a name that is not shown whole ends in "…".

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>

namespace TileNameCheck {

inline QChar ellipsis()
{
    return QChar(0x2026);
}

// The label's text as the lines it shows (markup removed, white space and
// no-break spaces kept).
inline QStringList shownLines(const QLabel *label)
{
    QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toRawText();
    }
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'))
        .replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// The text without any white space (no-break spaces too).
inline QString withoutSpace(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

struct Result
{
    QString problem; // empty when all holds
    bool cut = false;
    QStringList lines;
};

// `full` is all the label would show uncut: a folder's name, or for a file
// "[<size>] <name>".
inline Result check(QLabel *label, const QString &full)
{
    Result r;
    label->ensurePolished();
    const QFontMetrics metrics(label->font()); // the font it paints with
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    r.lines = shownLines(label);
    const QString where = QStringLiteral(" (label %1x%2, font %3 → %4)")
                              .arg(room.width())
                              .arg(room.height())
                              .arg(label->font().toString(), QFontInfo(label->font()).family());
    for (const QString &line : r.lines) {
        const int width = metrics.horizontalAdvance(line);
        if (width > room.width()) {
            r.problem = QStringLiteral("line \"%1\" is %2 px wide").arg(line).arg(width) + where;
            return r;
        }
    }
    // The label's own layout of its text needs no more height than it has:
    // it neither wraps a line again nor pushes one out at the top or bottom.
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height()) {
        r.problem = QStringLiteral("%1 lines need %2 px").arg(r.lines.size()).arg(needed) + where;
        return r;
    }
    if (r.lines.size() * metrics.lineSpacing() > room.height() + metrics.leading()) {
        r.problem = QStringLiteral("%1 lines of %2 px").arg(r.lines.size()).arg(metrics.lineSpacing()) + where;
        return r;
    }
    const QString shown = withoutSpace(r.lines.join(QString()));
    const QString whole = withoutSpace(full);
    if (shown == whole)
        return r;
    r.cut = true;
    if (!r.lines.last().endsWith(ellipsis())) {
        r.problem = QStringLiteral("cut, but the last line \"%1\" does not end in …").arg(r.lines.last()) + where;
        return r;
    }
    if (!whole.startsWith(shown.left(shown.size() - 1))) {
        r.problem = QStringLiteral("\"%1\" is not the start of \"%2\"").arg(r.lines.join(QLatin1Char('|')), full);
        return r;
    }
    return r;
}

} // namespace TileNameCheck
