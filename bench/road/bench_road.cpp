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
// Prints "road/whole: ours=<s> theirs=<s> ratio=<ours/theirs>", then the
// same as "road/split" for the clip in ten parts against an emulator whose
// load makes the client split it, beside the same parts sent with curl and
// joined with one plain concat run.
#include "EngineRoadTestAccess.h"

#include "AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

const char *const kAddress = "127.0.0.1"; // loopback of the benchmark's private namespace
const int kPort = 18148;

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

// md5sum, curl upload, curl polls every 250 ms, curl download: seconds, or
// a negative value on failure.
double curlRoad(const QString &clip, const QString &work)
{
    const CompressParams p = benchParams();
    QElapsedTimer timer;
    timer.start();
    const QByteArray md5 = run(QStringLiteral("md5sum"), {clip}).left(32);
    if (md5.size() != 32)
        return -1;
    const QString upload = baseUrl()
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
        return -1;
    const QString encodedId = QString::fromLatin1(QUrl::toPercentEncoding(id));
    qint64 size = 0;
    for (;;) {
        const QJsonObject status = QJsonDocument::fromJson(
                                       run(QStringLiteral("curl"),
                                           {"-sS", "-f", baseUrl() + QStringLiteral("/TaskStatus?taskId=") + encodedId}))
                                       .object();
        if (status.value(QLatin1String("taskProcess")).toInt() >= 100) {
            size = qint64(status.value(QLatin1String("FileSize")).toDouble());
            break;
        }
        if (timer.elapsed() > 1800000)
            return -1;
        QThread::msleep(250);
    }
    const QString out = work + QStringLiteral("/curl-result.mp4");
    if (run(QStringLiteral("curl"),
            {"-sS", "-f", "-o", out, baseUrl() + QStringLiteral("/FileDownload?taskId=") + encodedId})
            .isNull())
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (QFileInfo(out).size() != size || size <= 0)
        return -1;
    QFile::remove(out);
    NetworkManager::getInstance()->deleteFile(id, true, true, false);
    return seconds;
}

