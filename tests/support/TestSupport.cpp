/*
 * Builds small synthetic media clips with ffmpeg, reads them back with ffprobe or a decoding run,
 * and gives tests a working folder, a language and file helpers of their own. A clip starts as one
 * ffmpeg argument list; extras such as fonts, covers or chapters are added by a second run that
 * copies the streams of the first result. The inspecting methods turn the tools' output into Qt
 * values and report a failed run by an empty, negative or specially worded result. The workspace
 * changes process-wide state, the current folder and the app folder override, so it must stay
 * alive as long as a test relies on either.
 */
#include "TestSupport.h"

#include "AppPaths.h"
#include "ClipMaker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QNetworkInterface>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

QString TestSupport::loopbackHost(int i)
{
    QString net = qEnvironmentVariable("VINTREL_TEST_NET");
    if (net.isEmpty())
        net = QStringLiteral("127.0.9");
    return net + QLatin1Char('.') + QString::number(i);
}

// The environment variable, read on each call, wins over the macro of the same name, which is
// fixed when the tests are compiled. An empty variable counts as unset.
QString TestSupport::binDir()
{
    const QString env = qEnvironmentVariable("VINTREL_BIN_DIR");
    return env.isEmpty() ? QStringLiteral(VINTREL_BIN_DIR) : env;
}

// By default a sibling of the binary folder: /b/bin gives /b/screenshots, as cleanPath() folds the
// ".." away. The folder is created here if it is absent.
QString TestSupport::screenshotDir()
{
    QString dir = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::cleanPath(binDir() + QStringLiteral("/../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// The variable names the program itself, not the folder it is in.
QString TestSupport::boxEmulatorPath()
{
    const QString env = qEnvironmentVariable("BOX_EMULATOR");
    return env.isEmpty() ? binDir() + QStringLiteral("/box-emulator") : env;
}

// Lies in the same ffmpeg folder that TestWorkspace links into its own, so a test and code that
// looks in the workspace reach the same binary.
QString TestSupport::ffmpegPath()
{
    return binDir() + QStringLiteral("/ffmpeg/ffmpeg");
}

QString TestSupport::ffprobePath()
{
    return binDir() + QStringLiteral("/ffmpeg/ffprobe");
}

// Drops the columns one by one and sends no further statement after the first failure. There is no
// transaction, so columns dropped before a failure stay dropped. Names go into the SQL unquoted
// and must be plain identifiers; with an empty list the result only tells whether the database
// opened.
bool TestSupport::dropTaskColumns(const QString &databasePath, const QStringList &columns)
{
    // A new number on each call gives a new connection name; adding a connection under a name in
    // use would replace the existing one.
    static int count = 0;
    const QString connection = QStringLiteral("drop-task-columns-%1").arg(++count);
    bool dropped = true;
    {
        // The handle and the queries live in this inner block because they must be gone before
        // removeDatabase() runs: Qt warns about a connection that is still in use when it is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        dropped = db.open();
        for (const QString &column : columns) {
            if (dropped)
                dropped = QSqlQuery(db).exec(QStringLiteral("ALTER TABLE CurTaskTable DROP COLUMN %1").arg(column));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return dropped;
}

// Creates missing parent folders and replaces what the file held before. Empty input leaves an
// empty file and counts as success, since 0 bytes written equals a size of 0.
bool TestSupport::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An empty file and one that cannot be opened both give an empty array; a caller that must tell
// them apart has to check for the file itself.
QByteArray TestSupport::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Changes a file's content but keeps its size, inode and modification time, so that a comparison
// by size and time alone sees no change. Sixteen bytes in the middle are inverted, then the times
// noted beforehand are put back. The inode's change time still moves on, as it cannot be set from
// here.
bool TestSupport::rewriteInPlace(const QString &path)
{
    struct stat before {};
    const QByteArray native = QFile::encodeName(path);
    // Taken before the file is touched, since these are the times to restore. The lower limit
    // leaves room for the 16 bytes: in a file of 64 they are bytes 32 to 47, away from both head
    // and tail.
    if (::stat(native.constData(), &before) != 0 || before.st_size < 64)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() / 2))
        return false;
    const QByteArray old = file.read(16);
    // Inverting each byte guarantees a difference whatever was there: 0x00 becomes 0xff and 0x41
    // becomes 0xbe.
    QByteArray changed = old;
    for (char &c : changed)
        c = static_cast<char>(~c);
    // Reading moved the position on by 16, hence the second seek. The data must reach the system
    // before the times are set, as a later write would stamp a new modification time.
    if (!file.seek(file.size() / 2) || file.write(changed) != changed.size() || !file.flush())
        return false;
    file.close();
    // The order is fixed by utimensat(): access time first, then modification time, both to the
    // nanosecond.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

// The Hidden flag is needed because the names begin with a dot. The result holds bare names, not
// full paths, and plain files that match are listed as well as folders.
QStringList TestSupport::runFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".kvtmp-*")}, QDir::AllEntries | QDir::Hidden);
}

// Runs a program to its end; only a normal exit with code 0 counts as success. When the program
// ran but failed, out is still filled; when it did not start or ran out of time, out is left as it
// was. The two output channels stay separate, so messages on stderr cannot mix with the JSON or
// numbers that callers parse.
bool TestSupport::runTool(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    // A program that cannot start says so at once; one that can may take a
    // while to on a starved machine.
    if (!p.waitForStarted(-1))
        return false;
    // Gives the child an end of file on its input, so that a tool which reads stdin does not sit
    // waiting until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // kill() only sends the signal; the second wait lets the child end before the QProcess
        // object is destroyed.
        p.kill();
        p.waitForFinished(3000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Only the last 2000 bytes are logged, as a tool tends to name the cause of its failure at
        // the end.
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().right(2000).constData());
        return false;
    }
    return true;
}

