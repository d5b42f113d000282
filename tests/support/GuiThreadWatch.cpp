/*
 * Each timer tick closes the current StallClock span and keeps the longest counted one with its
 * report. The getters also weigh the span still open, until the watched window hides.
 */
#include "GuiThreadWatch.h"

#include <QEvent>

GuiThreadWatch::GuiThreadWatch(QWidget *window)
    : m_window(window)
{
    connect(&m_timer, &QTimer::timeout, this, &GuiThreadWatch::lap);
    if (window)
        window->installEventFilter(this);
    m_timer.start(20);
}

void GuiThreadWatch::lap()
{
    QString report;
    const qint64 counted = m_gap.lap(&report);
    if (counted > m_longestMs) {
        m_longestMs = counted;
        m_longestReport = report;
    }
}

bool GuiThreadWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Hide && !m_ended) {
        // The last gap is closed before m_ended is set, since the getters then read only the
        // stored maximum.
        lap();
        m_timer.stop();
        m_ended = true;
    }
    return false;
}

qint64 GuiThreadWatch::longestGapMs() const
{
    return m_ended ? m_longestMs : qMax(m_longestMs, m_gap.countedMs());
}

QString GuiThreadWatch::report() const
{
    const qint64 open = m_ended ? 0 : m_gap.countedMs();
    // With 40 ms stored and 65 ms open, this tells 65 ms and the open span's report.
    return QStringLiteral("the GUI thread stood still for %1 ms (%2)")
        .arg(qMax(m_longestMs, open))
        .arg(open > m_longestMs ? m_gap.report() : m_longestReport);
}
