// Records benchmark: the "Compression records" page showing 10 rows while
// the task table holds 5,000 finished rows ("ours") and while it holds 50
// ("theirs"), in the same run and alternating; every thumbnail exists
// already. The page's cost must follow the page, not the table.
// Prints "records/<figure>: ours=<v> theirs=<v> ratio=<r>".
#include "ResultsTestAccess.h"

#include "AppPaths.h"
#include "DatabaseColumns.h"
#include "SqlOperate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <vector>

using Access = ResultsTestAccess;

namespace {

const int kSmall = 50;
const int kLarge = 5000;
const int kFiles = 10;
// RECORDS_ROUNDS changes the number of timed rounds.
const int kRounds = qEnvironmentVariableIntValue("RECORDS_ROUNDS") > 0 ? qEnvironmentVariableIntValue("RECORDS_ROUNDS") : 15;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void print(const char *figure, double ours, double theirs)
{
    std::printf("records/%s: ours=%.2f theirs=%.2f ratio=%.2f\n", figure, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

// The rows' background jobs end and the old rows go between rounds.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The page's own path: the table read, the page's rows built, and one turn
// of the event loop for layout and paint.
double timePage(ZNMainWindow &w)
{
    QElapsedTimer timer;
    timer.start();
    Access::refresh(w, false);
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// Older finished rows up to `total`, written in one transaction.
bool growTable(const QString &databasePath, int from, int total)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                "INSERT INTO CurTaskTable (selfTaskId, intPath, time, outPath, status, end_time, compress_ratio) "
                "SELECT 'old' || i, '%3/input/old_' || i || '.mp4', '2025-01-01 08:00:00', "
                "'%3/output/old_' || i || '_KV123456_Vintrel.mp4', 1, "
                "printf('2025-06-01 %02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), 2.5 FROM n")
                                 .arg(from)
                                 .arg(total - 1)
                                 .arg(AppPaths::appDir()));
            if (!ok)
                std::fprintf(stderr, "grow: %s\n", qPrintable(query.lastError().text()));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.path();
    AppPaths::setAppDirOverride(root);
    QDir::setCurrent(root);
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"), root + QStringLiteral("/ffmpeg"));
    {
        QFile config(root + QStringLiteral("/config.ini"));
        config.open(QIODevice::WriteOnly);
        config.write("[config]\nserverIp=127.0.0.1\nserverPort=10048\n");
    }

    // The results of the first page and their cached thumbnails.
    QDir().mkpath(root + QStringLiteral("/output/screen"));
    QDir().mkpath(root + QStringLiteral("/input"));
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int i = 0; i < kFiles; ++i) {
        const QString base = QStringLiteral("clip%1_KV123456_Vintrel").arg(i);
        QFile result(QStringLiteral("%1/output/%2.mp4").arg(root, base));
        result.open(QIODevice::WriteOnly);
        result.write(QByteArray(4096, 'r'));
        QFile source(QStringLiteral("%1/input/clip%2.mp4").arg(root).arg(i));
        source.open(QIODevice::WriteOnly);
        source.write(QByteArray(10240, 's'));
        image.save(QStringLiteral("%1/output/screen/screen_%2.png").arg(root, base));
    }
    // The table with the columns the window's start-up adds.
    initDatabaseColumns();
    for (int i = 0; i < kSmall; ++i) {
        TaskRecord r;
        r.selfTaskId = QStringLiteral("new%1").arg(i);
        r.intPath = QStringLiteral("%1/input/clip%2.mp4").arg(root).arg(i % kFiles);
        r.outPath = QStringLiteral("%1/output/clip%2_KV123456_Vintrel.mp4").arg(root).arg(i % kFiles);
        r.time = QStringLiteral("2026-12-01 08:00:00");
        SqlOperate::getInstance()->insertTask(r);
        SqlOperate::getInstance()->updateTaskStatus(r.selfTaskId, 1,
                                                    QStringLiteral("2026-12-01 10:%1:00").arg(59 - i, 2, 10, QLatin1Char('0')),
                                                    2.0f);
    }
    // The large table: the same 50 rows and older ones, in a folder of its
    // own; the task database is opened by name in the working folder for
    // every statement, so the working folder chooses the table.
    const QString small = root;
    const QString large = root + QStringLiteral("/large");
    QDir().mkpath(large);
    if (!QFile::copy(small + QStringLiteral("/mydatabase.db"), large + QStringLiteral("/mydatabase.db"))
        || !growTable(large + QStringLiteral("/mydatabase.db"), kSmall, kLarge)) {
        std::fprintf(stderr, "could not build the large table\n");
        return 1;
    }

    ZNMainWindow window;
    window.resize(1400, 900);
    window.show();
    window.switchPage(3);
    settle();

    std::vector<double> ours;
    std::vector<double> theirs;
    int shown = -1;
    int total = -1;
    for (int round = 0; round < kRounds + 2; ++round) {
        for (const bool big : {true, false}) {
            QDir::setCurrent(big ? large : small);
            settle();
            const double ms = timePage(window);
            if (round >= 2) // the first rounds warm caches and fonts
                (big ? ours : theirs).push_back(ms);
            if (big) {
                shown = Access::ui(window).listWidget_output->count();
                total = Access::ui(window).pageWdg_output->getTotal();
            }
        }
    }
    QDir::setCurrent(small);
    settle();
    if (shown != 10 || total != kLarge) {
        std::fprintf(stderr, "unexpected page: %d rows of %d\n", shown, total);
        return 1;
    }
    print("page_of_10_ms", median(ours), median(theirs));
    return 0;
}