namespace {

// A filter that puts a mono sound on every channel of the layout: "5.1(side)"
// has 5 + 1, "quad" 4, "7.1(wide)" 7 + 1.
QString spreadOver(const QString &layout)
{
    // Anchored at the start only, so a suffix such as "(side)" is ignored. Names without a number
    // are handled by hand below, and one that is not known there counts as a single channel.
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = numbered.match(layout);
    int channels = match.hasMatch() ? match.captured(1).toInt() + match.captured(2).toInt()
                   : layout.startsWith(QLatin1String("quad")) ? 4
                   : layout == QLatin1String("stereo") ? 2
                   : 1;
    // For "stereo" the result is "pan=stereo|c0=c0|c1=c0": each output channel takes the source's
    // only channel.
    QString pan = QStringLiteral("pan=") + layout;
    for (int c = 0; c < channels; ++c)
        pan += QStringLiteral("|c%1=c0").arg(c);
    return pan;
}

} // namespace

// Builds the argument list in the order ffmpeg needs: inputs, then maps, tags and codecs, and the
// output path last. Input 0 is the picture, the sound tracks follow from 1 and the subtitle files
// come after them; the maps depend on that numbering. Extras are left to addContent(), which works
// on the finished clip.
bool TestClips::make(const QString &path, const ClipOptions &o)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString secs = QString::number(o.seconds, 'f', 3);
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(o.width).arg(o.height).arg(o.frameRate, secs)};
    if (o.syncMarks) {
        // White for the one frame that begins each whole second.
        const QStringList rate = o.frameRate.split(QLatin1Char('/'));
        // The rate may be a fraction: "30000/1001" gives about 29.97, while a plain "25" is
        // divided by 1.
        const double fps = rate.value(0).toDouble() / (rate.size() > 1 ? rate.value(1).toDouble() : 1.0);
        // Extends the picture source, which must still be the last argument here. The limit is
        // just short of one frame, 0.03996 s at 25 frames a second, so the frame at 1.00 is white
        // and the one at 1.04 is not. Commas inside the expression are escaped, or they would end
        // the filter.
        args.last() += QStringLiteral(",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t\\,1)\\,%1)'")
                           .arg(0.999 / fps, 0, 'f', 5);
    }
    // Sound without a list of tracks means one default track; value(i) in the loop then yields a
    // default-built ClipTrack for it.
    const int audioCount = !o.audio ? 0 : o.audioTracks.isEmpty() ? 1 : o.audioTracks.size();
    // Set once a track has a start or length of its own. Such a clip is cut by an explicit length,
    // because -shortest would end it with its shortest track.
    bool timedTracks = false;
    for (int i = 0; i < audioCount; ++i) {
        const ClipTrack track = o.audioTracks.value(i);
        const QString length = track.seconds > 0 ? QString::number(track.seconds, 'f', 3) : secs;
        // The offset applies to the input that follows it, so it has to come before that track's
        // -i.
        if (track.start > 0) {
            args << QStringLiteral("-itsoffset") << QString::number(track.start, 'f', 3);
            timedTracks = true;
        }
        timedTracks = timedTracks || track.seconds > 0;
        // Neighbouring tracks differ in pitch and sample rate: track 0 is 440 Hz at 44100, track 1
        // is 660 Hz at 48000, track 2 is 880 Hz at 44100 again.
        const int frequency = 440 + 220 * i;
        const int rate = i % 2 ? 48000 : 44100;
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i");
        // A beep in the first 0.05 s of each second and silence after it, in step with the white
        // frames. syncOffsets() measures the distance between the two.
        if (o.syncMarks)
            args << QStringLiteral("aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,sin(2*PI*%1*t)\\,0)':s=%2:d=%3")
                        .arg(frequency).arg(rate).arg(length);
        else
            args << QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(rate).arg(length);
        if (!o.audioLayout.isEmpty())
            args.last() += QStringLiteral(",") + spreadOver(o.audioLayout);
    }
    // Each subtitle stream from a SubRip file of its own beside the clip.
    QStringList subtitleFiles;
    for (int i = 0; i < o.subtitles.size(); ++i) {
        QByteArray cues;
        int number = 1;
        // One-second cues start every two seconds from 0.5, and each must end before the clip
        // does. A 5 s clip gets cues at 0.5 and 2.5; one at 4.5 would run to 5.5 and is left out.
        for (double at = 0.5; at + 1.0 < o.seconds; at += 2.0, ++number) {
            const auto stamp = [](double seconds) {
                // Rounded to whole milliseconds before it is split, so that the fields carry
                // correctly: 2.5 becomes 2500 and prints as 00:00:02,500.
                const int ms = int(seconds * 1000 + 0.5);
                return QStringLiteral("%1:%2:%3,%4")
                    .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                    .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                    .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                    .arg(ms % 1000, 3, 10, QLatin1Char('0'));
            };
            cues += QStringLiteral("%1\n%2 --> %3\nline %1 of %4\n\n")
                        .arg(number)
                        .arg(stamp(at), stamp(at + 1.0), QString::number(i + 1))
                        .toUtf8();
        }
        const QString file = path + QStringLiteral(".%1.srt").arg(i);
        if (!TestSupport::writeFile(file, cues))
            return false;
        subtitleFiles << file;
        args << QStringLiteral("-i") << file;
    }
    // Left to itself, ffmpeg picks at most one stream of each type, which is enough for one
    // picture and one sound. With more, each stream has to be mapped; as an explicit map turns the
    // automatic choice off, the picture must be named too.
    if (audioCount > 1 || !o.subtitles.isEmpty()) {
        args << QStringLiteral("-map") << QStringLiteral("0:v");
        for (int i = 0; i < audioCount + o.subtitles.size(); ++i)
            args << QStringLiteral("-map") << QStringLiteral("%1:0").arg(i + 1);
    }
    // The specifier counts output streams within their type, so "s:1" is the second subtitle
    // stream wherever it stands in the file. Empty fields add no option.
    const auto tag = [&args](const QString &stream, const ClipTrack &track) {
        if (!track.language.isEmpty())
            args << QStringLiteral("-metadata:s:%1").arg(stream) << QStringLiteral("language=") + track.language;
        if (!track.title.isEmpty())
            args << QStringLiteral("-metadata:s:%1").arg(stream) << QStringLiteral("title=") + track.title;
    };
    // With sound switched off the count is 0 and neither this loop nor the case below adds a tag,
    // even if tracks are listed: there would be no stream to carry it.
    for (int i = 0; audioCount > 1 && i < o.audioTracks.size(); ++i)
        tag(QStringLiteral("a:%1").arg(i), o.audioTracks.at(i));
    if (audioCount == 1 && !o.audioTracks.isEmpty())
        tag(QStringLiteral("a:0"), o.audioTracks.first());
    for (int i = 0; i < o.subtitles.size(); ++i)
        tag(QStringLiteral("s:%1").arg(i), o.subtitles.at(i));
    if (!o.subtitles.isEmpty()) {
        // MP4 and MOV hold timed text in a form of their own, so the SubRip cues are converted for
        // them; other containers get SubRip.
        const QString suffix = QFileInfo(path).suffix().toLower();
        args << QStringLiteral("-c:s")
             << (suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") ? QStringLiteral("mov_text")
                                                                                  : QStringLiteral("srt"));
    }
    args << QStringLiteral("-c:v") << o.videoCodec << QStringLiteral("-pix_fmt") << o.pixelFormat
         << QStringLiteral("-g") << QString::number(o.gop);
    // As cameras, phones and most encoders write: with B-frames, so that
    // the order frames are stored in is not the order they are shown in.
    if (o.videoCodec == QLatin1String("libx264"))
        args << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-bf")
             << QStringLiteral("3");
    else if (o.videoCodec == QLatin1String("libx265"))
        args << QStringLiteral("-preset") << QStringLiteral("ultrafast");
    // x265 takes these settings through its own parameter string. Equal upper and lower key frame
    // distances with scene cuts off put a key frame at exactly every gop frames, and the library's
    // own messages are limited to errors.
    if (o.videoCodec == QLatin1String("libx265"))
        args << QStringLiteral("-x265-params")
             << QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:scenecut=0").arg(o.gop);
    if (o.audio)
        args << QStringLiteral("-c:a") << o.audioCodec << QStringLiteral("-b:a") << QStringLiteral("64k");
    // A subtitle stream ends with its last cue: it does not cut the clip.
    if (o.subtitles.isEmpty() && !timedTracks)
        args << QStringLiteral("-shortest");
    else
        args << QStringLiteral("-t") << secs;
    // Caller's options come after the ones set above, so they win where ffmpeg takes the last of a
    // repeated option; they still precede the path because they apply to the output.
    args << o.extraArgs << path;
    const bool made = TestSupport::runTool(TestSupport::ffmpegPath(), args);
    // The cue files are only needed while ffmpeg reads them and are removed whether or not the run
    // succeeded.
    for (const QString &file : qAsConst(subtitleFiles))
        QFile::remove(file);
    // The second run happens only if at least one extra is asked for and the first run succeeded.
    const bool content = o.attachedFont || !o.dvdSubtitleCues.isEmpty() || o.cover || !o.metadata.isEmpty()
                         || !o.chapters.isEmpty() || o.telemetry;
    return made && (!content || addContent(path, o));
}

