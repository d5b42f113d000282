#pragma once

#include "GuiThreadWatch.h"
#include "TestSupport.h"
#include "WindowSurfaces.h"

#include <QImage>

#include <clocale>

// Before real playback in a test: the software-only windows and the C
// numeric locale of the program, and the null audio output; with
// VINTREL_TEST_DEFAULT_AUDIO set, the players choose their audio output as
// on a user's machine (a test machine has no sound device).
inline void prepareRealPlayback()
{
    WindowSurfaces::useSoftwareOnly();
    setlocale(LC_NUMERIC, "C");
    if (qEnvironmentVariableIsSet("VINTREL_TEST_DEFAULT_AUDIO"))
        qunsetenv("VINTREL_AUDIO_OUTPUT");
    else
        qputenv("VINTREL_AUDIO_OUTPUT", "null");
}

// An H.264 clip, an H.265 clip of the same picture (320x240, 25 fps, with
// sound) and a file that is no video at all.
inline bool makePlayerClips(const QString &h264, const QString &h265, const QString &broken, double seconds)
{
    ClipOptions options;
    options.seconds = seconds;
    if (!TestClips::make(h264, options))
        return false;
    options.videoCodec = QStringLiteral("libx265");
    if (!TestClips::make(h265, options))
        return false;
    return TestSupport::writeFile(broken, QByteArray(8192, '\x17'));
}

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
