#pragma once

#include "MediaStreams.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class RunFolder;

// One rewrite of a file into another container by stream copy (what
// ZNProcessManager::convertFormat does), one question at a time: what the
// result must show, which streams it keeps (a film's other pictures and a
// camera's data tracks among them, where the container holds them), the
// covers Matroska takes only as files, the metadata and the names of the
// tracks, what the container itself needs, and the run with the check of
// its result. ffmpeg writes in a folder made new for the run beside the
// output, and the checked file then moves to the output, only while
// nothing holds that name; the input then goes.
//
// The remux runs no process itself: ffmpeg runs through the runner it is
// given (the process manager, which registers it under the caller's key).
class ContainerRemux
{
public:
    // Runs ffmpeg with these arguments within limitMs; true when it ended
    // with exit code 0.
    using Runner = std::function<bool(const QStringList &arguments, int limitMs)>;

    // format: the container as a file suffix ("mkv", "MOV", ...).
    ContainerRemux(const QString &input, const QString &output, const QString &format, const QString &key,
                   const Runner &runner);
    // The file a compressed result was made from: the input then gives its
    // picture and sound only, and the rest comes from that file.
    void setStreamsSource(const QString &path) { m_streamsSource = path; }
    // Where the files of a joined input meet, in seconds from its start:
    // the result's picture must decode cleanly around each.
    void setDecodeAt(const QList<double> &seconds) { m_decodeAt = seconds; }

    // True when the checked result is at the output and the input is gone
    // (or could not be removed, which is logged).
    bool run();

    // What ffprobe reads of a file's film (its first moving video stream;
    // a cover picture is none): its codec, whether its first frame decodes,
    // and how long it lasts in seconds: the stream's own duration (in
    // Matroska, the DURATION tag that ffmpeg and mkvmerge write for each
    // track), else the container's.
    struct Picture
    {
        QString codec;
        bool decodes = false;
        double duration = 0.0;
    };
    static Picture readPicture(const QString &path, int limitMs);
    // Whether a container named by its file suffix is an MPEG transport
    // stream of 192-byte packets (M2TS, MTS), as Blu-ray and camcorders
    // write them.
    static bool isM2ts(const QString &container);

private:
    // What the result must show: the input's film, decodable and of some
    // length, in a container where a copy of it decodes.
    bool refused();
    // Which streams are kept (m_own, m_taken); false when a file's streams
    // could not be read.
    bool keepStreams();
    QStringList streamArguments() const;
    // The covers Matroska keeps only as attachments, copied out of their
    // file into the run folder (one run for all of them).
    bool copyCoversOut(const RunFolder &runFolder);
    QStringList coverArguments() const;
    // The file's metadata and chapters, the names and timecode of its
    // tracks that the input's container lost, and the names of every track
    // as the container keeps them (in MP4 and MOV, as handlers' names).
    QStringList metadataArguments() const;
    // The copy as the container needs it, with an HDR source's colour
    // where the input's picture says none.
    QStringList copyArguments() const;
    // The run, and the check of its file at tmpPath.
    bool runAndCheck(const QString &tmpPath);

    // The streams of the file the rest comes from: the source's, or the
    // input's without one.
    const QList<MediaStreams::Stream> &extras() const { return withSource() ? m_taken : m_own; }
    const MediaStreams::Content &described() const { return withSource() ? m_source : m_content; }
    // The file the film's other pictures (its angles) come from: the
    // source, else the input.
    const MediaStreams::Content &pictureFile() const { return described(); }
    bool withSource() const { return !m_streamsSource.isEmpty(); }

    QString m_input;
    QString m_output;
    QString m_format;
    QString m_muxer;
    QString m_key;
    Runner m_runner;
    QString m_streamsSource;
    QList<double> m_decodeAt;

    Picture m_picture;                   // the input's film
    MediaStreams::Content m_content;     // the input as read
    MediaStreams::Content m_source;      // the streams source as read
    QList<MediaStreams::Stream> m_own;   // the input's streams kept
    QList<MediaStreams::Stream> m_taken; // the source's streams kept: all but its picture and sound
    QList<MediaStreams::Stream> m_covers; // attached from files
    QStringList m_coverPaths;
};
