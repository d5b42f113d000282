/*
 * Checks how file copies are queued, started, estimated, reported and cleaned up. Most tests tick
 * a copier by hand: its copies pass through a Gate, which can hold them in mid-run, and its
 * signals land in a Recorder that the test polls. A source has to be held before its job can
 * start, and released before its end is awaited. One test uses the process's own copier instead,
 * and one runs a helper process that is killed or quits during a copy.
 */
#include "AppPaths.h"
#include "TestSupport.h"
#include "ThreadPool.h"
#include "UncopyFileList.h"
#include "ZNCopyFileOperate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QDateTime>
#include <QtTest>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both are 64-bit, so a product such as 3 * kGiB, 3221225472, does not overflow an int.
const qint64 kGiB = 1073741824;
const qint64 kMiB = 1048576;

// Holds chosen copies until released; lets every other copy through. Each
// copy then runs the real routine.
struct Gate
{
    // Guards both sets, which the test's thread and the copying threads use at the same time.
    std::mutex mutex;
    std::condition_variable changed;
    // Sources whose copies must wait; a source not listed here passes straight through.
    QSet<QString> held;
    // Sources whose copy has been entered, held or not. Nothing is taken out again, and a source
    // copied twice would count once.
    QSet<QString> begun;

    // Stands in for the copier's copy function. The source is noted before the wait, so a held
    // copy already counts as begun although it has written nothing yet.
    bool copy(const QString &source, const QString &partial)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            begun.insert(source);
            changed.notify_all();
            // Waiting gives up the mutex, so the test can still hold, release and count. The
            // condition is tested again after each wake-up, so a copy whose own source is still
            // held goes back to sleep.
            changed.wait(lock, [&] { return !held.contains(source); });
        }
        // The lock has ended here, so released copies run side by side, and a failure of the real
        // routine is passed on to the copier.
        return ZNCopyFileOperate::writePartialCopy(source, partial);
    }
    // Works on copies that have not passed the gate yet; one that is already writing is not
    // stopped.
    void hold(const QString &source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.insert(source);
    }
    void release(const QString &source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.remove(source);
        // All waiters share one condition variable but wait for different sources, so waking a
        // single one could pick a copy that is still held.
        changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.clear();
        changed.notify_all();
    }
    int begunCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return begun.size();
    }
    bool hasBegun(const QString &source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return begun.contains(source);
    }
};

struct Finish
{
    // A copy of the job as the signal carried it, independent of what later happens in the queue.
    CopyFileTaskItemDetail job;
    bool suc;
    bool isUploadTask;
    bool stillQueued; // seen in getTasks from inside the receiver
};

// What a copier emitted, recorded by direct receivers on its threads.
struct Recorder
{
    // Guards both containers: the receivers write on the copier's threads while the test reads.
    std::mutex mutex;
    // Estimates by task id, in the order they were emitted.
    QHash<QString, QList<float>> progress;
    QList<Finish> finishes;

    int finishCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finishes.size();
    }
    // Returns copies, so the caller needs no lock. The list is empty while the job is unfinished,
    // and a job reported twice would show as two entries.
    QList<Finish> finishesOf(const QString &taskId)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Finish> found;
        for (const Finish &f : qAsConst(finishes)) {
            if (f.job.taskId == taskId)
                found.append(f);
        }
        return found;
    }
    // An id without any estimate gives an empty list.
    QList<float> progressOf(const QString &taskId)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return progress.value(taskId);
    }
};

// The connections name no context object, so the lambdas run directly on the emitting thread. They
// share ownership of the recorder, which therefore outlives the test that made it.
void record(ZNCopyFileOperate *copier, const std::shared_ptr<Recorder> &recorder)
{
    QObject::connect(copier, &ZNCopyFileOperate::sig_copyProgressChanged,
                     [recorder](const QString &taskId, float progress, bool) {
                         std::lock_guard<std::mutex> lock(recorder->mutex);
                         recorder->progress[taskId].append(progress);
                     });
    QObject::connect(copier, &ZNCopyFileOperate::sig_copyFileFinish,
                     [recorder, copier](const CopyFileTaskItemDetail &job, bool suc, bool isUploadTask) {
                         bool stillQueued = false;
                         // Looks into the job's own queue at the moment of the signal, to show
                         // whether the job was removed before it was reported. This happens before
                         // the recorder's mutex is taken, so that lock is not held while the
                         // copier is called.
                         for (const CopyFileTaskItemDetail &queued : copier->getTasks(isUploadTask))
                             stillQueued = stillQueued || queued.taskId == job.taskId;
                         std::lock_guard<std::mutex> lock(recorder->mutex);
                         recorder->finishes.append({job, suc, isUploadTask, stillQueued});
                     });
}

