#include "TileNameLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>
#include <QtMath>

namespace {

const char *const kHighlightColour = "#409eff";

} // namespace

TileNameLabel::TileNameLabel(QWidget *parent)
    : QLabel(parent)
{
}

TileNameLabel::~TileNameLabel() = default;

void TileNameLabel::setLines(const QList<Line> &newLines)
{
    lines = newLines;
    highlighted = false;
    QStringList texts;
    for (const Line &line : lines) {
        texts << line.text;
        highlighted = highlighted || line.highlighted > 0;
    }
    layout.reset();
    setTextFormat(Qt::PlainText);
    setText(texts.join(QLatin1Char('\n')));
    update(); // the same text may now be coloured otherwise
}

qreal TileNameLabel::layOut(int width)
{
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (layout && layoutFont == font() && layoutWidth == width && layoutAlignment == horizontal &&
        layoutWrapped == wordWrap())
        return layoutHeight;
    // One paragraph, the lines kept apart by line separators; each line in
    // the label's colour but for its blue characters.
    QString text;
    QVector<QTextLayout::FormatRange> formats;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QChar(QChar::LineSeparator);
        const Line &line = lines.at(i);
        const int blue = qBound(0, line.highlighted, line.text.size());
        if (blue > 0) {
            QTextLayout::FormatRange range;
            range.start = text.size();
            range.length = blue;
            range.format.setForeground(QColor(QString::fromLatin1(kHighlightColour)));
            formats << range;
        }
        text += line.text;
    }
    layout.reset(new QTextLayout(text, font()));
    QTextOption option;
    option.setAlignment(horizontal);
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    // As a text document places them: each line below the one before by its
    // ascent, descent and leading together, rounded up; the whole as high as
    // the last line's bottom.
    qreal y = 0;
    qreal bottom = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        bottom = y + line.height();
        y += qCeil(line.ascent() + line.descent() + line.leading());
    }
    layout->endLayout();
    layoutFont = font();
    layoutWidth = width;
    layoutAlignment = horizontal;
    layoutWrapped = wordWrap();
    layoutHeight = bottom;
    return layoutHeight;
}

void TileNameLabel::paintEvent(QPaintEvent *event)
{
    if (!highlighted) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    // Where a rich-text label puts its document: within the margin, below
    // the top as the label's vertical alignment asks when there is room, on
    // whole pixels, clipped to a label-sized rectangle from the document's
    // top.
    const int m = margin();
    const QRect room = contentsRect().adjusted(m, m, -m, -m);
    const qreal height = layOut(room.width());
    qreal below = 0;
    if (alignment() & Qt::AlignVCenter)
        below = qMax((room.height() - height) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        below = qMax(room.height() - height, qreal(0));
    const QRect place = QRectF(room.x(), room.y() + below, room.width(), room.height()).toAlignedRect();
    painter.translate(place.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), place.size()));
    const QPalette::ColorRole role =
        foregroundRole() != QPalette::Text && isEnabled() ? foregroundRole() : QPalette::Text;
    painter.setPen(palette().color(role));
    layout->draw(&painter, QPointF(0, 0));
}
