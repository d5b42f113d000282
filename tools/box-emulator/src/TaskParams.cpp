/*
 * Reads encoding settings from text fields and turns them into an ffmpeg command line. read()
 * fills the members through a caller's lookup function, checks the codec and rate control, and
 * switches to constant QP when no bit rate is given. ffmpegArgs() relies on those checks and
 * builds the arguments in the order ffmpeg needs, asking constantQp() for the quantizer. The QP
 * bounds may arrive in either order, and both methods sort them before use.
 */
#include "TaskParams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Accepts a decimal number only if it takes up the whole text and fits an int: "12x", an empty
// text and overflow all fail and leave *value untouched.
bool parseInt(const std::string &text, int *value)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || !end || *end || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool validQp(int qp)
{
    return qp >= 0 && qp <= 51;
}

} // namespace

const TaskParams::Names &TaskParams::queryNames()
{
    static const Names names{"bitrate", "vcodectype", "acodectype", "encodetype", "gopsize",
                             "maxquality", "minquality", "fps", "disablebframe", "md5"};
    return names;
}

// Fields are stored as they are parsed, so after a failure the members before the bad one already
// hold new values.
bool TaskParams::read(const Lookup &lookup, const Names &names, std::string *error)
{
    const auto number = [&](const char *name, int *target) {
        std::string text;
        if (!lookup(name, &text) || text.empty())
            return true; // absent: keep the default
        if (!parseInt(text, target)) {
            *error = std::string("invalid ") + name + " \"" + text + "\"";
            return false;
        }
        return true;
    };
    int disable = 0;
    if (!number(names.bitrate, &bitrateKbps) || !number(names.videoCodec, &videoCodec)
        || !number(names.audioCodec, &audioCodec) || !number(names.rateControl, &rateControl)
        || !number(names.gop, &gop) || !number(names.maxQuality, &maxQuality)
        || !number(names.minQuality, &minQuality) || !number(names.fps, &fps)
        || !number(names.disableBFrames, &disable))
        return false;
    // Any number other than 0 switches B-frames off, not just 1.
    disableBFrames = disable != 0;
    lookup(names.md5, &md5);
    if (videoCodec != 0 && videoCodec != 1) {
        *error = "unsupported vcodectype " + std::to_string(videoCodec);
        return false;
    }
    if (rateControl < 0 || rateControl > 2) {
        *error = "unsupported encodetype " + std::to_string(rateControl);
        return false;
    }
    // Without a bit rate there is nothing to hold to: encode with constant QP.
    if (rateControl != 2 && bitrateKbps <= 0)
        rateControl = 2;
    return true;
}

// Takes the middle of the two bounds, rounded up: 20 and 31 give (20 + 31 + 1) / 2 = 26. Falls
// back to 28 when a bound lies outside 0 to 51 or both are 0, which is how unset bounds look.
int TaskParams::constantQp() const
{
    int lo = minQuality, hi = maxQuality;
    if (lo > hi)
        std::swap(lo, hi);
    if (!validQp(lo) || !validQp(hi) || hi == 0)
        return 28;
    return (lo + hi + 1) / 2;
}

std::vector<std::string> TaskParams::ffmpegArgs(const std::string &input, const std::string &output, bool realtime,
                                                const std::string &preset, int audioTracks) const
{
    const bool hevc = videoCodec == 1;
    // FfmpegRunner reads the duration and stream lines from stderr, and ffmpeg prints those at the
    // info level; a quieter level would leave progress without a duration.
    std::vector<std::string> a{"-hide_banner", "-nostdin", "-y", "-loglevel", "info"};
    // Options apply to the file that follows them, so -re has to come before -i to pace the
    // reading of the input.
    if (realtime)
        a.push_back("-re");
    a.insert(a.end(), {"-i", input, "-map", "0:v:0"});
    // The trailing "?" lets a missing audio stream pass without an error. For 2 tracks the maps
    // are 0:a:0? and 0:a:1?; for 0 there are none, and the result has no audio because the
    // explicit video map turns off automatic selection.
    if (audioTracks < 0) {
        a.insert(a.end(), {"-map", "0:a?"});
    } else {
        for (int i = 0; i < audioTracks; ++i)
            a.insert(a.end(), {"-map", "0:a:" + std::to_string(i) + "?"});
    }
    a.insert(a.end(), {"-c:v", hevc ? "libx265" : "libx264", "-preset",
                       preset.empty() ? (hevc ? "ultrafast" : "veryfast") : preset, "-pix_fmt", "yuv420p"});
    if (fps >= 1 && fps <= 240)
        a.insert(a.end(), {"-r", std::to_string(fps)});
    if (gop > 0)
        a.insert(a.end(), {"-g", std::to_string(gop)});
    if (disableBFrames)
        a.insert(a.end(), {"-bf", "0"});

    const std::string k = std::to_string(bitrateKbps) + "k";
    int lo = minQuality, hi = maxQuality;
    if (lo > hi)
        std::swap(lo, hi);
    const bool qpBounds = validQp(lo) && validQp(hi) && hi > 0;
    // Settings for libx265 are gathered in one colon-separated text, which is passed on only when
    // H.265 is chosen.
    std::string x265 = "log-level=error:pools=2";
    switch (rateControl) {
    case 0: // CBR: the rate held by a buffer of one second
        a.insert(a.end(), {"-b:v", k, "-minrate", k, "-maxrate", k, "-bufsize", k});
        break;
    case 1: // VBR: average rate, peaks up to one and a half times
        // With 2000 kbit/s this gives a peak of 3000k and a buffer of 4000k.
        a.insert(a.end(), {"-b:v", k, "-maxrate", std::to_string(bitrateKbps * 3 / 2) + "k", "-bufsize",
                           std::to_string(bitrateKbps * 2) + "k"});
        if (qpBounds) {
            if (hevc)
                x265 += ":qpmin=" + std::to_string(lo) + ":qpmax=" + std::to_string(hi);
            else
                a.insert(a.end(), {"-qmin", std::to_string(lo), "-qmax", std::to_string(hi)});
        }
        break;
    default: // constant QP
        if (hevc)
            x265 += ":qp=" + std::to_string(constantQp());
        else
            a.insert(a.end(), {"-qp", std::to_string(constantQp())});
        break;
    }
    if (hevc) {
        if (gop > 0)
            x265 += ":keyint=" + std::to_string(gop);
        if (disableBFrames)
            x265 += ":bframes=0";
        // The hvc1 tag is the one Apple players expect for H.265 in MP4.
        a.insert(a.end(), {"-x265-params", x265, "-tag:v", "hvc1"});
    } else {
        a.insert(a.end(), {"-threads", "2"});
    }
    // Progress goes to stdout, where FfmpegRunner looks for it, about every 0.2 seconds. Naming
    // the format makes the result an MP4 whatever the output file is called.
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k", "-progress", "pipe:1", "-nostats", "-stats_period", "0.2",
                       "-f", "mp4", output});
    return a;
}
