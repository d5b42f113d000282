#include "MpvVideoPlayer.h"

#include "AudioOutputChoice.h"
#include "LibMpv.h"
#include "Logger.h"
#include "VideoView.h"

#include <QFileInfo>
#include <QtEndian>

#include <mpv/client.h>
#include <mpv/render.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// QImage::Format_RGB32 as bytes in memory.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
char kPixelFormat[] = "bgr0";
#else
char kPixelFormat[] = "0rgb";
#endif

// The observed properties, by their reply number.
enum Observed : uint64_t { ObservedTimePos = 1, ObservedDuration, ObservedAudioOutput };

// What a reply answers; the load or stop it belongs to is kept above these bits.
enum Request : uint64_t { RequestOther = 0, RequestLoad, RequestDuration, RequestAudioTrack, RequestStop };
const int kRequestBits = 8;

uint64_t replyTag(uint64_t generation, Request request)
{
    return (generation << kRequestBits) | request;
}

// At the end of the process, waits a bounded time for the handles still
// being torn down, so that mpv's threads are not cut off in the middle of
// the tear-down; a hung one is left behind.
class HandleReleases
{
public:
    ~HandleReleases() { waitFor(2000); }

    void begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pending;
    }
    void end()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_pending;
        m_done.notify_all();
    }
    bool waitFor(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this]() { return m_pending == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_pending = 0;
};

HandleReleases &handleReleases()
{
    static HandleReleases releases;
    return releases;
}

void setOption(mpv_handle *mpv, const char *name, const QByteArray &value)
{
    mpv_set_option_string(mpv, name, value.constData());
}

void sendCommand(mpv_handle *mpv, uint64_t tag, const char **args)
{
    const int rc = mpv_command_async(mpv, tag, args);
    if (rc < 0)
        Logger::write(Logger::Error, "[MpvVideoPlayer] %s not sent: %s", args[0], mpv_error_string(rc));
}

} // namespace

MpvVideoPlayer::MpvVideoPlayer(QObject *parent)
    : VideoPlayer(parent)
    , m_audioKey(AudioOutputChoice::newPlayerKey())
{
    connect(AudioOutputChoice::instance(), &AudioOutputChoice::answerChanged, this, [this]() {
        if (m_waitingForAudio)
            sendLoad();
    });
}

// What a thread setting up a player's mpv and the player tell each other.
// `posted` is written by the thread, `abandoned` by the player's thread.
struct MpvVideoPlayer::HandleSetup
{
    std::mutex mutex;
    bool posted = false;    // the handle is on its way to the player
    bool abandoned = false; // the player is gone
};

namespace {

// Receives set-up handles on the GUI thread; never destroyed, so that a
// setting-up thread may post to it at any time.
QObject *setupReceiver()
{
    static QObject *receiver = new QObject;
    return receiver;
}

} // namespace

// Creating and starting an mpv (its options, its core's threads, its render
// context) takes tens of milliseconds, longer on a busy machine, and it is
// done for each player: never on the GUI thread. Called on a thread.
mpv_handle *MpvVideoPlayer::setUpHandle(const QByteArray &audioOutputs, mpv_render_context **render)
{
    *render = nullptr;
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        Logger::write(Logger::Error, "[MpvVideoPlayer] mpv_create failed");
        return nullptr;
    }
    setOption(mpv, "vo", "libmpv");
    setOption(mpv, "hwdec", "no");
    setOption(mpv, "idle", "yes");
    setOption(mpv, "keep-open", "no");
    setOption(mpv, "terminal", "no");
    setOption(mpv, "config", "no");
    setOption(mpv, "load-scripts", "no");
    setOption(mpv, "ytdl", "no");
    setOption(mpv, "osc", "no");
    setOption(mpv, "input-default-bindings", "no");
    setOption(mpv, "input-vo-keyboard", "no");
    setOption(mpv, "audio-display", "no");
    setOption(mpv, "sub-auto", "no");
    // A frame is handed over at its display time, so that rendering it on
    // the GUI thread never waits for that time.
    setOption(mpv, "video-timing-offset", "0");
    setOption(mpv, "ao", audioOutputs);
    // Without a usable sound device the video plays on in silence; mpv
    // would otherwise end every file with an error.
    setOption(mpv, "audio-fallback-to-null", "yes");
    if (mpv_initialize(mpv) < 0) {
        Logger::write(Logger::Error, "[MpvVideoPlayer] mpv_initialize failed");
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(render, mpv, params) < 0) {
        Logger::write(Logger::Error, "[MpvVideoPlayer] mpv_render_context_create failed");
        *render = nullptr;
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    return mpv;
}

