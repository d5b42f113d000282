// Listing benchmark: a folder of 10,000 small files on the "My files" page,
// from loadFileList to the first page of tiles shown, sorted by size and by
// time, beside a bare QDir::entryInfoList with the same sort of the same
// folder in the same run (alternating). Then memory: repeated listings of the
// folder must not grow, and only the page's tiles exist.
// Prints "listing/<figure>: ours=<v> theirs=<v> ratio=<r>".
#include "WorkspaceTestAccess.h"

#include "AppPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsEffect>
#include <QMenu>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <vector>

using Access = WorkspaceTestAccess;

namespace {

const int kFiles = 10000;
const int kRounds = 9;
const int kMemoryRounds = 30;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void print(const char *figure, double ours, double theirs)
{
    std::printf("listing/%s: ours=%.2f theirs=%.2f ratio=%.2f\n", figure, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

void chooseSort(ZNMainWindow &w, const QString &key, const QString &direction)
{
    for (QAction *a : Access::sortMenu(w)->actions()) {
        const QString type = a->property("ActType").toString();
        if (type == key || type == direction)
            Access::sortBy(w, a);
    }
}

// The page's own path: listing, sorting, the first page of tiles, and one
// turn of the event loop for layout and paint.
double timeOurs(ZNMainWindow &w, const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    QList<CopyFileTaskItemDetail> pending;
    QList<WorkspaceEntry> folders;
    QList<WorkspaceEntry> files;
    Access::loadFileList(w, pending, folders, files, folder);
    Access::showFilePage(w, pending, folders, files, true);
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

double timeTheirs(const QString &folder, QDir::SortFlags sort)
{
    QElapsedTimer timer;
    timer.start();
    const QFileInfoList list = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, sort);
    if (list.size() != kFiles + 1) // the files and the "screen" folder
        std::fprintf(stderr, "unexpected listing size %d\n", list.size());
    return timer.nsecsElapsed() / 1e6;
}

// Thumbnail jobs of the tiles run on Qt's pool; they finish between rounds.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    AppPaths::setAppDirOverride(dir.path());
    QDir::setCurrent(dir.path());
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"), dir.path() + QStringLiteral("/ffmpeg"));
    {
        QFile config(dir.path() + QStringLiteral("/config.ini"));
        config.open(QIODevice::WriteOnly);
        config.write("[config]\nserverIp=127.0.0.1\nserverPort=10048\n");
    }
    const QString folder = dir.path() + QStringLiteral("/input/many");
    QDir().mkpath(folder + QStringLiteral("/screen"));
    for (int i = 0; i < kFiles; ++i) {
        QFile f(QStringLiteral("%1/file%2.dat").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 + (i * 37) % 4096, 'x'));
    }

    ZNMainWindow window;
    window.show();
    Access::openFolder(window, folder);
    settle();

    // The window's drop shadow renders the whole window again on every
    // repaint; the second figure of each sort shows the page without it.
    const struct
    {
        const char *figure;
        const char *key;
        QDir::SortFlags sort;
        bool shadow;
    } runs[] = {{"size_sort_ms", "Size", QDir::Size | QDir::DirsFirst, true},
                {"time_sort_ms", "Time", QDir::Time | QDir::DirsFirst, true},
                {"size_sort_without_window_shadow_ms", "Size", QDir::Size | QDir::DirsFirst, false},
                {"time_sort_without_window_shadow_ms", "Time", QDir::Time | QDir::DirsFirst, false}};
    for (const auto &run : runs) {
        if (QGraphicsEffect *effect = Access::ui(window).centralWidget->graphicsEffect())
            effect->setEnabled(run.shadow);
        chooseSort(window, QString::fromLatin1(run.key), QStringLiteral("Desc"));
        settle();
        // A first listing that makes the page's thumbnails (or finds that it
        // cannot) is not timed: the figures are for the listing as the user
        // pages and sorts.
        timeOurs(window, folder);
        settle();
        std::vector<double> ours, theirs;
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                ours.push_back(timeOurs(window, folder));
                settle();
                theirs.push_back(timeTheirs(folder, run.sort));
            } else {
                theirs.push_back(timeTheirs(folder, run.sort));
                ours.push_back(timeOurs(window, folder));
                settle();
            }
        }
        print(run.figure, median(ours), median(theirs));
    }
    if (QGraphicsEffect *effect = Access::ui(window).centralWidget->graphicsEffect())
        effect->setEnabled(true);

    // Memory: repeated listings of the folder; the page holds its tiles only.
    timeOurs(window, folder);
    settle();
    const long oursBefore = residentKiB();
    for (int i = 0; i < kMemoryRounds; ++i) {
        timeOurs(window, folder);
        settle();
    }
    const long oursGrowth = residentKiB() - oursBefore;
    const long theirsBefore = residentKiB();
    for (int i = 0; i < kMemoryRounds; ++i)
        timeTheirs(folder, QDir::Size | QDir::DirsFirst);
    const long theirsGrowth = residentKiB() - theirsBefore;
    std::printf("listing/rss_growth_kib_%d_listings: ours=%ld theirs=%ld\n", kMemoryRounds, oursGrowth, theirsGrowth);
    print("tiles_alive_per_entry", window.findChildren<FileManagerItem *>().size(), kFiles);
    return 0;
}
