/*
 * Simulates playback as a small state machine, without decoding anything. A load moves it from
 * Idle to Loading, and a queued callback, or finishOpening() when opening is held, then leads to
 * opened() or fail(). A play request made before the file is open is remembered in m_wantPlay and
 * honoured by opened(). Stopping, ending and failing all go back to Idle through finish() and
 * raise m_serial, so that a callback still queued for an earlier load does nothing.
 */
#include "FakeVideoPlayer.h"

#include <QFileInfo>
#include <QMetaObject>

FakeVideoPlayer::FakeVideoPlayer(QObject *parent)
    : VideoPlayer(parent)
{
    instances().append(this);
}

FakeVideoPlayer::~FakeVideoPlayer()
{
    instances().removeAll(this);
}

void FakeVideoPlayer::install()
{
    VideoPlayer::setFactory([](QObject *parent) -> VideoPlayer * { return new FakeVideoPlayer(parent); });
}

QList<FakeVideoPlayer *> &FakeVideoPlayer::instances()
{
    static QList<FakeVideoPlayer *> list;
    return list;
}

QHash<QString, qint64> &FakeVideoPlayer::durations()
{
    static QHash<QString, qint64> map;
    return map;
}

void FakeVideoPlayer::setRenderer(VideoView *v)
{
    view = v;
}

void FakeVideoPlayer::setFile(const QString &path)
{
    m_file = path;
}

QString FakeVideoPlayer::file() const
{
    return m_file;
}

void FakeVideoPlayer::load()
{
    ++loadCalls;
    // Counts in stopCalls too, and "stopped" for the old file goes out, or is queued, ahead of the
    // new opening.
    if (state == State::Playing)
        stop();
    state = State::Idle;
    m_wantPlay = false;
    m_paused = false;
    m_duration = 0;
    m_position = 0;
    if (m_file.isEmpty())
        return;
    state = State::Loading;
    // Two loads in a row take serials 1 and 2; the first callback then finds 1 != 2 and returns,
    // so just the second opens.
    const int serial = ++m_serial;
    if (holdOpening)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, serial]() {
            if (serial != m_serial || state != State::Loading)
                return; // an older load
            if (QFileInfo(m_file).fileName().contains(QLatin1String("broken")))
                fail();
            else
                opened();
        },
        Qt::QueuedConnection);
}

void FakeVideoPlayer::finishOpening()
{
    if (state != State::Loading)
        return;
    if (QFileInfo(m_file).fileName().contains(QLatin1String("broken")))
        fail();
    else
        opened();
}

void FakeVideoPlayer::opened()
{
    // Looked up by the exact path given to setFile(), in milliseconds.
    m_duration = durations().value(m_file, 10000);
    state = State::Loaded;
    if (m_wantPlay) {
        state = State::Playing;
        m_wantPlay = false;
        emit started();
    }
}

void FakeVideoPlayer::play()
{
    ++playCalls;
    switch (state) {
    case State::Idle:
        if (m_file.isEmpty())
            return;
        // Must come before the flag is set, since load() clears m_wantPlay.
        load();
        m_wantPlay = true;
        break;
    case State::Loading:
        m_wantPlay = true;
        break;
    case State::Loaded:
        state = State::Playing;
        emit started();
        break;
    case State::Playing:
        break;
    }
}

void FakeVideoPlayer::pause(bool paused)
{
    if (state == State::Playing)
        m_paused = paused;
}

void FakeVideoPlayer::stop()
{
    ++stopCalls;
    if (state == State::Idle)
        return;
    // Read before finish(), which resets the state to Idle. A load stopped before it played emits
    // nothing.
    const bool wasPlaying = state == State::Playing;
    ++m_serial;
    finish(false);
    m_duration = 0;
    if (!wasPlaying)
        return;
    if (!deferStopped) {
        emit stopped();
        return;
    }
    QMetaObject::invokeMethod(this, [this]() { emit stopped(); }, Qt::QueuedConnection);
}

void FakeVideoPlayer::finish(bool emitStopped)
{
    const bool wasPlaying = state == State::Playing;
    state = State::Idle;
    m_wantPlay = false;
    m_paused = false;
    m_position = 0;
    if (emitStopped && wasPlaying)
        emit stopped();
}

void FakeVideoPlayer::setPosition(qint64 ms)
{
    if (state == State::Idle)
        return;
    // Seeks made while still loading are recorded too, and the value is not clamped to the
    // duration.
    seeks.append(ms);
    m_position = ms;
}

qint64 FakeVideoPlayer::position() const
{
    return m_position;
}

qint64 FakeVideoPlayer::duration() const
{
    return m_duration;
}

bool FakeVideoPlayer::isPlaying() const
{
    return state == State::Playing;
}

bool FakeVideoPlayer::isPaused() const
{
    return m_paused;
}

void FakeVideoPlayer::setMediaEndAction(MediaEndAction action)
{
    endAction = action;
}

void FakeVideoPlayer::reachEnd()
{
    // Unlike stop() and fail(), this leaves the duration in place.
    ++m_serial;
    finish(true);
}

void FakeVideoPlayer::fail()
{
    ++m_serial;
    finish(false);
    m_duration = 0;
    emit error(QStringLiteral("unrecognized file format"));
}

void FakeVideoPlayer::setReportedPosition(qint64 ms)
{
    m_position = ms;
}
