#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The streams of a media file as ffprobe lists them, and what the client's
// own ffmpeg runs keep of them. ffmpeg left to itself keeps one video, one
// audio and one subtitle stream: every run of the client names the streams
// it keeps instead (mapArguments), so that a film with several languages
// comes back with all of them.
class MediaStreams
{
public:
    struct Stream
    {
        int index = -1;  // the stream's index in its file
        QString type;    // codec_type: "video", "audio", "subtitle", "data", "attachment"
        QString codec;   // codec_name, lower case ("" when ffprobe names none)
        QString language; // tags.language ("" when none)
        QString title;   // tags.title ("" when none)
        bool attachedPicture = false; // a cover picture, not a moving video
        QString fileName; // tags.filename of an attachment or a cover ("" when none)
        QString mimeType; // tags.mimetype of an attachment or a cover ("" when none)
        int channels = 0;      // of a sound stream (0 when ffprobe names none)
        QString channelLayout; // of a sound stream: "stereo", "5.1(side)" ("" when it has none)
        QString codecTag;      // codec_tag_string, lower case: "gpmd", "tmcd" ("" when none)
        QString handlerName;   // tags.handler_name: the track's name in MP4 and MOV ("" when none)
        // Of a moving picture: how many bits each of its samples holds (8,
        // 10, 12; 0 when not known), its colour as ffprobe names it
        // ("bt2020"; a transfer "smpte2084" for PQ, "arib-std-b67" for HLG;
        // a matrix "bt2020nc"; "" when the file says none), and the HDR
        // metadata it carries: a mastering display, a content light level
        // (MaxCLL, MaxFALL), Dolby Vision (its configuration or its data
        // in the frames), HDR10+ dynamic metadata. What the frames carry
        // is read from the key frames of the picture's start, and only for
        // a picture of HDR's kind (mayBeHdr).
        int bits = 0;
        QString colorPrimaries;
        QString transfer;
        QString colorSpace;
        bool masteringDisplay = false;
        bool lightLevel = false;
        bool dolbyVision = false;
        bool hdr10Plus = false;
        // Part of its container's own structure, which every muxer of the
        // container writes anew and no person or program of theirs reads:
        // a DVD's navigation packets, a broadcast's private data and
        // sections that no reader knows (ffmpeg's "bin_data" in an MPEG
        // transport or program stream). Never a track of the file's own.
        bool structure = false;
    };

    // A file as a whole: its streams, and what it says of itself that a
    // user would miss in a copy: when and where it was recorded, its title,
    // its chapters. A tag the file lacks is "".
    struct Content
    {
        QList<Stream> streams;
        QString creationTime;  // creation_time: the recording date (ISO 8601)
        QString location;      // location: the place (ISO 6709, as phones and cameras write it)
        QString appleLocation; // com.apple.quicktime.location.ISO6709: the place, in Apple's own key
        QString title;
        // The camera that recorded it: com.apple.quicktime.make and .model,
        // as phones write them.
        QString make;
        QString model;
        int chapters = 0;
        // The timecode of the film's first frame, as cameras write it
        // ("10:00:00:00"): a timecode track's in MOV and MP4 (which ffmpeg
        // reads as a tag of the picture it belongs to), a TIMECODE tag in
        // Matroska.
        QString timecode;
        // Whether the file keeps names of its tracks: Matroska as their
        // titles, MP4 and MOV (and the rest of their family) as the names
        // of their handlers.
        bool keepsTrackNames = false;
    };

    enum Probe {
        Read,       // ffprobe answered and listed the file's streams
        Unreadable, // ffprobe answered and read no stream: not a media file
        NoAnswer,   // ffprobe could not run or gave no answer: nothing is known
    };

    // Lists the streams of the file, in file order.
    static Probe probe(const QString &path, QList<Stream> *streams);
    // The same, with the file's format tags and chapters, in the same one
    // ffprobe run; and, for a file whose picture is of HDR's kind
    // (mayBeHdr), what the key frames at its start carry (one short run
    // more, which decodes those alone). Either run without an answer is
    // NoAnswer.
    static Probe probe(const QString &path, Content *content);
    // Whether a moving picture is of HDR's kind: a transfer of PQ or HLG,
    // more than 8 bits a sample, or Dolby Vision.
    static bool mayBeHdr(const Stream &picture);
    // The bits a sample of a pixel format holds, as ffprobe names it
    // ("yuv420p10le": 10, "p010le": 10, "yuv420p": 8); 0 for none.
    static int bitsOfPixelFormat(const QString &pixelFormat);
    // The streams of one type ("audio", "subtitle", "attachment"), in file
    // order. For "video", only moving video; "cover" gives the cover
    // pictures (video streams marked attached_pic). For "data", only the
    // data tracks of the file's own, what a person or a program of theirs
    // reads (a camera's telemetry, a drone's KLV metadata): not a timecode
    // track, whose timecode counts as the file's, nor the text track MP4
    // and MOV keep their chapters in, nor what a broadcast sends beside
    // its programmes for the receiver (its programme guide, its cue
    // messages), nor the container's own structure (Stream::structure).
    static QList<Stream> ofType(const QList<Stream> &streams, const QString &type);

