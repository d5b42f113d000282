/*
 * Checks a modal message box from the outside: the tests call its public methods, find its child
 * widgets by type or object name, and compare their state with expected values. A test builds a
 * new box for each data row, so no state passes from one to the next. Methods ending in _data fill
 * a table, and Qt Test runs the method of the same base name once per row. Where exec() would
 * block, a timer queued beforehand plays the user inside the dialog's event loop.
 */
#include "MyMessageBox.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// The modal prompt: setters, the answer of exec(), the check box read after
// exec() has returned, plain-text messages and dragging.
class TestMyMessageBox : public QObject
{
    Q_OBJECT

private:
    static QPushButton *button(MyMessageBox &box, const char *name)
    {
        return box.findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // The event is delivered synchronously, and its local position is worked out from where the
    // target stands at that moment. Callers give global points, which keep their meaning after the
    // window has moved.
    static void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

private slots:
    void initTestCase() { QVERIFY(m_ws.isValid()); }

    void newBox()
    {
        MyMessageBox box;
        QCOMPARE(box.objectName(), QStringLiteral("MessageBox"));
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        // The box has not been shown, so isVisible() would be false for both buttons. isHidden()
        // tells whether the child itself was hidden.
        QVERIFY(button(box, "btn_cancel")->isHidden());
        QVERIFY(!button(box, "btn_ok")->isHidden());
        QVERIFY(box.findChild<QCheckBox *>()->isHidden());
        QVERIFY(!box.findChild<QCheckBox *>()->isTristate());
        QVERIFY(!box.isChecked());
    }

    // Calls in order: "m" setMessage, "c" setMessageWithCancel,
    // "x<text>" setCheckBoxText, "k" check the box (whether shown or not).
    void setters_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<bool>("checkShown");
        QTest::addColumn<bool>("checked");
        QTest::newRow("notice") << QStringList{"m"} << false << false << false;
        QTest::newRow("question") << QStringList{"c"} << true << false << false;
        QTest::newRow("question then notice") << QStringList{"c", "m"} << false << false << false;
        QTest::newRow("notice then question") << QStringList{"m", "c"} << true << false << false;
        // mid(1) turns "x" into an empty text, which has to leave the check box hidden.
        QTest::newRow("empty check text") << QStringList{"c", "x"} << true << false << false;
        QTest::newRow("check text shows unchecked") << QStringList{"c", "xDelete"} << true << true << false;
        // The tick is set on the widget, yet isChecked() must stay false: a choice that was not
        // offered does not count.
        QTest::newRow("hidden box checked") << QStringList{"c", "k"} << true << false << false;
        QTest::newRow("shown box checked") << QStringList{"c", "xDelete", "k"} << true << true << true;
    }
    void setters()
    {
        QFETCH(QStringList, calls);
        QFETCH(bool, cancelShown);
        QFETCH(bool, checkShown);
        QFETCH(bool, checked);
        MyMessageBox box;
        for (const QString &call : calls) {
            if (call == QLatin1String("m"))
                box.setMessage(QStringLiteral("notice"));
            else if (call == QLatin1String("c"))
                box.setMessageWithCancel(QStringLiteral("question"));
            else if (call.startsWith(QLatin1Char('x')))
                box.setCheckBoxText(call.mid(1));
            else if (call == QLatin1String("k"))
                box.findChild<QCheckBox *>()->setCheckState(Qt::Checked);
        }
        QCOMPARE(!button(box, "btn_cancel")->isHidden(), cancelShown);
        QCOMPARE(!box.findChild<QCheckBox *>()->isHidden(), checkShown);
        QCOMPARE(box.isChecked(), checked);
    }

