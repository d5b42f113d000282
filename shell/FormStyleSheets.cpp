#include "FormStyleSheets.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

const char *const DeferredSheet = "_vintrel_deferredStyleSheet";
// The widget's own sheet when the form's was kept (a custom widget may set
// one in its constructor).
const char *const SheetBefore = "_vintrel_sheetBeforeDeferral";

void applyKept(QWidget *widget)
{
    const QVariant sheet = widget->property(DeferredSheet);
    if (!sheet.isValid())
        return;
    const QString before = widget->property(SheetBefore).toString();
    widget->setProperty(DeferredSheet, QVariant());
    widget->setProperty(SheetBefore, QVariant());
    // A sheet the program set since (on a page that waited to be shown)
    // came later than the form's, and stays.
    if (widget->styleSheet() == before)
        widget->setStyleSheet(sheet.toString());
}

} // namespace

void FormStyleSheets::defer(QWidget *widget, const QString &sheet)
{
    widget->setProperty(DeferredSheet, sheet);
    widget->setProperty(SheetBefore, widget->styleSheet());
}

void FormStyleSheets::applyDeferred(QWidget *root)
{
    applyKept(root);
    // findChildren lists each child before the widgets below it.
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        applyKept(widget);
}

QString FormStyleSheets::current(const QWidget *widget)
{
    const QVariant kept = widget->property(DeferredSheet);
    return kept.isValid() ? kept.toString() : widget->styleSheet();
}

void FormStyleSheets::replace(QWidget *widget, const QString &sheet)
{
    if (widget->property(DeferredSheet).isValid())
        widget->setProperty(DeferredSheet, sheet);
    else
        widget->setStyleSheet(sheet);
}
