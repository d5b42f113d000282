#include "DialogShadow.h"

#include "FlatButtons.h"
#include "ScreenTranslucency.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace {

// Paints the edge of an opaque dialog in its 1-px rim: a line in the
// form's palette (its dark shade, the tone of the shadow), drawn over the
// dialog's background before its panel covers the inside.
class DialogEdge : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == parent()) {
            auto *dialog = static_cast<QWidget *>(watched);
            QPainter painter(dialog);
            painter.setPen(dialog->palette().color(QPalette::Dark));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(dialog->rect().adjusted(0, 0, -1, -1));
        }
        return false;
    }
};

} // namespace

void DialogShadow::apply(QWidget *dialog)
{
    FlatButtons::apply(dialog);
    if (!ScreenTranslucency::available()) {
        // The rim would be painted black: the dialog is drawn opaque, its
        // panel filling it but for a 1-px edge, so that it stands apart
        // from the page or the dialog behind it.
        dialog->setAttribute(Qt::WA_TranslucentBackground, false);
        dialog->setAttribute(Qt::WA_NoSystemBackground, false);
        dialog->setContentsMargins(1, 1, 1, 1);
        dialog->installEventFilter(new DialogEdge(dialog));
        return;
    }
    auto *shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#9e9e9e")));
    shadow->setBlurRadius(15);
    dialog->setGraphicsEffect(shadow);
    dialog->setContentsMargins(5, 5, 5, 5);
}
