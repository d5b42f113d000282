#pragma once

#include <QObject>

// Plays a comparison in two separate windows. One instance per process,
// made on first use and never destroyed.
class WQSameScreenPlay : public QObject
{
    Q_OBJECT
public:
    static WQSameScreenPlay *getInstance();

signals:
    // Playback failures for the user.
    void sig_textMessage(QString str);

private:
    WQSameScreenPlay() = default;
};
