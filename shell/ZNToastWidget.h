#pragma once

#include <QMap>
#include <QMutex>
#include <QRect>
#include <QWidget>

namespace Ui {
class ZNToastWidgetClass;
}

// A transient notice: warning icon, one line of text and a close button,
// centred over the top of an area and closed by itself after some seconds.
// Up to ten toasts are tracked in process-wide slots and stack downwards.
class ZNToastWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZNToastWidget(QWidget *parent = nullptr);
    ~ZNToastWidget() override;

    // Shows text centred in area (global coordinates); closes after seconds
    // (0 or less: only the close button closes it).
    void showMessage(const QString &text, const QRect &area, int seconds);
    // Re-stacks every tracked toast under the top of area, in slot order.
    static void relayoutAll(const QRect &area);
    void setPos(int x, int y);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void onCloseBtnClicked();

private:
    void placeInFreeSlot(const QRect &area);
    void releaseSlot(bool close);

    Ui::ZNToastWidgetClass *ui;

    static QMap<int, ZNToastWidget *> toastSlots;
    static QMutex toastSlotsMutex;
};