// mpv starts with the first load, so that players that never play cost
// nothing at start-up. The thread counts among the handle releases until it
// ends, so that the end of the process waits for it as for a tear-down; a
// handle it hands over for a player destroyed meanwhile counts from the
// player's destruction until it is torn down.
void MpvVideoPlayer::startHandleSetup(const QByteArray &audioOutputs)
{
    auto setup = std::make_shared<HandleSetup>();
    m_setup = setup;
    QObject *receiver = setupReceiver();
    MpvVideoPlayer *player = this;
    const auto run = [setup, audioOutputs, receiver, player]() {
        mpv_render_context *render = nullptr;
        mpv_handle *mpv = setUpHandle(audioOutputs, &render);
        bool handedOver = false;
        {
            std::lock_guard<std::mutex> lock(setup->mutex);
            if (!setup->abandoned) {
                setup->posted = true;
                handedOver = true;
            }
        }
        if (handedOver) {
            // The player is used on its own thread only, and only while
            // it has not abandoned the setup.
            QMetaObject::invokeMethod(
                receiver,
                [setup, player, mpv, render, audioOutputs]() {
                    if (!setup->abandoned) {
                        player->adoptHandle(mpv, render, audioOutputs);
                        return;
                    }
                    if (mpv)
                        releaseHandle(mpv, render);
                    handleReleases().end(); // counted by the player's destruction
                },
                Qt::QueuedConnection);
        } else if (mpv) {
            mpv_render_context_free(render);
            mpv_terminate_destroy(mpv);
        }
        handleReleases().end();
    };
    handleReleases().begin();
    try {
        std::thread(run).detach();
    } catch (const std::system_error &) {
        // No thread to be had: set up here, as before.
        run();
    }
}

void MpvVideoPlayer::adoptHandle(mpv_handle *mpv, mpv_render_context *render, const QByteArray &audioOutputs)
{
    m_setup.reset();
    const bool loadWaits = m_waitingForHandle;
    m_waitingForHandle = false;
    AudioOutputChoice *choice = AudioOutputChoice::instance();
    if (!mpv) {
        m_handleFailed = true;
        choice->release(m_audioKey);
        if (loadWaits) {
            m_state = State::Idle;
            reportError(QStringLiteral("the player is not available"));
        }
        return;
    }
    m_mpv = mpv;
    m_render = render;
    m_audioOutputs = audioOutputs;
    mpv_observe_property(m_mpv, ObservedTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, ObservedDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, ObservedAudioOutput, "current-ao", MPV_FORMAT_STRING);
    mpv_render_context_set_update_callback(m_render, &MpvVideoPlayer::onRenderUpdate, this);
    mpv_set_wakeup_callback(m_mpv, &MpvVideoPlayer::onWakeup, this);
    if (loadWaits)
        sendLoad();
    else
        choice->release(m_audioKey); // stopped meanwhile: this mpv opened no output
}

void MpvVideoPlayer::releaseHandle(mpv_handle *mpv, mpv_render_context *render)
{
    handleReleases().begin();
    std::thread([mpv, render]() {
        mpv_render_context_free(render);
        mpv_terminate_destroy(mpv);
        handleReleases().end();
    }).detach();
}

MpvVideoPlayer::~MpvVideoPlayer()
{
    AudioOutputChoice *choice = AudioOutputChoice::instance();
    const quint64 key = m_audioKey;
    const bool probing = choice->isProbing(key);
    if (m_setup) {
        std::lock_guard<std::mutex> lock(m_setup->mutex);
        m_setup->abandoned = true;
        if (m_setup->posted)
            handleReleases().begin(); // the handle on its way is torn down where it arrives
    }
    if (!m_mpv) {
        // An mpv still being set up has loaded nothing, and opens no output.
        if (probing)
            choice->release(key);
        return;
    }
    // No callback reaches this object any more: clearing them waits only
    // for one that runs (a post to this thread).
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    // The tear-down waits for mpv's core, which may hang: it runs on a
    // thread of its own. The render context goes first: mpv requires it to
    // be freed while its handle still exists. A probe of the audio output
    // ends once the core is gone, and not before: no other player may open
    // an output while this core may still be doing so.
    mpv_handle *mpv = m_mpv;
    mpv_render_context *render = m_render;
    m_mpv = nullptr;
    m_render = nullptr;
    handleReleases().begin();
    std::thread([mpv, render, choice, key, probing]() {
        mpv_render_context_free(render);
        mpv_terminate_destroy(mpv);
        if (probing)
            QMetaObject::invokeMethod(choice, [choice, key]() { choice->release(key); }, Qt::QueuedConnection);
        handleReleases().end();
    }).detach();
}

