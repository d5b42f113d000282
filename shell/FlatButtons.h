#pragma once

class QWidget;

// A button whose style sheet sets a background but no border is drawn as a
// native bevel filled with that background; in a translucent window a
// transparent one shows as a black square under X11 (a hole where the
// screen composites). Such buttons get " border: none;" added to their
// sheet, so that they show just their icon or text on the page. Applied by
// the main window and by every frameless dialog (DialogShadow) once their
// forms are built (a sheet still kept for a page waiting aside is changed
// where it is kept).
class FlatButtons
{
public:
    static void apply(QWidget *window);
};
