#pragma once

#include <QObject>
#include <QString>

class SingleScreenPlay;

// Plays a comparison in two separate windows, the source in one and the
// compressed file in the other: started together, paused and resumed
// together by Space or Enter in either window, restarted together once both
// have ended. One instance per process, made on first use (with its two
// hidden windows) and never destroyed. GUI thread only.
class WQSameScreenPlay : public QObject
{
    Q_OBJECT
public:
    // The process's controller, made on the first call.
    static WQSameScreenPlay *getInstance();

    // Plays the pair in the two windows; when that very pair is loaded
    // already, only raises both windows.
    void setFiles(QString source, QString compressed);
    // Stops and hides both windows and forgets the pair.
    void stopAll();

    // The source of the running comparison; empty when none plays. The
    // workspace reads it to keep a playing file out of a move.
    QString oldFile;
    // The compressed file of the running comparison; empty otherwise. The
    // records page stops a player that holds a file it is about to delete.
    QString comparedFile() const { return newFile; }

signals:
    // A window's failure notice, passed on after both windows stopped.
    void sig_textMessage(QString str);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WQSameScreenPlay();

    void onPlayerStopped(SingleScreenPlay *window);

    QString newFile;
    SingleScreenPlay *oldWindow = nullptr;
    SingleScreenPlay *newWindow = nullptr;
    bool started = false;
    // Which window's player has ended since it last started.
    bool oldEnded = false;
    bool newEnded = false;
    bool loop = false;
};