bool MpvVideoPlayer::waitForReleasedHandles(int timeoutMs)
{
    return handleReleases().waitFor(timeoutMs);
}

// Called on one of mpv's threads: posts the work to the player's thread,
// once until it has run.
void MpvVideoPlayer::postOnce(std::atomic<bool> &posted, void (MpvVideoPlayer::*work)())
{
    if (posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, &posted, work]() {
            posted = false;
            (this->*work)();
        },
        Qt::QueuedConnection);
}

void MpvVideoPlayer::onWakeup(void *context)
{
    auto *self = static_cast<MpvVideoPlayer *>(context);
    self->postOnce(self->m_eventsPosted, &MpvVideoPlayer::drainEvents);
}

void MpvVideoPlayer::onRenderUpdate(void *context)
{
    auto *self = static_cast<MpvVideoPlayer *>(context);
    self->postOnce(self->m_renderPosted, &MpvVideoPlayer::renderNewFrame);
}

// A frame that comes after the file was stopped or ended is not shown: the
// picture stays as the end left it.
void MpvVideoPlayer::renderNewFrame()
{
    if (m_render && (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME) && m_state != State::Idle)
        renderFrame();
}

void MpvVideoPlayer::setRenderer(VideoView *view)
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view) {
        // A paused or kept picture is drawn again at the new size.
        connect(m_view, &VideoView::resized, this, [this]() {
            if (m_state != State::Idle)
                renderFrame();
        });
    }
}

void MpvVideoPlayer::setFile(const QString &path)
{
    m_file = path;
}

QString MpvVideoPlayer::file() const
{
    return m_file;
}

// Forgets the current load: its replies and events are dropped from now on.
void MpvVideoPlayer::resetLoad()
{
    m_state = State::Idle;
    ++m_generation;
    m_entryId = -1;
    m_waitingForAudio = false;
    m_waitingForLibrary = false;
    m_waitingForHandle = false;
    m_wantPlay = false;
    m_paused = false;
    m_pendingSeek = -1;
    m_duration = 0;
    m_position = 0;
}

void MpvVideoPlayer::load()
{
    if (m_state == State::Playing)
        stop();
    resetLoad();
    clearPicture();
    if (m_file.isEmpty())
        return;
    m_state = State::Loading;
    sendLoad();
}

// Sends the load of the current file, once this player's mpv runs with an
// audio output; until libmpv is opened, another player has found that
// output, or this player's mpv is set up, the load waits.
void MpvVideoPlayer::sendLoad()
{
    m_waitingForAudio = false;
    m_waitingForLibrary = false;
    m_waitingForHandle = false;
    if (!m_mpv && !LibMpv::isOpenDone()) {
        m_waitingForLibrary = true;
        LibMpv::openInBackground(this, [this]() {
            if (m_waitingForLibrary)
                sendLoad();
        });
        return;
    }
    AudioOutputChoice *choice = AudioOutputChoice::instance();
    if (!m_mpv) {
        if (m_handleFailed) {
            m_state = State::Idle;
            reportError(QStringLiteral("the player is not available"));
            return;
        }
        m_waitingForHandle = true;
        if (m_setup)
            return; // under way, with the audio output of its turn
        QByteArray outputs;
        if (choice->request(m_audioKey, &outputs) == AudioOutputChoice::Turn::Wait) {
            m_waitingForHandle = false;
            m_waitingForAudio = true;
            return;
        }
        startHandleSetup(outputs);
        return;
    } else if (!choice->isProbing(m_audioKey) && qEnvironmentVariableIsEmpty("VINTREL_AUDIO_OUTPUT") &&
               !choice->answer().isEmpty() && m_audioOutputs != choice->answer()) {
        // The player that probed opens the output found from now on.
        m_audioOutputs = choice->answer();
        QByteArray outputs = m_audioOutputs;
        char *value = outputs.data();
        mpv_set_property_async(m_mpv, RequestOther, "ao", MPV_FORMAT_STRING, &value);
    }
    // Opened paused: the first frame shows, playback waits for play(). The
    // requests run in the order sent.
    setPaused(true);
    // An absolute path, so that no file name is ever taken for a URL or an option.
    const QByteArray path = QFileInfo(m_file).absoluteFilePath().toUtf8();
    const char *args[] = {"loadfile", path.constData(), "replace", nullptr};
    sendCommand(m_mpv, replyTag(m_generation, RequestLoad), args);
}