// The same clip cut as the client cuts it (stream copy at the key frame
// after every segmentSeconds), each part uploaded with curl as soon as the
// one before is up, every part polled every 250 ms and downloaded once
// done, and the parts joined with one plain concat run: seconds, or a
// negative value on failure.
double curlSplitRoad(const QString &clip, const QString &work, const QString &ffmpeg, int segmentSeconds)
{
    const CompressParams p = benchParams();
    QElapsedTimer timer;
    timer.start();
    const QString parts = work + QStringLiteral("/curl-parts");
    QDir(parts).removeRecursively();
    QDir().mkpath(parts);
    if (run(ffmpeg, {"-y", "-loglevel", "error", "-i", clip, "-map", "0", "-c", "copy", "-f", "segment",
                     "-segment_time", QString::number(segmentSeconds), "-reset_timestamps", "1",
                     parts + QStringLiteral("/%03d.mp4")})
            .isNull())
        return -1;
    const QStringList names = QDir(parts).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
    QStringList ids;
    for (const QString &name : names) {
        const QString part = parts + QLatin1Char('/') + name;
        const QByteArray md5 = run(QStringLiteral("md5sum"), {part}).left(32);
        if (md5.size() != 32)
            return -1;
        const QString upload = baseUrl()
                               + QStringLiteral("/upload/compress?bitrate=%1&vcodectype=%2&acodectype=%3&encodetype=0"
                                                "&gopsize=%4&maxquality=0&minquality=0&fps=%5&md5=%6&disablebframe=0")
                                     .arg(p.outBitRate)
                                     .arg(p.video_type)
                                     .arg(p.audio_type)
                                     .arg(p.iFrameInterval)
                                     .arg(p.outFrameRate)
                                     .arg(QString::fromLatin1(md5));
        const QByteArray reply = run(QStringLiteral("curl"), {"-sS", "-f", "-X", "POST", "-T", part, upload});
        const QString id = QJsonDocument::fromJson(reply).object().value(QLatin1String("taskid")).toString();
        if (id.isEmpty())
            return -1;
        ids << id;
    }
    QString list;
    for (int i = 0; i < ids.size(); ++i) {
        const QString encodedId = QString::fromLatin1(QUrl::toPercentEncoding(ids.at(i)));
        for (;;) {
            const QJsonObject status =
                QJsonDocument::fromJson(run(QStringLiteral("curl"), {"-sS", "-f",
                                                                     baseUrl() + QStringLiteral("/TaskStatus?taskId=")
                                                                         + encodedId}))
                    .object();
            if (status.value(QLatin1String("taskProcess")).toInt() >= 100)
                break;
            if (timer.elapsed() > 1800000)
                return -1;
            QThread::msleep(250);
        }
        const QString out = parts + QStringLiteral("/%1_compress.mp4").arg(i, 3, 10, QLatin1Char('0'));
        if (run(QStringLiteral("curl"),
                {"-sS", "-f", "-o", out, baseUrl() + QStringLiteral("/FileDownload?taskId=") + encodedId})
                .isNull())
            return -1;
        list += QStringLiteral("file '%1'\n").arg(out);
    }
    QFile listFile(parts + QStringLiteral("/list.txt"));
    if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list.toUtf8()) < 0)
        return -1;
    listFile.close();
    const QString joined = work + QStringLiteral("/curl-joined.mp4");
    if (run(ffmpeg, {"-y", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", listFile.fileName(), "-c",
                     "copy", joined})
            .isNull())
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const QString &id : qAsConst(ids))
        NetworkManager::getInstance()->deleteFile(id, true, true, false);
    QDir(parts).removeRecursively();
    QFile::remove(joined);
    return seconds;
}

// Starts the emulator with that maximum load and waits until it answers.
bool startBox(QProcess &box, const QString &emulator, const QString &work, int maxLoad)
{
    box.start(emulator, {"--address", kAddress, "--port", QString::number(kPort), "--work-dir",
                         work + QStringLiteral("/box"), "--max-load", QString::number(maxLoad), "--realtime",
                         "--preset", "ultrafast", "--exit-with-parent"});
    if (!box.waitForStarted())
        return false;
    NetworkManager::getInstance()->setServer(QString::fromLatin1(kAddress), kPort);
    QElapsedTimer wait;
    wait.start();
    while (!NetworkManager::getInstance()->getState()) {
        if (wait.elapsed() > 20000)
            return false;
        QThread::msleep(100);
    }
    return true;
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
    }
    if (emulator.isEmpty() || bin.isEmpty() || work.isEmpty() || seconds <= 0)
        return fail("usage: bench_road --emulator PATH --bin DIR --work DIR [--seconds N]");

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
    if (!startBox(box, emulator, work, 3))
        return fail("the emulator does not answer");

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

    // Twelve load units: the 1080p clip goes in ten parts (as the client
    // cuts it: a tenth of its length and a second), compressed side by side.
    QProcess splitBox;
    if (!startBox(splitBox, emulator, work, 12))
        return fail("the emulator does not answer");
    const double theirsSplit =
        curlSplitRoad(clip, work, bin + QStringLiteral("/ffmpeg/ffmpeg"), int(seconds / 10.0 + 1.0));
    if (theirsSplit < 0)
        return fail("the curl road of the parts failed");
    const double oursSplit = clientRoad(clip);
    if (oursSplit < 0)
        return fail("the client's road of the parts failed");
    std::printf("road/split: ours=%.3fs theirs=%.3fs ratio=%.3f\n", oursSplit, theirsSplit, oursSplit / theirsSplit);
    std::fflush(stdout);
    splitBox.terminate();
    splitBox.waitForFinished(10000);
    return 0;
}
