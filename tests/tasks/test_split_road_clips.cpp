// Files as people bring them to the box, each long enough to be split (but
// for a few short enough to go whole), sent through the whole road of a task
// (split, upload, compression by the box emulator, download, join, the
// container asked for) with the box returning its picture with B-frames
// and, for the clips whose timing is most at risk, without. Each result must
// be whole and in step: every frame of the source back, from its first
// picture on (copies of it before it only for the sound the source plays
// before its picture; for a variable-rate source, the same span of pictures), over
// the same length from the first picture shown to the last, every second's
// mark in the picture, the sound within one frame of where the source has
// it at every one of them (and within half a second where it begins
// against the first picture), every track with its channels and, where the
// container keeps them, its name, the video's name, the timecode, a
// camera's data tracks (every packet, in step with the picture) and every
// other picture (a film's other angles, whole and in step); in the
// container asked for, decoding without an error. Rows made as the
// automatic mode makes them, replacing their source, find the result in
// the source's place and judge it against a copy of the source kept aside;
// a result that shows less than its source (an HDR film's) leaves the
// source as it was, and the user is told what it lacks; of a source that
// must stay (a damaged one), the result beside it and the source as it
// was. A row may say what the user is told: a notice, or nothing.
//
// The rows of one clip run side by side, as a user's tasks do: the clip is
// made once, every row's task of it is started at once in the one client
// against the one box (the clip as made is measured meanwhile), and each row
// then waits for its own task and judges its result while the others go on.
//
// Run with "-clip NAME" for the rows of one clip only (CTest runs each clip
// as a test of its own, in parallel).
#include "ClipMaker.h"
#include "EngineRoadTestAccess.h"
#include "Logger.h"

#include <QEventLoop>
#include <QThread>
#include <QtTest>

using Access = EngineRoadTestAccess;