void MpvVideoPlayer::play()
{
    switch (m_state) {
    case State::Idle:
        if (m_file.isEmpty())
            return;
        load();
        if (m_state == State::Loading)
            m_wantPlay = true;
        break;
    case State::Loading:
        m_wantPlay = true;
        break;
    case State::Loaded:
        startPlayback();
        break;
    case State::Playing:
        break;
    }
}

void MpvVideoPlayer::startPlayback()
{
    m_state = State::Playing;
    m_wantPlay = false;
    m_paused = false;
    setPaused(false);
    emit started();
}

void MpvVideoPlayer::setPaused(bool paused)
{
    int flag = paused ? 1 : 0;
    mpv_set_property_async(m_mpv, RequestOther, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvVideoPlayer::pause(bool paused)
{
    if (m_state != State::Playing)
        return;
    setPaused(paused);
    m_paused = paused;
}

void MpvVideoPlayer::stop()
{
    if (m_state == State::Idle)
        return;
    const bool wasPlaying = m_state == State::Playing;
    const bool sent = m_mpv && !m_waitingForAudio;
    resetLoad(); // the end of this load is reported here, not by mpv
    if (sent) {
        const char *args[] = {"stop", nullptr};
        sendCommand(m_mpv, replyTag(m_generation, RequestStop), args);
    }
    clearPicture();
    if (wasPlaying)
        emit stopped();
}

void MpvVideoPlayer::setPosition(qint64 ms)
{
    if (m_state == State::Idle)
        return;
    if (m_state == State::Loading) {
        m_pendingSeek = ms;
        return;
    }
    seekNow(ms);
}

void MpvVideoPlayer::seekNow(qint64 ms)
{
    const QByteArray seconds = QByteArray::number(qMax<qint64>(ms, 0) / 1000.0, 'f', 3);
    const char *args[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    sendCommand(m_mpv, RequestOther, args);
}

qint64 MpvVideoPlayer::position() const
{
    return m_state == State::Idle ? 0 : m_position;
}

qint64 MpvVideoPlayer::duration() const
{
    return m_duration;
}

bool MpvVideoPlayer::isPlaying() const
{
    return m_state == State::Playing;
}

bool MpvVideoPlayer::isPaused() const
{
    return m_paused;
}

void MpvVideoPlayer::setMediaEndAction(MediaEndAction action)
{
    m_endAction = action;
}

void MpvVideoPlayer::drainEvents()
{
    if (!m_mpv)
        return;
    for (;;) {
        mpv_event *event = mpv_wait_event(m_mpv, 0); // never waits
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

// True once the current load's file has begun in mpv: what mpv reports
// from then on is about this file.
bool MpvVideoPlayer::currentEntryStarted() const
{
    return m_state != State::Idle && m_entryId >= 0 && m_startedEntryId == m_entryId;
}

void MpvVideoPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
        handleReply(event);
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_START_FILE:
        m_startedEntryId = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED: {
        // Belongs to the entry that started last.
        if (m_state != State::Loading || !currentEntryStarted())
            break;
        // Open once its duration is known.
        mpv_get_property_async(m_mpv, replyTag(m_generation, RequestDuration), "duration", MPV_FORMAT_DOUBLE);
        // The player that probes the audio output stops probing when the
        // file has no sound: no output will open.
        if (AudioOutputChoice::instance()->isProbing(m_audioKey))
            mpv_get_property_async(m_mpv, replyTag(m_generation, RequestAudioTrack), "current-tracks/audio/id",
                                   MPV_FORMAT_INT64);
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (m_entryId < 0 || end->playlist_entry_id != m_entryId)
            break; // an older load
        AudioOutputChoice::instance()->release(m_audioKey);
        const bool wasPlaying = m_state == State::Playing;
        resetLoad();
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            clearPicture();
            emit error(QString::fromUtf8(mpv_error_string(end->error)));
            break;
        }
        if (end->reason != MPV_END_FILE_REASON_EOF || m_endAction != MediaEndAction_KeepDisplay)
            clearPicture();
        if (wasPlaying)
            emit stopped();
        break;
    }
    default:
        break;
    }
}

void MpvVideoPlayer::handleReply(const mpv_event &event)
{
    const uint64_t generation = event.reply_userdata >> kRequestBits;
    const auto request = Request(event.reply_userdata & ((1u << kRequestBits) - 1));
    if (request == RequestOther || generation != m_generation)
        return; // a request of an older load
    switch (request) {
    case RequestLoad: {
        if (m_state != State::Loading)
            break;
        if (event.error < 0) {
            AudioOutputChoice::instance()->release(m_audioKey);
            resetLoad();
            clearPicture();
            emit error(QString::fromUtf8(mpv_error_string(event.error)));
            break;
        }
        // mpv answers the load before the file begins.
        const mpv_node &result = static_cast<const mpv_event_command *>(event.data)->result;
        if (result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                    result.u.list->values[i].format == MPV_FORMAT_INT64)
                    m_entryId = result.u.list->values[i].u.int64;
            }
        }
        if (m_entryId < 0)
            Logger::write(Logger::Error, "[MpvVideoPlayer] mpv gave no playlist entry for %s",
                          m_file.toUtf8().constData());
        break;
    }
    case RequestDuration: {
        if (m_state != State::Loading)
            break;
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        if (event.error >= 0 && property->format == MPV_FORMAT_DOUBLE) {
            const double seconds = *static_cast<const double *>(property->data);
            if (seconds > 0)
                m_duration = qint64(seconds * 1000.0);
        }
        m_state = State::Loaded;
        if (m_pendingSeek >= 0) {
            seekNow(m_pendingSeek);
            m_pendingSeek = -1;
        }
        if (m_wantPlay)
            startPlayback();
        break;
    }
    case RequestAudioTrack:
        if (event.error < 0) // no sound in this file
            AudioOutputChoice::instance()->release(m_audioKey);
        break;
    case RequestStop:
        // mpv has stopped: an output it was opening is open or failed by now.
        AudioOutputChoice::instance()->release(m_audioKey);
        break;
    case RequestOther:
        break;
    }
}

