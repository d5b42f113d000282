#pragma once

#include <QColor>
#include <QImage>

class QPainter;
class QRect;

// The drop shadow of an opaque rectangle, as QGraphicsDropShadowEffect draws
// it (offset 0), painted around the rectangle without rendering and
// blurring the whole contents on every paint: the shadow of one small
// rectangle is made once with the effect itself, and its corners and
// edges are laid around the target (along an edge, away from the corners,
// the blurred edge is the same everywhere).
class FrameShadow
{
public:
    FrameShadow(const QColor &color, qreal blurRadius);

    // Paints the shadow of `target` (an opaque rectangle drawn over it
    // afterwards) with the painter's current clip; inside the target it
    // paints nothing.
    void paint(QPainter &painter, const QRect &target);

    // The shadow tile (for tests): the shadow of a square of tileInner()
    // pixels whose top-left corner lies at (padding(), padding()).
    const QImage &tile();
    int padding() const;
    static int tileInner() { return 240; }

private:
    QImage render(const QSize &inner) const;

    QColor m_color;
    qreal m_radius;
    QImage m_tile;
};