namespace {

// Long enough to be split (the client splits from 30 s on); with four load
// units free beside the reserve, the parts are 9 s long, the last one 3 s.
const double kSeconds = 33.0;
// Short enough to be sent whole.
const double kWholeSeconds = 20.0;

QString g_onlyClip;

enum Split {
    // Where open GOPs leave no point within reach at which a part decodes
    // whole on its own, a file may go whole, or in fewer parts.
    MaySplit,
    MustSplit,
    Whole, // short enough to go in one piece
};

// What a row tells the user, and what becomes of a source it was to
// replace.
struct Told
{
    // A part of the one notice the row gives ("" for none); null: what it
    // says is not judged.
    const char *notice = nullptr;
    // A row made to replace its source keeps it instead: the result under
    // its own name beside it, the source as it was.
    bool sourceKept = false;
};

struct ClipRow
{
    const char *id;
    ClipMaker::Kind kind;
    Split split;
    // The containers asked for, "own" for the source's.
    const char *containers;
    // Rows with the box's B-frames switched off too, beside those with them.
    bool noBFramesToo;
    // Made as the automatic mode makes it with replacement on.
    bool replace;
    // Every frame counted (else within two frames).
    bool everyFrame;
    // How long the clip is made, in seconds (0: as its split asks).
    double seconds = 0.0;
    // What the user is told the result lacks ("; " between them), for a
    // source whose result shows less than it: the source stays as it is,
    // the result keeps its own name. Null when it lacks nothing.
    const char *lacks = nullptr;
    // The container a result asked for in the source's own comes back in
    // where that one cannot hold the box's picture (none: the source's
    // own): the user is told so, and a source to be replaced stays.
    const char *ownHeldIn = nullptr;
    Told told = {};
};

// What a box's 8-bit picture lacks of an HDR10 film: its colour tags
// (BT.2020, PQ) come along.
const char kHdr10Lacks[] = "the 10-bit colour depth (the compressed file's is 8-bit); the HDR mastering display "
                           "metadata; the HDR content light level";


const ClipRow kClips[] = {
    {"x265", ClipMaker::X265DefaultGop, MaySplit, "mp4 own", true, false, true},
    {"open-gop-ts", ClipMaker::OpenGopTs, MustSplit, "mp4 own", true, false, true},
    {"sound-first", ClipMaker::SoundFirst, MustSplit, "mp4 own", true, false, true},
    {"screen", ClipMaker::ScreenRecording, MustSplit, "mp4 own", true, false, true},
    {"empty-track", ClipMaker::EmptyAudioTrack, MustSplit, "mp4 own", true, false, true},
    {"surround", ClipMaker::SurroundAc3, MustSplit, "mp4 own", true, false, true},
    {"named-tracks", ClipMaker::NamedAudioTracks, MustSplit, "mp4 own", true, false, true},
    {"m2ts", ClipMaker::Avchd, MustSplit, "mp4 own", true, false, true},
    {"mid-gop-ts", ClipMaker::MidGopTs, MustSplit, "mp4 own", true, true, false},
    {"trimmed-mp4", ClipMaker::TrimmedMp4, MustSplit, "mp4 mkv", false, true, false},
    {"trimmed-mov", ClipMaker::TrimmedMov, MustSplit, "mp4 mkv", false, true, false},
    {"clock-wrap-ts", ClipMaker::ClockWrapTs, MustSplit, "mp4 own", true, false, false},
    {"camera-timecode", ClipMaker::CameraTimecode, MustSplit, "own", false, true, false},
    {"named-video", ClipMaker::NamedVideoTrack, MustSplit, "mp4 own", false, false, false},
    {"cover", ClipMaker::Cover, Whole, "mp4", false, false, false},
    {"still-screen-mov", ClipMaker::StillScreenMov, MustSplit, "mp4 own", false, true, false},
    {"still-screen-mkv", ClipMaker::StillScreenMkv, MustSplit, "mp4 own", false, true, false},
    {"two-edit-mp4", ClipMaker::TwoEditMp4, MustSplit, "mp4 own", false, true, true},
    {"camcorder-ps", ClipMaker::CamcorderPs, MustSplit, "mp4 own", false, true, false},
    {"two-recordings-ps", ClipMaker::TwoRecordingsPs, MustSplit, "mp4 own", false, true, false},
    {"programme-change-ts", ClipMaker::ProgrammeChangeTs, MustSplit, "mp4 own", false, true, false},
    {"dvd-vob", ClipMaker::DvdVob, MustSplit, "mp4 own", false, true, false},
    {"telemetry", ClipMaker::ActionCamera, MustSplit, "own mov", false, true, false},
    {"sound-pause-ts", ClipMaker::SoundPauseTs, MustSplit, "mp4 own", false, true, false},
    {"second-sound-pause-ts", ClipMaker::SecondSoundPauseTs, Whole, "mp4 own", false, true, false},
    {"muxed-vob", ClipMaker::MuxedVob, Whole, "mp4 own", false, true, false},
    {"lossless-cut-ts", ClipMaker::LosslessCutTs, MustSplit, "mp4 own", false, true, true},
    {"wmv", ClipMaker::WindowsMedia, MustSplit, "mp4 own", false, true, false},
    // 24 s long, as the file that was refused: the AAC the conversion makes
    // of its sound pads its last packet with 44 ms, which an FLV plays.
    {"flv-mp3", ClipMaker::FlashVideo, Whole, "own mp4", false, true, false, 24.0},
    // Each of these two clips once into MP4 and once in its own container,
    // split and whole, replacing and by hand.
    {"two-angles", ClipMaker::TwoAngles, MustSplit, "mp4", false, true, false},
    {"two-angles-by-hand", ClipMaker::TwoAngles, Whole, "own", false, false, false},
    {"hdr10", ClipMaker::Hdr10Hevc, MustSplit, "own", false, true, false, 0.0, kHdr10Lacks},
    {"hdr10-by-hand", ClipMaker::Hdr10Hevc, Whole, "mp4", false, false, false, 0.0, kHdr10Lacks},
    {"broadcast-mxf", ClipMaker::BroadcastMxf, MustSplit, "mp4 own", false, true, true, 0.0, nullptr, "mp4"},
    {"ogg-video", ClipMaker::OggVideo, Whole, "mp4 own", false, true, true, 0.0, nullptr, "mp4"},
    // A file cut short is told, and never replaces its source; a DVD's
    // navigation and a broadcast's private data are no loss, and are not
    // called a camera's.
    {"cut-short-mp4", ClipMaker::CutShortMp4, Whole, "mp4", false, false, false, 0.0, nullptr, nullptr,
     {"The source file is damaged: it says it is 0:36 long, but the file holds only its first 0:20", false}},
    {"cut-short-mp4", ClipMaker::CutShortMp4, MustSplit, "mp4", false, true, false, 0.0, nullptr, nullptr,
     {"The source file is damaged: it says it is 0:59 long, but the file holds only its first 0:33", true}},
    {"dvd-camcorder-ps", ClipMaker::DvdCamcorderPs, Whole, "mp4", false, false, false, 0.0, nullptr, nullptr, {""}},
    {"dvd-camcorder-ps", ClipMaker::DvdCamcorderPs, MustSplit, "own", false, true, false, 0.0, nullptr, nullptr, {""}},
    {"private-data-ts", ClipMaker::PrivateDataTs, Whole, "mp4", false, false, false, 0.0, nullptr, nullptr, {""}},
    {"private-data-ts", ClipMaker::PrivateDataTs, Whole, "own", false, true, false, 0.0, nullptr, nullptr, {""}},
};

// The decoder's reordering depth of the film's video stream (the first that
// is no cover): above 0 when the picture has B-frames.
int reorderDepth(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "V:0", "-show_entries", "stream=has_b_frames", "-of",
                               "default=nw=1:nk=1", path},
                              &out))
        return -1;
    // A transport stream's streams are listed twice: in their program, then alone.
    bool ok = false;
    const int depth = out.trimmed().split('\n').value(0).trimmed().toInt(&ok);
    return ok ? depth : -1;
}

