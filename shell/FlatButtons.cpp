/*
 * Walks all buttons below a window and edits their sheets by plain text search, so a sheet with
 * only border-radius already counts as having a border.
 */
#include "FlatButtons.h"

#include "FormStyleSheets.h"

#include <QAbstractButton>
#include <QWidget>

void FlatButtons::apply(QWidget *window)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        const QString sheet = FormStyleSheets::current(button);
        if (sheet.contains(QLatin1String("background"), Qt::CaseInsensitive) &&
            !sheet.contains(QLatin1String("border"), Qt::CaseInsensitive))
            FormStyleSheets::replace(button, sheet + QStringLiteral(" border: none;"));
    }
}
