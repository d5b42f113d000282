#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

class QProcess;

// The one service that runs ffmpeg from <appDir>/ffmpeg: conversion to MP4
// with progress reports, split into segments, join and remux. Every run
// blocks the calling thread until ffmpeg ends or the run's time limit
// passes. While a run lasts its process id stays registered under the
// caller's key, so that conversions can be stopped from another thread.
class ZNProcessManager : public QObject
{
    Q_OBJECT

public:
    // The one instance, made on first use (safe from several threads).
    static ZNProcessManager *getInstance();

    // Converts input into output (an MP4) under key, with progress reports.
    // cmdStr: codec and filter words separated by blanks (a part in double
    // quotes stays one argument), or empty for "-c:v libx264 -c:a aac".
    // At most two hours; true when ffmpeg exited with 0 and output exists.
    bool convertToMp4WithKeyCmdStr(QString input, QString output, QString key, QString cmdStr);
    // The same with fixed codecs and an optional frame rate ("-r", when
    // above 0), without progress reports.
    bool convertToMp4WithKeyCmdStr(QString input, QString output, QString key, int frameRate);

    // Every run below and the conversion above keep the first moving video
    // stream and every audio stream of what they are given, in order, with
    // its language (and its title where the container keeps one; FLV holds
    // one audio stream), and every subtitle stream the output's container
    // can hold (MediaStreams). Subtitles the container cannot hold are left
    // out. The conversion and the remux (convertFormat) also keep the
    // attachments and covers the container holds, the metadata (with the
    // recording date, which ffmpeg drops unless told) and the chapters; a
    // split's segments carry no attachment or cover. A film's other
    // pictures (its other angles), a camera's data tracks (its telemetry)
    // and the names of the tracks in MP4 and MOV (as their handlers') go
    // only into what the remux makes (a camera's data tracks also into a
    // join with a streams source), where the container holds them: the
    // conversion and the split make what goes to the box, which needs the
    // first picture and the sound alone.
    // A run whose input's streams could not be read (ffprobe gave no
    // answer) fails without running ffmpeg.

    // Cuts input into segments of about segmentSeconds ("000.mp4",
    // "001.mp4", ...) in outDir, which is emptied first and removed when the
    // split fails. It cuts only at keyframes where each segment decodes
    // whole on its own (SplitPoints); a file without such a point within
    // reach gets fewer segments, and one with none at all gets none: true
    // with outDir left empty, the file goes whole. Text subtitles go into
    // the segments as MP4 subtitles.
    bool splitFile(QString input, QString outDir, int segmentSeconds, QString key);
    // Joins files, in order, into output, each placed where the video of the
    // one before ends and the audio without overlap or gap (JoinPlan).
    // ffmpeg writes the list and the joined file in a folder made new for
    // the run beside output (RunFolder); the joined file then moves to
    // output once its timestamps are found sound, only while nothing holds
    // that name: a file there (whoever made it), a link or anything else
    // fails the join and stays as it is. When a file to join or the joined
    // file could not be checked (ffprobe gave no answer), the join fails,
    // nothing is at output and *unanswered is set: no verdict on the files.
    // With a streamsSource (the file that was split into the files), the
    // files give only the picture: every audio track, the subtitles the
    // container holds, the metadata and the chapters come whole from that
    // file, each track in its place against the picture (late sound stays
    // late, a short track stays short). The join then succeeds only when
    // every audio track follows the source's packet by packet and the
    // picture decodes cleanly a few seconds either side of every join.
    // *joinsAt then gets where the files meet, in seconds from the joined
    // file's start. With sentFiles (what each file was made from: the
    // parts of streamsSource sent to the box, in the same order), a file
    // that shows less than its part fails the join, and what the box added
    // at the start of each file is measured against its part: at the first
    // the joined picture begins that much earlier against the sound; at a
    // further one it may move the picture by a frame at most. (SegmentJoin
    // does the join; here its ffmpeg runs.)
    bool concatenateFile(QString output, QStringList files, QString key, bool *unanswered = nullptr,
                         QString streamsSource = QString(), QList<double> *joinsAt = nullptr,
                         QStringList sentFiles = QStringList());
    // Rewrites input into the container format (a file suffix such as "mkv"
    // or "MOV") as output, written as in concatenateFile (anything at output
    // fails it and stays); on success the input is removed. Every audio
    // stream and every further moving picture (a film's other angles),
    // subtitle stream, attachment, cover and data track the container can
    // hold is kept (MediaStreams), with the metadata and the chapters, and
    // the names of the tracks where the container keeps them (in MP4 and
    // MOV as their handlers' names). With a streamsSource (the file a
    // compressed result was made from, whose box kept only the first
    // picture and the sound), the input gives its video and audio only:
    // the other pictures, subtitles, attachments, covers and data tracks
    // the container can hold, the metadata and the chapters come from that
    // file, each stream with its language and title, and so do the
    // picture's name and timecode where the container keeps them, and the
    // colour of an HDR picture where the input's picture says none. Matroska keeps a cover only as an attachment made from a
    // picture file: the covers are copied out into the run folder first
    // (one more short run). When the streams of input or streamsSource
    // could not be read, it fails and nothing runs.
    // A run with a streams source reads that whole file and has the join's
    // time limit. The result is judged by its video (decodes, lasts as long
    // as the input's), not by the container's duration, which a subtitle
    // past the picture's end makes longer.
    // With decodeAt (where the files of a joined input meet, seconds from
    // its start), the result's picture must also decode cleanly a few
    // seconds either side of each: in a container without timestamps a
    // join is where a copy goes wrong.
    bool convertFormat(QString input, QString output, QString format, QString key,
                       QString streamsSource = QString(), QList<double> decodeAt = QList<double>());