// A copier driven by hand, tick by tick. Like the program's copier it is
// never destroyed, so copies that end after a test still find it.
ZNCopyFileOperate *manualCopier(const std::shared_ptr<Gate> &gate, const std::shared_ptr<Recorder> &recorder)
{
    auto *copier = new ZNCopyFileOperate(false);
    // The lambda shares ownership of the gate, since a late copy may still need it after the test
    // has returned.
    copier->setCopyFunction([gate](const QString &source, const QString &partial) { return gate->copy(source, partial); });
    record(copier, recorder);
    return copier;
}

// Folders and file name are derived from the two paths. The size is whatever the caller states and
// is not read from disk, so a test can queue a 1 GiB job without having such a file.
CopyFileTaskItemDetail makeJob(const QString &id, const QString &source, const QString &dest, qint64 size)
{
    CopyFileTaskItemDetail job;
    job.taskId = id;
    job.progress = 0;
    job.sourcePath = source;
    job.destPath = dest;
    job.destDir = QFileInfo(dest).absolutePath();
    job.fileName = QFileInfo(dest).fileName();
    job.sourceDir = QFileInfo(source).absolutePath();
    job.fileSize = size;
    job.createTime = QStringLiteral("2024-11-14 10:20:30");
    job.operation = 0;
    job.started = false;
    return job;
}

// Byte i is the low eight bits of i * 7 + i / 4096. Bytes 0, 1 and 2 are 0, 7 and 14, and byte
// 4096 is 1 instead of 0: the run shifts by one with each 4096-byte block, so neighbouring blocks
// differ and a swapped or repeated one is noticed.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xff);
    return bytes;
}

QStringList partialFilesIn(const QString &dir)
{
    // Partial files have names that start with a dot, so without the Hidden flag the listing would
    // leave them out.
    return QDir(dir).entryList(QStringList{ZNCopyFileOperate::partialFileNamePattern()},
                               QDir::Files | QDir::Hidden | QDir::System);
}

// One flag for each job still queued, in queue order; a finished job has left the queue and
// shortens the list.
QVector<bool> startedFlags(ZNCopyFileOperate *copier, bool isUploadTask)
{
    QVector<bool> flags;
    for (const CopyFileTaskItemDetail &job : copier->getTasks(isUploadTask))
        flags.append(job.started);
    return flags;
}

// Builds the expected flags: firstStarted(7, 5) is five times true, then twice false. A started
// value above count is cut off at count.
QVector<bool> firstStarted(int count, int started)
{
    QVector<bool> flags(count, false);
    for (int i = 0; i < started && i < count; ++i)
        flags[i] = true;
    return flags;
}

// The estimate after these shares, stored as float after each tick.
double estimate(std::initializer_list<qint64> shares, qint64 size)
{
    float progress = 0;
    // Rounding to float at each step matters because the results are compared exactly. Shares of
    // 52428800 and 34952533 on 1 GiB give 0.048828125 and then about 0.08138.
    for (qint64 share : shares)
        progress = float(double(progress) + double(share) / double(size));
    return progress;
}

} // namespace

class TestCopyQueues : public QObject
{
    Q_OBJECT

private slots:
    void copyOutcome_data();
    void copyOutcome();
    void startOrderAndCaps_data();
    void startOrderAndCaps();
    void nextStartAfterRemoval();
    void progressEstimates_data();
    void progressEstimates();
    void exitListClosesCopyIn();
    void copyOutPartialIsOnRecord_data();
    void copyOutPartialIsOnRecord();
    void cutOffCopyLeavesNoTarget_data();
    void cutOffCopyLeavesNoTarget();

private:
    // Belongs to the process's copier and is kept across the rows of copyOutcome, since that
    // copier lives on from row to row.
    std::shared_ptr<Recorder> m_instanceRecorder;
};

// The body compares the setup text literally, so a new obstacle needs both a row and a branch
// there. An empty text means nothing stands in the way.
void TestCopyQueues::copyOutcome_data()
{
    QTest::addColumn<bool>("isUploadTask");
    QTest::addColumn<QString>("setup"); // what stands in the way
    QTest::addColumn<bool>("suc");

    QTest::newRow("import") << true << QString() << true;
    QTest::newRow("export") << false << QString() << true;
    QTest::newRow("target exists") << true << QStringLiteral("existing target") << false;
    QTest::newRow("target exists, export") << false << QStringLiteral("existing target") << false;
    QTest::newRow("folder at target") << true << QStringLiteral("folder at target") << false;
    QTest::newRow("source missing") << true << QStringLiteral("source missing") << false;
    QTest::newRow("target folder missing") << true << QStringLiteral("target folder missing") << false;
}

