/*
 * Drives real toast widgets and judges them by their geometry and by whether the object still
 * exists. The slot a toast holds shows only in its y coordinate, so the tests expect fixed rows:
 * 120 for the first with the default area, then 50 lower for each further one. Slots outlive a
 * single widget, so every test gets a fresh owner; a toast left over would shift the rows of the
 * next test. Toasts are held in QPointer because closing one deletes it, which the tests see as a
 * null pointer.
 */
#include "TestSupport.h"
#include "ZNToastWidget.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <memory>

// Toast notices: size from the text's measured width, placement in the
// process-wide slots, re-stacking, slot reuse and closing.
class TestZNToastWidget : public QObject
{
    Q_OBJECT

private:
    // Starts away from the origin, so a placement that ignores the area's offset fails. Its top of
    // 100 gives the expected rows 120, 170 and 220.
    const QRect m_area{100, 100, 1000, 600};

    // A null area, the default, stands for m_area. The toast is a child of m_owner, which destroys
    // it at cleanup() if it is still there.
    QPointer<ZNToastWidget> showToast(const QString &text, int seconds = 3, const QRect &area = QRect())
    {
        auto *toast = new ZNToastWidget(m_owner.get());
        toast->showMessage(text, area.isNull() ? m_area : area, seconds);
        toast->show();
        return toast;
    }

    static int expectedWidth(ZNToastWidget *toast, const QString &text)
    {
        // Measuring in the label's own font keeps the expectation valid whatever font the machine
        // supplies. A text of 200 px expects a toast of 280 px.
        auto *label = toast->findChild<QLabel *>(QStringLiteral("label_msg"));
        return QFontMetrics(label->font()).horizontalAdvance(text) + 80;
    }

    static int expectedX(const QRect &area, int width)
    {
        // Halves as a double and truncates last: in m_area a toast of 281 px gives 100 + 359.5, so
        // 459. One of 1200 px gives 100 - 100, so 0, left of the area.
        return static_cast<int>(area.x() + (area.width() - width) / 2.0);
    }

    static void closeByButton(ZNToastWidget *toast)
    {
        // The raw parameter would dangle after the click; the guard turns null once the object is
        // gone. The wait keeps events running, so a deletion that is only queued by the click
        // still happens here and callers can rely on it.
        QPointer<ZNToastWidget> guard(toast);
        QTest::mouseClick(toast->findChild<QPushButton *>(QStringLiteral("btn_close")), Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());
    }

private slots:
    // A failure here makes Qt Test skip all the test functions.
    void initTestCase() { QVERIFY(m_ws.isValid()); }
    void init() { m_owner = std::make_unique<QWidget>(); }
    // Destroying the owner destroys its toasts, which frees every slot.
    void cleanup() { m_owner.reset(); }