// Gives the container's duration in seconds, or -1 if ffprobe fails or prints something that is
// not a number.
double TestClips::durationOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("format=duration"), QStringLiteral("-of"),
                               QStringLiteral("default=noprint_wrappers=1:nokey=1"), path},
                              &out))
        return -1;
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    return ok ? d : -1;
}

// Asks for the first video stream only; a cover picture is also a video stream and would add a
// second line to the answer. The result is empty when the run fails or there is no picture.
QString TestClips::videoCodecOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                               QStringLiteral("default=noprint_wrappers=1:nokey=1"), path},
                              &out))
        return QString();
    return QString::fromUtf8(out.trimmed());
}

// Reads streams and duration in a single run. The duration is set to -1 up front, so the caller
// finds that value after a failed run as well as for a container that states none.
QList<ClipStream> TestClips::streamsOf(const QString &path, double *duration)
{
    if (duration)
        *duration = -1;
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_type,codec_name,width,height,display_aspect_ratio:"
                                              "stream_tags=language,title:format=duration"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    bool known = false;
    // ffprobe writes the duration as a JSON string, so it is converted from text; reading the
    // value directly as a number would give the default of 0.
    const double seconds =
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(&known);
    if (duration && known)
        *duration = seconds;
    QList<ClipStream> streams;
    const QJsonArray list = root.value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        const QJsonObject tags = o.value(QStringLiteral("tags")).toObject();
        ClipStream s;
        // Fields a stream does not have fall back to an empty string or 0, as with the width of a
        // sound stream.
        s.type = o.value(QStringLiteral("codec_type")).toString();
        s.codec = o.value(QStringLiteral("codec_name")).toString();
        s.language = tags.value(QStringLiteral("language")).toString();
        s.title = tags.value(QStringLiteral("title")).toString();
        s.width = o.value(QStringLiteral("width")).toInt();
        s.height = o.value(QStringLiteral("height")).toInt();
        s.displayAspect = o.value(QStringLiteral("display_aspect_ratio")).toString();
        streams << s;
    }
    return streams;
}

// Decodes the whole file, throws the result away and returns what ffmpeg printed at error level.
// An empty string means that nothing was reported: a run that does not start, takes over five
// minutes, or fails without a word is turned into a text of its own.
QString TestClips::decodeErrors(const QString &path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // In the file's own time base: pictures closer than a frame of the rate
    // ffmpeg would time them by (a still screen's among faster ones) are no
    // timestamps going back.
    p.start(TestSupport::ffmpegPath(), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-i"), path, QStringLiteral("-enc_time_base"),
                                        QStringLiteral("-1"), QStringLiteral("-f"), QStringLiteral("null"),
                                        QStringLiteral("-")});
    if (!p.waitForStarted() || !p.waitForFinished(300000))
        return QStringLiteral("(no run)");
    const QString printed = QString::fromUtf8(p.readAll()).trimmed();
    if (printed.isEmpty() && p.exitCode() != 0)
        return QStringLiteral("(exit code %1)").arg(p.exitCode());
    return printed;
}

