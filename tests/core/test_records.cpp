/*
 * Checks that the record structs start with known defaults, copy by value and survive a queued
 * signal between threads with their contents intact. The last check fills records and has an
 * object on a worker thread emit them to a receiver on the test's thread, where the event loop
 * hands them to slots that store them for comparison. This needs the types registered with Qt's
 * meta-type system before the connections are made, since a queued call copies its arguments into
 * an event.
 */
#include "CopyFileTaskItemDetail.h"
#include "NetworkTaskStruct.h"
#include "RecordMetaTypes.h"
#include "TaskRecord.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

// Emits the records from a worker thread to a receiver on the test's thread.
class RecordSender : public QObject
{
    Q_OBJECT
signals:
    void taskSent(NetworkTaskStruct task);
    void copySent(CopyFileTaskItemDetail item);
};

// Keeps the latest record of each kind. It stays on the test's thread, so its slots run there and
// its fields need no lock.
class RecordReceiver : public QObject
{
    Q_OBJECT
public:
    NetworkTaskStruct task;
    CopyFileTaskItemDetail item;
    // Counts both slots together, so one number tells when the last expected delivery has arrived.
    int calls = 0;
public slots:
    void onTask(NetworkTaskStruct t)
    {
        task = t;
        ++calls;
    }
    void onCopy(CopyFileTaskItemDetail i)
    {
        item = i;
        ++calls;
    }
};

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void copiesAreIndependent();
    void queuedSignalsCarryEveryField();
};

void TestRecords::defaults()
{
    // There are no braces here, so plain numbers get a value only from the struct's own
    // initializers, which is what this test checks.
    const NetworkTaskStruct task;
    // Starts at -1 rather than 0, so a record filled with zeros would not equal a fresh one.
    QCOMPARE(task.splitState, -1);
    QCOMPARE(task.progress, 0);
    QVERIFY(task.segments.isEmpty());
    QCOMPARE(task.videoInfo.width, 0);
    QCOMPARE(task.videoInfo.height, 0);
    QCOMPARE(task.videoInfo.bitRateKbps, 0);
    QCOMPARE(task.videoInfo.frameRate, 0);
    QCOMPARE(task.videoInfo.durationSeconds, 0.0f);
    QVERIFY(task.videoInfo.codecName.isEmpty() && task.videoInfo.extraText.isEmpty());
    QVERIFY(!task.isAuto && !task.auto_replace);
    QCOMPARE(task.output_format, QStringLiteral("mp4"));
    QVERIFY(!task.compressed && !task.downloadStarted && !task.abandoned);

    const CompressParams params;
    // The same 1 and 3 are expected again below through record.params, so a TaskRecord must not
    // override the nested defaults.
    QCOMPARE(params.video_type, 1);
    QCOMPARE(params.audio_type, 3);
    QCOMPARE(params.disableBFrame, 0);
    QVERIFY(params.bitRateControlType.isEmpty());

    const SegmentTask segment;
    QCOMPARE(segment.progress, 0);
    // QCOMPARE takes one type for both sides, so the literal is cast to match the 64-bit size
    // field.
    QCOMPARE(segment.outputSize, qint64(0));
    QCOMPARE(segment.failures, 0);
    QVERIFY(!segment.compressed && !segment.downloadStarted);

    const TaskRecord record;
    QVERIFY(record.selfTaskId.isEmpty() && record.intPath.isEmpty() && record.time.isEmpty()
            && record.outPath.isEmpty() && record.fileName.isEmpty() && record.end_time.isEmpty());
    QCOMPARE(record.params.video_type, 1);
    QCOMPARE(record.params.audio_type, 3);
    QVERIFY(!record.isAuto && !record.auto_replace);
    QCOMPARE(record.compress_ratio, 0.0f);
    QCOMPARE(record.output_format, QStringLiteral("mp4"));

    const CopyFileTaskItemDetail item;
    QVERIFY(item.taskId.isEmpty() && item.sourcePath.isEmpty() && item.destPath.isEmpty() && item.destDir.isEmpty()
            && item.fileName.isEmpty() && item.sourceDir.isEmpty() && item.createTime.isEmpty());
    QCOMPARE(item.operation, 0);
    QCOMPARE(item.fileSize, qint64(0));
    QVERIFY(!item.started);
}