// The container a result asked for in is in: asked for in the source's
// own where that cannot hold the box's picture, the one it comes back in.
QString heldIn(const ClipRow &clip, const QString &container)
{
    return clip.ownHeldIn && container == QFileInfo(ClipMaker::fileName(clip.kind)).suffix()
               ? QString::fromLatin1(clip.ownHeldIn)
               : container;
}

// Whether the row's result takes its source's place: made to replace it,
// and showing all of it in the container asked for.
bool replaces(const ClipRow &clip, const QString &container)
{
    return clip.replace && !clip.told.sourceKept && !clip.lacks && heldIn(clip, container) == container;
}

// One data row: a row of kClips, the container asked for (as the client
// offers: MP4 or the source's own) and whether the box's picture has
// B-frames.
struct RunRow
{
    int row = -1;
    QString container;
    bool bFrames = true;
    QString tag;
};

// The data rows of the run, in order: every row of kClips (of the clip
// asked for only, with -clip) in each container it asks for, with the
// box's B-frames and, where it asks, without.
QList<RunRow> runRows()
{
    QList<RunRow> rows;
    for (int i = 0; i < int(sizeof(kClips) / sizeof(kClips[0])); ++i) {
        const ClipRow &clip = kClips[i];
        if (!g_onlyClip.isEmpty() && g_onlyClip != QLatin1String(clip.id))
            continue;
        const QString own = QFileInfo(ClipMaker::fileName(clip.kind)).suffix();
        QStringList containers;
        for (const QString &asked : QString::fromLatin1(clip.containers).split(QLatin1Char(' '))) {
            const QString container = asked == QLatin1String("own") ? own : asked;
            if (!containers.contains(container))
                containers << container;
        }
        for (const QString &container : qAsConst(containers)) {
            for (bool bFrames : {true, false}) {
                if (!bFrames && !clip.noBFramesToo)
                    continue;
                RunRow r;
                r.row = i;
                r.container = container;
                r.bFrames = bFrames;
                r.tag = QString::asprintf("%s/%s/%s%s", clip.id, qPrintable(container),
                                          bFrames ? "b-frames" : "no-b-frames", clip.replace ? "/replacing" : "");
                rows << r;
            }
        }
    }
    return rows;
}

