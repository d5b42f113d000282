#include "LabelTextWrap.h"

#include "WrappedText.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

LabelTextWrap::LabelTextWrap(QLabel *label)
    : QObject(label)
    , m_label(label)
{
}

LabelTextWrap *LabelTextWrap::install(QLabel *label)
{
    auto *wrap = new LabelTextWrap(label);
    label->installEventFilter(wrap);
    return wrap;
}

QRect LabelTextWrap::textRoom() const
{
    const int margin = m_label->margin();
    return m_label->contentsRect().adjusted(margin, margin, -margin, -margin);
}

QString LabelTextWrap::shownText() const
{
    const QString text = m_label->text();
    if (!m_label->wordWrap() || m_label->textFormat() != Qt::PlainText)
        return text;
    const QRect room = textRoom();
    return WrappedText::keepingTail(text, m_label->font(), room.width(),
                                    WrappedText::linesIn(m_label->font(), room.height()));
}

void LabelTextWrap::showWholeInToolTip(bool cut)
{
    // A tooltip that someone else gave the label is left alone.
    if (m_label->toolTip() != m_toolTip)
        return;
    if (cut) {
        // Fitted anew only when the text or its screen's width changes.
        const int width = WrappedText::toolTipWidth(m_label);
        if (m_fittedWidth != width || m_fittedText != m_label->text()) {
            m_fittedText = m_label->text();
            m_fittedWidth = width;
            m_fittedToolTip = WrappedText::plainToolTip(m_fittedText, m_label);
        }
    }
    m_toolTip = cut ? m_fittedToolTip : QString();
    if (m_label->toolTip() != m_toolTip)
        m_label->setToolTip(m_toolTip);
}

bool LabelTextWrap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_label || event->type() != QEvent::Paint)
        return false;
    const QString shown = shownText();
    // Lines broken where the label would not break them still show every
    // character; a cut one does not.
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    showWholeInToolTip(QString(shown).remove(blanks) != QString(m_label->text()).remove(blanks));
    if (shown == m_label->text())
        return false;
    // What the label paints for a plain text, with the lines given.
    QPainter painter(m_label);
    QStyleOption option;
    option.initFrom(m_label);
    const QRect room = textRoom();
    const int align = int(QStyle::visualAlignment(m_label->layoutDirection(), m_label->alignment())) | Qt::TextWordWrap;
    m_label->style()->drawItemText(&painter, room, align, option.palette, m_label->isEnabled(), shown,
                                   m_label->foregroundRole());
    return true;
}
