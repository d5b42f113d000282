#pragma once

#include <QImage>
#include <QWidget>

// The picture of one player: a black area that paints the last frame the
// player rendered into it. The frame buffer is allocated here, aligned for
// the software renderer, and reused from frame to frame while the size
// stays the same.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    // The buffer to render the next frame into, sized size (in device
    // pixels); its content is undefined after a change of size.
    QImage &frameBuffer(const QSize &size);
    // Size of the buffer the pane wants now: the widget in device pixels.
    QSize targetSize() const;
    // True while a frame is kept for painting.
    bool hasFrame() const;
    // The frame kept for painting (null when there is none).
    QImage frame() const;
    // Paints the freshly rendered buffer.
    void frameReady();
    // Drops the kept frame; the area turns black.
    void clearFrame();

signals:
    // The widget's size changed, so a paused picture needs rendering again.
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void releaseBuffer();

    QImage m_image;
    uchar *m_data = nullptr;
    bool m_hasFrame = false;
};
