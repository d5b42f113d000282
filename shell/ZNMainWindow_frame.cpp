// Page switching, the window's own frame (drag, minimise, maximise) and the
// notice box every part of the program shows through.
#include "ZNMainWindow.h"

#include "AppPaths.h"
#include "FrameShadow.h"
#include "FileManagerItem.h"
#include "FormPages.h"
#include "MyMessageBox.h"
#include "ZNToastWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace {

// The %1 in the two icon styles is the page index, filled in by switchPage(): page 2 selected
// gives icon_2_blue.png, and icon_2_gray.png once it is left.
const char *const EntryNormalStyle = "background-color: #f5f5f5;";
const char *const EntrySelectedStyle = "background-color: rgb(255, 255, 255);";
const char *const IconNormalStyle = "border-image: url(:/vintrel/Resources/icon_%1_gray.png);";
const char *const IconSelectedStyle = "border-image: url(:/vintrel/Resources/icon_%1_blue.png);";
const char *const TextNormalStyle = "font-family: \"MiSans Normal\"; font-size:14px; color: rgb(126, 126, 126); ";
const char *const TextSelectedStyle = "font-family: \"MiSans Normal\"; font-size:14px; color: #409eff;";

QString changeIpButtonStyle()
{
    const QString tabs(11, QLatin1Char('\t'));
    return QStringLiteral("font-family: \"MiSans Normal\";") + tabs + QStringLiteral("font-size: 14px;") + tabs +
           QStringLiteral("color: #409eff;") + tabs + QStringLiteral("background-color: #ffffff;") + tabs +
           QStringLiteral("border-radius: 4px;") + tabs + QStringLiteral("border: 1px solid  #409eff;");
}

} // namespace

// Changes the page and the look of its menu entry together. The widgets are found by object name,
// so page N needs a widgetIndex_N inside widget_2, with icon_N and font_N below it. Without the
// entry the page is not changed at all; a missing icon or text only keeps its old style.
void ZNMainWindow::switchPage(int type)
{
    const int current = ui.stackedWidget->currentIndex();
    // eventFilter() passes -1 for a press on a widget that is no menu entry, and that ends here,
    // as does a press on the entry of the page already shown.
    if (type < 0 || type >= ui.stackedWidget->count() || type == current)
        return;

    QWidget *currentEntry = ui.widget_2->findChild<QWidget *>(QStringLiteral("widgetIndex_%1").arg(current));
    QWidget *newEntry = ui.widget_2->findChild<QWidget *>(QStringLiteral("widgetIndex_%1").arg(type));
    if (!currentEntry || !newEntry)
        return;
    FormPages::join(ui.stackedWidget, type);

    // The old entry is found through the current index, so the restyling has to come before
    // setCurrentIndex() below.
    currentEntry->setStyleSheet(QString::fromLatin1(EntryNormalStyle));
    newEntry->setStyleSheet(QString::fromLatin1(EntrySelectedStyle));

    if (QWidget *icon = currentEntry->findChild<QWidget *>(QStringLiteral("icon_%1").arg(current)))
        icon->setStyleSheet(QString::fromLatin1(IconNormalStyle).arg(current));
    if (QWidget *text = currentEntry->findChild<QWidget *>(QStringLiteral("font_%1").arg(current)))
        text->setStyleSheet(QString::fromLatin1(TextNormalStyle));
    if (QWidget *icon = newEntry->findChild<QWidget *>(QStringLiteral("icon_%1").arg(type)))
        icon->setStyleSheet(QString::fromLatin1(IconSelectedStyle).arg(type));
    if (QWidget *text = newEntry->findChild<QWidget *>(QStringLiteral("font_%1").arg(type)))
        text->setStyleSheet(QString::fromLatin1(TextSelectedStyle));

    if (type == 0)
        ui.lineEdit_searchName->clear();
    if (type == 1)
        loadAutoConfig();
    // The search text is cleared at each entry to page 3, but the output folder is opened from
    // here only as long as recordsPageBuilt is false.
    if (type == 3) {
        ui.lineEdit_searchName_2->clear();
        if (!recordsPageBuilt)
            openOutputFolder();
    }
    if (type == 4)
        loadDeviceAddress();
    // A switch to another page also closes the address editor of page 4 and gives its button the
    // normal style back, so the page is not found half-edited on return.
    if (type != 4) {
        ui.widget_changeIp->hide();
        ui.btn_changeIp->setStyleSheet(changeIpButtonStyle());
    }

    ui.stackedWidget->setCurrentIndex(type);
}

