/*
 * Exercises a pager widget through its public calls and through simulated clicks, keys and combo
 * choices, then reads back the numbers it shows and the signals it sends. The child widgets come
 * into being with the first show() or setTotal(), so a test does one of these before it looks any
 * up. Layout tests turn the visible numbers into one string, with the current page in brackets.
 * Signal tests attach a spy to currentPageChanged, whose arguments are the page and the page size;
 * where setup should not count, the spy is created after it.
 */
#include "PageWidget.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// Pager behaviour: label layout, clamping, arrows, typed page and the
// page-size choice.
class TestPageWidget : public QObject
{
    Q_OBJECT

private:
    // The page-number labels in display order, "." for a visible separator;
    // hidden labels are left out.
    static QString shownLabels(PageWidget &pager)
    {
        QStringList parts;
        auto *left = pager.findChild<QLabel *>(QStringLiteral("leftSeparateLabel"));
        auto *right = pager.findChild<QLabel *>(QStringLiteral("rightSeparateLabel"));
        const char *blocks[] = {"leftPagesWidget", "centerPagesWidget", "rightPagesWidget"};
        for (int b = 0; b < 3; ++b) {
            auto *block = pager.findChild<QWidget *>(QString::fromLatin1(blocks[b]));
            // Direct children come back in the order of the child list, so the string shows
            // display order as long as the labels were created from left to right.
            const auto labels = block->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
            for (QLabel *label : labels) {
                // Visibility is asked relative to the pager, so this works on a pager that was
                // never shown and also skips labels whose whole block is hidden.
                if (label->isVisibleTo(&pager))
                    parts << (label->property("currentPage").toString() == QLatin1String("true")
                                  ? QLatin1Char('[') + label->text() + QLatin1Char(']')
                                  : label->text());
            }
            // The left separator belongs between the first two blocks and the right one between
            // the last two, as in 1 2 3 .. 9 [10] 11 .. 18 19 20.
            if (b == 0 && left->isVisibleTo(&pager))
                parts << QStringLiteral("..");
            if (b == 1 && right->isVisibleTo(&pager))
                parts << QStringLiteral("..");
        }
        return parts.join(QLatin1Char(' '));
    }

    // The page property tells number labels from other labels, and the visibility test skips
    // hidden ones that may still carry the same text. Gives null when no shown label matches.
    static QLabel *pageLabel(PageWidget &pager, const QString &text)
    {
        const auto labels = pager.findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (label->property("page").toString() == QLatin1String("true") && label->text() == text
                && label->isVisibleTo(&pager))
                return label;
        }
        return nullptr;
    }

    static void pressEnter(QLineEdit *edit)
    {
        QTest::keyClick(edit, Qt::Key_Return);
    }

