#include "MpvVideoPlayer.h"

#include "Logger.h"
#include "VideoView.h"

#include <QFileInfo>
#include <QtEndian>

#include <mpv/client.h>
#include <mpv/render.h>

namespace {

// QImage::Format_RGB32 as bytes in memory.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
char kPixelFormat[] = "bgr0";
#else
char kPixelFormat[] = "0rgb";
#endif

void setOption(mpv_handle *mpv, const char *name, const QByteArray &value)
{
    mpv_set_option_string(mpv, name, value.constData());
}

} // namespace

MpvVideoPlayer::MpvVideoPlayer(QObject *parent)
    : VideoPlayer(parent)
{
}

// mpv starts with the first load, so that players that never play cost
// nothing at start-up.
bool MpvVideoPlayer::ensureHandle()
{
    if (m_mpv)
        return true;
    if (m_handleFailed)
        return false;
    m_handleFailed = true;
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        Logger::write(Logger::Error, "[MpvVideoPlayer] mpv_create failed");
        return false;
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
    // Without a usable sound device the video plays on in silence; mpv
    // would otherwise end every file with an error.
    setOption(mpv, "audio-fallback-to-null", "yes");
    const QByteArray audioOutput = qgetenv("VINTREL_AUDIO_OUTPUT");
    if (!audioOutput.isEmpty())
        setOption(mpv, "ao", audioOutput);
    if (mpv_initialize(mpv) < 0) {
        Logger::write(Logger::Error, "[MpvVideoPlayer] mpv_initialize failed");
        mpv_terminate_destroy(mpv);
        return false;
    }
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&m_render, mpv, params) < 0) {
        Logger::write(Logger::Error, "[MpvVideoPlayer] mpv_render_context_create failed");
        m_render = nullptr;
        mpv_terminate_destroy(mpv);
        return false;
    }
    m_mpv = mpv;
    m_handleFailed = false;
    mpv_render_context_set_update_callback(m_render, &MpvVideoPlayer::onRenderUpdate, this);
    mpv_set_wakeup_callback(m_mpv, &MpvVideoPlayer::onWakeup, this);
    return true;
}

MpvVideoPlayer::~MpvVideoPlayer()
{
    // The render context goes first: mpv requires it to be freed while its
    // handle still exists. Clearing the callbacks waits for one that runs.
    if (m_render) {
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
        m_render = nullptr;
    }
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
    }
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

void MpvVideoPlayer::renderNewFrame()
{
    if (m_render && (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME))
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

void MpvVideoPlayer::load()
{
    if (m_state == State::Playing)
        stop();
    else if (m_state != State::Idle && m_mpv)
        mpv_command_string(m_mpv, "stop");
    m_state = State::Idle;
    m_entryId = -1;
    m_wantPlay = false;
    m_paused = false;
    m_pendingSeek = -1;
    m_duration = 0;
    clearPicture();
    if (m_file.isEmpty())
        return;
    if (!ensureHandle()) {
        reportError(QStringLiteral("the player is not available"));
        return;
    }
    // Opened paused: the first frame shows, playback waits for play().
    int paused = 1;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &paused);
    // An absolute path, so that no file name is ever taken for a URL or an option.
    const QByteArray path = QFileInfo(m_file).absoluteFilePath().toUtf8();
    const char *args[] = {"loadfile", path.constData(), "replace", nullptr};
    mpv_node result;
    const int rc = mpv_command_ret(m_mpv, args, &result);
    if (rc < 0) {
        reportError(QString::fromUtf8(mpv_error_string(rc)));
        return;
    }
    int64_t id = -1;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                id = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    if (id < 0)
        mpv_get_property(m_mpv, "playlist/0/id", MPV_FORMAT_INT64, &id);
    m_entryId = id;
    m_state = State::Loading;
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
    int paused = 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &paused);
    emit started();
}

void MpvVideoPlayer::pause(bool paused)
{
    if (m_state != State::Playing)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
    m_paused = paused;
}

void MpvVideoPlayer::stop()
{
    if (m_state == State::Idle)
        return;
    const bool wasPlaying = m_state == State::Playing;
    m_state = State::Idle;
    m_entryId = -1; // the end of this load is reported here, not by mpv
    m_wantPlay = false;
    m_paused = false;
    m_pendingSeek = -1;
    m_duration = 0;
    if (m_mpv)
        mpv_command_string(m_mpv, "stop");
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
    mpv_command(m_mpv, args);
}

qint64 MpvVideoPlayer::position() const
{
    if (m_state == State::Idle || !m_mpv)
        return 0;
    double seconds = 0;
    if (mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return 0;
    return qint64(seconds * 1000.0 + 0.5);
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
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvVideoPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        m_startedEntryId = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED: {
        // Belongs to the entry that started last.
        if (m_state != State::Loading || m_entryId < 0 || m_startedEntryId != m_entryId)
            break;
        double seconds = 0;
        if (mpv_get_property(m_mpv, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0 && seconds > 0)
            m_duration = qint64(seconds * 1000.0);
        m_state = State::Loaded;
        if (m_pendingSeek >= 0) {
            seekNow(m_pendingSeek);
            m_pendingSeek = -1;
        }
        if (m_wantPlay)
            startPlayback();
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (m_entryId < 0 || end->playlist_entry_id != m_entryId)
            break; // an older load
        const bool wasPlaying = m_state == State::Playing;
        m_state = State::Idle;
        m_entryId = -1;
        m_wantPlay = false;
        m_paused = false;
        m_pendingSeek = -1;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            m_duration = 0;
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
