#include "TestSupport.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInterface>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>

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

QString TestSupport::binDir()
{
    const QString env = qEnvironmentVariable("VINTREL_BIN_DIR");
    return env.isEmpty() ? QStringLiteral(VINTREL_BIN_DIR) : env;
}

QString TestSupport::screenshotDir()
{
    QString dir = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::cleanPath(binDir() + QStringLiteral("/../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

QString TestSupport::boxEmulatorPath()
{
    const QString env = qEnvironmentVariable("BOX_EMULATOR");
    return env.isEmpty() ? binDir() + QStringLiteral("/box-emulator") : env;
}

QString TestSupport::ffmpegPath()
{
    return binDir() + QStringLiteral("/ffmpeg/ffmpeg");
}

QString TestSupport::ffprobePath()
{
    return binDir() + QStringLiteral("/ffmpeg/ffprobe");
}

bool TestSupport::dropTaskColumns(const QString &databasePath, const QStringList &columns)
{
    static int count = 0;
    const QString connection = QStringLiteral("drop-task-columns-%1").arg(++count);
    bool dropped = true;
    {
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

bool TestSupport::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray TestSupport::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestSupport::rewriteInPlace(const QString &path)
{
    struct stat before {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &before) != 0 || before.st_size < 64)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() / 2))
        return false;
    const QByteArray old = file.read(16);
    QByteArray changed = old;
    for (char &c : changed)
        c = static_cast<char>(~c);
    if (!file.seek(file.size() / 2) || file.write(changed) != changed.size() || !file.flush())
        return false;
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

QStringList TestSupport::runFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".kvtmp-*")}, QDir::AllEntries | QDir::Hidden);
}

bool TestSupport::runTool(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForStarted(10000))
        return false;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().right(2000).constData());
        return false;
    }
    return true;
}