    // A subtitle codec that carries text (not pictures).
    static bool isTextSubtitle(const QString &codec);
    // Whether a file of the container (a file suffix: "mp4", "mkv", ...)
    // can carry the stream; *codec gets what the stream is written with
    // there: "copy", the codec a text subtitle is turned into ("mov_text"
    // in MP4 and MOV, "srt" in Matroska for a text subtitle it has no codec
    // of its own for, mov_text among them), or "attach" for a cover that
    // Matroska keeps only as an attachment made from a picture file
    // (ffmpeg writes a cover it is given as a stream as a one-frame video
    // track there). Matroska holds attachments, picture subtitles (DVD,
    // Blu-ray, DVB) and JPEG or PNG covers; MP4 and M4V hold JPEG, PNG and
    // BMP covers (ffmpeg writes none into MOV) and no picture subtitle: a
    // DVD subtitle copied into MP4 is written, but its last picture gets
    // no duration and is not read back. MP4 and MOV hold a camera's binary
    // metadata (a "gpmd" data track, as action cameras record their
    // telemetry); no container holds another data track as it is. A
    // moving picture beside the film's (a second angle, say) goes as it
    // is, where ffmpeg writes its codec and reads it back: Matroska nearly
    // any, MP4 and MOV the common ones (H.264, H.265, MPEG-4, MPEG-2,
    // Motion JPEG; VP9 and AV1 in MP4, ProRes and DNxHD in MOV), 3GP H.264
    // and MPEG-4, a transport stream H.264, H.265 and MPEG video; the
    // others (AVI, WMV, FLV) none. (The film's own picture is the box's
    // work, and goes into every container.)
    static bool containerHolds(const QString &container, const Stream &stream, QString *codec = nullptr);
    // Whether a file of the container keeps the tag ("creation_time",
    // "location", "title", "make" for the camera's make and model) or
    // chapters ("chapters") when ffmpeg writes it: MP4, MOV and Matroska do
    // (MP4 and MOV keep the camera only with "-movflags use_metadata_tags").
    // The timecode ("timecode") only MP4 and MOV keep, as a timecode track,
    // and Matroska, as a TIMECODE tag: ffmpeg writes no timecode track into
    // M4V or 3GP.
    static bool containerHoldsTag(const QString &container, const QString &tag);
    // Whether a file of the container keeps the names ("title") of its
    // tracks: Matroska as their titles; MP4, MOV and the rest of their
    // family as the names of their handlers (ffmpeg writes a title there
    // too, but reads none back).
    static bool containerHoldsTrackNames(const QString &container);
    // Whether a file of the container keeps a picture's colour (its
    // primaries, transfer and matrix) in the container itself, where a
    // remux can write it: Matroska, MP4 and MOV.
    static bool containerHoldsColour(const QString &container);

    // Whether sound of this channel layout, written as AAC, reads back with
    // the same layout. Others (5.1(side), 7.0, ...) are written, but read
    // back as so many channels without a layout, which no AAC encoder (the
    // box's among them) takes again.
    static bool aacKeepsLayout(const QString &layout);
    // The layout to turn sound of this layout and channel count into before
    // it is written as AAC: "" when AAC keeps it as it is, or when nothing
    // is known of it, else the layout AAC keeps that holds all its sound:
    // the same number of channels ("5.1" for "5.1(side)" or six channels
    // without a layout), or 7.1 for seven channels, 5.1 for fewer than six
    // with a low-frequency one. Over eight channels AAC holds none.
    static QString aacLayoutFor(const QString &layout, int channels);

