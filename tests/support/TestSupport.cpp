#include "TestSupport.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInterface>
#include <QFile>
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
    if (o.audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(secs);
    args << QStringLiteral("-c:v") << o.videoCodec << QStringLiteral("-pix_fmt") << o.pixelFormat
         << QStringLiteral("-g") << QString::number(o.gop);
    if (o.videoCodec == QLatin1String("libx264") || o.videoCodec == QLatin1String("libx265"))
        args << QStringLiteral("-preset") << QStringLiteral("ultrafast");
    if (o.videoCodec == QLatin1String("libx265"))
        args << QStringLiteral("-x265-params")
             << QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:scenecut=0").arg(o.gop);
    if (o.audio)
        args << QStringLiteral("-c:a") << o.audioCodec << QStringLiteral("-b:a") << QStringLiteral("64k");
    args << QStringLiteral("-shortest");
    args << o.extraArgs << path;
    return TestSupport::runTool(TestSupport::ffmpegPath(), args);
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
