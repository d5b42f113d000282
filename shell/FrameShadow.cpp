#include "FrameShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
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
    if (d.width() < 2 * e + 1 || d.height() < 2 * e + 1) {
        // Too small for the tile's corners: the whole shadow, made for this size.
        painter.drawImage(d.topLeft(), render(target.size()));
        return;
    }
    const int midW = d.width() - 2 * e;
    const int midH = d.height() - 2 * e;
    const int cx = tw / 2;
    const int cy = th / 2;
    const int l = d.left(), r = d.left() + d.width() - e, top = d.top(), b = d.top() + d.height() - e;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Corners.
    painter.drawImage(QRect(l, top, e, e), t, QRect(0, 0, e, e));
    painter.drawImage(QRect(r, top, e, e), t, QRect(tw - e, 0, e, e));
    painter.drawImage(QRect(l, b, e, e), t, QRect(0, th - e, e, e));
    painter.drawImage(QRect(r, b, e, e), t, QRect(tw - e, th - e, e, e));
    // Edges, one settled line each, stretched.
    painter.drawImage(QRect(l + e, top, midW, e), t, QRect(cx, 0, 1, e));
    painter.drawImage(QRect(l + e, b, midW, e), t, QRect(cx, th - e, 1, e));
    painter.drawImage(QRect(l, top + e, e, midH), t, QRect(0, cy, e, 1));
    painter.drawImage(QRect(r, top + e, e, midH), t, QRect(tw - e, cy, e, 1));
    // The middle, where the contents lie.
    painter.drawImage(QRect(l + e, top + e, midW, midH), t, QRect(cx, cy, 1, 1));
    painter.restore();
}
