#pragma once

#include <QMetaType>
#include <QString>

// Facts about a source video as ffprobe reports them. A width or height
// below 1 means "not yet probed".
struct VideoInfo
{
    int width = 0;
    int height = 0;
    int bitRateKbps = 0;          // video stream bit rate, bit/s divided by 1024, truncated
    int frameRate = 0;            // frames per second, truncated toward zero
    QString codecName;            // codec name as ffprobe gives it
    QString extraText;            // unused; only copied along
    float durationSeconds = 0.0f; // container duration
};

Q_DECLARE_METATYPE(VideoInfo)
