#pragma once

class QScreen;
class QWidget;

// Where a top-level window opens: within the available area (less the task
// bars) of the screen it opens on, at the size it has where that fits. For
// windows whose form can be larger than a small screen (the compare window's
// two panes), called just before they are shown.
class ScreenFit
{
public:
    // The screen a window opens on: the one of the window it is opened from
    // (the active window) while it has never been placed, else the one it
    // lies on.
    static QScreen *screenOf(const QWidget *window);

    // A hidden top-level window made to open within that screen's available
    // area: narrower or lower where it does not fit (never below its minimum
    // size), and moved into the area where it would lie outside it (centred
    // when it has never been placed, else as little as needed). A window that
    // fits and lies inside is left as it is; a shown, maximized or full-screen
    // one too.
    static void fitBeforeShow(QWidget *window);
};
