#include "MyListWidget.h"
#include "ui_MyListWidget.h"

#include "ZNListWidgetDelegate.h"

namespace {
const int kColumnWidth = 200;
}

MyListWidget::MyListWidget(QWidget *parent)
    : QListWidget(parent), ui(new Ui::MyListWidget)
{
    setItemDelegate(new ZNListWidgetDelegate(this));
    ui->setupUi(this);
    setFocusPolicy(Qt::StrongFocus);
}

MyListWidget::~MyListWidget()
{
    delete ui;
}

int MyListWidget::spacingForWidth(int width)
{
    const int columns = width / kColumnWidth;
    if (columns <= 0)
        return 0;
    return (width % kColumnWidth) / columns;
}

void MyListWidget::mousePressEvent(QMouseEvent *event)
{
    // Selection belongs to the tiles: a press only takes the keyboard focus.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void MyListWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
}

void MyListWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
}

void MyListWidget::resizeEvent(QResizeEvent *event)
{
    // Arrives for the viewport; the columns follow the width of the whole grid.
    Q_UNUSED(event)
    setSpacing(spacingForWidth(width()));
}
