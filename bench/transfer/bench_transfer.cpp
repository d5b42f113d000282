// Upload (with its MD5) and download of a large file through NetworkManager
// against the box emulator on loopback, beside the same transfers done by
// md5sum and the curl command-line tool against the same emulator.
//
//   bench_transfer --emulator PATH --ffmpeg PATH --work DIR [--size BYTES]
//
// Prints "transfer/<figure>: ours=<v> theirs=<v> ratio=<ours/theirs>" for
// upload, download (seconds) and memory (peak resident MiB).
#include "CompressParams.h"
#include "NetworkManager.h"
#include "../support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Handed to both spawn calls, so children get this process's environment, including the PATH by
// which md5sum and curl are found.
extern char **environ;

namespace {

const char *const kAddress = "127.0.0.1"; // loopback of the benchmark's private namespace
const int kPort = 18048;

// The defaults describe a failure: a program that could not be started comes back with ok false
// and zero figures.
struct Run
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
    QByteArray output;
};

// Runs a program to its end, timing it and reading its peak memory.
Run runMeasured(const QStringList &command, const QString &outputFile = QString())
{
    Run run;
    // Must stay in scope until the spawn call returns, because argv.data() points into its
    // strings.
    benchsupport::Argv argv(command);

    const std::string capture = outputFile.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected, and to a file rather than a pipe: nobody reads while the
    // child runs, so a full pipe would block it. Errors still reach our own stderr.
    if (!capture.empty())
        posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv.program(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    // The child's own peak (VmHWM of its program after exec), sampled
    // until it ends; the rusage figure would include ours, inherited at spawn.
    int status = 0;
    // The sample comes before waitpid because the pid belongs to the child until it is reaped.
    // Once the child has ended, its status file has no VmHWM line, peakOf gives 0 and max keeps
    // the earlier value. The kernel's figure is already a high-water mark, so only growth after
    // the last sample is missed.
    for (;;) {
        run.peakMiB = std::max(run.peakMiB, benchsupport::peakOf(QStringLiteral("/proc/%1/status").arg(pid)));
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return run;
        // This pause also limits the timing: an exit just after a check is noticed about 2 ms
        // late.
        usleep(2000);
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    // A child killed by a signal did not exit by itself and counts as failed, whatever its status
    // bits hold.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!capture.empty()) {
        QFile f(outputFile);
        if (f.open(QIODevice::ReadOnly))
            run.output = f.readAll();
    }
    return run;
}

double selfPeakMiB()
{
    return benchsupport::peakOf(QStringLiteral("/proc/self/status"));
}

// The request curl sends in place of NetworkManager's upload. It uses default parameters like
// those main() passes to uploadCompress, so the query begins
// bitrate=0&vcodectype=1&acodectype=3&encodetype=2&gopsize=0.
QString uploadUrl(const QString &md5)
{
    const CompressParams p;
    return QStringLiteral("http://%1:%2/upload/compress?bitrate=%3&vcodectype=%4&acodectype=%5&encodetype=2"
                          "&gopsize=%6&maxquality=%7&minquality=%8&fps=%9")
               .arg(QLatin1String(kAddress))
               .arg(kPort)
               .arg(p.outBitRate)
               .arg(p.video_type)
               .arg(p.audio_type)
               .arg(p.iFrameInterval)
               .arg(p.qpMax)
               .arg(p.qpMin)
               .arg(p.outFrameRate)
           + QStringLiteral("&md5=") + md5 + QStringLiteral("&disablebframe=0");
}

// For seconds and MiB alike, a ratio below 1 is in our favour: 2 s against 4 s prints 0.500. A
// zero on their side prints 0.000 instead of dividing by it.
void printFigure(const char *figure, double ours, double theirs, const char *unit)
{
    std::printf("transfer/%s: ours=%.3f%s theirs=%.3f%s ratio=%.3f\n", figure, ours, unit, theirs, unit,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_transfer: %s\n", what);
    return 1;
}

} // namespace

// Figures are printed only after every round has succeeded; a failure on the way returns 1 without
// them.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString emulator, ffmpeg, work;
    qint64 size = qint64(1) << 30;
    const QStringList a = app.arguments();
    // Options are read as name and value pairs: an unknown name is skipped together with its
    // value, and a last name without a value is ignored. A size that is not a number becomes 0,
    // which the check below refuses.
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--emulator"))
            emulator = a[i + 1];
        else if (a[i] == QLatin1String("--ffmpeg"))
            ffmpeg = a[i + 1];
        else if (a[i] == QLatin1String("--work"))
            work = a[i + 1];
        else if (a[i] == QLatin1String("--size"))
            size = a[i + 1].toLongLong();
    }
    if (emulator.isEmpty() || ffmpeg.isEmpty() || work.isEmpty() || size <= 0)
        return fail("usage: bench_transfer --emulator PATH --ffmpeg PATH --work DIR [--size BYTES]");
    QDir().mkpath(work);
    const QString source = work + QStringLiteral("/source.bin");
    const QString clip = work + QStringLiteral("/clip.mp4");
    const QString boxDir = work + QStringLiteral("/box");
    QDir().mkpath(boxDir);
    if (!benchsupport::writeNoiseFile(source, size))
        return fail("cannot write the source file");
    // The noise file is no video, so the download part needs a real clip that the box can finish:
    // one second at 25 frames per second, 25 small frames.
    if (!runMeasured({ffmpeg, QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=size=320x240:rate=25:duration=1"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                      QStringLiteral("-g"), QStringLiteral("10"), clip})
             .ok)
        return fail("cannot make the clip");

    // The emulator runs beside us for the whole benchmark.
    const std::string emu = emulator.toStdString();
    // These strings are named variables because emuArgv keeps only their c_str() pointers, which
    // must be valid during the spawn.
    const std::string workDirArg = boxDir.toStdString();
    const std::string logArg = (work + QStringLiteral("/box.log")).toStdString();
    const std::string portArg = std::to_string(kPort);
    const char *emuArgv[] = {emu.c_str(), "--address", kAddress, "--port", portArg.c_str(), "--work-dir",
                             workDirArg.c_str(), "--log", logArg.c_str(), nullptr};
    pid_t emuPid = 0;
    if (posix_spawn(&emuPid, emu.c_str(), nullptr, nullptr, const_cast<char **>(emuArgv), environ) != 0)
        return fail("cannot start the emulator");
    // From here on each return, early failures included, stops the emulator and reaps it. The wait
    // has no time limit, so the emulator has to end on SIGTERM.
    struct Stopper
    {
        pid_t pid;
        ~Stopper()
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stopper{emuPid};

    NetworkManager *nm = NetworkManager::getInstance();
    nm->setServer(QString::fromLatin1(kAddress), kPort);
    QElapsedTimer wait;
    wait.start();
    // The spawn returns before the emulator has opened its port, so nothing may be sent until it
    // answers; about 20 seconds are allowed.
    while (!nm->getState()) {
        if (wait.elapsed() > 20000)
            return fail("the emulator does not answer");
        QThread::msleep(100);
    }

    const CompressParams params;
    const int rounds = 4;
    std::printf("# peak before the transfers: %.3fMiB\n", selfPeakMiB());
    // The best time of all rounds is kept, which drops rounds slowed by other activity; 1e99 makes
    // the first round replace the start value. The peak is kept as a maximum instead.
    double oursUp = 1e99, theirsUp = 1e99, oursDown = 1e99, theirsDown = 1e99, theirsPeak = 0;

    // Upload: MD5 of the file, then the file, both ways, in turns; each
    // upload's task is deleted again so that no compression runs beside the
    // next measurement, and written-back pages do not weigh on either side.
    const auto oursUpload = [&]() -> bool {
        ::sync();
        QElapsedTimer t;
        t.start();
        QString taskId;
        if (!nm->uploadCompress(QStringLiteral("bench"), source, params, taskId))
            return false;
        // Taken before the deletion, whose request is not part of an upload.
        oursUp = std::min(oursUp, t.nsecsElapsed() / 1e9);
        nm->deleteFile(taskId, true, true, false);
        return true;
    };
    const auto theirsUpload = [&]() -> bool {
        ::sync();
        const Run md5 = runMeasured({QStringLiteral("md5sum"), source}, work + QStringLiteral("/md5.txt"));
        if (!md5.ok)
            return false;
        // md5sum prints 32 hexadecimal digits and then the file name; only the digits belong in
        // the URL.
        const QString digest = QString::fromLatin1(md5.output.left(32));
        const QString replyFile = work + QStringLiteral("/reply.json");
        // With -T curl streams the file as the request body but would send PUT, hence -X POST. The
        // -f turns an HTTP error status into a failing exit code, so curl.ok covers refusals by
        // the server too.
        const Run curl = runMeasured({QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-f"),
                                      QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"), source,
                                      QStringLiteral("-o"), replyFile, uploadUrl(digest)});
        if (!curl.ok)
            return false;
        // The two tools run one after the other, so their times add up, while the peak is the
        // larger of the two and not their sum.
        theirsUp = std::min(theirsUp, md5.seconds + curl.seconds);
        theirsPeak = std::max({theirsPeak, curl.peakMiB, md5.peakMiB});
        QFile reply(replyFile);
        if (reply.open(QIODevice::ReadOnly)) {
            const QString id = QJsonDocument::fromJson(reply.readAll()).object().value(QStringLiteral("taskid")).toString();
            if (!id.isEmpty())
                nm->deleteFile(id, true, true, false);
        }
        return true;
    };
    // Rounds 0 and 2 start with ours, 1 and 3 with theirs, so an advantage of going first or
    // second, such as a warm page cache, falls equally on both.
    for (int r = 0; r < rounds; ++r) {
        const bool oursFirst = r % 2 == 0;
        if (!(oursFirst ? oursUpload() : theirsUpload()) || !(oursFirst ? theirsUpload() : oursUpload()))
            return fail("an upload failed");
    }

    // Download: a finished task whose result is replaced by the large file.
    QString taskId;
    if (!nm->uploadCompress(QStringLiteral("bench-clip"), clip, params, taskId))
        return fail("clip upload failed");
    // A failed status query is just tried again. The clock is the one started before the wait for
    // the emulator, so the 300 seconds include the upload rounds.
    for (;;) {
        QString message;
        int progress = 0;
        qint64 outputSize = 0;
        if (nm->getTaskStatus(taskId, message, progress, outputSize) && progress >= 100)
            break;
        if (wait.elapsed() > 300000)
            return fail("the clip does not finish");
        QThread::msleep(200);
    }
    QString result;
    // Other tasks may have a result of the same name, so the path must also contain this task's
    // id.
    QDirIterator it(boxDir, {QStringLiteral("result.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(taskId))
            result = path;
    }
    // The old result has to go first, since link() refuses an existing target. A hard link avoids
    // copying the large file but needs both names on one file system, which is why both lie under
    // the work folder.
    if (result.isEmpty() || !QFile::remove(result) || ::link(source.toLocal8Bit().constData(),
                                                             result.toLocal8Bit().constData()) != 0)
        return fail("cannot put the large result in place");

    const QString oursFile = work + QStringLiteral("/ours.bin");
    const QString theirsFile = work + QStringLiteral("/theirs.bin");
    // The encoded id goes in with the last arg() call: a later one could take a sequence such as
    // %2F in it for a place marker.
    const QString downloadUrl = QStringLiteral("http://%1:%2/FileDownload?taskId=%3")
                                    .arg(QLatin1String(kAddress))
                                    .arg(kPort)
                                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(taskId)));
    const auto oursDownload = [&]() -> bool {
        ::sync();
        QElapsedTimer t;
        t.start();
        if (!nm->downloadFile(taskId, oursFile, size, QStringLiteral("bench")))
            return false;
        oursDown = std::min(oursDown, t.nsecsElapsed() / 1e9);
        // A short file fails the round, but only the size is compared, not the content. Removing
        // the copy makes the next round write a new file.
        const bool whole = QFileInfo(oursFile).size() == size;
        QFile::remove(oursFile);
        return whole;
    };
    const auto theirsDownload = [&]() -> bool {
        ::sync();
        const Run curl = runMeasured({QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-f"),
                                      QStringLiteral("-o"), theirsFile, downloadUrl});
        const bool whole = curl.ok && QFileInfo(theirsFile).size() == size;
        // A failed curl may leave a meaningless time here, but the round then fails and the figure
        // is never printed.
        theirsDown = std::min(theirsDown, curl.seconds);
        theirsPeak = std::max(theirsPeak, curl.peakMiB);
        QFile::remove(theirsFile);
        return whole;
    };
    for (int r = 0; r < rounds; ++r) {
        const bool oursFirst = r % 2 == 0;
        if (!(oursFirst ? oursDownload() : theirsDownload()) || !(oursFirst ? theirsDownload() : oursDownload()))
            return fail("a download failed");
    }

    printFigure("upload", oursUp, theirsUp, "s");
    printFigure("download", oursDown, theirsDown, "s");
    // Our peak covers this process since its start, setup included, which is why the value before
    // the transfers is printed as well.
    printFigure("memory", selfPeakMiB(), theirsPeak, "MiB");
    return 0;
}
