#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QLabel;

// Lets a word-wrapped plain-text label without frame show a text it cannot
// show whole by itself as WrappedText lays it out in the label: a word too
// long for a line broken anywhere; when the lines do not hold it all, the
// first line (a message's name) gives way to the lines after it (what
// happened), down to one line, and what is left over is cut at the label's
// height (WrappedText::keepingTail). The label's text stays the whole text; only
// its painting changes, and a text the label shows whole is painted by the
// label itself. While the label shows less than its text, the whole text is
// its tooltip, its lines broken to lie across the label's screen. The object
// is a child of the label.
class LabelTextWrap : public QObject
{
    Q_OBJECT

public:
    static LabelTextWrap *install(QLabel *label);

    // The text as the label shows it.
    QString shownText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LabelTextWrap(QLabel *label);
    QRect textRoom() const;
    void showWholeInToolTip(bool cut);

    QLabel *m_label;
    // The tooltip this object gave the label, empty when none.
    QString m_toolTip;
    // The last whole text fitted as a tooltip, the width it was fitted to
    // and the tooltip made of it.
    QString m_fittedText;
    int m_fittedWidth = -1;
    QString m_fittedToolTip;
};