// The process's copier, with its own monitor thread and the real copy.
void TestCopyQueues::copyOutcome()
{
    QFETCH(bool, isUploadTask);
    QFETCH(QString, setup);
    QFETCH(bool, suc);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
    QCOMPARE(ZNCopyFileOperate::getInstance(), copier);
    // Connected at the first row and reused by the later ones, which tell their jobs apart by task
    // id.
    if (!m_instanceRecorder) {
        m_instanceRecorder = std::make_shared<Recorder>();
        record(copier, m_instanceRecorder);
    }

    // 3 MiB and 17 bytes, 3145745 in all, so the copy ends in a short piece and not on a round
    // block boundary.
    const QByteArray bytes = pattern(int(3 * kMiB + 17));
    const QString source = ws.filePath(QStringLiteral("source/clip.mp4"));
    QString targetDir = ws.filePath(QStringLiteral("input"));
    QVERIFY(QDir().mkpath(targetDir));
    // A time three days back can't be mistaken for the moment of copying, so a target that merely
    // got the current time fails the check.
    const QDateTime sourceTime = QDateTime::currentDateTime().addDays(-3);
    const QFile::Permissions sourcePermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    if (setup != QLatin1String("source missing")) {
        QVERIFY(TestSupport::writeFile(source, bytes));
        QFile stamp(source);
        // Qt sets a file time only on an open file. ReadWrite keeps the content, where WriteOnly
        // would empty it.
        QVERIFY(stamp.open(QIODevice::ReadWrite));
        QVERIFY(stamp.setFileTime(sourceTime, QFileDevice::FileModificationTime));
        QVERIFY(stamp.setPermissions(sourcePermissions));
    }
    // The input folder itself exists in all rows; here the target moves into a subfolder that is
    // not created.
    if (setup == QLatin1String("target folder missing"))
        targetDir += QStringLiteral("/missing");
    const QString target = targetDir + QStringLiteral("/clip.mp4");
    if (setup == QLatin1String("existing target"))
        QVERIFY(TestSupport::writeFile(target, "already here"));
    if (setup == QLatin1String("folder at target"))
        QVERIFY(QDir().mkpath(target));

    // The row's name is unique, so as task id it picks this row's report out of the shared
    // recorder.
    CopyFileTaskItemDetail job = makeJob(QString::fromLatin1(QTest::currentDataTag()), source, target, bytes.size());
    // Differs from the 0 set by makeJob, so the comparison further down shows that the value
    // really travels through the copier.
    job.operation = 1;
    copier->addTask(job, isUploadTask);
    QTRY_COMPARE_WITH_TIMEOUT(m_instanceRecorder->finishesOf(job.taskId).size(), 1, 10000);

    const Finish finish = m_instanceRecorder->finishesOf(job.taskId).first();
    QCOMPARE(finish.suc, suc);
    QCOMPARE(finish.isUploadTask, isUploadTask);
    QVERIFY(!finish.stillQueued);
    QVERIFY(copier->getTasks(isUploadTask).isEmpty());
    // The job comes back as it was handed to the pool.
    QVERIFY(finish.job.started);
    // The reported job is marked as started but still has progress 0: estimates made while it ran
    // do not show up in it.
    QCOMPARE(finish.job.progress, 0.0f);
    QCOMPARE(finish.job.sourcePath, job.sourcePath);
    QCOMPARE(finish.job.destPath, job.destPath);
    QCOMPARE(finish.job.destDir, job.destDir);
    QCOMPARE(finish.job.fileName, job.fileName);
    QCOMPARE(finish.job.sourceDir, job.sourceDir);
    QCOMPARE(finish.job.fileSize, job.fileSize);
    QCOMPARE(finish.job.createTime, job.createTime);
    QCOMPARE(finish.job.operation, 1);

    if (suc) {
        QCOMPARE(TestSupport::readFile(target), bytes);
        // A copy keeps the source's modification time and permissions, as a
        // system copy does.
        QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), sourceTime.toSecsSinceEpoch());
        QCOMPARE(QFileInfo(target).permissions(), QFileInfo(source).permissions());
        // Comparing with the source alone would also pass if both files had wide permissions, so
        // the bits that must be absent are checked by themselves.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadOther | QFile::WriteGroup), QFile::Permissions());
    }
    // A refused copy must leave whatever occupied the target as it was.
    if (setup == QLatin1String("existing target"))
        QCOMPARE(TestSupport::readFile(target), QByteArray("already here"));
    if (setup == QLatin1String("folder at target"))
        QVERIFY(QFileInfo(target).isDir());
    if (setup == QLatin1String("source missing") || setup == QLatin1String("target folder missing"))
        QVERIFY(!QFileInfo::exists(target));
    // Holds for success and failure alike: no partial file stays behind in the input folder.
    QVERIFY(partialFilesIn(ws.filePath(QStringLiteral("input"))).isEmpty());
    if (setup != QLatin1String("source missing"))
        QCOMPARE(TestSupport::readFile(source), bytes); // a copy never touches its source
}

