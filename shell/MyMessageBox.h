#pragma once

#include <QDialog>
#include <QPoint>

class LabelTextWrap;

namespace Ui {
class MessageBox;
}

// The modal prompt for notices and questions: a frameless card with a title,
// a word-wrapped message, OK, an optional Cancel and an optional check box.
// exec() returns Accepted for OK and Rejected for Cancel or Escape.
class MyMessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit MyMessageBox(QWidget *parent = nullptr);
    ~MyMessageBox() override;

    // OK alone.
    void setMessage(const QString &text);
    // OK and Cancel.
    void setMessageWithCancel(const QString &text);
    // Shows the check box with this text; an empty text changes nothing.
    void setCheckBoxText(const QString &text);
    // True when the check box is shown and checked.
    bool isChecked() const;
    void setTitle(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Makes the message's room as high as it needs for all but its first
    // line (a name, which gives way first) to show whole, within the screen,
    // each line whole as the label draws it, with the fonts its characters
    // come from; the card and what lies below the message move with it.
    void fitMessage();

    Ui::MessageBox *ui;
    // How the message's label lays out a text it cannot show whole itself.
    LabelTextWrap *messageWrap = nullptr;
    QPoint dragPosition;
    // How many pixels the message's room has grown beyond the form's.
    int messageGrowth = 0;
};
