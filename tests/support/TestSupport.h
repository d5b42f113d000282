#pragma once

#include "TestPatience.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>

class QWidget;

// Helpers every test uses.
class TestSupport
{
public:
    // An address of this test's own loopback /24: "127.0.K.i" where K is
    // handed out by CTest (VINTREL_TEST_NET). i from 1 to 254.
    static QString loopbackHost(int i = 1);
    // The build's bin folder (executables and bin/ffmpeg).
    static QString binDir();
    // The box emulator executable.
    static QString boxEmulatorPath();
    // Full path of the real ffmpeg / ffprobe.
    static QString ffmpegPath();
    static QString ffprobePath();
    // Where a test keeps the pictures it takes as its artefacts:
    // VINTREL_SCREENSHOT_DIR, else the build's screenshots folder (made).
    static QString screenshotDir();
    // Writes the bytes to a new or truncated file, making its folder first.
    static bool writeFile(const QString &path, const QByteArray &bytes);
    // The whole file, or nothing when it cannot be read.
    static QByteArray readFile(const QString &path);
    // Writes over bytes in the middle of an existing file (the same file, the
    // same size) and sets its access and modification times back to what
    // they were, as a program that edits a file in place and hides it may.
    static bool rewriteInPlace(const QString &path);
    // The folders of single ffmpeg runs (".kvtmp-<key>-XXXXXX") in folder:
    // none once every run has ended.
    static QStringList runFolders(const QString &folder);
    // Sets or clears the immutable flag of a file or folder (Linux, root,
    // a file system that has it): no one, root included, can then change,
    // remove or rename the file, or make or remove a name in the folder.
    // False when it cannot be had.
    static bool setImmutable(const QString &path, bool on);
    // Drops the columns from the task table of an SQLite file, as a database
    // an older client left would lack them; false when it could not.
    static bool dropTaskColumns(const QString &databasePath, const QStringList &columns);
    // Runs a program to its end (argument list, no shell); false on failure.
    // It runs as long as it takes (timeoutMs -1): a starved machine makes
    // and reads clips slowly, and CTest's limit of the whole test ends a run
    // that hangs. A cap, killing the program when it runs out, only where a
    // hang must be told apart from a slow run.
    static bool runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                        int timeoutMs = -1);
    // The pointer rests on the widget's centre: the tooltip window it shows,
    // or nullptr when none shows.
    static QWidget *restPointerOn(QWidget *widget);
};

// The tags of one audio or subtitle stream of a clip.
struct ClipTrack
{
    QString language; // "eng", "chi", ...; empty: none
    QString title;    // empty: none
    // Audio only: where the track's sound begins in the clip (no packet
    // before: a recording whose sound came in late) and how long it lasts
    // (below 0: to the clip's end).
    double start = 0.0;
    double seconds = -1.0;
};

// A clip made with ffmpeg's lavfi sources.
struct ClipOptions
{
    QString videoCodec = QStringLiteral("libx264"); // libx264, libx265, mpeg4, ...
    int width = 320;
    int height = 240;
    double seconds = 2.0;
    QString frameRate = QStringLiteral("25");        // "25", "30000/1001"
    QString pixelFormat = QStringLiteral("yuv420p");
    int gop = 10;                                     // keyframe interval in frames
    bool audio = true;                                // sine tone
    QString audioCodec = QStringLiteral("aac");       // aac, libmp3lame, ...
    // The sound's channel layout ("5.1(side)", "7.1", ...), the tone on
    // every channel; empty: mono.
    QString audioLayout;
    QStringList extraArgs;                            // inserted before the output path
    // Several audio streams instead of the one (when audio is set): a tone
    // each, at 44.1 and 48 kHz in turn, with these tags.
    QList<ClipTrack> audioTracks;
    // Text subtitle streams with these tags, a cue every two seconds, as
    // the container takes them (SubRip in Matroska, mov_text in MP4/MOV).
    QList<ClipTrack> subtitles;
    // Marks to measure sync by: a white picture for the first frame of
    // every whole second, and in every audio track a 50 ms beep at every
    // whole second of the track's own time.
    bool syncMarks = false;
    // An ASS subtitle stream (language "eng", a cue every two seconds)
    // whose style names a font, and that font attached as Matroska keeps
    // one: "VintrelSans.ttf", application/x-truetype-font. Matroska only.
    bool attachedFont = false;
    // A DVD picture subtitle stream (language "eng") with a picture at each
    // of these times in seconds, each shown for 0.8 s: a time past the
    // clip's end puts a picture after the video.
    QList<double> dvdSubtitleCues;
    // A JPEG cover picture: an attached picture in MP4, an attached
    // "cover.jpg" in Matroska.
    bool cover = false;
    // Tags of the whole file, "key=value": "creation_time=2023-05-01T10:20:30Z",
    // "location=+37.3349-122.0090+040.000/", "title=...". A key of Apple's
    // ("com.apple.quicktime.location.ISO6709") makes an MP4 or MOV keep
    // every tag under its own name, as phones write them.
    QStringList metadata;
    // Chapters with these titles, of equal length over the clip.
    QStringList chapters;
    // An action camera's telemetry beside the film, a data track of its own
    // (ClipMaker::makeTelemetry). MP4 and MOV only.
    bool telemetry = false;
};

