#pragma once

#include "VideoPlayer.h"

#include <QHash>
#include <QList>
#include <QString>

// A scripted player with the same contract as the libmpv one: a load opens
// the file from the event loop (queued), a file whose name contains
// "broken" fails to open instead, and the test ends a file with
// reachEnd(). install() makes every new player of the windows a fake.
class FakeVideoPlayer : public VideoPlayer
{
    Q_OBJECT
public:
    enum class State { Idle, Loading, Loaded, Playing };

    explicit FakeVideoPlayer(QObject *parent = nullptr);
    ~FakeVideoPlayer() override;

    // Makes the windows create fakes; every fake made is listed in order.
    static void install();
    static QList<FakeVideoPlayer *> &instances();
    // Duration the fake reports once a file opened (default 10 s).
    static QHash<QString, qint64> &durations();

    void setRenderer(VideoView *view) override;
    void setFile(const QString &path) override;
    QString file() const override;
    void load() override;
    void play() override;
    void pause(bool paused) override;
    void stop() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    bool isPlaying() const override;
    bool isPaused() const override;
    void setMediaEndAction(MediaEndAction action) override;

    // Scripted events.
    void reachEnd();
    void fail();
    // Sets the position the player reports.
    void setReportedPosition(qint64 ms);
    // When true, the "stopped" of stop() comes later from the event loop.
    bool deferStopped = false;
    // When true, a load stays loading until finishOpening() (a file that
    // takes long to open).
    bool holdOpening = false;
    void finishOpening();

    State state = State::Idle;
    int loadCalls = 0;
    int playCalls = 0;
    int stopCalls = 0;
    QList<qint64> seeks;
    MediaEndAction endAction = MediaEndAction_Default;
    VideoView *view = nullptr;

private:
    void opened();
    void finish(bool emitStopped);

    QString m_file;
    bool m_wantPlay = false;
    bool m_paused = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    int m_serial = 0;
};
