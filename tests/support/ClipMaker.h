#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Clips as the encoders people bring files from write them, long enough to
// be split, each marked to measure sync by: a white picture on the frame
// that begins each whole second of the picture, and, at the same moment, a
// 50 ms beep in every audio track that holds sound.
class ClipMaker
{
public:
    enum Kind {
        X265DefaultGop,   // x265 as it writes by default: open GOPs (CRA), B-frames; MKV
        OpenGopTs,        // H.264 with open GOPs (an IDR every 8 s) and AAC in MPEG-TS, as TV recorders write it
        SoundFirst,       // MP4 whose picture starts 0.6 s after its sound
        ScreenRecording,  // H.264 with B-frames at a variable rate (30 fps where the screen moves, 5 elsewhere); MOV
        EmptyAudioTrack,  // MKV with a second audio track declared but holding no packet
        SurroundAc3,      // MKV with 5.1(side) AC3 sound
        NamedAudioTracks, // MKV with two audio tracks titled "Original" and "Deutsch"
        Avchd,            // M2TS (192-byte packets): H.264 with B-frames and AC3, as cameras write it
        MidGopTs,         // a TV recording (as OpenGopTs) that begins inside a GOP: its first video
                          // packets come before any keyframe, and no decoder shows them
        TrimmedMp4,       // MP4 trimmed without re-encoding, as phone editors do: the GOP before the
                          // trim point is kept, and an edit list hides 1.6 s of it
        TrimmedMov,       // the same in a MOV
        ClockWrapTs,      // MPEG-TS whose 33-bit clock wraps 10.6 s into the file
        CameraTimecode,   // a camera's MOV: H.264 with B-frames, PCM sound and a timecode track
                          // (10:00:00:00)
        NamedVideoTrack,  // MKV whose video track is titled "A Film 360p"
        Cover,            // MP4 with a cover picture (an attached picture) beside its film
        // A screen recording (H.264 with B-frames, 30 fps) whose screen
        // stood still from 10 to 25 s: only every 10th frame written there,
        // each whole second's among them. Recorded two ways: a keyframe
        // every 2.5 s in a MOV, every 2 s in an MKV.
        StillScreenMov,
        StillScreenMkv,
        TwoEditMp4,       // an editor's lossless cut: an MP4 whose edit lists (two edits on every track) take
                          // 10 to 15 s out, the packets still in the file
        CamcorderPs,      // a camcorder's MPEG-2 program stream: 29.97 fps interlaced, MP2 sound; two
                          // pictures begin in a PES packet that carries no time (ffprobe shows them
                          // without one)
        TwoRecordingsPs,  // two such recordings end to end in one program stream: the clock starts
                          // again where the second begins
        ProgrammeChangeTs, // a DVB recording (H.264 and AAC in MPEG-TS) across a programme change:
                           // the clock jumps back 2600 s halfway, which is no wrap of its 33 bits
        DvdVob,           // a DVD's VOB: MPEG-2 at 25 fps interlaced, AC3 sound in 2048-byte packs,
                          // one AC3 packet written twice (its demuxer gives it twice)
        ActionCamera,     // an action camera's MP4: H.264 with B-frames at 59.94 fps, AAC, a timecode
                          // track (10:00:00:00) and its telemetry, a data track of binary metadata
                          // ('gpmd', named "CameraMeta") with a packet every 1.001 s
        // A TV recording (H.264 with B-frames, a GOP a second, AAC in MPEG-TS)
        // whose sound stops from 8.5 to 22.5 s while the picture goes on: the
        // sound's packets step 14 s ahead where it comes back.
        SoundPauseTs,
        // A TV recording with a second sound (audio description, 660 Hz
        // beeps) that goes off air from 5.5 to 17.5 s; the first sound goes on.
        SecondSoundPauseTs,
        // A DVD-like VOB as ffmpeg's VOB muxer writes it: MPEG-2 at 25 fps
        // interlaced and AC3 whose demuxer times one packet now and then as
        // the next one (a step of two packets ahead, then none). Its sound
        // is a steady tone but for the last 0.15 s of each second, so that
        // a gap anywhere in it is heard.
        MuxedVob,
        LosslessCutTs,    // a TV recording (H.264 with B-frames, AAC; MPEG-TS) cut without re-encoding, as
                          // "ffmpeg -i long.ts -t 25 -c copy" cuts it: by decoding time, so that pictures
                          // shown before the last one kept, decoded after the cut, are gone; a player holds
                          // the picture before them
        WindowsMedia,     // a WMV: Windows Media Video 8 (wmv2) and Audio 2 (wmav2) at 44.1 kHz, in ASF
        FlashVideo,       // an FLV: Sorenson H.263 (flv1) and MP3 at 22.05 kHz
        TwoAngles,        // a multi-angle MKV: two pictures (H.264 with B-frames, the second another
                          // view) titled "Angle 1" and "Angle 2", one AAC sound
        Hdr10Hevc,        // an HDR10 film: H.265 of 10 bits, BT.2020 primaries and matrix, the PQ
                          // transfer, its mastering display and content light level in the
                          // stream (x265's SEI), a key frame every 2 s; AAC; MKV
        BroadcastMxf,     // a broadcast camera's MXF (OP1a, as XDCAM HD422 writes it): MPEG-2 4:2:2 at 25 fps
                          // interlaced, top field first, GOPs of 12 with two B-pictures (open but for the
                          // first), four mono tracks of 24-bit PCM, its timecode (10:00:00:00); 352 by 288
                          // pixels, for the tests' sake
        OggVideo,         // an Ogg video as ffmpeg and most converters write it: Theora and Vorbis (48 kHz
                          // stereo)
        CutShortMp4,      // an MP4 cut short, as an interrupted copy or download leaves it: H.264 with
                          // B-frames and AAC, its index (before its media) whole and declaring
                          // nearly twice as long a film as the bytes left hold, cut inside the
                          // keyframe where the length asked for ends
        DvdCamcorderPs,   // a DVD camcorder's recording: MPEG-2 at 29.97 fps interlaced, AC3 sound, in
                          // 2048-byte packs with a DVD navigation pack before every GOP
        PrivateDataTs,    // a broadcast recording (H.264 and AAC in MPEG-TS) carrying a private data
                          // stream beside its programme (stream type 6, data no reader knows), a
                          // packet every 1.001 s
    };

