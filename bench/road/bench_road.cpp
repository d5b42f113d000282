// One long 1080p clip through the client's whole road, from the task's
// creation to its finished record (probe, admission, upload with MD5,
// polls, download, check, record), against the box emulator started with a
// maximum load that keeps the clip whole and encoding at the clip's own
// pace; beside it the same upload, compression, polling (every 250 ms) and
// download done by md5sum and curl against the same emulator in the same
// run.
//
//   bench_road --emulator PATH --bin DIR --work DIR [--seconds N]
//
// Prints "road/whole: ours=<s> theirs=<s> ratio=<ours/theirs>".
//
// Then a second clip, with sound, against a box whose load has room for
// four parts at once, so that the client splits it, sends the parts and
// joins what comes back (with its checks); beside it the same clip cut into
// the same parts by ffmpeg's segment muxer, the parts sent with curl, and
// what comes back joined with one plain ffmpeg concat run. The curl parts go
// twice: all at the same time, and as the client's scheduler paces uploads
// (one every three seconds: part k starts 3 * k seconds after the first). The
// client's road runs once; both lines show it.
//
//   bench_road ... [--split-seconds N]   (default 60)
//
// Prints "road/split: ours=<s> theirs=<s> ratio=<ours/theirs>" (curl all at
// once) and "road/split-paced: ours=<s> theirs=<s> ratio=<ours/theirs>"
// (curl paced).
#include "EngineRoadTestAccess.h"

#include "AppPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtConcurrent>
#include <QUrl>

#include <cstdio>

namespace {

const char *const kAddress = "127.0.0.1"; // loopback of the benchmark's private namespace
const int kPort = 18148;
const int kSplitPort = 18149;
// The scheduler admits at most one upload in this time.
const int kUploadPaceMs = 3000;

int fail(const char *what)
{
    std::fprintf(stderr, "bench_road: %s\n", what);
    return 1;
}

// Runs a program to its end; its standard output, or a null array on failure.
QByteArray run(const QString &program, const QStringList &args, int timeoutMs = 600000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// H.264 at 2 Mbit/s CBR, two-second key frame distance, frame rate kept.
CompressParams benchParams()
{
    CompressParams p = road::smallParams();
    p.iFrameInterval = 50;
    p.outBitRate = 2000;
    return p;
}

QString baseUrl()
{
    return QStringLiteral("http://%1:%2").arg(QLatin1String(kAddress)).arg(kPort);
}

QString splitBaseUrl()
{
    return QStringLiteral("http://%1:%2").arg(QLatin1String(kAddress)).arg(kSplitPort);
}

// md5sum, curl upload, curl polls every 250 ms, curl download of the result
// to out: the box's task id, or an empty one on failure.
QString curlTask(const QString &base, const QString &clip, const QString &out)
{
    const CompressParams p = benchParams();
    QElapsedTimer timer;
    timer.start();
    const QByteArray md5 = run(QStringLiteral("md5sum"), {clip}).left(32);
    if (md5.size() != 32)
        return QString();
    const QString upload = base
                           + QStringLiteral("/upload/compress?bitrate=%1&vcodectype=%2&acodectype=%3&encodetype=0"
                                            "&gopsize=%4&maxquality=0&minquality=0&fps=%5&md5=%6&disablebframe=0")
                                 .arg(p.outBitRate)
                                 .arg(p.video_type)
                                 .arg(p.audio_type)
                                 .arg(p.iFrameInterval)
                                 .arg(p.outFrameRate)
                                 .arg(QString::fromLatin1(md5));
    const QByteArray reply = run(QStringLiteral("curl"), {"-sS", "-f", "-X", "POST", "-T", clip, upload});
    const QString id = QJsonDocument::fromJson(reply).object().value(QLatin1String("taskid")).toString();
    if (id.isEmpty())
        return QString();
    const QString encodedId = QString::fromLatin1(QUrl::toPercentEncoding(id));
    qint64 size = 0;
    for (;;) {
        const QJsonObject status = QJsonDocument::fromJson(
                                       run(QStringLiteral("curl"),
                                           {"-sS", "-f", base + QStringLiteral("/TaskStatus?taskId=") + encodedId}))
                                       .object();
        if (status.value(QLatin1String("taskProcess")).toInt() >= 100) {
            size = qint64(status.value(QLatin1String("FileSize")).toDouble());
            break;
        }
        if (timer.elapsed() > 1800000)
            return QString();
        QThread::msleep(250);
    }
    if (run(QStringLiteral("curl"), {"-sS", "-f", "-o", out, base + QStringLiteral("/FileDownload?taskId=") + encodedId})
            .isNull())
        return QString();
    if (QFileInfo(out).size() != size || size <= 0)
        return QString();
    return id;
}

// The whole clip through curlTask: seconds, or a negative value on failure.
double curlRoad(const QString &clip, const QString &work)
{
    QElapsedTimer timer;
    timer.start();
    const QString out = work + QStringLiteral("/curl-result.mp4");
    const QString id = curlTask(baseUrl(), clip, out);
    if (id.isEmpty())
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(out);
    NetworkManager::getInstance()->deleteFile(id, true, true, false);
    return seconds;
}

// The clip cut by ffmpeg's segment muxer into parts of segmentSeconds, each
// part through curlTask, part k starting k * paceMs after the first (0: all
// at the same time), the results joined by one plain concat run: seconds, or
// a negative value on failure.
double curlSplitRoad(const QString &base, const QString &ffmpeg, const QString &clip, const QString &work,
                     int segmentSeconds, int paceMs)
{
    const QString parts = work + QStringLiteral("/curl-parts");
    QDir(parts).removeRecursively();
    if (!QDir().mkpath(parts))
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (run(ffmpeg, {"-y", "-loglevel", "error", "-i", clip, "-map", "0", "-c", "copy", "-segment_time",
                     QString::number(segmentSeconds), "-reset_timestamps", "1", "-f", "segment",
                     parts + QStringLiteral("/%03d.mp4")})
            .isNull())
        return -1;
    const QStringList names = QDir(parts).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
    QList<QFuture<QString>> sent;
    QElapsedTimer sending;
    sending.start();
    for (int k = 0; k < names.size(); ++k) {
        const QString in = parts + QLatin1Char('/') + names.at(k);
        const QString out = parts + QStringLiteral("/out-") + names.at(k);
        const qint64 startMs = qint64(k) * paceMs;
        sent << QtConcurrent::run([base, in, out, startMs, &sending]() {
            const qint64 early = startMs - sending.elapsed();
            if (early > 0)
                QThread::msleep(static_cast<unsigned long>(early));
            return curlTask(base, in, out);
        });
    }
    QStringList ids;
    QByteArray list;
    for (int i = 0; i < sent.size(); ++i) {
        ids << sent[i].result();
        list += "file '" + (parts + QStringLiteral("/out-") + names.at(i)).toUtf8() + "'\n";
    }
    if (names.size() < 2 || ids.contains(QString()))
        return -1;
    QFile listFile(parts + QStringLiteral("/list.txt"));
    if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list) != list.size())
        return -1;
    listFile.close();
    const QString joined = work + QStringLiteral("/curl-joined.mp4");
    if (run(ffmpeg, {"-y", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", listFile.fileName(), "-c",
                     "copy", joined})
            .isNull())
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::fprintf(stderr, "bench_road: curl split into %d parts, one every %d ms\n", int(names.size()), paceMs);
    QFile::remove(joined);
    QDir(parts).removeRecursively();
    for (const QString &id : qAsConst(ids))
        NetworkManager::getInstance()->deleteFile(id, true, true, false);
    return seconds;
}

