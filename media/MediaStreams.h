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
    };

    enum Probe {
        Read,       // ffprobe answered and listed the file's streams
        Unreadable, // ffprobe answered and read no stream: not a media file
        NoAnswer,   // ffprobe could not run or gave no answer: nothing is known
    };

    // Lists the streams of the file, in file order.
    static Probe probe(const QString &path, QList<Stream> *streams);
    // The streams of one type ("audio", "subtitle"), in file order. For
    // "video", only moving video (no cover pictures).
    static QList<Stream> ofType(const QList<Stream> &streams, const QString &type);

    // A subtitle codec that carries text (not pictures).
    static bool isTextSubtitle(const QString &codec);
    // Whether a file of the container (a file suffix: "mp4", "mkv", ...)
    // can carry the stream; *codec gets what the stream is written with
    // there: "copy", or the codec a text subtitle is turned into
    // ("mov_text" in MP4 and MOV, "srt" in Matroska for a text subtitle it
    // has no codec of its own for, mov_text among them).
    static bool containerHolds(const QString &container, const Stream &stream, QString *codec = nullptr);

    // The ffmpeg arguments that keep, of input number `input`, the first
    // moving video stream, every audio stream the container can hold (all
    // of them, but one in FLV) and every subtitle stream it can hold, in
    // file order: "-map", "0:0", "-map", "0:1", ... Streams no file of the
    // container can hold (a picture subtitle in MP4, a data track, an
    // attachment) are left out on purpose.
    static QStringList mapArguments(const QList<Stream> &streams, const QString &container, int input = 0);
    // The codec arguments of the subtitles mapArguments keeps, for those not
    // copied as they are ("-c:s:0", "mov_text", ...), numbered from
    // firstSubtitle among the output's subtitle streams. ffmpeg takes the
    // last codec option that names a stream: these go after a general "-c
    // copy" or "-c:s copy".
    static QStringList subtitleCodecArguments(const QList<Stream> &streams, const QString &container,
                                              int firstSubtitle = 0);
    // How many audio streams a file of the container can carry (-1: any).
    static int audioLimit(const QString &container);

    // What the result lacks of its source, for a result of the container:
    // every audio stream of the source, and every subtitle stream of the
    // source that the container can hold, matched in order and by language;
    // each one missing described as "audio 2 (eng, Director)" or
    // "subtitle 1 (chi)" (numbers from 1 within their type). Empty when
    // nothing lacks.
    static QStringList lackedBy(const QList<Stream> &source, const QList<Stream> &result, const QString &container);
    // One stream as lackedBy describes it, numbered within its type.
    static QString describe(const Stream &stream, int numberInType);

private:
    MediaStreams() = delete;
};
