#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class ZNMCItemWidgetClass;
}

// One row of the move-target picker: a folder icon and the folder's name,
// highlighted under the pointer and while it is the chosen target.
class ZNMCItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZNMCItemWidget(QWidget *parent = nullptr);
    ~ZNMCItemWidget() override;

    // Shows the name, elided at the right from 468 px on; the tooltip always
    // holds the whole name.
    void setText(const QString &text);
    void setPath(const QString &path);
    void setSelected(bool selected);

    QString text;
    QString path;
    bool selected = false;

    // The width from which a name is elided, in the label's font.
    static const int kMaxTextWidth = 468;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::ZNMCItemWidgetClass *ui;
};