    // Messages are shown as written, markup included.
    void plainText()
    {
        MyMessageBox box;
        const QString text = QStringLiteral("<b>clip</b> <img src=\"x.png\">.mp4 & more");
        box.setMessage(text);
        auto *label = box.findChild<QLabel *>(QStringLiteral("label_msg"));
        QCOMPARE(label->text(), text);
        // text() returns the raw string under automatic format detection too, so this line is what
        // rules out rendering as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void answers_data()
    {
        QTest::addColumn<bool>("withCancel");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("checked");
        QTest::newRow("ok") << true << "ok" << false << int(QDialog::Accepted) << false;
        QTest::newRow("ok, ticked") << true << "ok" << true << int(QDialog::Accepted) << true;
        QTest::newRow("cancel") << true << "cancel" << false << int(QDialog::Rejected) << false;
        // Escape rejects the dialog but keeps the tick, so a caller has to look at the answer of
        // exec() before acting on isChecked().
        QTest::newRow("escape") << true << "escape" << true << int(QDialog::Rejected) << true;
        QTest::newRow("escape, notice") << false << "escape" << false << int(QDialog::Rejected) << false;
        QTest::newRow("ok, notice") << false << "ok" << false << int(QDialog::Accepted) << false;
    }
    void answers()
    {
        QFETCH(bool, withCancel);
        QFETCH(QString, action);
        QFETCH(bool, tick);
        QFETCH(int, result);
        QFETCH(bool, checked);
        QWidget owner;
        owner.show();
        MyMessageBox box(&owner);
        if (withCancel) {
            box.setMessageWithCancel(QStringLiteral("Delete?"));
            box.setCheckBoxText(QStringLiteral("Delete the original video file at the same time"));
        } else {
            box.setMessage(QStringLiteral("Done"));
        }
        // Set inside the callback to prove that it ran while the box was on screen. The timer
        // fires once the dialog's event loop runs; without it nothing would close the box and
        // exec() would not return.
        bool driven = false;
        QTimer::singleShot(0, &box, [&] {
            driven = box.isVisible();
            // Clicks near the left edge, because the default point is the widget's centre, which
            // can lie past the indicator and text when the check box is stretched.
            if (tick)
                QTest::mouseClick(box.findChild<QCheckBox *>(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
            if (action == QLatin1String("ok"))
                QTest::mouseClick(button(box, "btn_ok"), Qt::LeftButton);
            else if (action == QLatin1String("cancel"))
                QTest::mouseClick(button(box, "btn_cancel"), Qt::LeftButton);
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
        const int answer = box.exec();
        QVERIFY(driven);
        QCOMPARE(answer, result);
        // The dialog is closed by now, so its children are no longer visible. A ticked box must
        // still read as true, which rules out an isChecked() based on isVisible().
        QCOMPARE(box.isChecked(), checked);
    }

    void drag_data()
    {
        QTest::addColumn<int>("pressButton");
        QTest::addColumn<int>("heldButtons");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton) << false;
        // Left is pressed but right is held as well, and the box must stay put: dragging needs
        // left as the sole held button.
        QTest::newRow("left and right") << int(Qt::LeftButton) << int(Qt::LeftButton | Qt::RightButton) << false;
    }
    void drag()
    {
        QFETCH(int, pressButton);
        QFETCH(int, heldButtons);
        QFETCH(bool, moves);
        MyMessageBox box;
        box.move(200, 150);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Read after exposure, because the window system may place the window elsewhere than the
        // requested 200, 150.
        const QPoint start = box.geometry().topLeft();
        const QPoint grab = start + QPoint(30, 10);
        const auto button = Qt::MouseButton(pressButton);
        sendMouse(&box, QEvent::MouseButtonPress, grab, button, Qt::MouseButtons(heldButtons));
        // A move event names no button of its own; the held ones are in the mask. A box starting
        // at 200, 150 ends at 240, 175.
        sendMouse(&box, QEvent::MouseMove, grab + QPoint(40, 25), Qt::NoButton, Qt::MouseButtons(heldButtons));
        sendMouse(&box, QEvent::MouseButtonRelease, grab + QPoint(40, 25), button, Qt::NoButton);
        QCOMPARE(box.geometry().topLeft(), moves ? start + QPoint(40, 25) : start);
    }

private:
    TestWorkspace m_ws;
};

QTEST_MAIN(TestMyMessageBox)
#include "test_mymessagebox.moc"