// The rule behind the rows: a tick starts at most one job in each queue, and each queue runs at
// most five. Seven jobs have three started after three ticks, and five after nine ticks. The last
// row reaches ten running copies, which shows that the limit counts for each queue and not for
// both together.
void TestCopyQueues::startOrderAndCaps_data()
{
    QTest::addColumn<int>("inJobs");
    QTest::addColumn<int>("outJobs");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("startedIn");
    QTest::addColumn<int>("startedOut");

    QTest::newRow("first tick starts one") << 7 << 0 << 1 << 1 << 0;
    QTest::newRow("one start per tick") << 7 << 0 << 3 << 3 << 0;
    QTest::newRow("fifth tick starts job 5") << 7 << 0 << 5 << 5 << 0;
    QTest::newRow("copy-in capped at 5") << 7 << 0 << 9 << 5 << 0;
    QTest::newRow("copy-out capped at 5") << 0 << 7 << 9 << 0 << 5;
    QTest::newRow("queues start side by side") << 3 << 3 << 2 << 2 << 2;
    QTest::newRow("5 + 5, sixth copy-in waits") << 6 << 6 << 9 << 5 << 5;
}

void TestCopyQueues::startOrderAndCaps()
{
    QFETCH(int, inJobs);
    QFETCH(int, outJobs);
    QFETCH(int, ticks);
    QFETCH(int, startedIn);
    QFETCH(int, startedOut);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    auto gate = std::make_shared<Gate>();
    auto recorder = std::make_shared<Recorder>();
    ZNCopyFileOperate *copier = manualCopier(gate, recorder);

    // The first inJobs indexes go to the copy-in queue, the rest to the copy-out queue. The
    // sources are never created; the copies fail once released, which is enough, as only the
    // number of finishes counts here.
    for (int i = 0; i < inJobs + outJobs; ++i) {
        const bool in = i < inJobs;
        const QString source = ws.filePath(QStringLiteral("src/%1").arg(i));
        // Held before it is queued, so no copy can finish early and free a place while the ticks
        // are counted.
        gate->hold(source);
        copier->addTask(makeJob(QStringLiteral("job-%1").arg(i), source,
                                ws.filePath(QStringLiteral("input/%1.mp4").arg(i)), kGiB),
                        in);
    }
    for (int t = 0; t < ticks; ++t)
        copier->tick();

    QCOMPARE(startedFlags(copier, true), firstStarted(inJobs, startedIn));
    QCOMPARE(startedFlags(copier, false), firstStarted(outJobs, startedOut));
    // A tick hands a copy to another thread, so its beginning may come a little later than the
    // started flag.
    QTRY_COMPARE(gate->begunCount(), startedIn + startedOut);

    // Without this the held copies would go on waiting at the gate after the test has ended.
    gate->releaseAll();
    QTRY_COMPARE(recorder->finishCount(), startedIn + startedOut);
}

// Follows seven copy-in jobs through the limit of five: job 3 ends first, job 6 takes its place,
// and job 7 starts after the others are released.
void TestCopyQueues::nextStartAfterRemoval()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    auto gate = std::make_shared<Gate>();
    auto recorder = std::make_shared<Recorder>();
    ZNCopyFileOperate *copier = manualCopier(gate, recorder);
    QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("input"))));
    QStringList sources;
    for (int i = 1; i <= 7; ++i) {
        sources.append(ws.filePath(QStringLiteral("src/%1").arg(i)));
        // Each source holds its own number, so the target of job 3 must read "3" and a mix-up of
        // jobs would show.
        QVERIFY(TestSupport::writeFile(sources.last(), QByteArray::number(i)));
        gate->hold(sources.last());
        copier->addTask(makeJob(QStringLiteral("job-%1").arg(i), sources.last(),
                                ws.filePath(QStringLiteral("input/%1.mp4").arg(i)), 100),
                        true);
    }
    // Two ticks more than can start anything, to show that jobs 6 and 7 stay back while five are
    // running.
    for (int t = 0; t < 7; ++t)
        copier->tick();
    QCOMPARE(startedFlags(copier, true), firstStarted(7, 5));

    // A running job stays queued while it copies, and is gone once reported.
    QTRY_VERIFY(gate->hasBegun(sources.at(2)));
    QCOMPARE(copier->getTasks(true).at(2).taskId, QStringLiteral("job-3"));
    gate->release(sources.at(2));
    QTRY_COMPARE(recorder->finishCount(), 1);
    const Finish finish = recorder->finishesOf(QStringLiteral("job-3")).value(0);
    QVERIFY(finish.suc);
    QVERIFY(!finish.stillQueued);
    QCOMPARE(TestSupport::readFile(ws.filePath(QStringLiteral("input/3.mp4"))), QByteArray("3"));

    // Job 6, the first waiting one, takes the free place; job 7 still waits.
    copier->tick();
    QList<CopyFileTaskItemDetail> queue = copier->getTasks(true);
    // Jobs 1, 2, 4, 5, 6 and 7 are left, so job 6 is at index 4 and the first five are the running
    // ones.
    QCOMPARE(queue.size(), 6);
    QCOMPARE(queue.at(4).taskId, QStringLiteral("job-6"));
    QCOMPARE(startedFlags(copier, true), firstStarted(6, 5));
    copier->tick();
    QCOMPARE(startedFlags(copier, true), firstStarted(6, 5));

    gate->releaseAll();
    // Job 3 and the five now released make six. Job 7 needs a tick of its own before it can start,
    // and since its source is no longer held it runs straight through.
    QTRY_COMPARE(recorder->finishCount(), 6);
    copier->tick();
    QTRY_COMPARE(recorder->finishCount(), 7);
    QVERIFY(copier->getTasks(true).isEmpty());
}