// The lines of the client's log that are of the task (its parts' ids begin
// with its own).
QList<QByteArray> linesOf(const QString &logPath, const QString &id)
{
    QList<QByteArray> lines;
    const QByteArray key = id.toUtf8();
    for (const QByteArray &line : TestSupport::readFile(logPath).split('\n')) {
        if (line.contains(key))
            lines << line;
    }
    return lines;
}

// How many files the client sent the box for the task: its parts, or the
// whole file.
int partsSent(const QString &logPath, const QString &id)
{
    const QByteArray sent = id.toUtf8() + ", taskStatus Working, uploadCompress success";
    int parts = 0;
    for (const QByteArray &line : linesOf(logPath, id)) {
        if (line.contains(sent))
            ++parts;
    }
    return parts;
}

// Why the client failed the task, as its log says ("<id>, task failed: why").
QString failureLogged(const QString &logPath, const QString &id)
{
    const QByteArray marker = id.toUtf8() + ", task failed: ";
    QString said = QStringLiteral("no failure logged");
    for (const QByteArray &line : linesOf(logPath, id)) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            said = QStringLiteral("failed: ") + QString::fromUtf8(line.mid(at + marker.size()));
    }
    return said;
}

// Shows the end of what the client logged of the task (the lines naming
// it, its parts or its folder) when the test function has failed.
struct TaskLogShown
{
    QString path;
    QString id;
    QString folder;
    ~TaskLogShown()
    {
        if (!QTest::currentTestFailed())
            return;
        QList<QByteArray> lines;
        const QByteArray key = id.toUtf8();
        const QByteArray place = folder.toUtf8() + '/';
        for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
            if (line.contains(key) || line.contains(place))
                lines << line;
        }
        qWarning("%s", lines.join('\n').right(3000).constData());
    }
};

// Runs the work on a thread of its own while this thread's events go on
// (the client's other tasks), and returns once it has ended.
template <typename Work>
void besideTheWindow(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    thread->wait();
}

} // namespace

class TestSplitRoadClips : public QObject
{
    Q_OBJECT

private:
    // A row's task, started with the others of its clip.
    struct Started
    {
        NetworkTaskStruct task;
        QString folder;
        QString path;
        QString expected;
        QString made;  // the clip as made, kept aside
        QString error; // why it could not be started
    };

    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
    std::unique_ptr<BoxAnswerer> m_answerer;
    QString m_logPath;
    QSet<int> m_tried;              // rows of kClips whose clip was made (or tried)
    QMap<int, ClipMarks> m_sources; // by row of kClips: the clip as made
    QMap<QString, Started> m_started; // by data tag