// Lists the places where sound packets do not follow each other at the stream's usual distance. A
// positive figure is a gap, a negative one an overlap. A failed run yields one entry, so it cannot
// pass for a file without seams.
QStringList TestClips::audioSeams(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("a"), QStringLiteral("-show_entries"),
                               QStringLiteral("packet=stream_index,pts_time"), QStringLiteral("-of"),
                               QStringLiteral("csv=p=0"), path},
                              &out))
        return {QStringLiteral("(no run)")};
    // Packets of several tracks come interleaved, so their times are first sorted out by stream
    // index.
    QMap<int, QList<double>> times;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        // A blank line or a packet without a numeric time fails the conversion and is skipped.
        const double at = fields.value(1).toDouble(&ok);
        if (fields.size() >= 2 && ok)
            times[fields.at(0).toInt()] << at;
    }
    QStringList seams;
    for (auto it = times.constBegin(); it != times.constEnd(); ++it) {
        const QList<double> &t = it.value();
        // The spacing most packets have, to the millisecond.
        QMap<qint64, int> spacings;
        // Rounding puts slightly uneven spacings into one group: 1024 samples at 44100 Hz last
        // 23.22 ms and count as 23.
        for (int i = 1; i < t.size(); ++i)
            ++spacings[qRound64((t.at(i) - t.at(i - 1)) * 1000)];
        qint64 usual = 0;
        int most = 0;
        for (auto s = spacings.constBegin(); s != spacings.constEnd(); ++s) {
            // The map runs in ascending order and only a higher count replaces the choice, so the
            // shorter spacing wins a tie.
            if (s.value() > most) {
                usual = s.key();
                most = s.value();
            }
        }
        for (int i = 1; i < t.size(); ++i) {
            const double off = (t.at(i) - t.at(i - 1)) * 1000 - double(usual);
            // The margin takes in what rounding the usual spacing leaves over, 0.22 ms in the case
            // of 23.22. With a usual spacing of 23, a step of 73.2 ms is listed as 50.2.
            if (qAbs(off) > 1.5)
                seams << QStringLiteral("stream %1 at %2 s: %3 ms")
                             .arg(it.key())
                             .arg(t.at(i), 0, 'f', 3)
                             .arg(off, 0, 'f', 1);
        }
    }
    return seams;
}

// Measures a clip made with sync marks: for each sound track, the milliseconds from each second's
// white frame to its beep. Positive means that the sound is late. If a run fails the whole result
// is empty; a track without a usable pair still has its own, empty list.
QList<QList<double>> TestClips::syncOffsets(const QString &path, int *whiteFrames)
{
    if (whiteFrames)
        *whiteFrames = 0;
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("stream=index"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return {};
    // Only the number of tracks matters: the runs below address them as 0:a:0, 0:a:1 and so on,
    // not by their index in the file.
    const int tracks = QJsonDocument::fromJson(out).object().value(QStringLiteral("streams")).toArray().size();
    QList<QList<double>> offsets;
    // One decode a track, picture and sound in the same run: both are timed
    // alike, whatever the file's start.
    for (int track = 0; track < tracks; ++track) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Both filters report through the log at info level, so a quieter setting would leave
        // nothing to parse. One prints the mean brightness of each frame, the other the ends of
        // silences that last at least 0.1 s.
        p.start(TestSupport::ffmpegPath(),
                {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
                 QStringLiteral("info"), QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                 QStringLiteral("-vf"), QStringLiteral("signalstats,metadata=print:key=lavfi.signalstats.YAVG"),
                 QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(track), QStringLiteral("-af"),
                 QStringLiteral("silencedetect=n=-40dB:d=0.1"), QStringLiteral("-f"), QStringLiteral("null"),
                 QStringLiteral("-")});
        if (!p.waitForStarted() || !p.waitForFinished(300000))
            return {};
        const QString printed = QString::fromUtf8(p.readAll());
        if (p.exitCode() != 0) {
            qWarning("syncOffsets: ffmpeg failed: %s", qPrintable(printed.right(1500)));
            return {};
        }
        const QStringList lines = printed.split(QLatin1Char('\n'));
        QMap<int, double> white; // whole second -> time of its white frame
        QMap<int, double> beep;  // whole second -> onset of its beep
        // The time and the brightness of a frame are printed on separate lines, time first, so a
        // brightness belongs to the time seen last. The starting value of -1 means no frame yet.
        double frameTime = -1;
        static const QRegularExpression framePts(QStringLiteral("pts_time:([-0-9.]+)"));
        static const QRegularExpression luma(QStringLiteral("YAVG=([0-9.]+)"));
        static const QRegularExpression silenceEnd(QStringLiteral("silence_end: ([-0-9.]+)"));
        for (const QString &line : lines) {
            QRegularExpressionMatch m = framePts.match(line);
            if (m.hasMatch())
                frameTime = m.captured(1).toDouble();
            m = luma.match(line);
            // Allowing times down to -0.5 accepts a first frame slightly before zero, which still
            // rounds to second 0, but excludes the starting value of -1.
            if (m.hasMatch() && m.captured(1).toDouble() > 200 && frameTime >= -0.5) {
                const int second = qRound(frameTime);
                // The first white frame of a second is kept; a later one in the same second does
                // not move the mark.
                if (!white.contains(second))
                    white.insert(second, frameTime);
            }
            // A beep begins where a silence ends. A clip that opens with a beep has no silence
            // before it, so its first second normally has no entry.
            m = silenceEnd.match(line);
            if (m.hasMatch()) {
                const double at = m.captured(1).toDouble();
                beep.insert(qRound(at), at);
            }
        }
        // The picture is the same in each run, so it is counted once, from the first track's run.
        if (whiteFrames && track == 0)
            *whiteFrames = white.size();
        QList<double> list;
        // Only seconds that have both marks give a value, so the list can be shorter than the clip
        // has seconds. A white frame at 3.000 and a beep at 3.021 give 21.
        for (auto it = beep.constBegin(); it != beep.constEnd(); ++it) {
            if (white.contains(it.key()))
                list << (it.value() - white.value(it.key())) * 1000.0;
        }
        offsets << list;
    }
    return offsets;
}

