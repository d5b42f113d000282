#include "DialogShadow.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QWidget>

void DialogShadow::apply(QWidget *dialog)
{
    auto *shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#9e9e9e")));
    shadow->setBlurRadius(15);
    dialog->setGraphicsEffect(shadow);
    dialog->setContentsMargins(5, 5, 5, 5);
}
