#pragma once

class QWidget;

// The frameless dialogs' drop shadow: offset 0, colour "#9e9e9e", blur radius
// 15, falling on a transparent rim of 5 px around the dialog's panel.
class DialogShadow
{
public:
    static void apply(QWidget *dialog);
};