// Each tick credits the running jobs with a fixed number of bytes, divided evenly among those
// running in both queues, and a job's progress grows by its share over its size. The emissions
// column says how many times a new value must be signalled.
void TestCopyQueues::progressEstimates_data()
{
    QTest::addColumn<QVector<qint64>>("inSizes");
    QTest::addColumn<QVector<qint64>>("outSizes");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QVector<double>>("expected"); // copy-in jobs, then copy-out jobs
    QTest::addColumn<QVector<int>>("emissions");

    // The bytes credited to each job in one tick with one, two or three jobs running: 100 MiB,
    // half of it and a third of it.
    const qint64 share1 = 104857600;
    const qint64 share2 = 52428800;
    const qint64 share3 = 34952533; // a third, remainder dropped
    // Started at tick 1, estimated from tick 2 on.
    QTest::newRow("1 GiB alone, first estimate") << QVector<qint64>{kGiB} << QVector<qint64>{} << 2
                                                 << QVector<double>{0.09765625} << QVector<int>{1};
    // Each estimate adds 104857600 / 1073741824 = 0.09765625. Ten of them, on ticks 2 to 11, reach
    // 0.9765625; an eleventh would pass 1. The remaining ticks must neither change the value nor
    // signal it again.
    QTest::newRow("1 GiB alone, held near 0.977") << QVector<qint64>{kGiB} << QVector<qint64>{} << 20
                                                  << QVector<double>{0.9765625} << QVector<int>{10};
    QTest::newRow("two 1 GiB side by side") << QVector<qint64>{kGiB} << QVector<qint64>{kGiB} << 2
                                            << QVector<double>{0.048828125, 0.048828125} << QVector<int>{1, 1};
    // The first share is twice the size, which would give 2.0; a value above 1 becomes 0.99, and
    // the later ticks add nothing.
    QTest::newRow("50 MiB overshoots to 0.99") << QVector<qint64>{50 * kMiB} << QVector<qint64>{} << 5
                                               << QVector<double>{0.99} << QVector<int>{1};
    // The share equals the size, so the sum is 1.0, which is not above 1 and is therefore kept.
    QTest::newRow("exactly 100 MiB keeps 1.0") << QVector<qint64>{share1} << QVector<qint64>{} << 5
                                               << QVector<double>{1.0} << QVector<int>{1};
    // There is nothing to divide by, so the job stays at 0 and no progress is signalled.
    QTest::newRow("size 0 never estimated") << QVector<qint64>{0} << QVector<qint64>{} << 5 << QVector<double>{0.0}
                                            << QVector<int>{0};
    // Tick 1 starts in1 and out1, tick 2 (two running) starts in2, tick 3 runs three.
    QTest::newRow("three running share both queues")
        << QVector<qint64>{kGiB, 3 * kGiB} << QVector<qint64>{kGiB} << 3
        << QVector<double>{estimate({share2, share3}, kGiB), estimate({share3}, 3 * kGiB),
                           estimate({share2, share3}, kGiB)}
        << QVector<int>{2, 1, 2};
}