void TestRecords::copiesAreIndependent()
{
    NetworkTaskStruct entry;
    entry.selfTaskId = QStringLiteral("k1");
    // The nested list needs an element before the copy is taken, or only the flat fields would be
    // tested.
    entry.segments.append(SegmentTask());
    entry.segments[0].subSelfTaskId = QStringLiteral("k1_seg0");

    NetworkTaskStruct copy = entry;
    // The source changes after the copy was taken. Writing through segments[0] must detach a
    // shared list buffer first; otherwise the 50 would show up in the copy too.
    entry.status = NetworkTaskStruct::StatusUploading;
    entry.segments[0].progress = 50;
    entry.outPath = QStringLiteral("/out/a.mp4");
    QCOMPARE(copy.status, int(NetworkTaskStruct::StatusNew));
    QCOMPARE(copy.segments[0].progress, 0);
    QVERIFY(copy.outPath.isEmpty());

    // Now the other direction: the copy grows to two segments and gets a width, while the source
    // keeps its one segment and width 0.
    copy.videoInfo.width = 320;
    copy.segments.append(SegmentTask());
    QCOMPARE(entry.videoInfo.width, 0);
    QCOMPARE(entry.segments.size(), 1);
}

void TestRecords::queuedSignalsCarryEveryField()
{
    // Must come before the connections below: a queued connection made by signature looks its
    // argument types up by name and is refused if one is unknown.
    registerRecordMetaTypes();
    registerRecordMetaTypes(); // repeated calls are harmless
    // QMetaType::type() gives 0 for a name it does not know. Comparing with the id of the C++ type
    // ties the name to that struct.
    QCOMPARE(QMetaType::type("NetworkTaskStruct"), qMetaTypeId<NetworkTaskStruct>());
    QCOMPARE(QMetaType::type("CopyFileTaskItemDetail"), qMetaTypeId<CopyFileTaskItemDetail>());

    // Where defaults() fixes a starting value, a different one is set here, so a field lost on the
    // way shows up: video_type is 2 instead of 1, output_format mkv instead of mp4.
    NetworkTaskStruct task;
    task.taskId = "box-1";
    task.intPath = "/in/clip.avi";
    task.uploadPath = "/in/convertMp4/mp4_clip.avi.mp4";
    task.time = "2024-11-14 09:05:01";
    task.outPath = "/out/clip.mp4";
    task.compressed = true;
    // Does not fit in 32 bits: cut down to them, it would come back as 705032704.
    task.outputSize = 5000000000LL;
    task.downloadStarted = true;
    task.abandoned = true;
    task.statusFailures = 3;
    task.status = NetworkTaskStruct::StatusDownloading;
    task.selfTaskId = "k1";
    task.params.iFrameInterval = 50;
    task.params.outFrameRate = 1000;
    task.params.bitRateControlType = "VBR";
    task.params.qpMin = 20;
    task.params.qpMax = 40;
    task.params.outBitRate = 2048;
    task.params.video_type = 2;
    task.params.audio_type = 4;
    task.params.disableBFrame = 1;
    task.compressMode = 2;
    task.progress = 42;
    task.splitState = 1;
    SegmentTask seg;
    seg.subSelfTaskId = "k1_seg0";
    seg.path = "/in/SliceFileIn/SliceIn_k1/seg0.mp4";
    seg.subTaskId = "box-2";
    seg.outPath = "/out/SliceFileOut/SliceOut_k1/seg0_compress.mp4";
    seg.status = 6;
    seg.progress = 77;
    seg.outputSize = 999;
    seg.compressed = true;
    seg.downloadStarted = true;
    seg.failures = 2;
    // The second segment keeps its defaults. It makes the list two long, so length and order can
    // both be checked on arrival.
    task.segments << seg << SegmentTask();
    task.videoInfo.width = 1920;
    task.videoInfo.height = 1080;
    task.videoInfo.bitRateKbps = 4000;
    task.videoInfo.frameRate = 29;
    task.videoInfo.codecName = "h264";
    task.videoInfo.extraText = "x";
    task.videoInfo.durationSeconds = 12.5f;
    task.isAuto = true;
    task.auto_replace = true;
    task.output_format = "mkv";

    CopyFileTaskItemDetail item;
    item.taskId = "c1";
    item.progress = 0.5f;
    item.sourcePath = "/a/b.mp4";
    item.destPath = "/c/b.mp4";
    item.destDir = "/c";
    item.fileName = "b.mp4";
    item.sourceDir = "/a";
    item.fileSize = Q_INT64_C(5000000000);
    item.createTime = "2024-11-14 09:05:01";
    item.operation = 1;
    item.started = true;

    RecordSender sender;
    RecordReceiver receiver;
    QThread worker;
    // Calls queued to the sender now run on the worker. The move has to be made from the thread
    // that owns the object, which is still this one.
    sender.moveToThread(&worker);
    // Qt keeps duplicate connections unless UniqueConnection is asked for, so this one and the
    // string-based one below both deliver taskSent.
    QVERIFY(connect(&sender, &RecordSender::taskSent, &receiver, &RecordReceiver::onTask, Qt::QueuedConnection));
    QVERIFY(connect(&sender, &RecordSender::copySent, &receiver, &RecordReceiver::onCopy, Qt::QueuedConnection));
    // Also through the string-based form, which needs the registered names.
    QVERIFY(connect(&sender, SIGNAL(taskSent(NetworkTaskStruct)), &receiver, SLOT(onTask(NetworkTaskStruct)),
                    Qt::QueuedConnection));
    worker.start();
    // The sender lives on another thread, so this call is queued there and returns at once. The
    // lambda refers to task and item, which must stay alive and unchanged until both signals are
    // emitted.
    QMetaObject::invokeMethod(&sender, [&] {
        emit sender.taskSent(task);
        emit sender.copySent(item);
    });
    // Runs the event loop until the slots have been called: taskSent arrives through two
    // connections and copySent through one, 2 + 1 = 3. A plain comparison would come too early, as
    // queued slots run only when this thread handles events.
    QTRY_COMPARE(receiver.calls, 3);
    // quit() ends the worker's event loop and wait() blocks until the thread has finished; a
    // QThread must not be destroyed while it runs.
    worker.quit();
    worker.wait();

    // Both deliveries carry equal contents, so it does not matter which of them was stored last.
    const NetworkTaskStruct &t = receiver.task;
    QCOMPARE(t.taskId, task.taskId);
    QCOMPARE(t.intPath, task.intPath);
    QCOMPARE(t.uploadPath, task.uploadPath);
    QCOMPARE(t.time, task.time);
    QCOMPARE(t.outPath, task.outPath);
    QCOMPARE(t.compressed, true);
    QCOMPARE(t.outputSize, qint64(5000000000LL));
    QCOMPARE(t.downloadStarted, true);
    QCOMPARE(t.abandoned, true);
    QCOMPARE(t.statusFailures, 3);
    QCOMPARE(t.status, int(NetworkTaskStruct::StatusDownloading));
    QCOMPARE(t.selfTaskId, task.selfTaskId);
    QCOMPARE(t.params.iFrameInterval, 50);
    QCOMPARE(t.params.outFrameRate, 1000);
    QCOMPARE(t.params.bitRateControlType, QStringLiteral("VBR"));
    QCOMPARE(t.params.qpMin, 20);
    QCOMPARE(t.params.qpMax, 40);
    QCOMPARE(t.params.outBitRate, 2048);
    QCOMPARE(t.params.video_type, 2);
    QCOMPARE(t.params.audio_type, 4);
    QCOMPARE(t.params.disableBFrame, 1);
    QCOMPARE(t.compressMode, 2);
    QCOMPARE(t.progress, 42);
    QCOMPARE(t.splitState, 1);
    QCOMPARE(t.segments.size(), 2);
    // The filled segment was appended first and must still be in front.
    const SegmentTask &s = t.segments.first();
    QCOMPARE(s.subSelfTaskId, seg.subSelfTaskId);
    QCOMPARE(s.path, seg.path);
    QCOMPARE(s.subTaskId, seg.subTaskId);
    QCOMPARE(s.outPath, seg.outPath);
    QCOMPARE(s.status, 6);
    QCOMPARE(s.progress, 77);
    QCOMPARE(s.outputSize, qint64(999));
    QCOMPARE(s.compressed, true);
    QCOMPARE(s.downloadStarted, true);
    QCOMPARE(s.failures, 2);
    QCOMPARE(t.videoInfo.width, 1920);
    QCOMPARE(t.videoInfo.height, 1080);
    QCOMPARE(t.videoInfo.bitRateKbps, 4000);
    QCOMPARE(t.videoInfo.frameRate, 29);
    QCOMPARE(t.videoInfo.codecName, QStringLiteral("h264"));
    QCOMPARE(t.videoInfo.extraText, QStringLiteral("x"));
    // 12.5 has an exact binary form, so no rounding enters this comparison.
    QCOMPARE(t.videoInfo.durationSeconds, 12.5f);
    QCOMPARE(t.isAuto, true);
    QCOMPARE(t.auto_replace, true);
    QCOMPARE(t.output_format, QStringLiteral("mkv"));

    const CopyFileTaskItemDetail &c = receiver.item;
    QCOMPARE(c.taskId, item.taskId);
    QCOMPARE(c.progress, 0.5f);
    QCOMPARE(c.sourcePath, item.sourcePath);
    QCOMPARE(c.destPath, item.destPath);
    QCOMPARE(c.destDir, item.destDir);
    QCOMPARE(c.fileName, item.fileName);
    QCOMPARE(c.sourceDir, item.sourceDir);
    QCOMPARE(c.fileSize, item.fileSize);
    QCOMPARE(c.createTime, item.createTime);
    QCOMPARE(c.operation, 1);
    QCOMPARE(c.started, true);
}

// Sets up a QCoreApplication, which is enough for the event handling that queued delivery needs.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
