#include "ScreenFit.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

QScreen *ScreenFit::screenOf(const QWidget *window)
{
    // Never moved by the program nor dragged by the user: it opens beside
    // the window the user opened it from.
    if (!window->testAttribute(Qt::WA_Moved)) {
        const QWidget *from = QApplication::activeWindow();
        if (from && from != window && from->screen())
            return from->screen();
    }
    return window->screen();
}

void ScreenFit::fitBeforeShow(QWidget *window)
{
    if (!window || !window->isWindow() || window->isVisible()
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Its minimum size as its layout makes it.
    if (window->layout())
        window->layout()->activate();
    // The frame the window system draws around it, once known (none around
    // a frameless window).
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QSize size = window->size().boundedTo(area.size().shrunkBy(frame)).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);

    const QRect laid(window->pos(), size.grownBy(frame));
    if (area.contains(laid))
        return;
    QPoint at = laid.topLeft();
    if (!window->testAttribute(Qt::WA_Moved))
        at = QPoint(area.left() + (area.width() - laid.width()) / 2, area.top() + (area.height() - laid.height()) / 2);
    // Inside the area; one larger than the area (its minimum size) from the
    // area's top left corner, its title bar on the screen.
    at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - laid.width())));
    at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - laid.height())));
    window->move(at);
}