void TestCopyQueues::progressEstimates()
{
    QFETCH(QVector<qint64>, inSizes);
    QFETCH(QVector<qint64>, outSizes);
    QFETCH(int, ticks);
    QFETCH(QVector<double>, expected);
    QFETCH(QVector<int>, emissions);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    auto gate = std::make_shared<Gate>();
    auto recorder = std::make_shared<Recorder>();
    ZNCopyFileOperate *copier = manualCopier(gate, recorder);

    QStringList ids;
    // Copy-in sizes come first, so one index means the same job in sizes, ids, expected and
    // emissions.
    const QVector<qint64> sizes = inSizes + outSizes;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString source = ws.filePath(QStringLiteral("src/%1").arg(i));
        gate->hold(source);
        ids.append(QStringLiteral("job-%1").arg(i));
        copier->addTask(makeJob(ids.last(), source, ws.filePath(QStringLiteral("input/%1").arg(i)), sizes.at(i)),
                        i < inSizes.size());
    }
    for (int t = 0; t < ticks; ++t)
        copier->tick();

    // Joined in the same order as the sizes. The held copies can't finish, so all jobs are still
    // queued and their progress can be read.
    const QList<CopyFileTaskItemDetail> queued = copier->getTasks(true) + copier->getTasks(false);
    QCOMPARE(queued.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(queued.at(i).taskId, ids.at(i));
        // The queue stores a float, so the expected double is narrowed first; 0.99 as a double
        // would not equal its float form.
        QCOMPARE(queued.at(i).progress, float(expected.at(i)));
        const QList<float> emitted = recorder->progressOf(ids.at(i));
        QCOMPARE(emitted.size(), emissions.at(i));
        if (!emitted.isEmpty())
            QCOMPARE(emitted.last(), float(expected.at(i)));
        // Strictly rising, so a value that has not changed must not be signalled a second time.
        for (int k = 1; k < emitted.size(); ++k)
            QVERIFY(emitted.at(k) > emitted.at(k - 1));
        for (float value : emitted)
            QVERIFY(value <= 1.0f);
    }

    gate->releaseAll();
    QTRY_COMPARE(recorder->finishCount(), sizes.size());
}

// Takes the exit list while four jobs stand in different states: a is copying, b has been started
// but its copy has not begun, c is waiting, and d is an export. It then checks what each of them
// may still do.
void TestCopyQueues::exitListClosesCopyIn()
{
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    auto gate = std::make_shared<Gate>();
    auto recorder = std::make_shared<Recorder>();
    ZNCopyFileOperate *copier = manualCopier(gate, recorder);
    const QString input = ws.filePath(QStringLiteral("input"));
    const QByteArray bytes = pattern(int(kMiB + 5));
    QStringList sources;
    for (const char *name : {"a", "b", "c", "d"}) {
        sources.append(ws.filePath(QStringLiteral("src/%1.mp4").arg(QLatin1String(name))));
        QVERIFY(TestSupport::writeFile(sources.last(), bytes));
    }
    // The stated size of 9 has nothing to do with the real length of 1 MiB and 5 bytes; the whole
    // file must arrive all the same.
    const CopyFileTaskItemDetail a = makeJob(QStringLiteral("a"), sources.at(0), input + QStringLiteral("/a.mp4"), 9);
    const CopyFileTaskItemDetail b = makeJob(QStringLiteral("b"), sources.at(1), input + QStringLiteral("/b.mp4"), 9);
    const CopyFileTaskItemDetail c = makeJob(QStringLiteral("c"), sources.at(2), input + QStringLiteral("/c.mp4"), 9);
    const CopyFileTaskItemDetail d =
        makeJob(QStringLiteral("d"), sources.at(3), ws.filePath(QStringLiteral("export/d.mp4")), 9);
    QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("export"))));
    QVERIFY(QDir().mkpath(input));

    // a is copying; b is handed to a pool whose workers are all busy.
    gate->hold(a.sourcePath);
    copier->addTask(a, true);
    copier->tick();
    QTRY_VERIFY(gate->hasBegun(a.sourcePath));
    std::promise<void> unblock;
    // A shared future can be copied into all ten tasks, and a single set_value then frees them
    // together.
    std::shared_future<void> blocked = unblock.get_future().share();
    for (int i = 0; i < 10; ++i)
        ThreadPool::getInstance()->enqueue([blocked] { blocked.wait(); });
    copier->addTask(b, true);
    copier->tick();
    copier->addTask(c, true);
    // No tick follows before the list is taken, so c and d are queued but not started.
    copier->addTask(d, false);

    const QStringList list = copier->takeUnfinishedCopyInFiles();
    // Only a and b, in queue order: c was not started, and d belongs to the other queue. The path
    // of b is listed although its file does not exist yet.
    QCOMPARE(list, (QStringList{ZNCopyFileOperate::partialPathFor(a.destPath, a.taskId),
                                ZNCopyFileOperate::partialPathFor(b.destPath, b.taskId)}));
    QVERIFY(QFileInfo(list.at(0)).absolutePath() == input && QFileInfo(list.at(0)).fileName().startsWith('.'));

    // Nothing more begins in the copy-in queue; the copy-out queue goes on.
    copier->tick();
    copier->tick();
    // The workers become free now, so the task of b gets its turn and has to end without copying.
    unblock.set_value();
    QTRY_COMPARE(recorder->finishesOf(d.taskId).size(), 1);
    QVERIFY(recorder->finishesOf(d.taskId).first().suc);
    // That something does not happen can't be polled for, so a wrongly started b or c gets 200 ms
    // to show itself.
    QTest::qWait(200);
    QCOMPARE(recorder->finishCount(), 1);
    QVERIFY(!gate->hasBegun(b.sourcePath));
    QVERIFY(!gate->hasBegun(c.sourcePath));
    // Both a and b stay in the queue as started, although b will never be copied or reported.
    QCOMPARE(startedFlags(copier, true), (QVector<bool>{true, true, false}));
    QVERIFY(!QFileInfo::exists(b.destPath) && !QFileInfo::exists(list.at(1)));

    // a was writing: it completes under its target's name, and the list that
    // the next start consumes can no longer touch it (a move may remove its
    // source).
    gate->release(a.sourcePath);
    QTRY_COMPARE(recorder->finishesOf(a.taskId).size(), 1);
    QVERIFY(recorder->finishesOf(a.taskId).first().suc);
    QCOMPARE(TestSupport::readFile(a.destPath), bytes);
    QVERIFY(!QFileInfo::exists(list.at(0)));
    // Plays the next start: the list is stored and then worked off. It names the partial file of
    // a, which no longer exists under that name, so the finished target must survive.
    UncopyFileList::saveUncopyFile(list);
    UncopyFileList::cleanUncopyFile();
    QCOMPARE(TestSupport::readFile(a.destPath), bytes);
    // Hidden files are listed as well, so this also rules out a leftover partial file.
    QCOMPARE(QDir(input).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.mp4")});
}

