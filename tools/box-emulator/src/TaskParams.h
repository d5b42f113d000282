#pragma once

#include <functional>
#include <string>
#include <vector>

// The encoding a client asks for with an upload, and the ffmpeg arguments
// that carry it out.
struct TaskParams
{
    int bitrateKbps = 0;    // "bitrate"
    int videoCodec = 0;     // "vcodectype": 0 H.264, 1 H.265
    int audioCodec = 0;     // "acodectype": audio is always re-encoded as AAC
    int rateControl = 2;    // "encodetype": 0 CBR, 1 VBR, 2 constant QP
    int gop = 0;            // "gopsize": keyframe interval in frames, 0 = encoder default
    int maxQuality = 0;     // "maxquality": upper QP bound
    int minQuality = 0;     // "minquality": lower QP bound
    int fps = 0;            // "fps": 1..240 sets the rate, anything else keeps the source's
    bool disableBFrames = false; // "disablebframe" not 0
    std::string md5;        // "md5": lower- or upper-case hex, empty = not checked

    // Reads the members from a lookup of text values (query or form fields),
    // under the given names. Returns false with a message when a number is
    // malformed or the codec is not supported.
    using Lookup = std::function<bool(const std::string &name, std::string *value)>;
    struct Names
    {
        const char *bitrate, *videoCodec, *audioCodec, *rateControl, *gop, *maxQuality, *minQuality, *fps,
            *disableBFrames, *md5;
    };
    static const Names &queryNames();
    bool read(const Lookup &lookup, const Names &names, std::string *error);

    // The constant QP used in QP mode.
    int constantQp() const;

    // ffmpeg arguments that turn input into output (an MP4 file): the first
    // video stream and every audio stream, or only the first audioTracks
    // audio streams when that is not negative.
    std::vector<std::string> ffmpegArgs(const std::string &input, const std::string &output, bool realtime,
                                        const std::string &preset, int audioTracks = -1) const;
};