    // Makes the row's clip, once, and starts the task of every data row of
    // it (they wait on nothing of each other); the clip as made is measured
    // meanwhile.
    void startClip(int row)
    {
        m_tried.insert(row);
        const ClipRow &clip = kClips[row];
        const QString name = ClipMaker::fileName(clip.kind);
        const double seconds = clip.seconds > 0.0 ? clip.seconds : clip.split == Whole ? kWholeSeconds : kSeconds;
        const double frame = ClipMaker::frameSeconds(clip.kind);
        const bool variableRate = ClipMaker::variableRate(clip.kind);

        // The clip is made and measured once, and copied for each row: the
        // one made stays aside, to judge a result that replaced its copy.
        const QString made = m_ws.filePath(QStringLiteral("clips/%1/").arg(row) + name);
        QVERIFY(ClipMaker::make(clip.kind, made, seconds));
        m_box->clearLog();
        m_answerer->texts.clear();
        for (const RunRow &r : runRows()) {
            if (r.row == row)
                m_started.insert(r.tag, start(r, made));
        }

        ClipMarks marks;
        QString error;
        bool read = false;
        QString unlike;
        besideTheWindow([&]() {
            read = ClipMeasure::measure(made, &marks, &error);
            if (read)
                unlike = ClipMaker::unlike(clip.kind, made);
        });
        QVERIFY2(read, qPrintable(error));
        QVERIFY2(marks.white.size() >= int(seconds) - 1, qPrintable(QString::number(marks.white.size())));
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        // As made: a picture without a gap (or, at a variable rate, with
        // fewer frames than its span holds), a beep on every white one.
        const double span = marks.lastFrame - marks.firstFrame;
        const int shown = marks.frames - marks.leadingCopies;
        if (variableRate)
            QVERIFY2(shown < span / frame * 0.8, qPrintable(QString::number(shown)));
        else if (ClipMaker::heldPictures(clip.kind))
            QVERIFY2(shown < qRound(span / frame) + 1,
                     qPrintable(QStringLiteral("%1 frames over %2 s").arg(shown).arg(span)));
        else
            QVERIFY2(shown == qRound(span / frame) + 1,
                     qPrintable(QStringLiteral("%1 frames over %2 s").arg(shown).arg(span)));
        // (A beep at the very start of the sound has no silence before
        // it to be heard by; a sound off air has none.)
        for (int i = 0; i < marks.offsets.size(); ++i) {
            const QList<double> &track = marks.offsets.at(i);
            for (int k = 0; k < track.size(); ++k) {
                const bool offAir = ClipMaker::soundOffAt(clip.kind, i, marks.white.at(k) - marks.firstFrame);
                QVERIFY2(offAir ? std::isnan(track.at(k))
                                : qAbs(track.at(k)) <= frame * 1000.0 || (k == 0 && std::isnan(track.at(k))),
                         qPrintable(QStringLiteral("audio %1: %2 ms at %3 s").arg(i + 1).arg(track.at(k)).arg(
                             marks.white.at(k))));
            }
        }
        if (ClipMaker::steadySound(clip.kind))
            QVERIFY2(marks.holes.value(0).isEmpty(),
                     qPrintable(QStringLiteral("%1 gaps in the sound as made").arg(marks.holes.value(0).size())));
        qInfo("%s: %d frames over %.3f s, %d white pictures", qPrintable(name), shown, span, int(marks.white.size()));
        m_sources.insert(row, marks);
    }

