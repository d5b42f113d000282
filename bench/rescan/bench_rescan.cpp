// Rescan benchmark: the watched folder of file organization holds 50 videos,
// 45 of them compressed before (their rows say so) and 5 new, spread among
// them, so that a rescan looks at every file and takes five. A timer on the
// window's thread fires every 5 ms; the longest interval between two of its
// firings, from the tick of the rescan timer to the moment the rescan's
// tasks are in the list, is what the user waits ("ours"), counted as the
// tests count a stall of the window: the time the machine gave to other
// programs meanwhile is not the client's. Beside it, the length of that
// rescan ("theirs"): what the window would wait were the scan done on its
// thread. Both are the median of the rounds. Prints
// "rescan/gui_stall_50_files_ms: ours=<ms> theirs=<ms> ratio=<r>".
#include "AutoTestAccess.h"
#include "StallClock.h"
#include "TaskUiTestAccess.h"

#include "../support/BenchSupport.h"
#include "DatabaseColumns.h"
#include "SqlOperate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kFiles = 50;
// The window's thread is asked to answer this often.
const int kTickMs = 5;
// RESCAN_ROUNDS changes the number of timed rounds.
const int kRounds =
    qEnvironmentVariableIntValue("RESCAN_ROUNDS") > 0 ? qEnvironmentVariableIntValue("RESCAN_ROUNDS") : 9;
const int kWarmRounds = 2;

bool isNew(int i)
{
    return i % 10 == 9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Round
{
    double longestStallMs = 0;
    QString report; // what the longest stall was made of
    double rescanMs = 0;
    int taken = 0;
};

// One rescan: the tick of the rescan timer on the window's thread, and the
// event loop until its tasks are in the list.
Round rescan(ZNMainWindow &window)
{
    Round round;
    StallClock gap;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        QString report;
        const qint64 counted = gap.lap(&report);
        if (counted > round.longestStallMs) {
            round.longestStallMs = counted;
            round.report = report;
        }
    });
    ticker.start(kTickMs);
    QCoreApplication::processEvents();

    QElapsedTimer length;
    length.start();
    gap.restart();
    // The timer's own tick, as the window's event loop delivers it.
    QTimer::singleShot(0, &window, [&window]() { AutoTestAccess::timerTickOnly(window); });
    QCoreApplication::processEvents();
    while (AutoTestAccess::scanning(window))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    round.rescanMs = length.nsecsElapsed() / 1e6;
    // The interval still open when the tasks came in.
    round.longestStallMs = std::max<double>(round.longestStallMs, gap.countedMs());
    ticker.stop();
    round.taken = TaskUiTestAccess::tasks(window).size();
    return round;
}

// The tasks of the last rescan go with their rows, so that the next one
// takes the same files.
void forget(ZNMainWindow &window)
{
    for (const NetworkTaskStruct &task : TaskUiTestAccess::tasks(window))
        SqlOperate::getInstance()->deleteTask(task.selfTaskId);
    TaskUiTestAccess::setTasks(window, {});
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.path();
    if (!benchsupport::useAppDir(root, "[config]\nserverIp=127.0.0.1\nserverPort=10048\n"))
        return 1;
    const QString watched = root + QStringLiteral("/watched");
    QDir().mkpath(watched);
    {
        QSettings s(root + QStringLiteral("/config.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Auto/dirPath"), watched);
        s.setValue(QStringLiteral("Auto/coverSave"), true);
        s.setValue(QStringLiteral("Auto/easy_videotype"), 1);
        s.setValue(QStringLiteral("Auto/easy_comTactics"), 1);
        s.setValue(QStringLiteral("Auto/output_format_mp4"), true);
    }

    // The folder, and the rows of the files compressed before (each result
    // replaced its source).
    initDatabaseColumns();
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("%1/clip%2.mp4").arg(watched).arg(i, 2, 10, QLatin1Char('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(64 * 1024, 'v')) != 64 * 1024)
            return 1;
        f.close();
        if (isNew(i))
            continue;
        TaskRecord r;
        r.selfTaskId = SqlOperate::createUuid();
        r.intPath = path;
        r.outPath = path;
        r.time = QStringLiteral("2026-12-01 08:00:00");
        r.compressMode = 1;
        r.params.video_type = 1;
        r.isAuto = true;
        r.auto_replace = true;
        if (SqlOperate::getInstance()->insertTask(r) != SqlOperate::Written
            || SqlOperate::getInstance()->updateTaskStatus(r.selfTaskId, 1, QStringLiteral("2026-12-01 08:05:00"),
                                                           2.0f)
                   != SqlOperate::Written) {
            std::fprintf(stderr, "could not write the rows\n");
            return 1;
        }
    }

    ZNMainWindow window;
    // The scheduler would start the tasks: only the scan is measured.
    TaskUiTestAccess::stopBackgroundThreads(window);
    window.resize(1400, 900);
    window.show();
    window.switchPage(2);
    // The window's own start-up work (the update check, the box's load)
    // ends first: only the rescans are measured.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<double> stalls;
    std::vector<double> lengths;
    for (int round = 0; round < kRounds + kWarmRounds; ++round) {
        const Round r = rescan(window);
        forget(window);
        if (r.taken != kFiles / 10) {
            std::fprintf(stderr, "the rescan took %d files, not %d\n", r.taken, kFiles / 10);
            return 1;
        }
        if (qEnvironmentVariableIsSet("RESCAN_VERBOSE"))
            std::fprintf(stderr, "round %d: stall %.2f ms (%s), rescan %.2f ms\n", round, r.longestStallMs,
                         qPrintable(r.report), r.rescanMs);
        if (round < kWarmRounds) // the first rounds warm caches, fonts and style sheets
            continue;
        stalls.push_back(r.longestStallMs);
        lengths.push_back(r.rescanMs);
    }
    const double ours = median(stalls);
    const double theirs = median(lengths);
    std::printf("rescan/gui_stall_50_files_ms: ours=%.2f theirs=%.2f ratio=%.2f\n", ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
    return 0;
}
