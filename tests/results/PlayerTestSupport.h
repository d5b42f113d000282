#pragma once

#include <QImage>

// True when the picture holds more than one colour: a frame of the test
// clips, not a black or empty pane.
inline bool looksLikeVideo(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}
