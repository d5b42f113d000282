#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM (a session logout, a service stop) and SIGINT (Ctrl+C in a
// terminal) into a signal on the GUI thread, so that the window can run its
// exit clean-up instead of the process just ending. The handler only
// writes the signal number to a pipe; a QSocketNotifier on the pipe's other
// end emits terminationRequested in the event loop. One watcher at a time;
// its destructor puts the previous handlers back. On Windows it does nothing
// (a session end reaches the window as a close).
class TerminationSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignalWatcher(QObject *parent = nullptr);
    ~TerminationSignalWatcher() override;

    // False when the pipe or the handlers could not be set up.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
