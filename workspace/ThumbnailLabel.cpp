/*
 * Keeps a picture beside QLabel's own content and chooses at each paint between stretching it over
 * the label and leaving the drawing to QLabel.
 */
#include "ThumbnailLabel.h"

#include <QPainter>
#include <qdrawutil.h>

ThumbnailLabel::ThumbnailLabel(QWidget *parent)
    : QLabel(parent)
{
}

void ThumbnailLabel::setPicture(const QPixmap &picture)
{
    shown = picture;
    // QLabel knows nothing of this member, so the repaint must be requested here.
    update();
}

QPixmap ThumbnailLabel::picture() const
{
    return shown;
}

void ThumbnailLabel::paintEvent(QPaintEvent *event)
{
    if (shown.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    // As "border-image: url(...)" without cuts draws: the whole picture
    // stretched over the label.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    qDrawBorderPixmap(&painter, rect(), QMargins(), shown, shown.rect(), QMargins(),
                      QTileRules(Qt::StretchTile, Qt::StretchTile));
}
