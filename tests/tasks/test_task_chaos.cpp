// Twelve tasks of small clips through the main window, in two waves around
// a 10 s outage, against one box that misbehaves at random (seeded; the
// seed is printed and can be given again in VINTREL_CHAOS_SEED): cut
// transfers, error replies, short downloads, the outage, a stalled task. Every task ends, finished with a checked
// result or failed with its log line, before the client has asked the box
// a few hundred times in a row while no open task moved; no source changes
// but by a checked replacement; no staging or segment file stays; the task
// table agrees with the (empty) task list.
#include "EngineRoadTestAccess.h"

#include "TaskFinishing.h"

#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using Access = EngineRoadTestAccess;

namespace {

struct ChaosTask
{
    NetworkTaskStruct task;
    QByteArray sourceMd5;
};

} // namespace

class TestTaskChaos : public QObject
{
    Q_OBJECT

private slots:
    void twelveTasksUnderFaults()
    {
        TestWorkspace ws;
        std::unique_ptr<BoxEmulator> started;
        const QString failure = road::startRoad(ws, started);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        BoxEmulator &box = *started;

        const quint32 seed = qEnvironmentVariableIsSet("VINTREL_CHAOS_SEED")
                                 ? qgetenv("VINTREL_CHAOS_SEED").toUInt()
                                 : QRandomGenerator::global()->generate();
        qInfo("chaos seed %u (VINTREL_CHAOS_SEED=%u repeats this run)", seed, seed);
        QRandomGenerator random(seed);

        // Three clips, copied into twelve sources: MP4 and MKV results,
        // manual tasks and automatic ones that replace their source.
        QStringList clips;
        for (int i = 0; i < 3; ++i) {
            const QString clip = ws.filePath(QStringLiteral("clips/c%1.%2").arg(i).arg(i == 2 ? "mkv" : "mp4"));
            QVERIFY(TestClips::make(clip, road::busyClip(1.5 + i * 0.5)));
            clips << clip;
        }
        ZNMainWindow w;
        BoxAnswerer answerer;
        QList<ChaosTask> tasks;
        const auto createTask = [&](int i) {
            const QString clip = clips.at(i % 3);
            const QString suffix = QFileInfo(clip).suffix();
            const bool replace = i % 4 == 3;
            const QString folder = ws.filePath(replace ? QStringLiteral("auto") : QStringLiteral("input"));
            const QString source = folder + QStringLiteral("/s%1.%2").arg(i).arg(suffix);
            QDir().mkpath(folder);
            QFile::copy(clip, source);
            const QString outPath =
                replace ? folder + QStringLiteral("/s%1_KV%2_Vintrel.%3").arg(i).arg(100000 + i).arg(suffix)
                        : QString();
            ChaosTask c;
            c.sourceMd5 = road::md5Of(source);
            c.task = Access::createTask(w, source, suffix, road::smallParams(), -1, replace, replace, outPath);
            tasks << c;
        };

        // Six tasks at once, six more once the outage is over (the device
        // monitor fails every open task when the box stays away): faults at
        // random moments of the first 45 s, then the box heals.
        for (int i = 0; i < 6; ++i)
            createTask(i);
        QElapsedTimer clock;
        clock.start();
        const qint64 outageAt = 8000 + random.bounded(12000);
        const qint64 secondWaveAt = outageAt + 13000;
        const qint64 stallAt = 3000 + random.bounded(45000);
        bool outageDone = false;
        bool stallDone = false;
        qint64 stallEnds = -1;
        qint64 cutEnds = -1;
        qint64 nextFault = 1000;
        QStringList played;
        const auto allEnded = [&]() { return tasks.size() == 12 && Access::tasks(w).isEmpty(); };
        // What moves while the tasks go their way, here and on the box. A
        // busy machine only slows it down; a task that hangs keeps it still
        // while the client goes on asking the box.
        const auto motion = [&]() {
            QStringList parts;
            for (const NetworkTaskStruct &t : Access::tasks(w)) {
                parts << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                             .arg(t.selfTaskId)
                             .arg(t.status)
                             .arg(t.progress)
                             .arg(t.statusFailures)
                             .arg(t.compressed)
                             .arg(t.downloadStarted)
                             .arg(t.resultLocal)
                             .arg(t.splitState);
                for (const SegmentTask &s : t.segments)
                    parts << QStringLiteral("%1 %2 %3 %4").arg(s.subSelfTaskId).arg(s.status).arg(s.progress).arg(s.failures);
            }
            for (const QJsonValue &v : box.state().value(QLatin1String("tasks")).toArray()) {
                const QJsonObject o = v.toObject();
                parts << QStringLiteral("box %1 %2 %3")
                             .arg(o.value(QLatin1String("taskId")).toString(), o.value(QLatin1String("state")).toString())
                             .arg(o.value(QLatin1String("percent")).toInt());
            }
            return parts;
        };
        constexpr int kStillRequests = 600;
        QStringList lastMotion;
        int requestsAtLastMotion = 0;
        int stillRequests = 0;
        while (!allEnded() && stillRequests < kStillRequests) {
            QTest::qWait(250);
            const qint64 now = clock.elapsed();
            const QStringList moved = motion();
            // The box's log holds a line for each request it answered.
            const int requests = int(TestSupport::readFile(box.logPath()).count('\n'));
            if (moved != lastMotion || tasks.size() < 12) {
                lastMotion = moved;
                requestsAtLastMotion = requests;
            }
            stillRequests = requests - requestsAtLastMotion;
            if (!outageDone && now >= outageAt) {
                outageDone = true;
                played << QStringLiteral("outage@%1").arg(now);
                QVERIFY(box.setFaults(QJsonObject{{"refuse", "refuse"}, {"refuseMs", 10000}}));
            }
            if (tasks.size() < 12 && now >= secondWaveAt) {
                played << QStringLiteral("second wave@%1").arg(now);
                for (int i = 6; i < 12; ++i)
                    createTask(i);
            }
            if (!stallDone && now >= stallAt) {
                stallDone = true;
                stallEnds = now + 8000;
                played << QStringLiteral("stall@%1").arg(now);
                QVERIFY(box.setFaults(QJsonObject{{"stallTaskAtPercent", 50}}));
            }
            if (stallEnds >= 0 && now >= stallEnds) {
                stallEnds = -1;
                box.setFaults(QJsonObject{{"stallTaskAtPercent", -1}});
            }
            if (now >= nextFault && now < 45000) {
                nextFault = now + 3000 + random.bounded(3000);
                static const char *const endpoints[] = {"/upload/compress", "/TaskStatus", "/FileDownload", "/loadinfo"};
                QJsonObject fault;
                switch (random.bounded(5)) {
                case 0:
                    fault = QJsonObject{{"cutUploadAfterBytes", 1000 + random.bounded(40000)}};
                    cutEnds = now + 1000 + random.bounded(1000);
                    break;
                case 1:
                    fault = QJsonObject{{"cutDownloadAfterBytes", 500 + random.bounded(20000)}};
                    cutEnds = now + 1000 + random.bounded(1000);
                    break;
                case 2:
                    fault = QJsonObject{{"endpoints", QJsonObject{{endpoints[random.bounded(4)],
                                                                   QJsonObject{{"error", true}, {"times", 1 + random.bounded(2)}}}}}};
                    break;
                case 3:
                    fault = QJsonObject{{"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"body", "short"}, {"times", 1}}}}}};
                    break;
                default:
                    fault = QJsonObject{{"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"delayMs", 2000}, {"times", 1}}}}}};
                    break;
                }
                played << QStringLiteral("%1@%2").arg(QString::fromUtf8(QJsonDocument(fault).toJson(QJsonDocument::Compact))).arg(now);
                // A refusal in force keeps its place: these merge beside it.
                box.setFaults(fault);
            }
            // Cut transfers last a second or two.
            if (cutEnds >= 0 && now >= cutEnds) {
                cutEnds = -1;
                box.setFaults(QJsonObject{{"cutUploadAfterBytes", -1}, {"cutDownloadAfterBytes", -1}});
            }
        }
        qInfo("faults played: %s", qPrintable(played.join(QStringLiteral("; "))));
        QVERIFY2(allEnded(), qPrintable(QStringLiteral("tasks still open after %1 ms, none of them moved in the last %2 "
                                                       "requests to the box: %3")
                                            .arg(clock.elapsed())
                                            .arg(stillRequests)
                                            .arg(lastMotion.join(QStringLiteral("; ")))));

        const QString log = QString::fromUtf8(TestSupport::readFile(ws.filePath(QStringLiteral("log.log"))));
        int finished = 0;
        QMap<QString, int> reasons;
        for (const ChaosTask &c : qAsConst(tasks)) {
            const NetworkTaskStruct &t = c.task;
            const TaskRecord row = road::record(t.selfTaskId);
            QCOMPARE(row.selfTaskId, t.selfTaskId);
            QVERIFY(row.status == 0 || row.status == 1);
            if (row.status == 1) {
                ++finished;
                QVERIFY(!row.end_time.isEmpty());
                QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
                if (t.auto_replace) {
                    // The result took the source's place (same suffix here).
                    QCOMPARE(row.outPath, t.intPath);
                } else {
                    QCOMPARE(road::md5Of(t.intPath), c.sourceMd5);
                }
            } else {
                QVERIFY(row.end_time.isEmpty());
                QVERIFY(!QFileInfo::exists(t.outPath));
                QCOMPARE(road::md5Of(t.intPath), c.sourceMd5);
                const QRegularExpression failing(QRegularExpression::escape(t.selfTaskId)
                                                 + QStringLiteral(", (taskStatus Failing, [^,]*|downloadFile suc 0)"));
                const QRegularExpressionMatch why = failing.match(log);
                QVERIFY2(why.hasMatch(), qPrintable(t.selfTaskId));
                ++reasons[why.captured(1)];
            }
        }
        QStringList why;
        for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
            why << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
        qInfo("%d of 12 finished, %d failed (%s), %lld ms", finished, 12 - finished, qPrintable(why.join(", ")),
              clock.elapsed());
        QStringList notices;
        for (const QString &text : qAsConst(answerer.texts))
            notices << text.section(QLatin1Char('\n'), -1);
        qInfo("notices: %s", qPrintable(notices.join(QStringLiteral("; "))));
        QTRY_COMPARE_WITH_TIMEOUT(road::leftovers(ws.path()), QStringList(), 5000);
        // The failed rows are what the "Progress" page lists now.
        Access::refresh(w);
        QCOMPARE(Access::rowCount(w), qMin(10, 12 - finished)); // one page of ten
    }
};

QTEST_MAIN(TestTaskChaos)
#include "test_task_chaos.moc"
