#pragma once

#include <QWidget>

// The one-window player: one video, or a result beside its source. One
// instance per process, created hidden on first use and never destroyed.
class SameScreenPlay : public QWidget
{
    Q_OBJECT
public:
    static SameScreenPlay *getInstance();

signals:
    // Playback failures for the user.
    void sig_textMessage(QString str);

private:
    explicit SameScreenPlay(QWidget *parent = nullptr);
};
