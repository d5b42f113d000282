#pragma once

class QString;
class QWidget;

// The main form's style sheets, applied once its widget tree is built.
//
// uic sets each widget's style sheet as it creates the widget; the pages of
// the stacked widget are built without a parent and handed over at the end,
// and every hand-over re-applies the sheets of the whole page (each widget
// below one with a sheet is polished again, once per sheet above it). The
// build runs uic's output for ZNMainWindow.ui (the header "ZNMainWindowForm.h") through
// shell/DeferFormStyleSheets.cmake, which turns each of those calls into
// defer() and ends setupUi() with applyDeferred(): the same sheets on the
// same widgets, set from the window down, each once, when no widget has been
// polished yet. Pages the form keeps aside (FormPages) get theirs when they
// join the stack; a sheet the program set on a widget in the meantime wins.
class FormStyleSheets
{
public:
    // Keeps `sheet` for `widget` until applyDeferred().
    static void defer(QWidget *widget, const QString &sheet);

    // Sets the kept sheets on `root` and the widgets below it, parents
    // before their children.
    static void applyDeferred(QWidget *root);

    // The sheet `widget` has, or will have once its kept one is set; and
    // the same to change it.
    static QString current(const QWidget *widget);
    static void replace(QWidget *widget, const QString &sheet);
};
