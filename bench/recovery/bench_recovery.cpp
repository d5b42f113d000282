// Recovery benchmark: the start-up pass over the record of results being
// put in place (finishing.txt) that a killed run left, with 1,000 intents
// ("ours") and with 100 intents times ten ("theirs", what a time growing
// with the record gives), in fresh processes, alternating. Half of the
// intents belong to tasks whose rows have gone (undone), half to tasks whose
// results are in place already (completed).
// Prints "recovery/<figure>: ours=<v> theirs=<v> ratio=<r>".
#include "AppPaths.h"
#include "FinishJournal.h"
#include "SqlOperate.h"
#include "TaskFinishing.h"
#include "TaskRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// BENCH_ROUNDS changes the number of timed rounds.
const int kRounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A folder as a killed run leaves it: the task table, the results and the
// record of n intents.
bool prepare(const QString &dir, int n)
{
    QDir::setCurrent(dir);
    AppPaths::setAppDirOverride(dir);
    QJsonArray entries;
    {
        SqlOperate db(dir + QStringLiteral("/mydatabase.db"), QStringLiteral("prepare"));
        if (!db.isUsable())
            return false;
        db.insertFieldsToTable({{"video_type", "INTERGER", "1"},      {"audio_type", "INTERGER", "3"},
                                {"disableBFrame", "INTERGER", "0"},   {"compressMode", "INTERGER", "0"},
                                {"isAuto", "INTERGER", "0"},          {"end_time", "INTERGER", "0"},
                                {"compress_ratio", "REAL", "0"},      {"auto_replace", "INTERGER", "0"},
                                {"output_format", "TEXT", "mp4"}});
        for (int i = 0; i < n; ++i) {
            const QString id = SqlOperate::createUuid();
            const QString stem = dir + QStringLiteral("/r%1_KV100000_Vintrel").arg(i);
            const QString result = stem + QStringLiteral(".mp4");
            const QString staged = stem + QStringLiteral("_kvtmp.mp4");
            if (i % 2 == 0) {
                // Its result in place and its row finished: completed.
                TaskRecord r;
                r.selfTaskId = id;
                r.intPath = dir + QStringLiteral("/s%1.mp4").arg(i);
                r.outPath = result;
                db.insertTask(r);
                db.updateTaskStatus(id, 1, QStringLiteral("2024-11-14 10:00:00"), 2.0f);
                if (!writeFile(result, QByteArray(16, 'r')))
                    return false;
            } else if (!writeFile(staged, QByteArray(16, 's'))) {
                // No row: the staged result goes.
                return false;
            }
            entries.append(QJsonObject{{"id", id},
                                       {"database", db.databasePath()},
                                       {"staged", staged},
                                       {"result", result},
                                       {"size", "16"},
                                       {"ratio", 2.0}});
        }
    }
    return writeFile(FinishJournal::filePath(), QJsonDocument(entries).toJson());
}

// One start's recovery, in a process of its own; milliseconds, or -1.
double runOnce(const QString &self, int n)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return -1;
    QProcess child;
    child.start(self, {QStringLiteral("--once"), dir.path(), QString::number(n)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--once")) {
        if (!prepare(args.at(2), args.at(3).toInt()))
            return 1;
        QElapsedTimer timer;
        timer.start();
        TaskFinishing::recoverUnfinished(WorkFolders(AppPaths::appDir(), QString(), QString()));
        const double ms = timer.nsecsElapsed() / 1e6;
        if (QFile::exists(FinishJournal::filePath()))
            return 1;
        std::printf("%.3f\n", ms);
        return 0;
    }

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < kRounds; ++round) {
        const double large = runOnce(args.at(0), 1000);
        const double small = runOnce(args.at(0), 100);
        if (large < 0 || small < 0) {
            std::fprintf(stderr, "recovery run failed\n");
            return 1;
        }
        ours.push_back(large);
        theirs.push_back(10 * small);
    }
    const double o = median(ours);
    const double t = median(theirs);
    std::printf("recovery/journal_1000_ms: ours=%.2f theirs=%.2f ratio=%.2f\n", o, t, t > 0 ? o / t : 0.0);
    return 0;
}