// Tests talk to loopback only. They run inside a private network namespace
// (scripts/test.sh), so that a product default such as the box's factory
// address can never reach a real network: a test started outside one stops
// here, before any window or client exists.
static void requirePrivateNetwork()
{
    // The check runs once per process; later workspaces return straight away.
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        // Interfaces that are down do not matter, and the loopback may be up. qFatal() ends the
        // whole test program, not just the current test.
        if ((flags & QNetworkInterface::IsUp) && !(flags & QNetworkInterface::IsLoopBack))
            qFatal("network interface %s is up: run the tests inside a private network namespace "
                   "(scripts/test.sh, or unshare -n)",
                   qPrintable(iface.name()));
    }
}

// Makes a temporary folder stand in for the app's folder: ffmpeg is linked into it, and both the
// current folder and the app folder override point to it. The old current folder is noted first,
// for the destructor. Without a valid folder nothing is changed, so tests should ask isValid().
TestWorkspace::TestWorkspace()
    : m_previousCwd(QDir::currentPath())
{
    // Comes before any other step, so that a test on a real network stops before the workspace is
    // set up.
    requirePrivateNetwork();
    if (!m_dir.isValid())
        return;
    // A symbolic link to the whole ffmpeg folder, so the binaries are not copied for each test.
    QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), m_dir.path() + QStringLiteral("/ffmpeg"));
    QDir::setCurrent(m_dir.path());
    AppPaths::setAppDirOverride(m_dir.path());
}

// The override is cleared, not set back to an earlier value, so workspaces should not be nested.
// Members are destroyed after this body, which means the process has left the folder before m_dir
// goes.
TestWorkspace::~TestWorkspace()
{
    AppPaths::setAppDirOverride(QString());
    QDir::setCurrent(m_previousCwd);
}

bool TestWorkspace::isValid() const
{
    return m_dir.isValid();
}

QString TestWorkspace::path() const
{
    return m_dir.path();
}

QString TestWorkspace::filePath(const QString &relative) const
{
    return m_dir.filePath(relative);
}

// Installs the translation for the lifetime of this object, so an application object must exist.
// If the resource does not load, nothing is installed and no error is raised; texts then stay as
// they were.
TestLanguage::TestLanguage(const QString &lang)
{
    if (m_translator.load(QStringLiteral(":/Translations/Translation_%1.qm").arg(lang)))
        QCoreApplication::installTranslator(&m_translator);
}

TestLanguage::~TestLanguage()
{
    QCoreApplication::removeTranslator(&m_translator);
}