    // The file name a user would have it under ("film.mkv", ...).
    static QString fileName(Kind kind);
    // One frame's duration in seconds (of the highest rate, for a variable one).
    static double frameSeconds(Kind kind);
    static bool variableRate(Kind kind)
    {
        return kind == ScreenRecording || kind == StillScreenMov || kind == StillScreenMkv;
    }
    // Whether the kind's sound (its audio track numbered track, from 0) is
    // off air at the given second of its picture: no beep is heard there.
    static bool soundOffAt(Kind kind, int track, double second);
    // Whether the kind's sound plays on steadily but for its marks: a gap
    // of silence within it is a fault.
    static bool steadySound(Kind kind) { return kind == MuxedVob; }
    // At one steady rate, but for a few frames at its end that have no
    // picture of their own (a player holds the one before over them): a
    // result at a constant rate shows that picture again in each.
    static bool heldPictures(Kind kind) { return kind == LosslessCutTs; }
    // Writes the clip of the kind, of the given length, to path.
    static bool make(Kind kind, const QString &path, double seconds);
    // An action camera's telemetry for a film of the given length, alone in
    // a MOV at path (ffmpeg writes such a track it reads from raw bytes
    // there, not in an MP4), to be put beside a film: a data track of
    // binary metadata ('gpmd', named "CameraMeta"), a packet every 1.001 s.
    static bool makeTelemetry(const QString &path, double seconds);
    // What in the clip at path is not as its kind says (no open GOP, no
    // variable rate, ...), empty when it is as said.
    static QString unlike(Kind kind, const QString &path);
    // Gives every track of an MP4 that ffmpeg wrote (one edit each, the
    // movie box last) the edits a lossless editor writes: each a stretch of
    // the film (its start and length, in seconds) or, with a start below
    // zero, a pause of that length; the film's length theirs.
    static bool setEdits(const QString &path, const QList<QPair<double, double>> &edits);
    // How many keyframes after the first a later packet, in decode order,
    // shows before (open GOPs); -1 when the file could not be read.
    static int openKeyframes(const QString &path);
};