    // The ffmpeg arguments that keep, of input number `input`, the first
    // moving video stream, every audio stream the container can hold (all
    // of them, but one in FLV) and every subtitle stream it can hold, in
    // file order: "-map", "0:0", "-map", "0:1", ... Streams no file of the
    // container can hold (a picture subtitle in MP4) are left out on
    // purpose, and so are data tracks, attachments and covers, which
    // only the runs that mean to keep them name (dataMapArguments,
    // attachmentMapArguments): a split's segments carry none.
    static QStringList mapArguments(const QList<Stream> &streams, const QString &container, int input = 0);
    // The ffmpeg arguments that keep, of input number `input`, the moving
    // pictures after the first (a film's other angles) that a file of the
    // container holds, in file order ("-map", "1:1", ...). Only the runs
    // that make a result name them: a box compresses the first alone.
    static QStringList pictureMapArguments(const QList<Stream> &streams, const QString &container, int input = 0);
    // The ffmpeg arguments that keep, of input number `input`, the data
    // tracks of the file's own that a file of the container holds, in file
    // order: a camera's telemetry in MP4 and MOV ("-map", "1:3", ...). Only
    // the runs that make a result name them: a box needs the picture and
    // the sound alone.
    static QStringList dataMapArguments(const QList<Stream> &streams, const QString &container, int input = 0);
    // The ffmpeg arguments that keep, of input number `input`, the
    // attachments and the covers a file of the container holds as streams,
    // in file order, after those of mapArguments: attachments in Matroska,
    // covers in MP4 ("-map", "1:5", ...). Covers Matroska keeps only as
    // attachments (containerHolds gives "attach") are not among them.
    static QStringList attachmentMapArguments(const QList<Stream> &streams, const QString &container, int input = 0);
    // The covers of the streams that the container keeps as attachments
    // made from picture files (Matroska), in file order.
    static QList<Stream> coversToAttach(const QList<Stream> &streams, const QString &container);
    // The name and the MIME type a cover is attached under: its own when
    // it has them (a cover of a Matroska file), else "cover.jpg" or
    // "cover.png" (numbered from the second on: "cover_2.jpg").
    static QString coverFileName(const Stream &cover, int numberInType);
    static QString coverMimeType(const Stream &cover);
    // The codec arguments of the subtitles mapArguments keeps, for those not
    // copied as they are ("-c:s:0", "mov_text", ...), numbered from
    // firstSubtitle among the output's subtitle streams. ffmpeg takes the
    // last codec option that names a stream: these go after a general "-c
    // copy" or "-c:s copy".
    static QStringList subtitleCodecArguments(const QList<Stream> &streams, const QString &container,
                                              int firstSubtitle = 0);
    // How many audio streams a file of the container can carry (-1: any).
    static int audioLimit(const QString &container);

    // What the result lacks of its source: every moving picture, with
    // what each shows (its bits a sample, its HDR transfer and metadata),
    // every audio stream, every subtitle stream (text or picture), every
    // attachment, every cover and every data track of its own (ofType) of
    // the source, matched in order (audio and subtitles by language, a
    // picture subtitle only by a picture one, attachments by file name,
    // data tracks by codec tag), then the recording date, the place (either
    // key, by its coordinates), the title, the number of chapters, the
    // camera and the timecode; and the names of the tracks (the video's
    // among them) where they are kept (a title, or in MP4 and MOV the
    // handler's name). Each one missing is described as "video track 2
    // (Angle 2)", "the 10-bit colour depth (the compressed file's is
    // 8-bit)", "the HDR mastering display metadata", "audio 2 (eng,
    // Director)", "subtitle 1 (chi)", "attachment 1 (font.ttf)", "cover 1"
    // (numbers from 1 within their kind), "the CameraMeta data track" (by
    // its handler name, else "the camera's data track" for a camera's
    // metadata, else "data track 2"), "recording date", "place", "title",
    // "chapters", "the timecode" or "the video track's name", in the
    // user's language. Empty when nothing lacks. With a
    // container, only what a file of that container can hold: what a remux
    // that takes them from the source puts back. Of a timecode track only
    // its timecode counts, and of the track MP4 keeps its chapters in, the
    // chapters. What a picture carries in its frames counts as the source
    // is known to carry it; a result not read for it (not of HDR's kind)
    // lacks it.
    static QStringList lackedBy(const Content &source, const Content &result, const QString &container = QString());
    // One stream as lackedBy describes it, numbered within its kind.
    static QString describe(const Stream &stream, int numberInType);

private:
    MediaStreams() = delete;
    // probe(), with what an HDR picture's frames carry when pictureFrames.
    static Probe probeFile(const QString &path, Content *content, bool pictureFrames);
};