// Sets or clears the flag that chattr calls "i". Linux asks for a special capability and the file
// system must support such flags, so false can simply mean that this machine does not allow it.
// While the flag is set the file can be neither written, renamed nor deleted; clear it before the
// folder is to be removed.
bool TestSupport::setImmutable(const QString &path, bool on)
{
    // Read access is enough for these calls, and an immutable file could not be opened for writing
    // to clear the flag. O_NONBLOCK keeps the open from hanging on a named pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Starts from the flags just read, so the file's other attributes are kept.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

namespace {

void appendBigEndian16(QByteArray &bytes, int value)
{
    // Only the low 16 bits are written, high byte first: 300 becomes 0x01 0x2c.
    bytes.append(char((value >> 8) & 0xff));
    bytes.append(char(value & 0xff));
}

// One DVD subpicture: a bar of width x height at (x, y) in its second
// colour, shown from its time on for `shown` seconds.
QByteArray subpicture(int x, int y, int width, int height, double shown)
{
    // Each line: "fill the rest of the line with colour 1", a line of each
    // field (top: even lines, bottom: odd ones) in turn.
    const QByteArray line("\x00\x01", 2);
    // An odd height gives the extra line to the top field: 5 lines split into 3 and 2, 16 into 8
    // and 8.
    const QByteArray top = line.repeated((height + 1) / 2);
    const QByteArray bottom = line.repeated(height / 2);
    // The 4 bytes are the two size words put in front at the end. For 16 lines of 2 bytes each the
    // controls begin at 4 + 16 + 16 = 36.
    const int controlAt = 4 + top.size() + bottom.size();
    QByteArray start; // the first control sequence: what to show, at once
    appendBigEndian16(start, 0);
    appendBigEndian16(start, 0); // the next sequence's place, below
    start.append("\x03\x01\x23", 3); // colours
    start.append("\x04\xff\xf0", 3); // contrast
    // The corners are inclusive and each coordinate takes 12 bits, two of them packed into three
    // bytes. With x = 10 and a width of 64 the right edge is 73, and the bytes are 0x00 0xa0 0x49.
    const int right = x + width - 1;
    const int lowest = y + height - 1;
    start.append(char(0x05));
    start.append(char(x >> 4));
    start.append(char(((x & 0xf) << 4) | (right >> 8)));
    start.append(char(right & 0xff));
    start.append(char(y >> 4));
    start.append(char(((y & 0xf) << 4) | (lowest >> 8)));
    start.append(char(lowest & 0xff));
    start.append(char(0x06));
    // Where each field's lines begin, counted from the start of the packet: 4 and, for a height of
    // 16, 20.
    appendBigEndian16(start, 4);
    appendBigEndian16(start, 4 + top.size());
    start.append("\x01\xff", 2); // show; end of sequence
    // The first sequence is complete only now, so the place left empty at its head can be filled
    // in. For a height of 16 it is 24 bytes long, and the last sequence begins at 36 + 24 = 60.
    const int stopAt = controlAt + start.size();
    start[2] = char(stopAt >> 8);
    start[3] = char(stopAt & 0xff);
    QByteArray stop; // the last one: hide after the time shown
    // The delay is counted in steps of 1024 ticks of a 90 kHz clock: 0.8 s gives 70 steps, about
    // 0.796 s.
    appendBigEndian16(stop, int(shown * 90000.0 / 1024.0));
    // A sequence that names its own place as the next one ends the chain.
    appendBigEndian16(stop, stopAt);
    stop.append("\x02\xff", 2);
    QByteArray packet;
    // The total includes the two size words themselves, because controlAt already counts them: 36
    // + 24 + 6 = 66 for a height of 16.
    appendBigEndian16(packet, controlAt + start.size() + stop.size());
    appendBigEndian16(packet, controlAt);
    return packet + top + bottom + start + stop;
}

// A VobSub pair as DVD rips keep their subtitles: <stem>.sub (the
// subpictures in MPEG program stream packs) and <stem>.idx (size, colours,
// language and where each picture is). The .idx path, or "" on failure.
QString writeVobSub(const QString &stem, const QList<double> &cues, int width, int height)
{
    // Both files are built in memory side by side, as each index line needs the position its
    // picture has just been given.
    QByteArray sub;
    QString idx = QStringLiteral("# VobSub index file, v7 (do not modify this line!)\nsize: %1x%2\n"
                                 "palette: 000000, ffffff, 808080, ff0000, 00ff00, 0000ff, ffff00, 00ffff, ff00ff, "
                                 "404040, c0c0c0, 800000, 008000, 000080, 808000, 008080\n\nid: en, index: 0\n")
                      .arg(width)
                      .arg(height);
    for (double at : cues) {
        // Presentation times count ticks of 90 kHz, rounded to the nearest: 0.5 s is 45000.
        const qint64 pts = qint64(at * 90000.0 + 0.5);
        QByteArray pes("\x81\x80\x05", 3);
        // The 33-bit time is spread over five bytes in groups of 3, 15 and 15 bits, each closed by
        // a marker bit of 1. For 45000 the bytes are 0x21 0x00 0x03 0x5f 0x91.
        pes.append(char(0x21 | ((pts >> 29) & 0x0e)));
        pes.append(char((pts >> 22) & 0xff));
        pes.append(char(((pts >> 14) & 0xfe) | 1));
        pes.append(char((pts >> 7) & 0xff));
        pes.append(char(((pts << 1) & 0xfe) | 1));
        pes.append(char(0x20)); // the first subtitle stream
        // The bar starts 10 pixels in and is narrowed where needed to leave 10 on the right as
        // well, so the picture must be wider than 20 pixels.
        pes += subpicture(10, 10, qMin(64, width - 20), 16, 0.8);
        // Taken before the pack header is appended: the index has to point at the start of the
        // pack, not at the picture data inside it.
        const int position = sub.size();
        sub.append("\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8", 14); // pack header
        sub.append("\x00\x00\x01\xbd", 4);
        // The length covers only what follows this field, so the packet has to be complete first,
        // and it must fit in 16 bits.
        appendBigEndian16(sub, pes.size());
        sub += pes;
        const qint64 ms = qint64(at * 1000.0 + 0.5);
        // Milliseconds follow a colon here, and the position is nine hexadecimal digits: a first
        // cue at 0.5 s reads 00:00:00:500 with filepos 000000000.
        idx += QStringLiteral("timestamp: %1:%2:%3:%4, filepos: %5\n")
                   .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                   .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                   .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                   .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                   .arg(position, 9, 16, QLatin1Char('0'));
    }
    const QString idxPath = stem + QStringLiteral(".idx");
    if (!TestSupport::writeFile(stem + QStringLiteral(".sub"), sub) || !TestSupport::writeFile(idxPath, idx.toUtf8()))
        return QString();
    return idxPath;
}

// An ASS subtitle whose style names the font "Vintrel Sans", a cue every
// two seconds.
QByteArray assSubtitle(double seconds, int width, int height)
{
    // The script's own resolution is set to the clip's size, so the font size and margins below
    // are in pixels of the picture.
    QByteArray text = QStringLiteral("[Script Info]\nScriptType: v4.00+\nPlayResX: %1\nPlayResY: %2\n\n"
                                     "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
                                     "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, "
                                     "StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
                                     "Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default,Vintrel Sans,"
                                     "20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,"
                                     "10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
                                     "MarginR, MarginV, Effect, Text\n")
                         .arg(width)
                         .arg(height)
                         .toUtf8();
    int number = 1;
    // The same timing as the SubRip cues in make(): one second long, every two seconds, and none
    // that would reach the clip's end.
    for (double at = 0.5; at + 1.0 < seconds; at += 2.0, ++number) {
        const auto stamp = [](double s) {
            // ASS times have hundredths and an unpadded hour: 2.5 s becomes 250 and prints as
            // 0:00:02.50.
            const int cs = int(s * 100 + 0.5);
            return QStringLiteral("%1:%2:%3.%4")
                .arg(cs / 360000)
                .arg(cs / 6000 % 60, 2, 10, QLatin1Char('0'))
                .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
                .arg(cs % 100, 2, 10, QLatin1Char('0'));
        };
        text += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,line %3\n")
                    .arg(stamp(at), stamp(at + 1.0))
                    .arg(number)
                    .toUtf8();
    }
    return text;
}

} // namespace

// Adds the extras to the clip that make() has just written. ffmpeg cannot read and write the same
// file, so the clip is first moved aside and then copied, with the extras, to its old path. Each
// extra read as an input takes the next input number, so inputs and their maps must be added
// together. After a failure the moved clip is deleted, not put back.
bool TestClips::addContent(const QString &path, const ClipOptions &o)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool matroska = suffix == QLatin1String("mkv");
    const bool mp4 = suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") || suffix == QLatin1String("m4v");
    // For clip.mkv the moved clip is clip.parts.mkv, and the subtitle, telemetry and chapter files
    // made below share the clip.parts stem beside it.
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".parts");
    const QString plain = stem + QLatin1Char('.') + info.suffix();
    // QFile::rename() does not replace an existing file, so a leftover of the same name has to go
    // first.
    QFile::remove(plain);
    if (!QFile::rename(path, plain))
        return false;
    QStringList made;
    // Once the clip has been moved, each return goes through here, so that the helper files and
    // the moved clip are deleted on success and failure alike.
    const auto finish = [&](bool ok) {
        for (const QString &file : qAsConst(made))
            QFile::remove(file);
        QFile::remove(plain);
        return ok;
    };

    const QString ffmpeg = TestSupport::ffmpegPath();
    // New subtitle streams come after those the clip already has, so the options for the next one
    // must use this count as their index.
    int subtitles = 0;
    for (const ClipStream &stream : streamsOf(plain))
        subtitles += stream.type == QLatin1String("subtitle") ? 1 : 0;
    QStringList inputs{QStringLiteral("-i"), plain};
    QStringList maps{QStringLiteral("-map"), QStringLiteral("0")};
    QStringList codecs{QStringLiteral("-c"), QStringLiteral("copy")};
    // The number ffmpeg will give the next input; the clip itself is 0.
    int input = 1;
    if (o.attachedFont) {
        const QString ass = stem + QStringLiteral(".ass");
        const QString font = info.absolutePath() + QStringLiteral("/VintrelSans.ttf");
        // What ffmpeg attaches is the file as it is: the head of a TrueType
        // font is enough to carry.
        QByteArray bytes("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
        // Padding the name to 56 bytes after the 8 above makes a file of 64 bytes.
        bytes += QByteArray("Vintrel Sans").leftJustified(56, '\0');
        // Listed before they are written, so that finish() also removes a file whose write broke
        // off.
        made << ass << font;
        if (!TestSupport::writeFile(ass, assSubtitle(o.seconds, o.width, o.height))
            || !TestSupport::writeFile(font, bytes))
            return finish(false);
        inputs << QStringLiteral("-i") << ass;
        maps << QStringLiteral("-map") << QStringLiteral("%1:0").arg(input++);
        codecs << QStringLiteral("-metadata:s:s:%1").arg(subtitles) << QStringLiteral("language=eng");
        // The other streams are copied as they are, but MP4 cannot hold ASS, so this one stream is
        // converted.
        if (mp4)
            codecs << QStringLiteral("-c:s:%1").arg(subtitles) << QStringLiteral("mov_text");
        ++subtitles;
        // The font is the first attachment; a Matroska cover attached further down counts on that
        // and then takes index 1.
        codecs << QStringLiteral("-attach") << font << QStringLiteral("-metadata:s:t:0")
               << QStringLiteral("mimetype=application/x-truetype-font");
    }
    if (!o.dvdSubtitleCues.isEmpty()) {
        const QString idx = writeVobSub(stem, o.dvdSubtitleCues, o.width, o.height);
        // On failure idx is empty although the .sub may already exist, so both are listed before
        // the check.
        made << stem + QStringLiteral(".sub") << idx;
        if (idx.isEmpty())
            return finish(false);
        // Only the index is named; ffmpeg finds the .sub next to it by the shared stem.
        inputs << QStringLiteral("-i") << idx;
        maps << QStringLiteral("-map") << QStringLiteral("%1:0").arg(input++);
        codecs << QStringLiteral("-metadata:s:s:%1").arg(subtitles++) << QStringLiteral("language=eng");
    }
    if (o.cover) {
        const QString picture = info.absolutePath() + QStringLiteral("/cover.jpg");
        made << picture;
        if (!TestSupport::runTool(ffmpeg, {QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                                           QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("color=c=orange:s=64x64"), QStringLiteral("-frames:v"),
                                           QStringLiteral("1"), picture}))
            return finish(false);
        // Matroska keeps a cover as an attachment. Other containers take it as a further video
        // stream marked as an attached picture.
        if (matroska) {
            codecs << QStringLiteral("-attach") << picture
                   << QStringLiteral("-metadata:s:t:%1").arg(o.attachedFont ? 1 : 0)
                   << QStringLiteral("mimetype=image/jpeg");
        } else {
            // The index v:1 below means the second video stream, which is the cover only as long
            // as the clip itself has one.
            inputs << QStringLiteral("-i") << picture;
            maps << QStringLiteral("-map") << QStringLiteral("%1:0").arg(input++);
            codecs << QStringLiteral("-disposition:v:1") << QStringLiteral("attached_pic");
        }
    }
    if (o.telemetry) {
        const QString telemetry = stem + QStringLiteral(".telemetry.mov");
        made << telemetry;
        if (!ClipMaker::makeTelemetry(telemetry, o.seconds))
            return finish(false);
        inputs << QStringLiteral("-i") << telemetry;
        // Only the first stream of the telemetry file is taken over.
        maps << QStringLiteral("-map") << QStringLiteral("%1:0").arg(input++);
    }
    if (!o.chapters.isEmpty()) {
        const QString chapters = stem + QStringLiteral(".chapters.txt");
        made << chapters;
        QByteArray text(";FFMETADATA1\n");
        // Chapters share the clip equally. Multiplying before dividing makes each start equal the
        // previous end and the last end equal the total: three titles over 10 s run 0 to 3333,
        // 3333 to 6666 and 6666 to 10000. Titles are written unescaped, so they must avoid line
        // breaks and the format's special characters.
        const qint64 total = qint64(o.seconds * 1000.0);
        for (int i = 0; i < o.chapters.size(); ++i) {
            text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                        .arg(total * i / o.chapters.size())
                        .arg(total * (i + 1) / o.chapters.size())
                        .arg(o.chapters.at(i))
                        .toUtf8();
        }
        if (!TestSupport::writeFile(chapters, text))
            return finish(false);
        // This input has no stream to map and is used through -map_chapters alone, but it still
        // takes an input number.
        inputs << QStringLiteral("-f") << QStringLiteral("ffmetadata") << QStringLiteral("-i") << chapters;
        codecs << QStringLiteral("-map_chapters") << QString::number(input++);
    }
    // The MP4 muxer drops keys it does not know unless it is told to write them as given, which
    // keys beginning with "com.apple." need.
    bool appleKeys = false;
    for (const QString &tag : o.metadata) {
        codecs << QStringLiteral("-metadata") << tag;
        appleKeys = appleKeys || tag.startsWith(QLatin1String("com.apple."));
    }
    if (appleKeys && mp4)
        codecs << QStringLiteral("-movflags") << QStringLiteral("use_metadata_tags");
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error")};
    // ffmpeg reads options by position: those before an -i belong to that input, those after the
    // last input to the output file that follows.
    args << inputs << maps << codecs << path;
    return finish(TestSupport::runTool(ffmpeg, args));
}