// What a marked clip shows and plays, as a full decode of it reads.
struct ClipMarks
{
    int frames = -1;          // decoded frames of the film (its first video stream that is no cover)
    // Copies of the first picture before it, as a box adds where the
    // picture began after the sound: the last of the run that opens the
    // picture counts as the first picture.
    int leadingCopies = 0;
    double firstFrame = 0.0;  // time of the first picture and the last video frame
    double lastFrame = 0.0;
    // Time of each white picture: the first of a run of them, but for the
    // run that opens the picture, its last.
    QList<double> white;
    // Per audio track, in file order: its channels, and per white picture
    // the beep nearest to it (within half a second) against it, in ms (sound
    // late: above 0), NaN where none is near. A track without a packet has
    // channels 0 and no offsets.
    QList<int> channels;
    QList<QList<double>> offsets;
    // Per audio track: where each silence shorter than a tenth of a second
    // (of 10 ms at least) begins, in seconds.
    QList<QList<double>> holes;
    // Per audio track: how long its sound plays before the first picture, in
    // seconds (below 0: the picture comes first); NaN for a track without a
    // packet.
    QList<double> soundLeads;
    // Per audio track, its name, and the name of the film's video track
    // (not a cover's): a title, or in MP4 and MOV a handler's name (as
    // pictureNames).
    QStringList titles;
    QString videoTitle;
    QString timecode;         // the file's timecode tag (a timecode track's, or the video's)
    // Each data track but a timecode's (and but a DVD's navigation or an
    // MPEG stream's private data, its container's own), in file order: its
    // codec tag, its handler name, and per packet its size and its time
    // against the film's start (its video stream's start time).
    struct DataTrack
    {
        QString tag;
        QString handler;
        QList<int> sizes;
        QList<double> times;
    };
    QList<DataTrack> data;
    // Each moving picture (no cover), in file order: its name (its title,
    // or in MP4 and MOV its handler's name unless that is the one a muxer
    // gives every track: "VideoHandler"), its packets, and where it begins
    // against the film (the first), in seconds.
    QStringList pictureNames;
    QList<int> picturePackets;
    QList<double> pictureStarts;
};

class ClipMeasure
{
public:
    // The container of the file by its suffix's name ("mp4", "mov", "mkv",
    // "ts", "m2ts"), told apart by its bytes where ffprobe names several
    // alike; ffprobe's name otherwise.
    static QString containerOf(const QString &path);
    // Decodes the file (once per audio track); false, with why in *error,
    // when ffmpeg or ffprobe could not read it.
    static bool measure(const QString &path, ClipMarks *marks, QString *error);
    // Where the result's sound is not where the source's is (more than
    // toleranceMs off at a white picture, or half a second off where it
    // begins against the first picture), one line each; and where a track
    // or a mark of the source is missing.
    static QStringList syncFaults(const ClipMarks &source, const ClipMarks &result, double toleranceMs);
    // Where the result's sound has a short silence that the source's has
    // not (within toleranceMs), one line each.
    static QStringList holeFaults(const ClipMarks &source, const ClipMarks &result, double toleranceMs);
    // Where the result's data tracks are not the source's: one missing, of
    // another tag or handler name, a packet more or less or of another
    // size, or a packet more than toleranceMs from where the source has it
    // against the film's start; one line each.
    static QStringList dataFaults(const ClipMarks &source, const ClipMarks &result, double toleranceMs);
};
