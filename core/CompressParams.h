#pragma once

#include <QMetaType>
#include <QString>

// Encoder settings of a compression task. Field names are those of the task
// table's columns; the upload sends them to the box.
struct CompressParams
{
    int iFrameInterval = 0;      // I-frame distance in frames (gopsize)
    int outFrameRate = 0;        // output frame rate (fps)
    QString bitRateControlType;  // "CBR", "VBR" or "CQP" (encodetype)
    int qpMin = 0;               // lowest quantiser (minquality)
    int qpMax = 0;               // highest quantiser (maxquality)
    int outBitRate = 0;          // output bit rate in kbit/s (bitrate)
    int video_type = 1;          // video codec code (vcodectype)
    int audio_type = 3;          // audio codec code (acodectype)
    int disableBFrame = 0;       // 1 switches B-frames off (disablebframe)
};

Q_DECLARE_METATYPE(CompressParams)