// Describes each stream in one line of type, codec and language, such as "audio aac eng", with the
// file name added for an attachment. A failed run gives an empty list.
QStringList TestClips::contentOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=codec_type,codec_name:stream_tags=language,filename:"
                                              "stream_disposition=attached_pic"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return {};
    QStringList content;
    for (const QJsonValue &value : QJsonDocument::fromJson(out).object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject o = value.toObject();
        const QJsonObject tags = o.value(QStringLiteral("tags")).toObject();
        QString type = o.value(QStringLiteral("codec_type")).toString();
        // By codec type a cover is a video stream like the picture; only this mark tells them
        // apart.
        if (o.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 0)
            type = QStringLiteral("cover");
        QString language = tags.value(QStringLiteral("language")).toString();
        // "und" stands for an undetermined language and is treated like a missing tag, so both
        // give the same line.
        if (language == QLatin1String("und"))
            language.clear();
        QStringList words{type, o.value(QStringLiteral("codec_name")).toString(), language};
        if (type == QLatin1String("attachment"))
            words << tags.value(QStringLiteral("filename")).toString();
        // Parts that are missing are taken out, so the join leaves no double or trailing spaces.
        words.removeAll(QString());
        content << words.join(QLatin1Char(' '));
    }
    return content;
}

// One entry per sound stream, the channel count and then the layout, such as "6 5.1(side)". If the
// layout is not known the entry is the count alone.
QStringList TestClips::audioLayoutsOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("a"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=channels,channel_layout"), QStringLiteral("-of"),
                               QStringLiteral("json"), path},
                              &out))
        return {};
    QStringList layouts;
    for (const QJsonValue &value : QJsonDocument::fromJson(out).object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject o = value.toObject();
        QString layout = o.value(QStringLiteral("channel_layout")).toString();
        if (layout == QLatin1String("unknown"))
            layout.clear();
        // The pattern matches a string with at least one character, so an empty layout is dropped
        // before the join.
        layouts << QStringList{QString::number(o.value(QStringLiteral("channels")).toInt()), layout}
                       .filter(QRegularExpression(QStringLiteral(".")))
                       .join(QLatin1Char(' '));
    }
    return layouts;
}

