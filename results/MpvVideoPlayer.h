#pragma once

#include "VideoPlayer.h"

#include <QImage>
#include <QPointer>

#include <atomic>
#include <cstdint>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

// The player on libmpv: mpv decodes (no hardware decoding) and renders in
// software through its render API into the pane's image. mpv's threads only
// post wake-ups; events are read and frames rendered on the player's own
// (GUI) thread.
//
// Audio goes to mpv's default output, or plays nowhere when no sound device
// can be opened; the environment variable VINTREL_AUDIO_OUTPUT names another
// mpv audio output ("null" in the tests, which need no sound device).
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

private:
    enum class State { Idle, Loading, Loaded, Playing };

    bool ensureHandle();
    static void onWakeup(void *context);
    static void onRenderUpdate(void *context);
    void postOnce(std::atomic<bool> &posted, void (MpvVideoPlayer::*work)());
    void renderNewFrame();

    void drainEvents();
    void handleEvent(const mpv_event &event);
    void renderFrame();
    void startPlayback();
    void seekNow(qint64 ms);
    void clearPicture();
    void reportError(const QString &message);

    mpv_handle *m_mpv = nullptr;
    mpv_render_context *m_render = nullptr;
    bool m_handleFailed = false;
    QPointer<VideoView> m_view;
    QImage m_scratch;           // frames rendered while no pane is attached
    QString m_file;
    State m_state = State::Idle;
    bool m_wantPlay = false;
    bool m_paused = false;
    qint64 m_pendingSeek = -1;
    // The playlist entry of the current load; events of any other entry
    // belong to an older load and are dropped.
    int64_t m_entryId = -1;
    int64_t m_startedEntryId = -1;
    qint64 m_duration = 0;
    MediaEndAction m_endAction = MediaEndAction_Default;
    std::atomic<bool> m_eventsPosted{false};
    std::atomic<bool> m_renderPosted{false};
};
