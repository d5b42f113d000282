#pragma once

#include "ui_SameScreenPlay.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class MainWindow;
class QTimer;
class VideoPlayer;

// The one-window player: one video, or a result beside its source under one
// slider and one play button, looping until the user closes it. One
// instance per process, created hidden on first use and never destroyed;
// closing only hides it, and the same instance serves the next playback.
// GUI thread only.
class SameScreenPlay : public QWidget
{
    Q_OBJECT
public:
    // The process's player window, made hidden on the first call.
    static SameScreenPlay *getInstance();

    // Compares a result with its source: the source plays in the left pane,
    // the compressed file in the right one. When that very pair is loaded
    // already, only brings the window forward.
    void setFiles(QString source, QString compressed);
    // Plays one file alone in the left pane; kind 1 labels it as a
    // compressed file, anything else as a source. When that file already
    // plays alone, only brings the window forward.
    void playOne(QString file, int kind);
    // Stops both players, hides the window and forgets both paths.
    void stopAll();

    // The file of the left pane (the source, or the one file played alone);
    // empty when nothing plays. The workspace reads it to keep a playing
    // file out of a move.
    QString oldFile;
    // The compressed file of the running comparison; empty otherwise. The
    // records page stops a player that holds a file it is about to delete.
    QString comparedFile() const { return newFile; }

signals:
    // The failure notice of a start, plain text, at most one per start.
    void sig_textMessage(QString str);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    explicit SameScreenPlay(QWidget *parent = nullptr);

    void initPlayers();
    void beginStart(const QString &source, const QString &compressed);
    void bringForward();
    void initConnections();
    void initDuration(QString file);
    void showMediaInfo(QString source, QString compressed);
    void togglePlayPause();
    void refreshPausedFrame();
    void refreshPlayButton();
    void seekBoth(qint64 ms);
    void reportError(VideoPlayer *player, bool compareText);

    void onMaxClicked();
    void onTimerTimeout();
    void onSliderReleased();
    void onZoomOldClicked();
    void onZoomNewClicked();
    void onOldStarted();
    void onNewStarted();
    void onOldStopped();
    void onNewStopped();
    void restartWhenBothEnded();
    void onOldError();
    void onNewError();

    QString newFile;
    QPoint dragPos;
    Ui::SameScreenPlay ui;
    MainWindow *newHost = nullptr;
    MainWindow *oldHost = nullptr;
    VideoPlayer *newPlayer = nullptr;
    VideoPlayer *oldPlayer = nullptr;
    QTimer *timer = nullptr;
    bool single = false;
    bool dragEnabled = true;
    bool errorArmed = false;
    bool started = false;
    // Which player has ended since it last started: both restart together
    // once both have, however far apart they started.
    bool oldEnded = false;
    bool newEnded = false;
    bool loop = false;
    // Counts starts and stops; a probe of an earlier start is dropped.
    int startCount = 0;
};