    void placement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "The automatic compression task cannot be deleted";
        QTest::newRow("chinese") << QStringLiteral("已过滤掉同名文件");
        // Has to measure over 920 px: with the 80 px added, the toast then exceeds the area's 1000
        // px and the overhang checks in placement() run.
        QTest::newRow("wider than the area") << QString(QStringLiteral("Export succeeded: ")).repeated(20);
        QTest::newRow("markup") << "<b>clip.mp4</b> downloaded";
    }
    void placement()
    {
        QFETCH(QString, text);
        QPointer<ZNToastWidget> toast = showToast(text);
        const int width = expectedWidth(toast, text);
        QCOMPARE(toast->width(), width);
        QCOMPARE(toast->height(), 40);
        QCOMPARE(toast->pos(), QPoint(expectedX(m_area, width), 120));
        auto *label = toast->findChild<QLabel *>(QStringLiteral("label_msg"));
        // Plain text keeps the tags of the markup row as visible characters, which the measured
        // width counts too.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
        // The label is wide enough for the whole text in the font it draws with.
        QVERIFY(label->width() >= QFontMetrics(label->font()).horizontalAdvance(text));
        // A toast that is too wide stays centred and is neither clipped nor shrunk, so it sticks
        // out on both sides.
        if (width > m_area.width()) {
            QVERIFY(toast->x() < m_area.left());
            QVERIFY(toast->geometry().right() > m_area.right());
        }
    }

    void stacking()
    {
        QList<QPointer<ZNToastWidget>> toasts;
        for (int i = 0; i < 10; ++i)
            toasts << showToast(QStringLiteral("notice %1").arg(i));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(toasts[i]->y(), 120 + 50 * i);

        // An eleventh toast lies over the first row and is not tracked.
        QPointer<ZNToastWidget> extra = showToast(QStringLiteral("one too many"));
        QCOMPARE(extra->y(), 120);

        // Differs in origin and width, so both coordinates must change: the centre goes from x 600
        // to 700 and the first row from 120 to 270.
        const QRect moved(300, 250, 800, 500);
        ZNToastWidget::relayoutAll(moved);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(toasts[i]->pos(), QPoint(expectedX(moved, toasts[i]->width()), 270 + 50 * i));
        // Re-stacking does not reach an untracked toast, so it keeps its place in the old area.
        QCOMPARE(extra->pos(), QPoint(expectedX(m_area, extra->width()), 120));

        // Closing it frees nothing: the next toast still finds no slot.
        closeByButton(extra);
        QPointer<ZNToastWidget> next = showToast(QStringLiteral("still full"));
        QCOMPARE(next->y(), 120);
        // Brings the ten tracked toasts back, the last to 120 + 450 = 570, while the untracked one
        // stays put.
        ZNToastWidget::relayoutAll(m_area);
        QCOMPARE(next->y(), 120);
        QCOMPARE(toasts[9]->y(), 120 + 50 * 9);
    }

    void slotReuse()
    {
        QPointer<ZNToastWidget> first = showToast(QStringLiteral("first"));
        QPointer<ZNToastWidget> second = showToast(QStringLiteral("second"));
        QPointer<ZNToastWidget> third = showToast(QStringLiteral("third"));
        // Frees the first slot only. Closing does not move the others, so the fourth toast fills
        // the gap at 120 and the rest keep their rows.
        closeByButton(first);
        QPointer<ZNToastWidget> fourth = showToast(QStringLiteral("fourth"));
        QCOMPARE(fourth->y(), 120);
        QCOMPARE(second->y(), 170);
        QCOMPARE(third->y(), 220);
    }

    void restackAfterClosing()
    {
        QPointer<ZNToastWidget> first = showToast(QStringLiteral("first"));
        QPointer<ZNToastWidget> second = showToast(QStringLiteral("second"));
        QPointer<ZNToastWidget> third = showToast(QStringLiteral("third"));
        closeByButton(first);
        closeByButton(second);
        // Re-stacking closes the gaps but keeps the slots.
        ZNToastWidget::relayoutAll(m_area);
        QCOMPARE(third->y(), 120);
        // The third toast is now drawn in the first row but still holds the third slot. The fourth
        // takes the free first slot and lands on the same row; the next re-stacking orders them by
        // slot, giving 120 and 170.
        QPointer<ZNToastWidget> fourth = showToast(QStringLiteral("fourth"));
        QCOMPARE(fourth->y(), 120);
        ZNToastWidget::relayoutAll(m_area);
        QCOMPARE(fourth->y(), 120);
        QCOMPARE(third->y(), 170);
    }

    void timeout_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("closesByItself");
        QTest::newRow("1 s") << 1 << true;
        // Zero and negative times mean no timer: the toast stays until it is closed.
        QTest::newRow("0 s") << 0 << false;
        QTest::newRow("negative") << -3 << false;
    }
    void timeout()
    {
        QFETCH(int, seconds);
        QFETCH(bool, closesByItself);
        QPointer<ZNToastWidget> toast = showToast(QStringLiteral("timed"), seconds);
        // Holds the second row throughout, so a later toast at 120 can only have got there through
        // the slot that the timed one gave up.
        QPointer<ZNToastWidget> other = showToast(QStringLiteral("other"), 0);
        QCOMPARE(other->y(), 170);
        if (closesByItself) {
            QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 5000);
        } else {
            // Longer than the 1 s of the first data row, so a toast wrongly given that time would
            // be gone by now.
            QTest::qWait(1300);
            QVERIFY(!toast.isNull());
            QVERIFY(toast->isVisible());
            closeByButton(toast);
        }
        // Its slot is free again.
        QPointer<ZNToastWidget> next = showToast(QStringLiteral("next"));
        QCOMPARE(next->y(), 120);
    }

    void destroyedToastFreesSlot()
    {
        QPointer<ZNToastWidget> first = showToast(QStringLiteral("first"));
        // Bypasses the close button: destruction alone must release the slot.
        delete first.data();
        QPointer<ZNToastWidget> second = showToast(QStringLiteral("second"));
        QCOMPARE(second->y(), 120);
    }

private:
    TestWorkspace m_ws;
    std::unique_ptr<QWidget> m_owner;
};

QTEST_MAIN(TestZNToastWidget)
#include "test_zntoastwidget.moc"