// The client's road in its main window: seconds from the task's creation to
// its finished record, or a negative value on failure.
double clientRoad(const QString &clip)
{
    ZNMainWindow window;
    BoxAnswerer answerer; // a notice never holds the road up
    QElapsedTimer timer;
    timer.start();
    const NetworkTaskStruct task =
        EngineRoadTestAccess::createTask(window, clip, QStringLiteral("mp4"), benchParams());
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (road::record(task.selfTaskId).status == 1)
            break;
        if (!EngineRoadTestAccess::hasTask(window, task.selfTaskId) || timer.elapsed() > 1800000)
            return -1;
        QThread::msleep(20);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const QString &text : qAsConst(answerer.texts))
        std::fprintf(stderr, "bench_road: notice %s\n", text.toUtf8().constData());
    return QFileInfo(task.outPath).size() > 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    QString emulator, bin, work;
    int seconds = 120;
    int splitSeconds = 60;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--emulator"))
            emulator = a[i + 1];
        else if (a[i] == QLatin1String("--bin"))
            bin = a[i + 1];
        else if (a[i] == QLatin1String("--work"))
            work = a[i + 1];
        else if (a[i] == QLatin1String("--seconds"))
            seconds = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--split-seconds"))
            splitSeconds = a[i + 1].toInt();
    }
    if (emulator.isEmpty() || bin.isEmpty() || work.isEmpty() || seconds <= 0 || splitSeconds < 30)
        return fail("usage: bench_road --emulator PATH --bin DIR --work DIR [--seconds N] [--split-seconds N >= 30]");

    // The client's folder: its tools, its settings naming the box.
    const QString appDir = work + QStringLiteral("/app");
    QDir().mkpath(appDir + QStringLiteral("/input"));
    QFile::link(bin + QStringLiteral("/ffmpeg"), appDir + QStringLiteral("/ffmpeg"));
    AppPaths::setAppDirOverride(appDir);
    QDir::setCurrent(appDir);
    QFile config(appDir + QStringLiteral("/config.ini"));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n")
                            .arg(QLatin1String(kAddress))
                            .arg(kPort)
                            .toUtf8())
               < 0)
        return fail("cannot write config.ini");
    config.close();

    const QString clip = appDir + QStringLiteral("/input/clip.mp4");
    if (run(bin + QStringLiteral("/ffmpeg/ffmpeg"),
            {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
             QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(seconds), "-c:v", "libx264",
             "-preset", "ultrafast", "-g", "50", "-b:v", "8M", clip})
            .isNull())
        return fail("cannot make the clip");

    // Two load units beside the reserve of two: the 1080p clip is admitted
    // and never split. The box encodes at the clip's own pace, as a device
    // does, so that both roads meet the same compression time whatever else
    // the machine runs.
    QProcess box;
    box.start(emulator, {"--address", kAddress, "--port", QString::number(kPort), "--work-dir",
                         work + QStringLiteral("/box"), "--max-load", "3", "--realtime", "--preset", "ultrafast",
                         "--exit-with-parent"});
    if (!box.waitForStarted())
        return fail("cannot start the emulator");
    NetworkManager::getInstance()->setServer(QString::fromLatin1(kAddress), kPort);
    QElapsedTimer wait;
    wait.start();
    while (!NetworkManager::getInstance()->getState()) {
        if (wait.elapsed() > 20000)
            return fail("the emulator does not answer");
        QThread::msleep(100);
    }

    const double theirs = curlRoad(clip, work);
    if (theirs < 0)
        return fail("the curl road failed");
    const double ours = clientRoad(clip);
    if (ours < 0)
        return fail("the client's road failed");
    std::printf("road/whole: ours=%.3fs theirs=%.3fs ratio=%.3f\n", ours, theirs, ours / theirs);
    std::fflush(stdout);
    box.terminate();
    box.waitForFinished(10000);

    // The split road: a clip with sound, and a box with six load units, so
    // that beside the reserve of two a 1080p clip goes in four parts of
    // splitSeconds / 4 + 1 seconds, all compressed at once.
    const QString splitClip = appDir + QStringLiteral("/input/split.mp4");
    if (run(bin + QStringLiteral("/ffmpeg/ffmpeg"),
            {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
             QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(splitSeconds), "-f", "lavfi", "-i",
             QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(splitSeconds), "-c:v",
             "libx264", "-preset", "ultrafast", "-g", "50", "-b:v", "8M", "-c:a", "aac", "-b:a", "128k", "-shortest",
             splitClip})
            .isNull())
        return fail("cannot make the clip to split");
    QProcess splitBox;
    splitBox.start(emulator, {"--address", kAddress, "--port", QString::number(kSplitPort), "--work-dir",
                              work + QStringLiteral("/box-split"), "--max-load", "6", "--realtime", "--preset",
                              "ultrafast", "--exit-with-parent"});
    if (!splitBox.waitForStarted())
        return fail("cannot start the emulator for the split");
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write(QStringLiteral("[config]\nserverIp=%1\nserverPort=%2\n")
                            .arg(QLatin1String(kAddress))
                            .arg(kSplitPort)
                            .toUtf8())
               < 0)
        return fail("cannot write config.ini");
    config.close();
    NetworkManager::getInstance()->setServer(QString::fromLatin1(kAddress), kSplitPort);
    wait.restart();
    while (!NetworkManager::getInstance()->getState()) {
        if (wait.elapsed() > 20000)
            return fail("the emulator for the split does not answer");
        QThread::msleep(100);
    }
    const QString ffmpeg = bin + QStringLiteral("/ffmpeg/ffmpeg");
    const double theirsSplit = curlSplitRoad(splitBaseUrl(), ffmpeg, splitClip, work, splitSeconds / 4 + 1, 0);
    if (theirsSplit < 0)
        return fail("the curl split road failed");
    const double theirsPaced =
        curlSplitRoad(splitBaseUrl(), ffmpeg, splitClip, work, splitSeconds / 4 + 1, kUploadPaceMs);
    if (theirsPaced < 0)
        return fail("the paced curl split road failed");
    const double oursSplit = clientRoad(splitClip);
    if (oursSplit < 0)
        return fail("the client's split road failed");
    std::printf("road/split: ours=%.3fs theirs=%.3fs ratio=%.3f\n", oursSplit, theirsSplit, oursSplit / theirsSplit);
    std::printf("road/split-paced: ours=%.3fs theirs=%.3fs ratio=%.3f\n", oursSplit, theirsPaced,
                oursSplit / theirsPaced);
    std::fflush(stdout);
    splitBox.terminate();
    splitBox.waitForFinished(10000);
    return 0;
}
