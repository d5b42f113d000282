/*
 * Holds one player's picture in memory the widget owns, and paints it. A renderer draws into
 * frameBuffer() at targetSize(), then calls frameReady(), which marks the picture valid and
 * schedules a repaint. clearFrame() returns to black but keeps the memory for reuse.
 */
#include "VideoView.h"

#include <QPainter>
#include <QResizeEvent>

#include <cstdlib>

namespace {

// Lines and buffer start on 64 bytes, which lets the renderer take its
// fast path.
const int kAlignment = 64;

void freeAligned(void *data)
{
    std::free(data);
}

} // namespace

VideoView::VideoView(QWidget *parent)
    : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent() has to cover the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
}

VideoView::~VideoView()
{
    releaseBuffer();
}

void VideoView::releaseBuffer()
{
    // The image only wraps m_data, so it goes before the memory does.
    m_image = QImage();
    if (m_data) {
        freeAligned(m_data);
        m_data = nullptr;
    }
}

QImage &VideoView::frameBuffer(const QSize &size)
{
    const QSize wanted = size.expandedTo(QSize(1, 1));
    if (m_image.size() != wanted || !m_data) {
        releaseBuffer();
        // Rounds up to whole 64-byte steps: 100 pixels need 400 bytes and get 448.
        const int stride = (wanted.width() * 4 + kAlignment - 1) / kAlignment * kAlignment;
        const size_t bytes = size_t(stride) * size_t(wanted.height());
        m_data = static_cast<uchar *>(std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment));
        // When the allocation fails, the returned image stays null and the next call tries again.
        if (m_data) {
            m_image = QImage(m_data, wanted.width(), wanted.height(), stride, QImage::Format_RGB32);
            m_image.setDevicePixelRatio(devicePixelRatioF());
        }
        m_hasFrame = false;
    }
    return m_image;
}

QSize VideoView::targetSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

bool VideoView::hasFrame() const
{
    return m_hasFrame && !m_image.isNull();
}

QImage VideoView::frame() const
{
    // A deep copy, since the next frame is rendered into the same memory.
    return hasFrame() ? m_image.copy() : QImage();
}

void VideoView::frameReady()
{
    m_hasFrame = !m_image.isNull();
    update();
}

void VideoView::clearFrame()
{
    m_hasFrame = false;
    update();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!hasFrame()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A kept frame of another size (the pane changed while nothing plays)
    // is stretched over the area.
    if (m_image.size() == targetSize())
        painter.drawImage(QPointF(0, 0), m_image);
    else
        painter.drawImage(QRectF(rect()), m_image);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}