void TestCopyQueues::copyOutPartialIsOnRecord_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("suc");

    QTest::newRow("export completes") << QString() << true;
    QTest::newRow("source gone") << QStringLiteral("source missing") << false;
    QTest::newRow("target exists") << QStringLiteral("existing target") << false;
}

// While an export writes its partial file into the user's folder, the
// copy-out list names it; once the file is gone, so is the list.
void TestCopyQueues::copyOutPartialIsOnRecord()
{
    QFETCH(QString, setup);
    QFETCH(bool, suc);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    // A folder apart from the workspace plays the user's own export folder.
    QTemporaryDir userDir;
    QVERIFY(userDir.isValid());
    auto gate = std::make_shared<Gate>();
    auto recorder = std::make_shared<Recorder>();
    ZNCopyFileOperate *copier = manualCopier(gate, recorder);
    const QByteArray bytes = pattern(int(kMiB + 3));
    const QString source = ws.filePath(QStringLiteral("input/clip.mp4"));
    if (setup != QLatin1String("source missing"))
        QVERIFY(TestSupport::writeFile(source, bytes));
    const QString target = userDir.filePath(QStringLiteral("clip.mp4"));
    if (setup == QLatin1String("existing target"))
        QVERIFY(TestSupport::writeFile(target, "already here"));
    const CopyFileTaskItemDetail job = makeJob(QStringLiteral("export-1"), source, target, bytes.size());
    // The name follows from target and task id alone, so the test knows the path before the copy
    // runs.
    const QString partial = ZNCopyFileOperate::partialPathFor(target, job.taskId);
    const QString list = UncopyFileList::copyOutFilePath();

    gate->hold(source);
    copier->addTask(job, false);
    copier->tick();
    // With an existing target the test does not count on the copy function being reached, so it
    // does not wait at the gate.
    if (setup != QLatin1String("existing target")) {
        QTRY_VERIFY(gate->hasBegun(source));
        // The gate notes a copy before the routine writes anything, so finding the path here shows
        // that the record is made before the partial file.
        QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(list)).array(), QJsonArray{partial});
    }
    gate->release(source);
    QTRY_COMPARE(recorder->finishCount(), 1);
    QCOMPARE(recorder->finishesOf(job.taskId).value(0).suc, suc);
    // Required for all outcomes: neither the partial file nor the list that named it may remain.
    QVERIFY(!QFileInfo::exists(partial));
    QVERIFY(!QFileInfo::exists(list));
    if (suc)
        QCOMPARE(TestSupport::readFile(target), bytes);
}

// The exit code is compared only in the row that quits; the killed rows carry -1 as a filler. The
// 3 is what the helper returns when it leaves its event loop at the given size.
void TestCopyQueues::cutOffCopyLeavesNoTarget_data()
{
    QTest::addColumn<bool>("isUploadTask");
    QTest::addColumn<bool>("quit"); // the event loop quits, as at exit; else kill -9
    QTest::addColumn<int>("exitCode");

    QTest::newRow("import killed") << true << false << -1;
    QTest::newRow("export killed") << false << false << -1;
    QTest::newRow("export cut off by the exit") << false << true << 3;
}

