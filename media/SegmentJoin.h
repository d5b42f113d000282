#pragma once

#include "JoinPlan.h"
#include "MediaStreams.h"
#include "ShownMedia.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class RunFolder;

// One join of files into one, by stream copy with ffmpeg's concat demuxer:
// the files are probed, placed one after the other (JoinPlan), joined in a
// folder made new for the run beside the output, checked, and the joined
// file then moves to the output. With a streams source (the file that was
// split into the files), the files give only the picture and every audio
// track, the subtitles, a camera's data tracks, the metadata and the
// chapters come whole from that file, each track in its place against the
// picture; the join then stands only when its sound follows the source's
// packet by packet and its picture decodes cleanly where the files meet.
//
// The join runs no process itself: ffmpeg runs through the runner it is
// given (the process manager, which registers it under the caller's key).
class SegmentJoin
{
public:
    // Runs ffmpeg with these arguments within limitMs; true when it ended
    // with exit code 0.
    using Runner = std::function<bool(const QStringList &arguments, int limitMs)>;

    SegmentJoin(const QString &output, const QStringList &files, const QString &key, const Runner &runner);
    // The file that was split into the files: the sound and the rest come
    // from it.
    void setStreamsSource(const QString &path) { m_streamsSource = path; }
    // What each file was made from, in the same order (the parts of the
    // streams source that were sent to the box): what the box added at the
    // start of each, or lost, is measured against these.
    void setSentFiles(const QStringList &paths) { m_sentFiles = paths; }

    // True when the joined file is at the output.
    bool run();
    // The join failed because a file could not be checked (ffprobe gave no
    // answer): no verdict on the files.
    bool unanswered() const { return m_unanswered; }
    // Where the files meet, in seconds from the joined file's start (only
    // after a join with a streams source that stood).
    const QList<double> &joinsAt() const { return m_joinsAt; }

private:
    bool noAnswer(const char *what, const QString &path);
    // What each file shows against the part it was made from.
    struct Measures
    {
        qint64 leadUs = 0;         // added at the first file's start: the joined picture begins that much earlier
        QList<qint64> addedUs;     // added at each file's start (below 0: it shows less)
        QList<qint64> sentAtUs;    // where each part begins, from the source's picture's start
        QList<qint64> earliestUs;  // where each file's picture is wanted, from the joined picture's start
        qint64 frameUs = 0;        // a frame: the source's usual one, else the longest mean frame of them all
    };
    // False (and why in *fault) when a file shows less than its part, by
    // frames (where both run at one rate) or by time (beyond a frame).
    // Where a part begins is read from the source's own frames where they
    // are known (source has them): a part's last frame may last far longer
    // than its frames do on average (a variable-rate recording of a still
    // screen), and the file does not tell how long.
    static bool measureSent(const QList<JoinPlan::Part> &parts, const QList<JoinPlan::Part> &sent,
                            Measures *measures, QString *fault, const JoinPlan::Part *source = nullptr);
    // False when, placed at joinsUs (from the joined picture's start), a
    // file's picture lies more than a frame from where its part lay against
    // the source's sound (a box that added copies of a first frame at a
    // further file's start: they show where the file before shows already).
    static bool placedAsSent(const Measures &measures, const QList<qint64> &joinsUs, QString *fault);
    // One run of the join, from the files read to the joined file checked.
    struct Work
    {
        QString listPath;          // the concat demuxer's list, in the run folder
        QString joinedPath;        // the joined file, in the run folder until it stands
        QString container;         // the output's suffix
        bool soundFromSource = false; // the sound and the rest come from the streams source
        bool measured = false;     // the parts sent are known: what the box did to each is measured
        QString streamsFile;       // whose streams are kept
        QByteArray listText;
        QList<MediaStreams::Stream> streams;
        QStringList files;             // the files to join (copies in one time base, where they differ)
        QList<JoinPlan::Part> parts;   // the files to join
        JoinPlan::Part source;         // the streams source, as a player shows it
        QList<JoinPlan::Part> sent;    // the parts sent, picture only
        Measures measures;
        JoinPlan plan;
        qint64 leadUs = 0;  // how much earlier against the sound the joined picture begins than the source's
        qint64 shiftUs = 0; // how much later the picture goes against the source's sound than ffmpeg puts it
        // How much later every stream of the joined file goes than ffmpeg
        // puts it (below 0: earlier), so that its picture begins against
        // the file's start where the source's does: the streams that a
        // later run takes from the source then lie against the picture
        // where they lay in the source.
        qint64 outputShiftUs = 0;
        QList<double> meetings; // where files meet, in seconds from the joined picture's start
        JoinPlan::Part joined;  // the joined file as read
        ShownMedia::Read joinedShown = ShownMedia::NoAnswer;
    };
    // How a look at the joined file ended.
    enum Verdict {
        Holds,     // it stands
        Refused,   // it does not: nothing of it is kept
        Unknown,   // a check could not run: no verdict
        JoinAgain, // its sound lies off as a whole: joined again with the picture moved
    };
    struct Checks; // the decoding and first-picture reads that run beside the look

    // The run folder's names, the list's first text and the parts' count.
    bool begin(const RunFolder &runFolder, Work *work);
    // Every file read once, side by side: the streams, each file, the
    // source as a player shows it and each part sent.
    bool read(Work *work);
    // What the box did to each part it was sent.
    bool measure(Work *work);
    // Where each file goes (JoinPlan), and the list that says so.
    bool place(Work *work);
    bool writeList(const Work &work);
    // Where the picture goes against the source's sound.
    void placeSound(Work *work) const;
    // The concat run.
    bool runConcat(const Work &work);
    // The joined file against its files and its source.
    Verdict check(Work *work, int run, Checks *checks);
    // Runs the join (again while its sound lies off as a whole) and checks it.
    bool joinAndCheck(Work *work);
    // The checked file to the output, what was read of it kept.
    bool putInPlace(Work *work, bool ok);

    // Files of more than one video time base (a box returns each part at a
    // constant rate of its own: a part of a still screen at a few frames a
    // second) are copied, in the run folder, into the finest of them, and
    // read again: the files and parts to join are then the copies. The
    // concat demuxer joins one time base only.
    bool inOneTimeBase(const RunFolder &runFolder, Work *work);

    QString m_output;
    QStringList m_files;
    QString m_key;
    Runner m_runner;
    QString m_streamsSource;
    QStringList m_sentFiles;
    bool m_unanswered = false;
    QList<double> m_joinsAt;
};