bool TestClips::make(const QString &path, const ClipOptions &o)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString secs = QString::number(o.seconds, 'f', 3);
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(o.width).arg(o.height).arg(o.frameRate, secs)};
    const int audioCount = !o.audio ? 0 : o.audioTracks.isEmpty() ? 1 : o.audioTracks.size();
    for (int i = 0; i < audioCount; ++i)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                    .arg(440 + 220 * i)
                    .arg(i % 2 ? 48000 : 44100)
                    .arg(secs);
    // Each subtitle stream from a SubRip file of its own beside the clip.
    QStringList subtitleFiles;
    for (int i = 0; i < o.subtitles.size(); ++i) {
        QByteArray cues;
        int number = 1;
        for (double at = 0.5; at + 1.0 < o.seconds; at += 2.0, ++number) {
            const auto stamp = [](double seconds) {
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
    if (audioCount > 1 || !o.subtitles.isEmpty()) {
        args << QStringLiteral("-map") << QStringLiteral("0:v");
        for (int i = 0; i < audioCount + o.subtitles.size(); ++i)
            args << QStringLiteral("-map") << QStringLiteral("%1:0").arg(i + 1);
    }
    const auto tag = [&args](const QString &stream, const ClipTrack &track) {
        if (!track.language.isEmpty())
            args << QStringLiteral("-metadata:s:%1").arg(stream) << QStringLiteral("language=") + track.language;
        if (!track.title.isEmpty())
            args << QStringLiteral("-metadata:s:%1").arg(stream) << QStringLiteral("title=") + track.title;
    };
    for (int i = 0; audioCount > 1 && i < o.audioTracks.size(); ++i)
        tag(QStringLiteral("a:%1").arg(i), o.audioTracks.at(i));
    if (audioCount == 1 && !o.audioTracks.isEmpty())
        tag(QStringLiteral("a:0"), o.audioTracks.first());
    for (int i = 0; i < o.subtitles.size(); ++i)
        tag(QStringLiteral("s:%1").arg(i), o.subtitles.at(i));
    if (!o.subtitles.isEmpty()) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        args << QStringLiteral("-c:s")
             << (suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") ? QStringLiteral("mov_text")
                                                                                  : QStringLiteral("srt"));
    }
    args << QStringLiteral("-c:v") << o.videoCodec << QStringLiteral("-pix_fmt") << o.pixelFormat
         << QStringLiteral("-g") << QString::number(o.gop);
    if (o.videoCodec == QLatin1String("libx264") || o.videoCodec == QLatin1String("libx265"))
        args << QStringLiteral("-preset") << QStringLiteral("ultrafast");
    if (o.videoCodec == QLatin1String("libx265"))
        args << QStringLiteral("-x265-params")
             << QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:scenecut=0").arg(o.gop);
    if (o.audio)
        args << QStringLiteral("-c:a") << o.audioCodec << QStringLiteral("-b:a") << QStringLiteral("64k");
    // A subtitle stream ends with its last cue: it does not cut the clip.
    if (o.subtitles.isEmpty())
        args << QStringLiteral("-shortest");
    else
        args << QStringLiteral("-t") << secs;
    args << o.extraArgs << path;
    const bool made = TestSupport::runTool(TestSupport::ffmpegPath(), args);
    for (const QString &file : qAsConst(subtitleFiles))
        QFile::remove(file);
    return made;
}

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

QString TestClips::decodeErrors(const QString &path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TestSupport::ffmpegPath(), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"),
                                        QStringLiteral("-")});
    if (!p.waitForStarted() || !p.waitForFinished(300000))
        return QStringLiteral("(no run)");
    const QString printed = QString::fromUtf8(p.readAll()).trimmed();
    if (printed.isEmpty() && p.exitCode() != 0)
        return QStringLiteral("(exit code %1)").arg(p.exitCode());
    return printed;
}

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
    QMap<int, QList<double>> times;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double at = fields.value(1).toDouble(&ok);
        if (fields.size() >= 2 && ok)
            times[fields.at(0).toInt()] << at;
    }
    QStringList seams;
    for (auto it = times.constBegin(); it != times.constEnd(); ++it) {
        const QList<double> &t = it.value();
        // The spacing most packets have, to the millisecond.
        QMap<qint64, int> spacings;
        for (int i = 1; i < t.size(); ++i)
            ++spacings[qRound64((t.at(i) - t.at(i - 1)) * 1000)];
        qint64 usual = 0;
        int most = 0;
        for (auto s = spacings.constBegin(); s != spacings.constEnd(); ++s) {
            if (s.value() > most) {
                usual = s.key();
                most = s.value();
            }
        }
        for (int i = 1; i < t.size(); ++i) {
            const double off = (t.at(i) - t.at(i - 1)) * 1000 - double(usual);
            if (qAbs(off) > 1.5)
                seams << QStringLiteral("stream %1 at %2 s: %3 ms")
                             .arg(it.key())
                             .arg(t.at(i), 0, 'f', 3)
                             .arg(off, 0, 'f', 1);
        }
    }
    return seams;
}

// Tests talk to loopback only. They run inside a private network namespace
// (scripts/test.sh), so that a product default such as the box's factory
// address can never reach a real network: a test started outside one stops
// here, before any window or client exists.
static void requirePrivateNetwork()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if ((flags & QNetworkInterface::IsUp) && !(flags & QNetworkInterface::IsLoopBack))
            qFatal("network interface %s is up: run the tests inside a private network namespace "
                   "(scripts/test.sh, or unshare -n)",
                   qPrintable(iface.name()));
    }
}

TestWorkspace::TestWorkspace()
    : m_previousCwd(QDir::currentPath())
{
    requirePrivateNetwork();
    if (!m_dir.isValid())
        return;
    QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), m_dir.path() + QStringLiteral("/ffmpeg"));
    QDir::setCurrent(m_dir.path());
    AppPaths::setAppDirOverride(m_dir.path());
}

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

TestLanguage::TestLanguage(const QString &lang)
{
    if (m_translator.load(QStringLiteral(":/Translations/Translation_%1.qm").arg(lang)))
        QCoreApplication::installTranslator(&m_translator);
}

TestLanguage::~TestLanguage()
{
    QCoreApplication::removeTranslator(&m_translator);
}

bool TestSupport::setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
