/*
 * Keeps a folder's full name and path beside the label that shows it, which may hold a shortened
 * name. The background has two sources: setSelected sets it outright, while pointer events pass
 * through the widget's own event filter and change it for the moment. The selected flag joins
 * them, so a chosen row stays highlighted when the pointer leaves.
 */
#include "ZNMCItemWidget.h"

#include "WrappedText.h"
#include "ui_ZNMCItemWidget.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>

namespace {

const char *const kHighlightStyle = "background-color:#e0f5ff;";
const char *const kPlainStyle = "background-color:#ffffff;";

} // namespace

ZNMCItemWidget::ZNMCItemWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ZNMCItemWidgetClass)
{
    ui->setupUi(this);
    selected = false;
    text.clear();
    path.clear();
    installEventFilter(this);
}

ZNMCItemWidget::~ZNMCItemWidget()
{
    delete ui;
}

void ZNMCItemWidget::setText(const QString &name)
{
    text = name;
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    // A 300 px name is shown whole; a 600 px one is cut to 468 px at most, ellipsis included.
    const QString shown = metrics.horizontalAdvance(name) >= kMaxTextWidth
                              ? metrics.elidedText(name, Qt::ElideRight, kMaxTextWidth)
                              : name;
    // Folder names come from the disk: never read as rich text.
    ui->label_text->setTextFormat(Qt::PlainText);
    ui->label_text->setText(shown);
    ui->label_text->setToolTip(WrappedText::plainToolTip(name, ui->label_text));
}

void ZNMCItemWidget::setPath(const QString &folderPath)
{
    path = folderPath;
}

void ZNMCItemWidget::setSelected(bool isSelected)
{
    selected = isSelected;
    setStyleSheet(QString::fromLatin1(isSelected ? kHighlightStyle : kPlainStyle));
}

bool ZNMCItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::Enter)
            setStyleSheet(QString::fromLatin1(kHighlightStyle));
        else if (event->type() == QEvent::Leave && !selected)
            setStyleSheet(QString::fromLatin1(kPlainStyle));
    }
    // The base class returns false, so the event still reaches the widget.
    return QWidget::eventFilter(watched, event);
}
