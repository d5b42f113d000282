// The breadcrumb bar, the tile grid and its item delegate of the "My files" page.
#include "TestSupport.h"
#include "MyListWidget.h"
#include "ZNBreadcrumbWdg.h"
#include "ZNListWidgetDelegate.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QTranslator>
#include <QKeySequence>
#include <QtTest>

#include <memory>

namespace {

// Drives the three widgets as the page would and reads back their public state, layouts and
// signals. The breadcrumb tests set a root and then a path, inspect the buttons built from them,
// click one and answer the signal with a new path. The list tests resize the grid and press on it,
// checking spacing, focus and selection, and the delegate test compares tile geometry with the
// cells. Each run starts with a new workspace from init and drops it in cleanup.
const QString kBlueStyle = QStringLiteral(
    "QToolButton{border:none;font-family: \"MiSans Normal\";font-size: 14px;font-weight: normal;color: #409eff;}");
// Style sheets are compared as exact text. This one has no blank after "font-family:" while the
// blue one has, so tidying either string breaks the comparison.
const QString kGreyStyle = QStringLiteral(
    "QToolButton{border:none;font-family:\"MiSans Normal\";font-size: 14px;font-weight: normal;color: #848a93;}");

// Reads the layout rather than the child list, which gives the buttons from left to right and
// leaves out replaced ones that still wait for deletion. The closing stretch has no widget, so the
// cast yields null and it is skipped.
QList<QToolButton *> crumbButtons(ZNBreadcrumbWdg &bar)
{
    QList<QToolButton *> buttons;
    QLayout *layout = bar.layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *b = qobject_cast<QToolButton *>(layout->itemAt(i)->widget()))
            buttons << b;
    }
    return buttons;
}

} // namespace

class TestWorkspaceWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs this before every test function and again before every data row.
    void init() { m_ws.reset(new TestWorkspace); QVERIFY(m_ws->isValid()); }
    void cleanup() { m_ws.reset(); }

    void breadcrumbConstruction()
    {
        QWidget parent;
        ZNBreadcrumbWdg bar(&parent);
        QCOMPARE(bar.objectName(), QStringLiteral("ZNBreadcrumbWdgClass"));
        QCOMPARE(bar.windowTitle(), QStringLiteral("ZNBreadcrumbWdg"));
        auto *layout = qobject_cast<QHBoxLayout *>(bar.layout());
        QVERIFY(layout);
        QCOMPARE(layout->spacing(), 0);
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        // Not even the closing stretch is there before the first path is set.
        QCOMPARE(layout->count(), 0);
        QVERIFY(bar.crumbs().isEmpty());
    }

    void crumbs_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("crumbs");
        QTest::addColumn<QStringList>("texts");

        // With the root and its slash removed, "C:/App/input" leaves the single crumb "input". The
        // button shows "My files" instead of that name, so crumbs and texts are separate columns.
        QTest::newRow("workspace root") << "C:/App" << "C:/App/input" << QStringList{"input"}
                                        << QStringList{"My files"};
        QTest::newRow("one folder down") << "C:/App" << "C:/App/input/Trips" << QStringList{"input", "Trips"}
                                         << QStringList{"My files >", "Trips"};
        QTest::newRow("non-ascii root") << QString::fromUtf8("/home/用户/压缩")
                                        << QString::fromUtf8("/home/用户/压缩/input/A")
                                        << QStringList{"input", "A"} << QStringList{"My files >", "A"};
        QTest::newRow("backslashes") << "C:/App" << "C:\\App\\input\\Trips" << QStringList{"input", "Trips"}
                                     << QStringList{"My files >", "Trips"};
        // Empty parts are kept: "input//A" splits into "input", "" and "A", and the middle button
        // shows only " >".
        QTest::newRow("doubled slash") << "C:/App" << "C:/App/input//A" << QStringList{"input", "", "A"}
                                       << QStringList{"My files >", " >", "A"};
        QTest::newRow("trailing slash") << "C:/App" << "C:/App/input/" << QStringList{"input", ""}
                                        << QStringList{"My files >", ""};
        // "&" in a folder name is shown as written and makes no shortcut.
        QTest::newRow("ampersand") << "C:/App" << "C:/App/input/Tom&Jerry/A&B"
                                   << QStringList{"input", "Tom&Jerry", "A&B"}
                                   << QStringList{"My files >", "Tom&&Jerry >", "A&&B"};
        // A path that doesn't start with the root is split whole. The first button still reads "My
        // files", although its crumb is "D:".
        QTest::newRow("outside the root") << "C:/App" << "D:/Other/x" << QStringList{"D:", "Other", "x"}
                                          << QStringList{"My files >", "Other >", "x"};
    }

    void crumbs()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(QStringList, crumbs);
        QFETCH(QStringList, texts);

        ZNBreadcrumbWdg bar;
        bar.setRootPath(root);
        bar.setCurrentPath(QStringLiteral("C:/Elsewhere/a/b/c/d/e")); // replaced by the next call
        bar.setCurrentPath(path);
        QCOMPARE(bar.crumbs(), crumbs);
        // The path comes back exactly as it was given, backslashes included, even though the
        // crumbs are split on either kind of slash.
        QCOMPARE(bar.currentPath(), path);

        const QList<QToolButton *> buttons = crumbButtons(bar);
        QCOMPARE(buttons.size(), texts.size());
        for (int i = 0; i < buttons.size(); ++i) {
            QToolButton *b = buttons.at(i);
            QCOMPARE(b->text(), texts.at(i));
            // A single "&" before a letter would make Alt and that letter a shortcut; the doubled
            // "&&" gives none.
            QVERIFY(QKeySequence::mnemonic(b->text()).isEmpty());
            // The property holds the button's position plus 100, so the third crumb carries 102.
            QCOMPARE(b->property("tagType").toInt(), 100 + i);
            // Only the last crumb is grey. With a single crumb the first is also the last, so it
            // is grey too.
            QCOMPARE(b->styleSheet(), i == buttons.size() - 1 ? kGreyStyle : kBlueStyle);
            QVERIFY(b->autoRaise());
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextOnly);
            QCOMPARE(b->parentWidget(), &bar);
        }
        // Buttons sit at the left: the layout ends with a stretch of factor 2.
        auto *layout = qobject_cast<QHBoxLayout *>(bar.layout());
        QCOMPARE(layout->count(), buttons.size() + 1);
        QVERIFY(layout->itemAt(layout->count() - 1)->spacerItem());
        QCOMPARE(layout->stretch(layout->count() - 1), 2);
        // Counts all child buttons, not just those in the layout: the ones made for the longer
        // path above must already be gone when the second call returns.
        QCOMPARE(bar.findChildren<QToolButton *>().size(), buttons.size());
    }

    // Setting a root rebuilds nothing by itself. If the old path were split again, it would lie
    // outside "C:/Other" and give four crumbs instead of two.
    void rootChangeKeepsButtons()
    {
        ZNBreadcrumbWdg bar;
        bar.setRootPath(QStringLiteral("C:/App"));
        bar.setCurrentPath(QStringLiteral("C:/App/input/Trips"));
        bar.setRootPath(QStringLiteral("C:/Other"));
        QCOMPARE(crumbButtons(bar).size(), 2);
        QCOMPARE(bar.crumbs(), QStringList({"input", "Trips"}));
    }

    void firstCrumbTranslated()
    {
        QTranslator translator;
        if (!translator.load(QStringLiteral(":/Translations/Translation_zh.qm")))
            QSKIP("Chinese translation resource not present");
        // Installed before the bar gets its path, because the text is translated while the buttons
        // are built.
        QCoreApplication::installTranslator(&translator);
        ZNBreadcrumbWdg bar;
        bar.setRootPath(QStringLiteral("C:/App"));
        bar.setCurrentPath(QStringLiteral("C:/App/input/Trips"));
        // Removed ahead of the comparison, since a failing QCOMPARE leaves the function at once.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(crumbButtons(bar).first()->text(), QString::fromUtf8("我的文件 >"));
    }

    void chooseCrumb_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("lastDir");
        QTest::addColumn<QString>("curDir");
        QTest::addColumn<QStringList>("crumbsAfter");

        // The signal carries the crumb's index, the folder being left and the folder chosen.
        // Clicking crumb 0 of "C:/App/input/Trips" gives 0, that full path and "C:/App/input".
        QTest::newRow("first of two") << "C:/App/input/Trips" << 0 << 0 << "C:/App/input/Trips" << "C:/App/input"
                                      << QStringList{"input"};
        // Clicking the folder already shown still emits the signal, with the same folder as old
        // and new.
        QTest::newRow("last of two") << "C:/App/input/Trips" << 1 << 1 << "C:/App/input/Trips"
                                     << "C:/App/input/Trips" << QStringList{"input", "Trips"};
        QTest::newRow("middle of three") << "C:/App/input/A/B" << 1 << 1 << "C:/App/input/A/B" << "C:/App/input/A"
                                         << QStringList{"input", "A"};
        QTest::newRow("only crumb") << "C:/App/input" << 0 << 0 << "C:/App/input" << "C:/App/input"
                                    << QStringList{"input"};
        // Both folders in the signal use forward slashes, even when the path was set with
        // backslashes.
        QTest::newRow("backslash path") << "C:\\App\\input\\Trips" << 0 << 0 << "C:/App/input/Trips"
                                        << "C:/App/input" << QStringList{"input"};
    }

    void chooseCrumb()
    {
        QFETCH(QString, path);
        QFETCH(int, clicked);
        QFETCH(int, index);
        QFETCH(QString, lastDir);
        QFETCH(QString, curDir);
        QFETCH(QStringList, crumbsAfter);

        ZNBreadcrumbWdg bar;
        bar.resize(600, 30);
        bar.setRootPath(QStringLiteral("C:/App"));
        bar.setCurrentPath(path);
        // Showing the bar activates its layout, so the buttons have their places before the click.
        bar.show();
        QSignalSpy spy(&bar, &ZNBreadcrumbWdg::sig_chooseCrumb);
        const QList<QToolButton *> buttons = crumbButtons(bar);
        QVERIFY(clicked < buttons.size());
        QTest::mouseClick(buttons.at(clicked), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        const QList<QVariant> args = spy.takeFirst();
        QCOMPARE(args.at(0).toInt(), index);
        QCOMPARE(args.at(1).toString(), lastDir);
        QCOMPARE(args.at(2).toString(), curDir);
        // The crumb list is cut as soon as the click is handled, before any new path is set.
        QCOMPARE(bar.crumbs(), crumbsAfter);
        // The buttons stay until the page answers with the folder it shows.
        QCOMPARE(crumbButtons(bar).size(), buttons.size());
        bar.setCurrentPath(curDir);
        QCOMPARE(crumbButtons(bar).size(), crumbsAfter.size());
    }

    void answerInsideTheClick()
    {
        // A page that answers at once, inside the click, replaces the very
        // button that was clicked.
        ZNBreadcrumbWdg bar;
        bar.setRootPath(QStringLiteral("C:/App"));
        bar.setCurrentPath(QStringLiteral("C:/App/input/A/B"));
        bar.show();
        // Both ends live in one thread, so the lambda runs during the emit and the buttons are
        // rebuilt before the click handling has returned.
        connect(&bar, &ZNBreadcrumbWdg::sig_chooseCrumb, &bar,
                [&bar](int, const QString &, const QString &curDir) { bar.setCurrentPath(curDir); });
        QTest::mouseClick(crumbButtons(bar).at(1), Qt::LeftButton);
        QCOMPARE(bar.crumbs(), QStringList({"input", "A"}));
        QCOMPARE(crumbButtons(bar).size(), 2);
        // A button can't be destroyed while its own click is running, so its deletion may be
        // postponed. This call carries out such deletions without an event loop; only then does
        // the child count have to be 2.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(bar.findChildren<QToolButton *>().size(), 2);
    }

    void listConstruction()
    {
        QWidget parent;
        MyListWidget list(&parent);
        QCOMPARE(list.objectName(), QStringLiteral("MyListWidget"));
        QCOMPARE(list.windowTitle(), QStringLiteral("MyListWidget"));
        QCOMPARE(list.size(), QSize(400, 300));
        QCOMPARE(list.focusPolicy(), Qt::StrongFocus);
        QVERIFY(dynamic_cast<ZNListWidgetDelegate *>(list.itemDelegate()));
    }

    // The expected values fit columns 200 px wide, with the rest shared out in whole pixels. A
    // width of 650 holds 3 columns with 50 left, and 50 / 3 is 16; 1199 holds 5 with 199 left,
    // which gives 39.
    void spacing_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("spacing");
        QTest::newRow("650") << 650 << 16;
        QTest::newRow("400") << 400 << 0;
        QTest::newRow("399") << 399 << 199;
        QTest::newRow("200") << 200 << 0;
        QTest::newRow("1199") << 1199 << 39;
        QTest::newRow("1000") << 1000 << 0;
        // No full column fits here, so there is nothing to divide the rest by, and the spacing is
        // 0.
        QTest::newRow("199, narrower than a column") << 199 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("0") << 0 << 0;
    }

    void spacing()
    {
        QFETCH(int, width);
        QFETCH(int, spacing);
        QCOMPARE(MyListWidget::spacingForWidth(width), spacing);

        QWidget parent;
        parent.resize(1300, 400);
        MyListWidget list(&parent);
        list.setViewMode(QListView::IconMode);
        // No row expects 5, so a resize that leaves the spacing alone is noticed.
        list.setSpacing(5);
        for (int i = 0; i < 4; ++i)
            list.addItem(QStringLiteral("tile %1").arg(i));
        // Qt holds back resize events for hidden widgets, so the list must be visible before it is
        // resized.
        parent.show();
        // Resizing to the size a widget already has sends no event. The step through 1000, or 999
        // for the row that tests 1000, makes sure the next call is a real change.
        list.resize(width == 1000 ? 999 : 1000, 300); // a different width first
        list.resize(width, 300);
        QCOMPARE(list.spacing(), spacing);
    }

    void pressTakesFocusOnly_data()
    {
        QTest::addColumn<bool>("onItem");
        QTest::newRow("empty space") << false;
        QTest::newRow("on a tile") << true;
    }

    void pressTakesFocusOnly()
    {
        QFETCH(bool, onItem);
        QWidget window;
        window.resize(700, 500);
        auto *other = new QLineEdit(&window);
        other->setGeometry(0, 0, 100, 20);
        auto *list = new MyListWidget(&window);
        list->setGeometry(0, 30, 600, 400);
        list->setViewMode(QListView::IconMode);
        // In this mode an ordinary press toggles the tile under it, so a press that reached the
        // selection code would show.
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        for (int i = 0; i < 3; ++i)
            list->addItem(QStringLiteral("tile %1").arg(i));
        // Tile 1 is selected and tile 0 gets pressed. An ordinary toggle would leave two tiles
        // selected instead of one.
        list->item(1)->setSelected(true);
        window.show();
        other->setFocus();
        // The window's own focus widget is asked for, which is known even when the window isn't
        // the active one.
        QCOMPARE(window.focusWidget(), other);
        const QListWidgetItem *current = list->currentItem();

        // The point (590, 390) lies near the lower right corner of the 600 by 400 list, away from
        // its three tiles.
        const QPoint pos = onItem ? list->visualItemRect(list->item(0)).center() : QPoint(590, 390);
        // An item view receives its mouse events through the viewport, so they are sent there and
        // not to the list.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, pos);

        QCOMPARE(window.focusWidget(), list);
        QCOMPARE(list->selectedItems().size(), 1);
        QVERIFY(list->item(1)->isSelected());
        QCOMPARE(list->currentItem(), current);
    }

    void delegateCoversCell()
    {
        ZNListWidgetDelegate delegate;
        QWidget editor;
        QStyleOptionViewItem option;
        option.rect = QRect(12, 34, 180, 150);
        // The index is invalid on purpose: the geometry must come from the option's rectangle
        // alone.
        delegate.updateEditorGeometry(&editor, option, QModelIndex());
        QCOMPARE(editor.geometry(), QRect(12, 34, 180, 150));

        // Tiles shown as item widgets fill their whole cell.
        QWidget parent;
        parent.resize(900, 600);
        MyListWidget list(&parent);
        list.resize(850, 500);
        list.setViewMode(QListView::IconMode);
        list.setResizeMode(QListView::Adjust);
        QList<QWidget *> tiles;
        for (int i = 0; i < 5; ++i) {
            auto *item = new QListWidgetItem(&list);
            item->setSizeHint(QSize(190, 160));
            // Made without a parent, because setItemWidget hands the tile to the list, which then
            // owns it.
            auto *tile = new QWidget;
            list.setItemWidget(item, tile);
            tiles << tile;
        }
        parent.show();
        // Item views lay out their cells with a delay, so the last tile is polled until it
        // matches. After that the others can be compared directly.
        QTRY_COMPARE(tiles.last()->geometry(), list.visualItemRect(list.item(4)));
        for (int i = 0; i < tiles.size(); ++i)
            QCOMPARE(tiles.at(i)->geometry(), list.visualItemRect(list.item(i)));
    }

private:
    std::unique_ptr<TestWorkspace> m_ws;
};

// Widgets need a QApplication, which this macro creates. The moc output is included below it
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestWorkspaceWidgets)
#include "test_workspace_widgets.moc"