    // What a decoder meets in a file, read around each of the given times
    // (seconds from its start) of its first moving video, each by an ffmpeg
    // run of its own, side by side: where the files of a join meet.
    enum Decoding {
        DecodesCleanly,  // not a word at "-v error"
        DecodingFaulty,  // ffmpeg reported a fault
        DecodingUnknown, // ffmpeg could not run or gave no answer: no verdict
    };
    // Decoding starts at the last key frame of that video at least half a
    // second before each time and goes on for a second after it
    // (seekPoints: where a seek lands on each key frame, in seconds from
    // the file's start, when known; else they are read first, and a file
    // whose packets could not be read gives no verdict).
    static Decoding decodingAround(const QString &path, const QList<double> &seconds, int limitMs,
                                   QString *printed = nullptr, const QList<double> *seekPoints = nullptr);
    // Where ffmpeg's seek before an input lands on a key frame decoded at
    // dtsSeconds from the file's start (reordered: the picture has frames
    // shown out of order).
    static double keyframeSeekPoint(double dtsSeconds, bool reordered);
    // Those points of a file's first moving video, in order, and (when
    // asked) where its first picture begins, in seconds from the file's
    // start; false when ffprobe gave no answer.
    static bool keyframeSeekPoints(const QString &path, int limitMs, QList<double> *points,
                                   double *pictureStart = nullptr);
    // decodingAround with the times given from the start of the file's
    // first moving video, which it reads with the key frames.
    static Decoding decodingAroundPicture(const QString &path, const QList<double> &fromPicture, int limitMs,
                                          QString *printed = nullptr);

    // Ends the conversion registered under key and forgets the key. True when
    // nothing was registered or the process could be ended.
    bool stopConvert(QString key);
    // Ends every registered conversion; always true.
    bool stopAllConvert();

    // "HH:MM:SS.cc" in milliseconds; -1 when the text has another form.
    static qint64 parseTimeToMsecs(QString text);
    // ffmpeg's muxer name for a container named by its file suffix
    // (lower-cased; mkv -> matroska, ts -> mpegts, wmv -> asf, ...).
    static QString muxerForContainer(const QString &container);
    // The concat demuxer's list: one "file '<path>'" line per file, a "'" in
    // a path written as '\''. False (and no text) when a path holds a line
    // break. (A join writes a "duration" line after each file but the last,
    // JoinPlan::listText.)
    static bool concatListText(const QStringList &files, QByteArray &text);
    // Where runs of earlier versions wrote before their result took its
    // final name (what a kill of such a client may have left; runs now write
    // in a RunFolder): a conversion to output wrote "<its folder>/tmp/<its
    // name>"; a remux into output wrote "<folder>/<complete base
    // name>_kvtmp.<suffix>"; a join under key listed its files in
    // "<appDir>/<key>.txt".
    static QString conversionTempPath(const QString &output);
    static QString remuxTempPath(const QString &output);
    static QString concatListPath(const QString &key);

signals:
    // One progress report of a running conversion: its key, the media time
    // reached in milliseconds and the frames written so far.
    void sig_convertMp4Info(QString selfId, qlonglong msecs, qlonglong frameNo);

private:
    // The data of one conversion that its output handler works on.
    struct TranscodeRun
    {
        QProcess *process = nullptr;
        QString key;
        QElapsedTimer sinceReport;
    };

    ZNProcessManager();

    bool runConversion(const QString &input, const QString &output, const QString &key,
                       const QStringList &codecArgs, bool withReports, const QString &codecText);
    void onTranscodeOutput(TranscodeRun &run);

    static void setPid(std::mutex &mutex, QMap<QString, qint64> &map, const QString &key, qint64 pid);
    static void removePid(std::mutex &mutex, QMap<QString, qint64> &map, const QString &key);

    std::mutex convertMutex;
    QMap<QString, qint64> convertPidMap;
    std::mutex splitMutex;
    QMap<QString, qint64> splitPidMap;
    std::mutex concatMutex;
    QMap<QString, qint64> concatPidMap;
    std::mutex formatMutex;
    QMap<QString, qint64> formatPidMap;
};
