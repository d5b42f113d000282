#pragma once

#include "StallClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

// Whether the window answers: a timer on the GUI thread that should tick
// every 20 ms, and the longest the thread kept it waiting. Each gap between
// two ticks counts as a StallClock counts it: only for the time the GUI
// thread could have run and did not, not for the time the busy machine
// took from it. Given a window, the watch ends when the window hides: what
// the thread does afterwards no user waits for.
class GuiThreadWatch : public QObject
{
    Q_OBJECT

public:
    explicit GuiThreadWatch(QWidget *window = nullptr);
    // The longest gap so far that counts against the program, in
    // milliseconds (the gap still open included).
    qint64 longestGapMs() const;
    // What the longest gap was made of, for a failure's message.
    QString report() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lap();

    QTimer m_timer;
    StallClock m_gap;
    QPointer<QWidget> m_window;
    bool m_ended = false;
    qint64 m_longestMs = 0;
    QString m_longestReport;
};
