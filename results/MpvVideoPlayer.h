#pragma once

#include "VideoPlayer.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

// The player on libmpv: mpv decodes (no hardware decoding) and renders in
// software through its render API into the pane's image. mpv's threads only
// post wake-ups; events are read and frames rendered on the player's own
// (GUI) thread.
//
// The GUI thread never waits for mpv's core: load, seek, pause and stop are
// asynchronous requests, and position, duration and the end of a file come
// from observed properties, replies and events. Nor does it wait for libmpv
// to be opened, or for a player's mpv to be set up: the first load opens the
// library on a thread, each player's first load sets up its mpv on another,
// and the load goes on after. A core that hangs (in a sound driver, say)
// leaves the window answering, and the handle of a destroyed player is torn
// down on a thread of its own.
//
// Audio goes to the output AudioOutputChoice gives the player when its mpv
// starts (VINTREL_AUDIO_OUTPUT overrides it; "null" in most tests, which
// need no sound device), and plays nowhere when it cannot be opened.
//
// libmpv needs the C locale for numbers: the program sets LC_NUMERIC to "C"
// right after building the QApplication.
class MpvVideoPlayer : public VideoPlayer
{
    Q_OBJECT
public:
    explicit MpvVideoPlayer(QObject *parent = nullptr);
    ~MpvVideoPlayer() override;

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

    // Waits at most timeoutMs for the handles of destroyed players to be
    // torn down; false when some are still going (a hung core).
    static bool waitForReleasedHandles(int timeoutMs);

private:
    enum class State { Idle, Loading, Loaded, Playing };

    struct HandleSetup;
    // Sets up an mpv for this player on a thread; the load goes on in
    // adoptHandle once it is ready.
    void startHandleSetup(const QByteArray &audioOutputs);
    void adoptHandle(mpv_handle *mpv, mpv_render_context *render, const QByteArray &audioOutputs);
    // Creates and starts an mpv that opens `audioOutputs`, with its render
    // context; nullptr when it cannot. Any thread.
    static mpv_handle *setUpHandle(const QByteArray &audioOutputs, mpv_render_context **render);
    // Tears a handle down on a thread of its own.
    static void releaseHandle(mpv_handle *mpv, mpv_render_context *render);
    static void onWakeup(void *context);
    static void onRenderUpdate(void *context);
    void postOnce(std::atomic<bool> &posted, void (MpvVideoPlayer::*work)());
    void renderNewFrame();

    void sendLoad();
    void resetLoad();
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleReply(const mpv_event &event);
    void handlePropertyChange(const mpv_event &event);
    bool currentEntryStarted() const;
    void renderFrame();
    void startPlayback();
    void seekNow(qint64 ms);
    void setPaused(bool paused);
    void clearPicture();
    void reportError(const QString &message);

    mpv_handle *m_mpv = nullptr;
    mpv_render_context *m_render = nullptr;
    bool m_handleFailed = false;
    // The setting up of this player's mpv while it is under way.
    std::shared_ptr<HandleSetup> m_setup;
    // A load waits for this player's mpv to be set up.
    bool m_waitingForHandle = false;
    // The audio outputs this player's mpv was told to open.
    QByteArray m_audioOutputs;
    quint64 m_audioKey = 0;
    // A load waits for another player to find the audio output first.
    bool m_waitingForAudio = false;
    // A load waits for libmpv, which the first player opens on a thread.
    bool m_waitingForLibrary = false;
    QPointer<VideoView> m_view;
    QImage m_scratch;           // frames rendered while no pane is attached
    QString m_file;
    State m_state = State::Idle;
    bool m_wantPlay = false;
    bool m_paused = false;
    qint64 m_pendingSeek = -1;
    // Counts loads and stops; replies to the requests of an older one are
    // dropped.
    uint64_t m_generation = 0;
    // The playlist entry of the current load (known once mpv has answered
    // the load); events of any other entry belong to an older load and are
    // dropped.
    int64_t m_entryId = -1;
    int64_t m_startedEntryId = -1;
    qint64 m_duration = 0;
    qint64 m_position = 0;
    MediaEndAction m_endAction = MediaEndAction_Default;
    std::atomic<bool> m_eventsPosted{false};
    std::atomic<bool> m_renderPosted{false};
};