// A copy cut off by killing its process leaves only a hidden partial file,
// which the next start removes: an import's in the workspace, an export's in
// the user's folder, where its record names it. An exit stops an export and
// takes its partial file at once.
void TestCopyQueues::cutOffCopyLeavesNoTarget()
{
    QFETCH(bool, isUploadTask);
    QFETCH(bool, quit);
    QFETCH(int, exitCode);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    QTemporaryDir userDir; // an export target outside the client's folders
    QVERIFY(userDir.isValid());
    const QString folder = isUploadTask ? ws.filePath(QStringLiteral("input")) : userDir.path();
    QVERIFY(QDir().mkpath(folder));
    // A file that belongs to the user, there to show that the clean-up takes the partial file and
    // nothing else from the folder.
    const QString neighbour = folder + QStringLiteral("/holiday.mp4");
    QVERIFY(TestSupport::writeFile(neighbour, "the user's own"));
    const QString target = folder + QStringLiteral("/video.mp4");
    const QString taskId = QStringLiteral("0f6c2c1e-3d1b-4b7a-9a55-5d2f3b7c9e10");
    const QString partial = ZNCopyFileOperate::partialPathFor(target, taskId);
    // The source is a pipe that this test feeds: the copy lasts as long as
    // the test wants.
    const QString fifo = ws.filePath(QStringLiteral("source.mp4"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for reading and writing does not wait for a second party on Linux, and this
    // open end keeps the helper from seeing the end of the source. Being non-blocking, a write to
    // a full pipe fails at once and does not stall the test.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(fd >= 0);

    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args{ws.path(), fifo, target, taskId, isUploadTask ? QStringLiteral("in") : QStringLiteral("out")};
    // The extra argument makes the helper watch the partial file and quit by itself at 2097152
    // bytes.
    if (quit)
        args << QString::number(2 * kMiB);
    helper.start(QStringLiteral(COPY_KILL_HELPER), args);
    QVERIFY(helper.waitForStarted(10000));

    // Fed until the copy has 2 MiB (and, when it quits, until it has gone).
    const QByteArray block = pattern(64 * 1024);
    QElapsedTimer timer;
    timer.start();
    // The rows that kill stop feeding at 2 MiB. The row that quits feeds on until the helper has
    // gone, since the helper decides when to leave. Thirty seconds bound both.
    while ((quit || QFileInfo(partial).size() < 2 * kMiB) && timer.elapsed() < 30000
           && helper.state() == QProcess::Running) {
        // Writes until the pipe is full; the wait after it lets the helper read and lets QProcess
        // notice an exit.
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        QTest::qWait(5);
    }
    if (!quit) {
        QVERIFY2(QFileInfo(partial).size() >= 2 * kMiB, "the copy did not get going");
        // On Unix this is SIGKILL, so the helper gets no chance to tidy up.
        helper.kill();
    }
    // The state is asked first because waitForFinished returns false for a process that has
    // already ended. The pipe is closed only after this; closing it earlier would let the copy
    // reach its end and complete.
    QVERIFY(helper.state() == QProcess::NotRunning || helper.waitForFinished(10000));
    ::close(fd);
    if (quit) {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), exitCode);
    }

    QVERIFY(!QFileInfo::exists(target));
    const QStringList visible{QStringLiteral("holiday.mp4")};
    // The filter leaves hidden files out, so a partial file that still lies here does not appear.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), visible); // nothing a listing shows
    const QString copyOutList = UncopyFileList::copyOutFilePath();
    if (quit) {
        // The exit took the partial file and its record.
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(!QFileInfo::exists(copyOutList));
    } else {
        // After a kill the partial file must still be there, or the clean-up below would have
        // nothing to prove.
        QVERIFY(QFileInfo(partial).isFile());
        if (!isUploadTask)
            QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(copyOutList)).array(), QJsonArray{partial});
    }

    // Runs in the test's own process, as the next start would. In the row that quits there is
    // nothing left to remove, and the call must cope with that.
    UncopyFileList::cleanUncopyFile();
    QVERIFY(!QFileInfo::exists(partial));
    QVERIFY(!QFileInfo::exists(copyOutList));
    // Now with hidden files included, the folder holds the neighbour and nothing else.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), visible);
    QCOMPARE(TestSupport::readFile(neighbour), QByteArray("the user's own"));
}

// No widgets are used, so a core application is enough; its event loop serves the waits and
// QProcess.
QTEST_GUILESS_MAIN(TestCopyQueues)
#include "test_copyqueues.moc"