private slots:
    void initTestCase() { QVERIFY(m_ws.isValid()); }

    void newPager()
    {
        PageWidget pager(nullptr, 3);
        QCOMPARE(pager.getMaxPage(), 1);
        QCOMPARE(pager.getPageSize(), 10);
        QCOMPARE(pager.getBlockSize(), 3);
        QCOMPARE(pager.objectName(), QStringLiteral("PageWidget"));
        pager.show();
        // No brackets: before the first setCurrentPage() no label is marked as current.
        QCOMPARE(shownLabels(pager), QStringLiteral("1"));
        pager.setPageSizes({20, 50, 100});
        // The first of the new sizes becomes the current one, in place of the default 10.
        QCOMPARE(pager.getPageSize(), 20);
        auto *combo = pager.findChild<QComboBox *>(QStringLiteral("pageSizeComboBox"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QStringLiteral("100 items/page"));
    }

    // The sizes open in a plain list view (the sheet's item rules need one),
    // by mouse or by key, with the sizes the pager was given.
    void sizesOpenInPlainList_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("mouse") << false;
        QTest::newRow("key") << true;
    }
    void sizesOpenInPlainList()
    {
        QFETCH(bool, byKey);
        PageWidget pager;
        pager.setPageSizes({20, 50, 100});
        pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pager));
        auto *combo = pager.findChild<QComboBox *>(QStringLiteral("pageSizeComboBox"));
        if (byKey)
            QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        else
            QTest::mouseClick(combo, Qt::LeftButton);
        QTRY_VERIFY(combo->view()->isVisible());
        // Comparing meta-objects asks for QListView exactly; a cast would also accept a subclass,
        // such as the view a combo box makes for itself.
        QCOMPARE(combo->view()->metaObject(), &QListView::staticMetaObject);
        QCOMPARE(combo->view()->model()->rowCount(), 3);
        QCOMPARE(combo->view()->model()->index(1, 0).data().toString(), QStringLiteral("50 items/page"));
        // Closes the popup before the pager that owns the combo is destroyed.
        combo->hidePopup();
    }

    // A pager makes its widgets only when shown or given a total; it then
    // shows what it was told before, and announces nothing. It is laid out
    // and styled as one given its total before it was ever shown.
    void madeWhenNeeded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("shown") << "shown";
        QTest::newRow("shown with its parent") << "parent";
        QTest::newRow("given a total") << "total";
    }
    void madeWhenNeeded()
    {
        QFETCH(QString, how);
        // The same pager given its total before it is shown, for comparison.
        QWidget madeParent;
        auto *madeLayout = new QVBoxLayout(&madeParent);
        auto *made = new PageWidget;
        madeLayout->addWidget(made);
        made->setPageSizes({20, 50, 100});
        // 230 items at 20 per page make 11.5, rounded up to the 12 pages that the second pager is
        // told directly.
        made->setTotal(230);
        made->setCurrentPage(2);
        madeParent.resize(900, 120);
        madeParent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&madeParent));

        QWidget parent;
        auto *layout = new QVBoxLayout(&parent);
        auto *pager = new PageWidget;
        // Connected before the first setter, so that the zero count further down covers both the
        // setup and the creation of the widgets.
        QSignalSpy spy(pager, &PageWidget::currentPageChanged);
        layout->addWidget(pager);
        parent.resize(900, 120);
        pager->setPageSizes({20, 50, 100});
        pager->setMaxPage(12, false);
        pager->setCurrentPage(2);
        // An explicit hide() keeps the pager out of the parent's show(), which would otherwise
        // show it too and make its widgets too early.
        if (how != QLatin1String("parent"))
            pager->hide();
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Sizes, page count and current page are just remembered so far; no child exists yet.
        if (how != QLatin1String("parent"))
            QVERIFY(pager->findChildren<QWidget *>().isEmpty());
        if (how == QLatin1String("shown")) {
            pager->show();
        } else if (how == QLatin1String("total")) {
            pager->setTotal(230);
            QVERIFY(pager->isHidden());
            pager->show();
        }
        // Made with the sizes, the pages and the page given before.
        auto *combo = pager->findChild<QComboBox *>(QStringLiteral("pageSizeComboBox"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("20 items/page"));
        QCOMPARE(pager->getPageSize(), 20);
        QCOMPARE(pager->findChild<QLineEdit *>(QStringLiteral("pageLineEdit"))->text(), QStringLiteral("2"));
        // Page 2 lies near the start, so the centre block holds 4 5 6 right after 1 2 3, and just
        // the gap before 10 gets a separator.
        QCOMPARE(shownLabels(*pager), QStringLiteral("1 [2] 3 4 5 6 .. 10 11 12"));
        QCOMPARE(spy.count(), 0);
        // Laid out and styled alike.
        pager->setTotal(230);
        // Both pagers now have the same total, so their total texts take equal room and the
        // geometries can be compared.
        QCOMPARE(pager->findChildren<QWidget *>().size(), made->findChildren<QWidget *>().size());
        // Layout changes arrive through posted events, so the geometry may settle a little later;
        // the macro retries until it matches or times out.
        QTRY_COMPARE(pager->geometry(), made->geometry());
        QTRY_COMPARE(pager->findChild<QLabel *>(QStringLiteral("totallabel"))->geometry(),
                     made->findChild<QLabel *>(QStringLiteral("totallabel"))->geometry());
        const auto madeLabels = made->findChildren<QLabel *>();
        const auto labels = pager->findChildren<QLabel *>();
        // Labels are matched by index, which relies on both pagers creating them in the same
        // order.
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(labels.at(i)->isVisible(), madeLabels.at(i)->isVisible());
            QCOMPARE(labels.at(i)->geometry(), madeLabels.at(i)->geometry());
            QCOMPARE(labels.at(i)->font(), madeLabels.at(i)->font());
        }
        // The pager's sheet sizes the page numbers: the current one larger.
        for (QLabel *label : labels) {
            // Empty for labels that are not page numbers; the size rule does not apply to those.
            const QString current = label->property("currentPage").toString();
            if (!current.isEmpty())
                QCOMPARE(label->font().pixelSize(), current == QLatin1String("true") ? 16 : 14);
        }
        QTest::mouseClick(pageLabel(*pager, QStringLiteral("3")), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{3, 20}));
        // The mark moves with the page, and the sheet follows it.
        QCOMPARE(pageLabel(*pager, QStringLiteral("3"))->font().pixelSize(), 16);
        QCOMPARE(pageLabel(*pager, QStringLiteral("2"))->font().pixelSize(), 14);
    }

    void blockSizes_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("used");
        // Block sizes are raised to at least 3 and made odd, which leaves a middle place for the
        // current page: 2 gives 3 and 4 gives 5.
        QTest::newRow("1") << 1 << 3;
        QTest::newRow("2") << 2 << 3;
        QTest::newRow("4") << 4 << 5;
        QTest::newRow("7") << 7 << 7;
    }
    void blockSizes()
    {
        QFETCH(int, requested);
        QFETCH(int, used);
        PageWidget pager(nullptr, requested);
        QCOMPARE(pager.getBlockSize(), used);
        pager.show();
        // Seven labels do not depend on the block size; the rest fill the three blocks. A request
        // for 4 uses 5 per block, so 22 labels less 7 leave 15.
        QCOMPARE(pager.findChildren<QLabel *>().size() - 7, 3 * used);
    }

    void totals_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("maxPage");
        QTest::addColumn<QString>("text");
        // The page count is the total divided by 10, rounded up, and at least 1: 25 gives 3, 30
        // still gives 3, 31 gives 4 and 0 gives 1.
        QTest::newRow("0") << 0 << 1 << "Total 0 items";
        QTest::newRow("25") << 25 << 3 << "Total 25 items";
        QTest::newRow("30") << 30 << 3 << "Total 30 items";
        QTest::newRow("31") << 31 << 4 << "Total 31 items";
    }
    void totals()
    {
        QFETCH(int, total);
        QFETCH(int, maxPage);
        QFETCH(QString, text);
        PageWidget pager;
        QSignalSpy spy(&pager, &PageWidget::currentPageChanged);
        pager.setTotal(total);
        QCOMPARE(pager.getMaxPage(), maxPage);
        QCOMPARE(pager.findChild<QLabel *>(QStringLiteral("totallabel"))->text(), text);
        // Puts the mark on page 1; without a second argument the call sends no signal.
        pager.setCurrentPage(1);
        QStringList expected;
        for (int i = 1; i <= maxPage; ++i)
            expected << (i == 1 ? QStringLiteral("[1]") : QString::number(i));
        QCOMPARE(shownLabels(pager), expected.join(QLatin1Char(' ')));
        QCOMPARE(spy.count(), 0);
    }

    void labelLayout_data()
    {
        QTest::addColumn<int>("maxPage");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("labels");
        // Up to nine pages fill the three blocks of three without a gap. Beyond that the outer
        // blocks keep the first and last three pages, and the centre holds the current page with
        // its neighbours, limited to the pages in between. A separator stands where numbers are
        // skipped: with 20 pages, page 16 puts 15 16 17 in the centre, which joins 18 on the right
        // and leaves a gap after 3.
        QTest::newRow("9 pages") << 9 << 4 << "1 2 3 [4] 5 6 7 8 9";
        QTest::newRow("10/1") << 10 << 1 << "[1] 2 3 4 5 6 .. 8 9 10";
        QTest::newRow("10/5") << 10 << 5 << "1 2 3 4 [5] 6 .. 8 9 10";
        QTest::newRow("10/6") << 10 << 6 << "1 2 3 .. 5 [6] 7 8 9 10";
        QTest::newRow("10/10") << 10 << 10 << "1 2 3 .. 5 6 7 8 9 [10]";
        QTest::newRow("20/10") << 20 << 10 << "1 2 3 .. 9 [10] 11 .. 18 19 20";
        QTest::newRow("20/6") << 20 << 6 << "1 2 3 .. 5 [6] 7 .. 18 19 20";
        QTest::newRow("20/16") << 20 << 16 << "1 2 3 .. 15 [16] 17 18 19 20";
        QTest::newRow("20/20") << 20 << 20 << "1 2 3 .. 15 16 17 18 19 [20]";
    }
    void labelLayout()
    {
        QFETCH(int, maxPage);
        QFETCH(int, current);
        QFETCH(QString, labels);
        PageWidget pager;
        // The default page size is 10, so this total gives exactly maxPage pages.
        pager.setTotal(maxPage * 10);
        pager.setCurrentPage(current);
        QCOMPARE(shownLabels(pager), labels);
        QCOMPARE(pager.findChild<QLineEdit *>(QStringLiteral("pageLineEdit"))->text(),
                 QString::number(current));
    }

    void setCurrentPageClamps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("emitted");
        // The signal depends on the clamped result, not on the request: from 10, asking for 99
        // ends at 10 and stays silent, while from 4, asking for 11 ends at 10 and is announced.
        QTest::newRow("same") << 3 << 3 << 3 << false;
        QTest::newRow("below clamps to 1, same") << 1 << -5 << 1 << false;
        QTest::newRow("above clamps to max, same") << 10 << 99 << 10 << false;
        QTest::newRow("below clamps to 1") << 4 << 0 << 1 << true;
        QTest::newRow("above clamps to max") << 4 << 11 << 10 << true;
        QTest::newRow("inside") << 4 << 7 << 7 << true;
    }
    void setCurrentPageClamps()
    {
        QFETCH(int, start);
        QFETCH(int, requested);
        QFETCH(int, result);
        QFETCH(bool, emitted);
        PageWidget pager;
        pager.setTotal(100);
        pager.setCurrentPage(start);
        QSignalSpy spy(&pager, &PageWidget::currentPageChanged);
        pager.setCurrentPage(requested, true);
        QCOMPARE(pager.getCurrentPage(), result);
        QCOMPARE(spy.count(), emitted ? 1 : 0);
        if (emitted)
            QCOMPARE(spy.at(0), (QVariantList{result, 10}));
    }

    void clicks_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("target"); // object name or page-label text
        QTest::addColumn<int>("result");
        QTest::newRow("previous on first page") << 1 << "previousPageLabel" << 1;
        QTest::newRow("next on last page") << 10 << "nextPageLabel" << 10;
        QTest::newRow("previous") << 5 << "previousPageLabel" << 4;
        QTest::newRow("next") << 5 << "nextPageLabel" << 6;
        QTest::newRow("page label") << 1 << "10" << 10;
        QTest::newRow("separator") << 1 << "rightSeparateLabel" << 1;
    }
    void clicks()
    {
        QFETCH(int, start);
        QFETCH(QString, target);
        QFETCH(int, result);
        PageWidget pager;
        pager.setTotal(100);
        pager.setCurrentPage(start);
        pager.show();
        QSignalSpy spy(&pager, &PageWidget::currentPageChanged);
        // The target is tried as an object name first; a page number such as 10 finds no widget
        // that way and falls back to the label text.
        QLabel *label = pager.findChild<QLabel *>(target);
        if (!label)
            label = pageLabel(pager, target);
        QVERIFY(label);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(pager.getCurrentPage(), result);
        QCOMPARE(spy.count(), result == start ? 0 : 1);
        if (result != start)
            QCOMPARE(spy.at(0), (QVariantList{result, 10}));
    }

    void typedPage_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        QTest::newRow("beyond the end") << 1 << "999" << 10;
        QTest::newRow("inside") << 1 << "4" << 4;
        // An empty field counts as page 1, so Enter on page 5 moves and signals.
        QTest::newRow("empty") << 5 << "" << 1;
        QTest::newRow("empty on page 1") << 1 << "" << 1;
    }
    void typedPage()
    {
        QFETCH(int, start);
        QFETCH(QString, typed);
        QFETCH(int, result);
        PageWidget pager;
        pager.setTotal(100);
        pager.setCurrentPage(start);
        pager.show();
        auto *edit = pager.findChild<QLineEdit *>(QStringLiteral("pageLineEdit"));
        // The field already holds the current page; without clearing it, typing 4 on page 1 could
        // read 14.
        edit->clear();
        QTest::keyClicks(edit, typed);
        QSignalSpy spy(&pager, &PageWidget::currentPageChanged);
        pressEnter(edit);
        QCOMPARE(pager.getCurrentPage(), result);
        QCOMPARE(spy.count(), result == start ? 0 : 1);
        if (result != start)
            QCOMPARE(spy.at(0), (QVariantList{result, 10}));
    }

    void maxPageKeepsCurrent()
    {
        PageWidget pager;
        pager.setTotal(100);
        pager.setCurrentPage(5);
        QSignalSpy spy(&pager, &PageWidget::currentPageChanged);
        pager.setMaxPage(3, false);
        // The current page may lie beyond the new maximum: 5 is kept with 3 pages, and no label
        // carries the mark.
        QCOMPARE(pager.getCurrentPage(), 5);
        QCOMPARE(shownLabels(pager), QStringLiteral("1 2 3"));
        QCOMPARE(spy.count(), 0);
        pager.setMaxPage(4, true);
        QCOMPARE(spy.count(), 1);
        // With true, the signal names page 1 rather than 5 clamped to 4.
        QCOMPARE(spy.at(0), (QVariantList{1, 10}));
    }

    // Every real change of the page size reaches the list owner, so the
    // pager, the combo and the list always agree on the size.
    void pageSizeChoice_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("maxPage");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("15 items, 20 per page") << 15 << 1 << 20 << 1 << true;
        // Index 2 of the default sizes is 50, and 120 items at 50 make 2.4, so 3 pages.
        QTest::newRow("120 items, 50 per page") << 120 << 2 << 50 << 3 << true;
        // One page before and after, yet a signal is due because the size went from 10 to 20.
        QTest::newRow("5 items, same page count") << 5 << 1 << 20 << 1 << true;
        QTest::newRow("no items") << 0 << 2 << 50 << 1 << true;
        // Index 0 is already selected, so nothing changes and nothing is sent.
        QTest::newRow("same size") << 15 << 0 << 10 << 2 << false;
    }
    void pageSizeChoice()
    {
        QFETCH(int, total);
        QFETCH(int, index);
        QFETCH(int, pageSize);
        QFETCH(int, maxPage);
        QFETCH(bool, emitted);
        PageWidget pager;
        pager.setTotal(total);
        pager.setCurrentPage(1);
        QSignalSpy spy(&pager, &PageWidget::currentPageChanged);
        auto *combo = pager.findChild<QComboBox *>(QStringLiteral("pageSizeComboBox"));
        combo->setCurrentIndex(index);
        QCOMPARE(pager.getPageSize(), pageSize);
        QCOMPARE(pager.getMaxPage(), maxPage);
        QCOMPARE(spy.count(), emitted ? 1 : 0);
        if (emitted)
            QCOMPARE(spy.at(0), (QVariantList{1, pageSize}));
        // A later total uses the size the combo shows.
        pager.setTotal(101);
        // Rounded-up division of 101: as 10, 20 and 50 all divide 100, this gives 11, 6 and 3
        // pages.
        QCOMPARE(pager.getMaxPage(), 100 / pageSize + 1);
    }

private:
    TestWorkspace m_ws;
};

QTEST_MAIN(TestPageWidget)
#include "test_pagewidget.moc"
