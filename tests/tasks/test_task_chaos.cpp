// Twelve tasks of small clips through the main window against one box that
// misbehaves at random (seeded; the seed is printed and can be given again
// in VINTREL_CHAOS_SEED): cut transfers, error replies, a 10 s outage, a
// stalled task. Every task ends, within a bound, finished with a checked
// result or failed with its log line; no source changes but by a checked
// replacement; no staging or segment file stays; the task table agrees
// with the (empty) task list.
#include "EngineRoadTestAccess.h"
#include "TaskUiTestAccess.h"

#include "TaskFinishing.h"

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
        registerRecordMetaTypes();
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        BoxEmulator box;
        QVERIFY2(box.start(road::fastBox()), qPrintable(box.errorString()));
        QVERIFY(road::pointClientAt(ws, box));

        const quint32 seed = qEnvironmentVariableIsSet("VINTREL_CHAOS_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("VINTREL_CHAOS_SEED"))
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
        for (int i = 0; i < 12; ++i) {
            const QString clip = clips.at(i % 3);
            const QString suffix = QFileInfo(clip).suffix();
            const bool replace = i % 4 == 3;
            const QString folder = ws.filePath(replace ? QStringLiteral("auto") : QStringLiteral("input"));
            const QString source = folder + QStringLiteral("/s%1.%2").arg(i).arg(suffix);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::copy(clip, source));
            const QString outPath = replace ? folder + QStringLiteral("/s%1_KV%2_Vintrel.%3").arg(i).arg(100000 + i).arg(suffix)
                                            : QString();
            ChaosTask c;
            c.sourceMd5 = road::md5Of(source);
            c.task = Access::createTask(w, source, suffix, road::smallParams(), -1, replace, replace, outPath);
            tasks << c;
        }

        // The faults, at random moments of the first 40 s; then the box heals.
        QElapsedTimer clock;
        clock.start();
        const qint64 outageAt = 5000 + random.bounded(15000);
        const qint64 stallAt = 3000 + random.bounded(20000);
        bool outageDone = false;
        bool stallDone = false;
        qint64 stallEnds = -1;
        qint64 nextFault = 1000;
        QStringList played;
        const auto allEnded = [&]() { return Access::tasks(w).isEmpty(); };
        while (!allEnded() && clock.elapsed() < 150000) {
            QTest::qWait(250);
            const qint64 now = clock.elapsed();
            if (!outageDone && now >= outageAt) {
                outageDone = true;
                played << QStringLiteral("outage@%1").arg(now);
                QVERIFY(box.setFaults(QJsonObject{{"refuse", "refuse"}, {"refuseMs", 10000}}));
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
            if (now >= nextFault && now < 40000) {
                nextFault = now + 1000 + random.bounded(2000);
                static const char *const endpoints[] = {"/upload/compress", "/TaskStatus", "/FileDownload", "/loadinfo"};
                QJsonObject fault;
                switch (random.bounded(4)) {
                case 0:
                    fault = QJsonObject{{"cutUploadAfterBytes", 1000 + random.bounded(40000)}};
                    break;
                case 1:
                    fault = QJsonObject{{"cutDownloadAfterBytes", 500 + random.bounded(20000)}};
                    break;
                case 2:
                    fault = QJsonObject{{"endpoints", QJsonObject{{endpoints[random.bounded(4)],
                                                                   QJsonObject{{"error", true}, {"times", 1 + random.bounded(2)}}}}}};
                    break;
                default:
                    fault = QJsonObject{{"endpoints", QJsonObject{{"/FileDownload", QJsonObject{{"body", "short"}, {"times", 1}}}}}};
                    break;
                }
                played << QStringLiteral("%1@%2").arg(QString::fromUtf8(QJsonDocument(fault).toJson(QJsonDocument::Compact))).arg(now);
                // A refusal in force keeps its place: these merge beside it.
                box.setFaults(fault);
            } else if (now >= 40000 && now < 40300) {
                box.setFaults(QJsonObject{{"cutUploadAfterBytes", -1}, {"cutDownloadAfterBytes", -1}});
            }
        }
        qInfo("faults played: %s", qPrintable(played.join(QStringLiteral("; "))));
        QVERIFY2(allEnded(), qPrintable(QStringLiteral("tasks still open after %1 ms").arg(clock.elapsed())));

        const QString log = QString::fromUtf8(TestSupport::readFile(ws.filePath(QStringLiteral("log.log"))));
        int finished = 0;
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
                                                 + QStringLiteral(", (taskStatus Failing|downloadFile suc 0)"));
                QVERIFY2(log.contains(failing), qPrintable(t.selfTaskId));
            }
        }
        qInfo("%d of 12 finished, %d failed, %lld ms", finished, 12 - finished, clock.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(road::leftovers(ws.path()), QStringList(), 5000);
        // The failed rows are what the "Progress" page lists now.
        Access::refresh(w);
        QCOMPARE(Access::rowCount(w), qMin(10, 12 - finished)); // one page of ten
    }
};

QTEST_MAIN(TestTaskChaos)
#include "test_task_chaos.moc"
