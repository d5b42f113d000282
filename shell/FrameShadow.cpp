#include "FrameShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QRegion>
#include <QtMath>

FrameShadow::FrameShadow(const QColor &color, qreal blurRadius)
    : m_color(color)
    , m_radius(blurRadius)
{
}

int FrameShadow::padding() const
{
    return qCeil(m_radius);
}

// The effect's own shadow of an opaque rectangle of this size, with the
// padding around it.
QImage FrameShadow::render(const QSize &inner) const
{
    const int pad = padding();
    QGraphicsScene scene;
    auto *rect = scene.addRect(QRectF(0, 0, inner.width(), inner.height()), QPen(Qt::NoPen), QBrush(Qt::white));
    auto *effect = new QGraphicsDropShadowEffect;
    effect->setOffset(0, 0);
    effect->setColor(m_color);
    effect->setBlurRadius(m_radius);
    rect->setGraphicsEffect(effect);
    QImage image(inner.width() + 2 * pad, inner.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    scene.render(&p, QRectF(image.rect()), QRectF(-pad, -pad, image.width(), image.height()));
    return image;
}

const QImage &FrameShadow::tile()
{
    if (m_tile.isNull())
        m_tile = render(QSize(tileInner(), tileInner()));
    return m_tile;
}

void FrameShadow::paint(QPainter &painter, const QRect &target)
{
    const QImage &t = tile();
    const int pad = padding();
    const QRect d = target.adjusted(-pad, -pad, pad, pad);
    // Corners reach well inside the tile's square, so that only settled
    // edge values are stretched.
    const int e = pad + tileInner() / 2 - 20;
    const int tw = t.width();
    const int th = t.height();
    painter.save();
    if (d.width() < 2 * e + 1 || d.height() < 2 * e + 1) {
        // Too small for the tile's corners: the whole shadow, made for this
        // size, around the target.
        painter.setClipRegion(QRegion(d).subtracted(QRegion(target)), Qt::IntersectClip);
        painter.drawImage(d.topLeft(), render(target.size()));
        painter.restore();
        return;
    }
    // The rectangle drawn afterwards covers the target: only the ring
    // around it, `pad` wide, is painted. Along each side the corners' pieces
    // and one settled line of the edge, stretched.
    const int midW = d.width() - 2 * e;
    const int midH = d.height() - 2 * e;
    const int cx = tw / 2;
    const int cy = th / 2;
    const int l = d.left(), r = d.left() + d.width() - e, top = d.top(), b = d.top() + d.height() - e;
    const int inner = e - pad; // a corner's length along the sides, inside the top and bottom bands
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Top and bottom bands, the full width.
    painter.drawImage(QRect(l, top, e, pad), t, QRect(0, 0, e, pad));
    painter.drawImage(QRect(l + e, top, midW, pad), t, QRect(cx, 0, 1, pad));
    painter.drawImage(QRect(r, top, e, pad), t, QRect(tw - e, 0, e, pad));
    painter.drawImage(QRect(l, b + inner, e, pad), t, QRect(0, th - pad, e, pad));
    painter.drawImage(QRect(l + e, b + inner, midW, pad), t, QRect(cx, th - pad, 1, pad));
    painter.drawImage(QRect(r, b + inner, e, pad), t, QRect(tw - e, th - pad, e, pad));
    // Left and right bands, between them.
    painter.drawImage(QRect(l, top + pad, pad, inner), t, QRect(0, pad, pad, inner));
    painter.drawImage(QRect(l, top + e, pad, midH), t, QRect(0, cy, pad, 1));
    painter.drawImage(QRect(l, b, pad, inner), t, QRect(0, th - e, pad, inner));
    painter.drawImage(QRect(r + inner, top + pad, pad, inner), t, QRect(tw - pad, pad, pad, inner));
    painter.drawImage(QRect(r + inner, top + e, pad, midH), t, QRect(tw - pad, cy, pad, 1));
    painter.drawImage(QRect(r + inner, b, pad, inner), t, QRect(tw - pad, th - e, pad, inner));
    painter.restore();
}
