#pragma once

#include <QString>

class QFont;
class QWidget;

// Text as a word-wrapped label shows it in a room of a given width and
// number of lines, for texts the label cannot show whole by itself: a file
// name often has no blank, so a word too long for a line is broken anywhere
// (lines still end at blanks where they can), and what the lines cannot hold
// is cut, the last line shown ending in "…". A text the label shows whole
// comes back unchanged.
class WrappedText
{
public:
    // How many lines of `font` a label of this height shows whole (at least
    // one).
    static int linesIn(const QFont &font, int height);

    // A plain text: itself when a word-wrapped label shows it whole in
    // `width` and `maxLines` lines; else its lines joined by '\n'.
    static QString plain(const QString &text, const QFont &font, int width, int maxLines);

    // A message whose first line (a '\n' ends it) names something and whose
    // lines after it say what happened ("Task item:<name>", a blank line,
    // the reason): as plain(), except that when the label cannot show it
    // whole, the first line gives way. Its lines are cut, "…" last, so that
    // the lines after it show whole; when those need every line of the room
    // or more, it keeps one line and they are cut at their end. A room of
    // one line is cut as plain() cuts it.
    static QString keepingTail(const QString &text, const QFont &font, int width, int maxLines);
    // How many lines keepingTail() needs to show the lines after the first
    // line whole, the first line given one line at least (a text of one
    // paragraph: all its lines): maxLines when they do, else more.
    static int keepingTailLines(const QString &text, const QFont &font, int width, int maxLines);

    // "<font color = '<colour>'> [<mark>] </font> <name>", the name shown as
    // plain text.
    static QString markedName(const QString &colour, const QString &mark, const QString &name);
    // The same text fitted likewise: with the name's lines joined by "<br>"
    // when the label cannot show it whole.
    static QString markedName(const QString &colour, const QString &mark, const QString &name, const QFont &font,
                              int width, int maxLines);

    // A tooltip to show over a widget that shows the text as it is, whatever
    // it holds, its lines broken as a label breaks them (a word too long for
    // a line anywhere) so that it lies across the widget's screen. The lines
    // are measured in the tooltip's font as that screen shows it, and the
    // tooltip names that font itself: shown over a widget, a tooltip takes
    // the widget's style sheets, and with them a font of their own, often a
    // wider one, in which the lines would run past the screen's edge.
    static QString plainToolTip(const QString &text, const QWidget *over);
    // How wide a line of a tooltip shown over this widget may be for the
    // tooltip to lie across the widget's screen.
    static int toolTipWidth(const QWidget *over);
};