// Sees the events of the widgets it is installed on before they do. It reacts and then hands the
// event to QMainWindow, so that the list and the buttons still handle their own presses and
// hovering.
bool ZNMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (watched == ui.listWidget->viewport()) {
            // A press with exactly Ctrl held leaves the selection alone, so that tiles can be
            // added to it.
            if (mouse->button() == Qt::LeftButton && QApplication::keyboardModifiers() != Qt::ControlModifier) {
                const QModelIndex index = ui.listWidget->indexAt(mouse->pos());
                // indexAt() gives an invalid index with row -1 for a press beside the tiles, and
                // item(-1) is null: a press on empty space clears the selection.
                QListWidgetItem *item = ui.listWidget->item(index.row());
                if (!item) {
                    for (FileManagerItem *tile : qAsConst(fileItems)) {
                        if (tile && tile->isSelected())
                            tile->setSelected(false);
                    }
                }
                updateSelectAllButton();
            }
            break;
        }
        int index = -1;
        if (watched == ui.widgetIndex_0)
            index = 0;
        else if (watched == ui.widgetIndex_1)
            index = 1;
        else if (watched == ui.widgetIndex_2)
            index = 2;
        else if (watched == ui.widgetIndex_3)
            index = 3;
        else if (watched == ui.widgetIndex_4)
            index = 4;
        // Pressing entry 0 while page 0 is shown goes back to the input folder. This is tested
        // before switchPage(), which would make 0 the current index and let the first press on the
        // entry count as such a second one.
        if (index == 0 && index == ui.stackedWidget->currentIndex()) {
            changeFolder(currentPath, AppPaths::appDir() + QStringLiteral("/input"));
            goBackMode = false;
            updateFolderButton();
        }
        switchPage(index);
        break;
    }
    case QEvent::Enter:
        if (watched == ui.btn_folder) {
            folderButtonHovered = true;
            updateFolderButton();
        } else if (watched == ui.btn_batch_del || watched == ui.output_btn_batch_del) {
            static_cast<QAbstractButton *>(watched)->setIcon(QIcon(QStringLiteral(":/vintrel/Resources/zn_batch_del_hov.png")));
        } else if (watched == ui.btn_batch_retry) {
            ui.btn_batch_retry->setIcon(QIcon(QStringLiteral(":/vintrel/Resources/zn_batch_retry_hov.png")));
        } else if (watched == ui.btn_batch_download) {
            ui.btn_batch_download->setIcon(QIcon(QStringLiteral(":/vintrel/Resources/zn_batch_download_hov.png")));
        }
        break;
    case QEvent::Leave:
        if (watched == ui.btn_folder) {
            folderButtonHovered = false;
            updateFolderButton();
        } else if (watched == ui.btn_batch_del || watched == ui.output_btn_batch_del) {
            static_cast<QAbstractButton *>(watched)->setIcon(QIcon(QStringLiteral(":/vintrel/Resources/zn_batch_del_nor.png")));
        } else if (watched == ui.btn_batch_retry) {
            ui.btn_batch_retry->setIcon(QIcon(QStringLiteral(":/vintrel/Resources/zn_batch_retry_nor.png")));
        } else if (watched == ui.btn_batch_download) {
            ui.btn_batch_download->setIcon(QIcon(QStringLiteral(":/vintrel/Resources/zn_batch_download_nor.png")));
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ZNMainWindow::mousePressEvent(QMouseEvent *event)
{
    // Keeps the distance from the window's corner to the cursor. Pressed at (500, 120) with the
    // window at (400, 100) it is (100, 20); a move to (530, 150) then puts the window at (430,
    // 130).
    if (event->button() == Qt::LeftButton && event->pos().y() < ui.title_widget->height())
        dragPosition = event->globalPos() - geometry().topLeft();
    QWidget::mousePressEvent(event);
}

void ZNMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton && event->pos().y() < ui.title_widget->height()) {
        move(event->globalPos() - dragPosition);
        // Toasts are windows of their own, placed in global coordinates, and do not follow by
        // themselves. This comes after move(), since geometry() must give the new place.
        ZNToastWidget::relayoutAll(geometry());
    }
    QWidget::mouseMoveEvent(event);
}

void ZNMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

void ZNMainWindow::paintEvent(QPaintEvent *)
{
    // The margin around the central widget stays transparent and shows only
    // the drop shadow.
    static FrameShadow shadow(QColor(QStringLiteral("#9e9e9e")), 15);
    QPainter painter(this);
    shadow.paint(painter, ui.centralWidget->geometry());
    // The flag lets only the first paint queue afterFirstPaint(). The zero timer runs it from the
    // event loop, after this paint event has returned, so its work does not go on inside painting.
    if (!firstPaintSeen) {
        firstPaintSeen = true;
        QTimer::singleShot(0, this, [this]() { afterFirstPaint(); });
    }
}

void ZNMainWindow::setMaxButtonIcon(bool maximized)
{
    ui.btn_max->setStyleSheet(maximized ? QStringLiteral("border-image: url(:/vintrel/Resources/icon_recover.png);")
                                        : QStringLiteral("border-image: url(:/vintrel/Resources/icon_max.png);"));
}

// Catches changes of state that do not come from the maximise button, so that its icon still fits
// the window.
void ZNMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        // Both tests compare the whole state. A minimised window, even one that was maximised
        // before, matches neither and keeps its icon until it is restored.
        if (state == Qt::WindowMaximized)
            setMaxButtonIcon(true);
        else if (state == Qt::WindowNoState)
            setMaxButtonIcon(false);
    }
    QWidget::changeEvent(event);
}

void ZNMainWindow::onMinClicked()
{
    showMinimized();
}

void ZNMainWindow::onMaxClicked()
{
    if (isMaximized()) {
        showNormal();
        setMaxButtonIcon(false);
    } else {
        showMaximized();
        setMaxButtonIcon(true);
    }
}

// exec() returns only when the box is closed, so a direct caller waits for the user.
void ZNMainWindow::slot_noticeMsg(QString message)
{
    // Text of nothing but blanks and line breaks opens no box. The simplified copy serves this
    // test alone: the box gets the message with its line breaks, which the start-up report needs
    // between its paragraphs.
    if (message.simplified().isEmpty())
        return;
    MyMessageBox box(this);
    box.setMessage(message);
    box.exec();
}