// Counts the channels of one sound stream that carry audible sound, judged by their mean level
// over the whole stream. Returns -1 if the run does not start, does not end in time or fails,
// which keeps it apart from a silent stream's 0.
int TestClips::channelsHeard(const QString &path, int audioStream)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The overall figure is switched off because its line would match the pattern below and count
    // as one channel more.
    p.start(TestSupport::ffmpegPath(),
            {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
             QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-i"), path, QStringLiteral("-map"),
             QStringLiteral("0:a:%1").arg(audioStream), QStringLiteral("-af"),
             QStringLiteral("astats=measure_overall=none:measure_perchannel=RMS_level"), QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
    if (!p.waitForStarted() || !p.waitForFinished(300000) || p.exitCode() != 0)
        return -1;
    static const QRegularExpression level(QStringLiteral("RMS level dB: (\\S+)"));
    int heard = 0;
    auto it = level.globalMatch(QString::fromUtf8(p.readAll()));
    while (it.hasNext()) {
        bool number = false;
        const double db = it.next().captured(1).toDouble(&number);
        // A silent channel has a level of minus infinity, which is below the limit, so it is not
        // counted.
        if (number && db > -50.0)
            ++heard;
    }
    return heard;
}

// Keys are put in lower case, as containers differ in how they write them. Two keys that differ
// only in case become one entry, and the later one read wins.
QMap<QString, QString> TestClips::tagsOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                               QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return {};
    QMap<QString, QString> tags;
    const QJsonObject o =
        QJsonDocument::fromJson(out).object().value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        tags.insert(it.key().toLower(), it.value().toString());
    return tags;
}

// A file without chapters gives 0, a failed run -1.
int TestClips::chaptersOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_chapters"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return -1;
    return QJsonDocument::fromJson(out).object().value(QStringLiteral("chapters")).toArray().size();
}

// Gives the times in seconds at which the chosen subtitle stream puts something on the screen; the
// index counts subtitle streams only. A failed run and a stream that shows nothing both give an
// empty list.
QList<double> TestClips::subtitleShownAt(const QString &path, int subtitle)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("s:%1").arg(subtitle), QStringLiteral("-show_frames"),
                               QStringLiteral("-show_entries"), QStringLiteral("subtitle=pts_time,num_rects"),
                               QStringLiteral("-of"), QStringLiteral("json"), path},
                              &out))
        return {};
    QList<double> shown;
    for (const QJsonValue &value : QJsonDocument::fromJson(out).object().value(QStringLiteral("frames")).toArray()) {
        const QJsonObject o = value.toObject();
        // A bitmap stream clears the screen with a frame that has no rectangles; such a frame is
        // not a start and is skipped.
        if (o.value(QStringLiteral("num_rects")).toInt() > 0)
            shown << o.value(QStringLiteral("pts_time")).toString().toDouble();
    }
    return shown;
}

// Sends the tooltip event straight to the widget, so neither the real pointer nor the usual delay
// is involved. Returns the tooltip window that is then visible, or null if there is none. The
// window belongs to Qt, so the caller must not delete it.
QWidget *TestSupport::restPointerOn(QWidget *widget)
{
    const QPoint at = widget->rect().center();
    QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &rest);
    QWidget *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Qt's tooltip window is a private class without a public header, so it can only be
        // recognised by its class name.
        if (w->inherits("QTipLabel") && w->isVisible())
            shown = w;
    }
    return shown;
}
