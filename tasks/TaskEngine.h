#pragma once

#include "LoadAdmission.h"
#include "NetworkTaskStruct.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class WindowLifeGuard;

// The compression task engine's scheduling: the once-a-second pass over the
// task list (probing new tasks, polling the box, starting downloads, the
// split decision, the upload progress bar, and behind the every-third-pass
// gate the admission of one conversion and one upload), and the conversion
// and split jobs it starts.
//
// The engine works on the main window's task list, task mutex, cached
// maximum load and list of convertMp4 folders, which it is given; the window
// owns it and calls it from ZNMainWindow::CompressTask. Its signals carry the
// same meaning as the window's task signals, which the window relays.
//
// Pool jobs may outlive the engine: they touch it only inside
// WindowLifeGuard::withWindow of the guard it is given, so the guard must be
// marked gone before the engine is destroyed.
class TaskEngine : public QObject
{
    Q_OBJECT

public:
    // How the pass hands work on. The conversion and split starters post the
    // engine's own jobs unless replaced; upload and downloads belong to the
    // window, which sets them.
    struct Starters
    {
        std::function<void(const NetworkTaskStruct &task)> convert;
        std::function<void(const NetworkTaskStruct &task, const QString &segmentPath, const QString &subSelfTaskId)>
            upload;
        std::function<void(const NetworkTaskStruct &task)> split;
        std::function<void(const NetworkTaskStruct &task)> downloadTask;
        std::function<void(const SegmentTask &segment, const NetworkTaskStruct &task)> downloadSegment;
        // The check, tried again, of a result kept after a check that could
        // not run: a whole task's download, a segment's, or the join of a
        // split task's segments. Nothing is downloaded or joined again.
        std::function<void(const NetworkTaskStruct &task)> checkTask;
        std::function<void(const SegmentTask &segment, const NetworkTaskStruct &task)> checkSegment;
        std::function<void(const NetworkTaskStruct &task)> checkJoin;
    };

    TaskEngine(QList<NetworkTaskStruct> &tasks, std::mutex &taskMutex, std::atomic<int> &deviceMaxLoad,
               QStringList &convertDirs, std::mutex &convertDirsMutex, std::shared_ptr<WindowLifeGuard> guard,
               QObject *parent = nullptr);
    ~TaskEngine() override;

    // One pass over the task list. The files it must learn about are probed
    // first, without the task mutex (the window takes it); the pass then
    // holds it throughout and applies what was learnt to the tasks still
    // there.
    void runPass();
    // The flag that tells the engine's thread to end: once it is set, a
    // pass probes no further file and ends without applying what it learnt.
    void stopWhen(const std::atomic<bool> &flag) { m_stop = &flag; }
    // Passes since the last gate pass (a pass is a gate pass when it is 0).
    int passCounter() const { return m_passCounter; }

    Starters &starters() { return m_starters; }
    LoadAdmission &admission() { return m_admission; }

    // Overall status and percent of a split task from its segments.
    static int getSplitTaskStatus(const NetworkTaskStruct &task);
    static int getSplitTaskProgress(const NetworkTaskStruct &task);
    // Whether what the task downloads has all come and waits for a check
    // that could not run to be tried again: its kept download or join, or
    // (a split task) every segment still downloading.
    static bool waitsForResultCheck(const NetworkTaskStruct &task);

    // Emit status 3 and post the conversion job; post the upload job (the
    // caller emits); post the split job.
    void startConvertTask(const NetworkTaskStruct &task);
    void startUploadTask(const NetworkTaskStruct &task, const QString &segmentPath, const QString &subSelfTaskId);
    void startSplitTask(const NetworkTaskStruct &task);

    // Pool jobs: the MP4 copy of a source the box cannot take as it is, and
    // the cutting of a long video into segments.
    static void convertToMp4Job(std::shared_ptr<WindowLifeGuard> guard, TaskEngine *engine, NetworkTaskStruct task);
    static void splitFileJob(std::shared_ptr<WindowLifeGuard> guard, TaskEngine *engine, NetworkTaskStruct task);
    // Reads what the join of a split task's compressed parts and the check
    // of its result will read of the file that was split, the user's source
    // and each part sent (kept while they stay as they are).
    static void readForJoin(const QString &splitFile, const QString &source, const SourceStamp &stamp,
                            const QStringList &parts);

    // The ffmpeg words of a conversion for the probe's bits and frame rate.
    static QString conversionArguments(int bits, float frameRate);
    // The percent shown for a conversion that has reached msecs of a video of
    // that duration: at most 99; -1 (nothing shown) without a duration.
    static int conversionPercent(qlonglong msecs, float durationSeconds);
    // Whether an earlier MP4 copy of the source can be used again: it exists,
    // the box can take it and it is newer than the source.
    static bool isConvertedCopyUsable(const QString &sourcePath, const QString &copyPath);

    // Stores a status reported for a task: the progress goes back to 0 when
    // the status changes. The status handling runs it on
    // JobExecutor::status(), so that no long pool job holds it up.
    void storeTaskStatus(const QString &selfTaskId, int nstatus);

signals:
    void sig_taskStatusChanged(QString selfTaskId, int nstatus, bool scrollto = false);
    void sig_taskTimeChanged(QString selfTaskId, QString timeStr);
    void sig_taskProgress(NetworkTaskStruct taskData);
    void sig_textMsg(QString);

private:
    struct PassState;
    struct Probe;

    // Under the task mutex: what the coming pass needs probed (and the
    // stamps of the sources taken before their probes).
    QList<Probe> probesDue(bool gatePass);
    static void runProbe(Probe &probe);
    // The video facts probed this pass for the task, given to it when it
    // has none; false when the task was not probed this pass.
    static bool takeProbedVideo(NetworkTaskStruct &task, const PassState &pass);

    void devicePart(NetworkTaskStruct &task);
    void pollDevice(NetworkTaskStruct &task, SegmentTask *segment);
    void statusPart(NetworkTaskStruct &task, int index, PassState &pass);
    void startConversion(PassState &pass);
    void startUpload(PassState &pass);
    void failAfterAdmission(NetworkTaskStruct &task, int result);

    // Progress of a running conversion, on the engine's thread.
    void onConvertMp4Info(const NetworkTaskStruct &task, const QString &selfId, qlonglong msecs);
    // Under the task mutex: whether a task with this id is in the list and
    // not being removed.
    bool hasLiveTask(const QString &selfTaskId);
    void addConvertDir(const QString &dir);

    QList<NetworkTaskStruct> &m_tasks;
    std::mutex &m_taskMutex;
    std::atomic<int> &m_deviceMaxLoad;
    QStringList &m_convertDirs;
    std::mutex &m_convertDirsMutex;
    std::shared_ptr<WindowLifeGuard> m_guard;
    LoadAdmission m_admission;
    Starters m_starters;
    int m_passCounter = 0;
    const std::atomic<bool> *m_stop = nullptr;
};