    // The task of the data row, of a copy of the clip made, in a folder of
    // its own.
    Started start(const RunRow &r, const QString &made)
    {
        const ClipRow &clip = kClips[r.row];
        const QString name = ClipMaker::fileName(clip.kind);
        Started s;
        s.folder = m_ws.filePath(QString(r.tag).replace('/', '-'));
        s.path = s.folder + QLatin1Char('/') + name;
        if (!QDir().mkpath(s.folder) || !QFile::copy(made, s.path)) {
            s.error = QStringLiteral("cannot copy the clip to ") + s.path;
            return s;
        }
        // Under the name asked for; one that replaces its source takes the
        // source's own name where the suffixes match, else the source's name
        // with its own suffix, the source gone.
        const QString asked = clip.replace ? Access::autoOutputPath(s.path, r.container)
                                           : s.folder + QLatin1Char('/') + QFileInfo(name).completeBaseName()
                                                 + QStringLiteral("_KV.") + r.container;
        // Asked for the source's own container where that cannot hold the
        // box's picture, the result keeps the name asked for with the
        // suffix of the container it is in, beside its source.
        const QString in = heldIn(clip, r.container);
        s.made = made;
        s.expected = in != r.container ? QFileInfo(asked).absolutePath() + QLatin1Char('/')
                                             + QFileInfo(asked).completeBaseName() + QLatin1Char('.') + in
                     : replaces(clip, r.container)
                         ? s.folder + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QLatin1Char('.') + r.container
                         : asked;
        CompressParams params = road::smallParams();
        params.disableBFrame = r.bFrames ? 0 : 1;
        s.task = Access::createTask(*m_window, s.path, r.container, params, -1, clip.replace, clip.replace, asked);
        return s;
    }

private slots:
    void initTestCase()
    {
        registerRecordMetaTypes();
        QVERIFY(m_ws.isValid());
        // A preset that writes B-frames unless the task switches them off.
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start({"--preset", "superfast", "--max-load", "6"}), qPrintable(m_box->errorString()));
        QVERIFY(road::pointClientAt(m_ws, *m_box));
        m_window.reset(new ZNMainWindow);
        m_answerer.reset(new BoxAnswerer);
        // What the client logs (once its window has read its own settings),
        // all tasks in one file, at its most detailed: the parts each task
        // sent are counted there, and a failed row shows the lines of its
        // own task.
        m_logPath = m_ws.filePath(QStringLiteral("client.log"));
        LogConfig config;
        config.level = Logger::Debug;
        config.path = m_logPath.toStdString();
        Logger::setConfig(config);
    }

    void cleanupTestCase()
    {
        m_answerer.reset();
        m_window.reset();
        Logger::setConfig(LogConfig());
    }

    void splitRoad_data()
    {
        QTest::addColumn<int>("row");            // in kClips
        QTest::addColumn<QString>("container"); // as the client offers: MP4 or the source's own
        QTest::addColumn<bool>("bFrames");      // the box's picture has B-frames

        for (const RunRow &r : runRows())
            QTest::newRow(qPrintable(r.tag)) << r.row << r.container << r.bFrames;
    }

    void splitRoad()
    {
        QFETCH(int, row);
        QFETCH(QString, container);
        QFETCH(bool, bFrames);
        const ClipRow &clip = kClips[row];
        const double frame = ClipMaker::frameSeconds(clip.kind);
        const bool variableRate = ClipMaker::variableRate(clip.kind);

        // The first row of a clip makes it and starts the tasks of all its
        // rows.
        if (!m_tried.contains(row))
            startClip(row);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_sources.contains(row), "the clip could not be made (see its first row)");
        const ClipMarks source = m_sources.value(row);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY2(m_started.contains(tag), "this row's task was not started");
        const Started started = m_started.value(tag);
        QVERIFY2(started.error.isEmpty(), qPrintable(started.error));
        const NetworkTaskStruct &t = started.task;
        const QString &folder = started.folder;
        const QString &path = started.path;
        const QString &expected = started.expected;

        // What the client logged of this task, shown when the row fails.
        TaskLogShown log{m_logPath, t.selfTaskId, folder};
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(*m_window, t.selfTaskId), 180000);
        const int parts = partsSent(m_logPath, t.selfTaskId);
        const TaskRecord done = road::record(t.selfTaskId);
        // What the client told while the clip's rows ran: a notice names the
        // file, which is the same in every row of the clip, so the rows'
        // notices are told apart by nothing but their text.
        const QStringList told = m_answerer->texts;
        const QString said = QStringLiteral("%1 parts sent; told (of the clip's rows): %2")
                                 .arg(parts)
                                 .arg(told.isEmpty() ? QStringLiteral("nothing") : told.join(QStringLiteral(" | ")));
        QVERIFY2(done.status == 1, qPrintable(QStringLiteral("status %1, %2; %3")
                                                  .arg(done.status)
                                                  .arg(said, failureLogged(m_logPath, t.selfTaskId))));
        qInfo("%s", qPrintable(said));

        // Everything found wrong is told at once.
        QStringList faults;
        if (clip.split == MustSplit && parts < 2)
            faults << QStringLiteral("not split: ") + said;
        if (clip.split == Whole && parts != 1)
            faults << QStringLiteral("not sent whole: ") + said;
        // In the container asked for, where it belongs.
        const QString result = done.outPath;
        if (result != expected)
            faults << QStringLiteral("the result is at %1, not at %2").arg(result, expected);
        else if (replaces(clip, container) && path != expected && QFileInfo::exists(path))
            faults << QStringLiteral("the source stayed beside the result that replaced it");
        if (!replaces(clip, container) && road::md5Of(path) != road::md5Of(started.made))
            faults << QStringLiteral("the source was not kept as it was");
        // A result that shows less than its source never takes its place,
        // and the user is told what it lacks.
        const auto toldNow = [this]() { return m_answerer->texts.join(QLatin1Char('\n')); };
        if (clip.lacks) {
            const QString lacking = QString::fromLatin1(clip.lacks);
            const QString notice =
                clip.replace ? QStringLiteral("The compressed file lacks part of its source: %1. The source is kept, and "
                                              "the compressed file is saved beside it as %2")
                                   .arg(lacking, QDir::toNativeSeparators(result))
                             : QStringLiteral("The compressed file lacks part of its source: %1").arg(lacking);
            if (!QTest::qWaitFor([&]() { return toldNow().contains(notice); }, 10000))
                faults << QStringLiteral("not told \"%1\"; %2").arg(notice, said);
        }
        // What the user was told: the one notice asked for (the clip's
        // rows that tell are alone), or none.
        if (clip.told.notice) {
            const QString notice = QString::fromUtf8(clip.told.notice);
            if (notice.isEmpty())
                QTest::qWait(200);
            else if (!QTest::qWaitFor([&]() { return !m_answerer->texts.isEmpty(); }, 10000))
                qInfo("nothing told after 10 s");
            const QString now = m_answerer->texts.join(QStringLiteral(" | "));
            if (notice.isEmpty() ? !m_answerer->texts.isEmpty()
                                 : m_answerer->texts.size() != 1 || !now.contains(notice))
                faults << QStringLiteral("told: %1").arg(now.isEmpty() ? QStringLiteral("nothing") : now);
        }
        const QString in = heldIn(clip, container);
        if (in != container && !QFileInfo::exists(path))
            faults << QStringLiteral("the source went, for a result not in the container asked for");
        if (in != container
            && !toldNow().replace(QLatin1Char('\n'), QLatin1Char(' ')).contains(QLatin1Char(' ') + container.toUpper()
                                                                              + QLatin1Char(' ')))
            faults << QStringLiteral("not told that the result is not in %1").arg(container);
        // An MPG or VOB result is a transport stream, which players open by
        // content; a WMV is an ASF file.
        const QString written = in == QLatin1String("mpg") || in == QLatin1String("vob") ? QStringLiteral("ts")
                                : in == QLatin1String("wmv")                             ? QStringLiteral("asf")
                                                                                         : in;

        // The result read and decoded beside the window, whose other tasks
        // go on meanwhile.
        QString containerFound;
        int depth = -1;
        ClipMarks measured;
        QString error;
        bool read = false;
        QString decoded;
        besideTheWindow([&]() {
            containerFound = ClipMeasure::containerOf(result);
            depth = reorderDepth(result);
            read = ClipMeasure::measure(result, &measured, &error);
            if (read)
                decoded = TestClips::decodeErrors(result);
        });
        if (containerFound != written)
            faults << QStringLiteral("in %1, not in %2").arg(containerFound, written);
        if (bFrames ? depth <= 0 : depth != 0)
            faults << QStringLiteral("reordering depth %1 of the box's picture").arg(depth);
        QVERIFY2(read, qPrintable(error + QStringLiteral("; ") + faults.join(QStringLiteral("; "))));
        if (!decoded.isEmpty())
            faults << QStringLiteral("decoding says: ") + decoded.left(300);
        // Frame by frame, from the first picture on (copies of it a box
        // put before it, where the picture began after the sound, stand for
        // the time before the picture), and over the same length from the
        // first picture shown to the last: a variable-rate picture may come
        // back at a constant rate, over the same span.
        const double span = measured.lastFrame - measured.firstFrame;
        const double sourceSpan = source.lastFrame - source.firstFrame;
        const int shown = measured.frames - measured.leadingCopies;
        const int sourceShown = source.frames - source.leadingCopies;
        if (qAbs(span - sourceSpan) > (variableRate ? 1 : 2) * frame + 0.001)
            faults << QStringLiteral("%1 s of pictures, the source has %2 s")
                          .arg(span, 0, 'f', 3)
                          .arg(sourceSpan, 0, 'f', 3);
        // A picture the source holds over frames without one of their own
        // may come again in each of them.
        const int heldFrames =
            ClipMaker::heldPictures(clip.kind) ? qRound(sourceSpan / frame) + 1 - sourceShown : 0;
        const int frameSlack = clip.everyFrame ? 0 : 2;
        if (!variableRate && (shown < sourceShown - frameSlack || shown > sourceShown + heldFrames + frameSlack))
            faults << QStringLiteral("%1 frames (after %2 copies of the first), the source has %3")
                          .arg(shown)
                          .arg(measured.leadingCopies)
                          .arg(sourceShown);
        // Copies of the first picture stand only for sound the source plays
        // before its picture (and a frame of rounding): more are time added,
        // a picture held where the source has neither picture nor sound.
        double soundFirst = 0.0;
        for (double lead : qAsConst(source.soundLeads)) {
            if (!std::isnan(lead))
                soundFirst = qMax(soundFirst, lead);
        }
        if (measured.leadingCopies * frame > soundFirst + frame + 0.001)
            faults << QStringLiteral("%1 copies of the first picture before it, the source's sound begins %2 s before "
                                     "its picture")
                          .arg(measured.leadingCopies)
                          .arg(soundFirst, 0, 'f', 3);
        // Second by second; and a sound that plays on steadily, all along.
        faults << ClipMeasure::syncFaults(source, measured, frame * 1000.0 + 1.0);
        if (ClipMaker::steadySound(clip.kind))
            faults << ClipMeasure::holeFaults(source, measured, frame * 1000.0 + 1.0);
        // Every track that sounds, with its channels, and its name where
        // the container keeps one (Matroska a title, MP4 and MOV a
        // handler's name); the video's name likewise, and the timecode.
        const bool quickTime = in == QLatin1String("mov") || in == QLatin1String("mp4");
        const bool namesKept = in == QLatin1String("mkv") || quickTime;
        for (int i = 0; i < source.channels.size(); ++i) {
            if (source.channels.at(i) == 0)
                continue;
            if (measured.channels.value(i) != source.channels.at(i))
                faults << QStringLiteral("audio %1: %2 channels, the source has %3")
                              .arg(i + 1)
                              .arg(measured.channels.value(i))
                              .arg(source.channels.at(i));
            if (namesKept && measured.titles.value(i) != source.titles.at(i))
                faults << QStringLiteral("audio %1 titled \"%2\", the source's \"%3\"")
                              .arg(i + 1)
                              .arg(measured.titles.value(i), source.titles.at(i));
        }
        if (namesKept && measured.videoTitle != source.videoTitle)
            faults << QStringLiteral("video titled \"%1\", the source's \"%2\"")
                          .arg(measured.videoTitle, source.videoTitle);
        // Every other picture (a film's other angles): whole, in step with
        // the film, under its name.
        if (measured.pictureNames.size() != source.pictureNames.size())
            faults << QStringLiteral("%1 pictures, the source has %2")
                          .arg(measured.pictureNames.size())
                          .arg(source.pictureNames.size());
        for (int i = 1; i < source.pictureNames.size() && i < measured.pictureNames.size(); ++i) {
            if (namesKept && measured.pictureNames.at(i) != source.pictureNames.at(i))
                faults << QStringLiteral("picture %1 named \"%2\", the source's \"%3\"")
                              .arg(i + 1)
                              .arg(measured.pictureNames.at(i), source.pictureNames.at(i));
            if (measured.picturePackets.at(i) != source.picturePackets.at(i)
                || qAbs(measured.pictureStarts.at(i) - source.pictureStarts.at(i)) > frame + 0.001)
                faults << QStringLiteral("picture %1: %2 packets from %3 s, the source's %4 from %5 s")
                              .arg(i + 1)
                              .arg(measured.picturePackets.at(i))
                              .arg(measured.pictureStarts.at(i))
                              .arg(source.picturePackets.at(i))
                              .arg(source.pictureStarts.at(i));
        }
        if (quickTime && measured.timecode != source.timecode)
            faults << QStringLiteral("timecode \"%1\", the source's \"%2\"").arg(measured.timecode, source.timecode);
        // A camera's data tracks, where the container holds them: each with
        // its packets, in step with the picture.
        if (quickTime)
            faults << ClipMeasure::dataFaults(source, measured, frame * 1000.0 + 1.0);
        if (faults.size() > 10)
            faults = faults.mid(0, 10) << QStringLiteral("and %1 more").arg(faults.size() - 10);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QCOMPARE(road::leftovers(folder), QStringList());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("-clip"));
    if (at > 0 && at + 1 < args.size()) {
        g_onlyClip = args.at(at + 1);
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    TestSplitRoadClips test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, args);
}

#include "test_split_road_clips.moc"
