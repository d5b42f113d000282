#pragma once

class QWidget;

// The frameless dialogs' drop shadow: offset 0, colour "#9e9e9e", blur radius
// 15, falling on a transparent rim of 5 px around the dialog's panel. Where
// the screen cannot show translucency (ScreenTranslucency) the dialog is
// opaque, without shadow, its rim 1 px wide and drawn in the dark shade of
// its palette. Also makes the dialog's flat buttons (FlatButtons); called
// once the dialog's form is built.
class DialogShadow
{
public:
    static void apply(QWidget *dialog);
};
