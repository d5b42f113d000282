#include "DialogShadow.h"

#include "FlatButtons.h"
#include "ScreenTranslucency.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QWidget>

void DialogShadow::apply(QWidget *dialog)
{
    FlatButtons::apply(dialog);
    if (!ScreenTranslucency::available()) {
        // The rim would be painted black: the dialog is drawn opaque, its
        // panel filling it, without the shadow.
        dialog->setAttribute(Qt::WA_TranslucentBackground, false);
        dialog->setAttribute(Qt::WA_NoSystemBackground, false);
        dialog->setContentsMargins(0, 0, 0, 0);
        return;
    }
    auto *shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#9e9e9e")));
    shadow->setBlurRadius(15);
    dialog->setGraphicsEffect(shadow);
    dialog->setContentsMargins(5, 5, 5, 5);
}