void MpvVideoPlayer::handlePropertyChange(const mpv_event &event)
{
    const auto *property = static_cast<const mpv_event_property *>(event.data);
    switch (event.reply_userdata) {
    case ObservedTimePos:
        if (property->format == MPV_FORMAT_DOUBLE && currentEntryStarted())
            m_position = qint64(*static_cast<const double *>(property->data) * 1000.0 + 0.5);
        break;
    case ObservedDuration:
        if (property->format == MPV_FORMAT_DOUBLE && currentEntryStarted() && m_state != State::Loading) {
            const double seconds = *static_cast<const double *>(property->data);
            if (seconds > 0)
                m_duration = qint64(seconds * 1000.0);
        }
        break;
    case ObservedAudioOutput:
        if (property->format == MPV_FORMAT_STRING) {
            const char *name = *static_cast<char *const *>(property->data);
            AudioOutputChoice::instance()->probed(m_audioKey, QByteArray(name ? name : ""));
        }
        break;
    default:
        break;
    }
}

void MpvVideoPlayer::renderFrame()
{
    if (!m_render)
        return;
    QImage *target = &m_scratch;
    if (m_view)
        target = &m_view->frameBuffer(m_view->targetSize());
    else if (m_scratch.isNull())
        m_scratch = QImage(16, 16, QImage::Format_RGB32);
    if (target->isNull())
        return;
    int size[2] = {target->width(), target->height()};
    size_t stride = size_t(target->bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, kPixelFormat},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, target->bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(m_render, params);
    if (m_view)
        m_view->frameReady();
}

void MpvVideoPlayer::clearPicture()
{
    if (m_view)
        m_view->clearFrame();
}

// A failure found while loading: reported from the event loop, like every
// other notice, and only when no newer load has begun meanwhile.
void MpvVideoPlayer::reportError(const QString &message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message, file = m_file]() {
            if (m_state == State::Idle && m_file == file)
                emit error(message);
        },
        Qt::QueuedConnection);
}
