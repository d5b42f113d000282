#pragma once

#include <QList>

class QStackedWidget;
class QWidget;

// The pages of the main form's stacked widget.
//
// Building the window, everything below it is polished at its first show,
// hidden pages included, and each page handed to the stack takes on the
// fonts, palettes and style sheets above it. While a Deferral is alive, the
// form (shell/DeferFormStyleSheets.cmake turns uic's page calls into these)
// builds the first page inside the stack and keeps every other page aside,
// whole and with its style sheets still waiting, behind an empty stand-in
// at its index. A page joins the stack (and gets its sheets) when it is
// shown, or when the window joins them all after its first paint; indexes
// and the current page are the same as without the deferral.
class FormPages
{
public:
    class Deferral
    {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral &) = delete;
        Deferral &operator=(const Deferral &) = delete;
    };

    // A new page of `stack`: inside it if it is the first page while
    // deferring, else without a parent (as uic makes them).
    static QWidget *newPage(QStackedWidget *stack);
    // Adds `page`; while deferring, only notes it for placePages().
    static void addPage(QStackedWidget *stack, QWidget *page);
    // Puts the pages noted while deferring in place: the first in the stack,
    // a stand-in for each of the others.
    static void placePages(QStackedWidget *stack);

    // The pages kept aside, in the order of their indexes.
    static QList<QWidget *> waiting(QStackedWidget *stack);
    // Puts the page kept aside for `index` in its place, with its sheets,
    // polished and laid out like the pages that were there when the window
    // first showed. Nothing if it is in place already.
    static void join(QStackedWidget *stack, int index);
    static void joinAll(QStackedWidget *stack);
};
