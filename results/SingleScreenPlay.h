#pragma once

#include "ui_SingleScreenPlay.h"

#include <QPoint>
#include <QWidget>

class MainWindow;
class VideoPlayer;

// One frameless window that plays one video, without controls of its own:
// the two-window comparison owns two of them and starts, pauses and stops
// them together. Reports its player's start, stop and failure and its own
// closing by signals. GUI thread only.
class SingleScreenPlay : public QWidget
{
    Q_OBJECT
public:
    explicit SingleScreenPlay(QWidget *parent = nullptr);

    // Loads the file (captioned as compressed or original), shows its
    // facts and the window; playback waits for play().
    void setFile(QString file, bool isCompressed);
    void play();
    void pause(bool pause);
    // Stops the player and hides the window.
    void stop();
    void showMediaInfo(QString file);
    void refreshPausedFrame();

    // The window's player, for the controller's play and pause state.
    VideoPlayer *player = nullptr;

signals:
    void sig_textMessage(QString str);
    void sig_close();
    void sig_player_started();
    void sig_player_stoped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initPlayer();
    void initConnections();
    void toggleMaximized();
    void onPlayerError();

    QPoint dragPos;
    Ui::SingleScreenPlay ui;
    MainWindow *host = nullptr;
    bool errorArmed = false;
    // Counts the files set; a probe of an earlier one is dropped.
    int fileCount = 0;
};