// One stream of a file as ffprobe lists it.
struct ClipStream
{
    QString type;  // "video", "audio", "subtitle", ...
    QString codec;
    QString language;
    QString title;
    int width = 0;
    int height = 0;
    QString displayAspect; // "853:481"
};

class TestClips
{
public:
    // Writes a clip to path; the container follows the suffix. QVERIFY it.
    static bool make(const QString &path, const ClipOptions &options = ClipOptions());
    // Duration in seconds as ffprobe reads it (-1 on failure).
    static double durationOf(const QString &path);
    // Codec name of the first video stream ("" on failure).
    static QString videoCodecOf(const QString &path);
    // Every stream of the file in file order (none on failure), and the
    // file's duration in seconds (-1 when not known).
    static QList<ClipStream> streamsOf(const QString &path, double *duration = nullptr);
    // What a full decode of every stream prints at "-v error" (ffmpeg -v
    // error -i path -f null -): nothing for a clean file. "(no run)" when
    // ffmpeg could not run.
    static QString decodeErrors(const QString &path);
    // Where an audio packet does not begin where the one before it ends
    // (overlap or gap beyond 1.5 ms, judged by the spacing most of the
    // stream's packets have), one line each: none for audio joined clean.
    static QStringList audioSeams(const QString &path);
    // For a clip made with syncMarks, each audio track's beep against the
    // white frame of the same whole second, in milliseconds (sound late:
    // above 0), for every second that has both: one list per audio track.
    // *whiteFrames gets how many white frames were found. Empty on failure.
    static QList<QList<double>> syncOffsets(const QString &path, int *whiteFrames = nullptr);
    // Puts into the clip at path what the options ask for beside the
    // picture, the sound and the text subtitles (attachedFont,
    // dvdSubtitleCues, cover, metadata, chapters, telemetry), by one more
    // run; make() calls it when any of them is asked for.
    static bool addContent(const QString &path, const ClipOptions &options);
    // The streams of the file in file order as "video h264", "audio aac
    // eng", "subtitle dvd_subtitle eng", "attachment ttf VintrelSans.ttf",
    // "cover mjpeg" (a picture marked attached_pic; "und" languages left
    // out), and the data streams as "data bin_data". Empty on failure.
    static QStringList contentOf(const QString &path);
    // Each audio stream's channels as ffprobe reads them: "6 5.1", "6" for
    // six channels without a layout. Empty on failure.
    static QStringList audioLayoutsOf(const QString &path);
    // How many channels of the audio stream carry sound (louder than -50
    // dB on average); -1 on failure.
    static int channelsHeard(const QString &path, int audioStream = 0);
    // The tags of the whole file, keys in lower case ("location", "title",
    // "creation_time", ...), and how many chapters it has.
    static QMap<QString, QString> tagsOf(const QString &path);
    static int chaptersOf(const QString &path);
    // Where the subtitle stream number `subtitle` shows something (a
    // decoded subtitle with a picture or a text), in seconds: the decoder's
    // own reading of it. Empty on failure.
    static QList<double> subtitleShownAt(const QString &path, int subtitle = 0);
};

// Installs the compiled-in translation of a language ("zh" or "en") for the
// life of the object.
class TestLanguage
{
public:
    explicit TestLanguage(const QString &lang);
    ~TestLanguage();
    TestLanguage(const TestLanguage &) = delete;
    TestLanguage &operator=(const TestLanguage &) = delete;

private:
    QTranslator m_translator;
};

// A temporary working folder for one test: made current, and <appDir> is
// pointed at it with an "ffmpeg" link to the build's tools. Restores the
// previous working folder when it goes.
class TestWorkspace
{
public:
    TestWorkspace();
    ~TestWorkspace();
    TestWorkspace(const TestWorkspace &) = delete;
    TestWorkspace &operator=(const TestWorkspace &) = delete;

    bool isValid() const;
    QString path() const;
    QString filePath(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QString m_previousCwd;
};
