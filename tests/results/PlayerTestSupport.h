#pragma once

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <clocale>

// Before real playback in a test: the C numeric locale libmpv needs, and the
// null audio output; with VINTREL_TEST_DEFAULT_AUDIO set, the players choose
// their audio output as on a user's machine (a test machine has no sound
// device).
inline void prepareRealPlayback()
{
    setlocale(LC_NUMERIC, "C");
    if (qEnvironmentVariableIsSet("VINTREL_TEST_DEFAULT_AUDIO"))
        qunsetenv("VINTREL_AUDIO_OUTPUT");
    else
        qputenv("VINTREL_AUDIO_OUTPUT", "null");
}

// Whether the window answers: a timer on the GUI thread that should tick
// every 20 ms, and the longest the thread kept it waiting.
class GuiThreadWatch
{
public:
    GuiThreadWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.elapsed();
            m_longestGap = qMax(m_longestGap, now - m_lastTick);
            m_lastTick = now;
        });
        m_clock.start();
        m_timer.start(20);
    }
    // The longest time between two ticks so far, in milliseconds.
    qint64 longestGapMs() const { return qMax(m_longestGap, m_clock.elapsed() - m_lastTick); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_longestGap = 0;
};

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
