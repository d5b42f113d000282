#pragma once

#include <QObject>
#include <QString>

#include <functional>

class VideoView;

// One video player as the player windows use it: a file, load, play, pause,
// stop, seek, position and duration, and three notices. The windows create
// their players through create(), so tests can put a scripted player in.
//
// What every implementation keeps to:
// - signals reach the GUI thread as queued events of the player's thread;
//   none is ever emitted from another thread;
// - "stopped" follows stop() of a playing player (at once) and the end of
//   the file; a load that ended or was replaced never reports again;
// - "started" follows play() once the file is open;
// - "error" follows a file that cannot be opened or played; the player is
//   then stopped and ready for the next file;
// - duration() is 0 until the file has been opened;
// - isPlaying() stays true while paused, until the player stops;
// - play() after the end of the file starts it again from its beginning;
// - setPosition() while stopped does nothing.
class VideoPlayer : public QObject
{
    Q_OBJECT
public:
    // What the picture shows once the file has ended.
    enum MediaEndAction {
        MediaEndAction_Default,    // the picture turns black
        MediaEndAction_KeepDisplay // the last frame stays on screen
    };
    using Factory = std::function<VideoPlayer *(QObject *parent)>;

    explicit VideoPlayer(QObject *parent = nullptr);
    ~VideoPlayer() override;

    // A new player (the libmpv one unless a factory is set).
    static VideoPlayer *create(QObject *parent);
    // Replaces the way players are made; an empty factory restores libmpv.
    static void setFactory(const Factory &factory);

    // The picture the player draws into (not owned).
    virtual void setRenderer(VideoView *view) = 0;
    // The file of the next load; changes nothing that plays.
    virtual void setFile(const QString &path) = 0;
    virtual QString file() const = 0;
    // Opens the file without playing it; a playing file is stopped first.
    virtual void load() = 0;
    // Plays the loaded file (loading it first when needed); resumes nothing.
    virtual void play() = 0;
    // Pauses (true) or resumes (false) a playing file.
    virtual void pause(bool paused) = 0;
    // Stops playback; "stopped" is emitted before it returns when a file played.
    virtual void stop() = 0;
    // Seeks to a position in milliseconds, exactly.
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    virtual void setMediaEndAction(MediaEndAction action) = 0;

signals:
    void started();
    void stopped();
    // A file that cannot be opened or decoded; message is the backend's text.
    void error(const QString &message);
};
