#include "FormStyleSheets.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

const char *const DeferredSheet = "_vintrel_deferredStyleSheet";

void applyKept(QWidget *widget)
{
    const QVariant sheet = widget->property(DeferredSheet);
    if (!sheet.isValid())
        return;
    widget->setProperty(DeferredSheet, QVariant());
    widget->setStyleSheet(sheet.toString());
}

} // namespace

void FormStyleSheets::defer(QWidget *widget, const QString &sheet)
{
    widget->setProperty(DeferredSheet, sheet);
}

void FormStyleSheets::applyDeferred(QWidget *root)
{
    applyKept(root);
    // findChildren lists each child before the widgets below it.
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        applyKept(widget);
}
