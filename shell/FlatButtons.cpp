#include "FlatButtons.h"

#include <QAbstractButton>
#include <QWidget>

void FlatButtons::apply(QWidget *window)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        const QString sheet = button->styleSheet();
        if (sheet.contains(QLatin1String("background"), Qt::CaseInsensitive) &&
            !sheet.contains(QLatin1String("border"), Qt::CaseInsensitive))
            button->setStyleSheet(sheet + QStringLiteral(" border: none;"));
    }
}
