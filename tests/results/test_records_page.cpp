// The "Compression records" page over a real task table: the empty view in
// place of the list, paging with the real total, the search, the refresh
// after a finished task, the selection kept across refreshes, and the page
// built only when it is first shown.
#include "RecordsTestSupport.h"

#include "PageWidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Access = ResultsTestAccess;
using namespace RecordsTest;

class TestRecordsPage : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    QTranslator m_translator;
    std::unique_ptr<ZNMainWindow> m_window;

    ZNMainWindow &open()
    {
        m_window.reset(new ZNMainWindow);
        m_window->resize(1400, 900);
        m_window->show();
        m_window->switchPage(3);
        return *m_window;
    }

    // n finished rows "r00".."r<n-1>"; r00 finished last, so it comes first.
    // Results lie in <appDir>/output, sources in <appDir>/input.
    void insertRows(int n)
    {
        for (int i = 0; i < n; ++i) {
            const QString id = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
            insertFinished(finishedRecord(id, m_ws.filePath(QStringLiteral("input/src_%1.mp4").arg(id)),
                                          m_ws.filePath(QStringLiteral("output/%1_KV123456_Vintrel.mp4").arg(id)),
                                          QStringLiteral("2026-12-01 10:%1:00").arg(59 - i, 2, 10, QLatin1Char('0'))));
        }
    }

    static QStringList ids(int from, int to)
    {
        QStringList out;
        for (int i = from; i <= to; ++i)
            out << QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
        return out;
    }

    void search(ZNMainWindow &w, const QString &text)
    {
        QLineEdit *edit = Access::ui(w).lineEdit_searchName_2;
        edit->setText(text);
        emit edit->editingFinished();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        prepareTable();
        QVERIFY(m_translator.load(QStringLiteral(":/Translations/Translation_zh.qm")));
        QCoreApplication::installTranslator(&m_translator);
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("config.ini")),
                                       QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n")
                                           .arg(TestSupport::loopbackHost(1))
                                           .toUtf8()));
        QVERIFY(QDir().mkpath(m_ws.filePath(QStringLiteral("output"))));
    }

    void cleanup()
    {
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
        clearFinished();
    }

    void emptyViewReplacesList()
    {
        ZNMainWindow &w = open();
        auto &ui = Access::ui(w);
        QCOMPARE(ui.listWidget_output->count(), 0);
        QVERIFY(ui.listWidget_output->isHidden());
        QVERIFY(!ui.widget_nores_output->isHidden());
        QVERIFY(ui.pageWdg_output->isHidden());
        QCOMPARE(ui.checkBox_output->checkState(), Qt::Unchecked);
        QCOMPARE(ui.label_26->text(), QStringLiteral("暂无记录"));
        // The column titles keep their height when the empty view shows.
        QTRY_VERIFY(ui.widget_20->height() >= ui.widget_20->minimumSizeHint().height());
        QVERIFY(ui.widget_20->height() >= 30);

        insertRows(1);
        Access::refresh(w, true);
        QVERIFY(!ui.listWidget_output->isHidden());
        QVERIFY(ui.widget_nores_output->isHidden());
        QVERIFY(!ui.pageWdg_output->isHidden());
    }

    void pagingOverTheTable()
    {
        insertRows(25);
        ZNMainWindow &w = open();
        auto &ui = Access::ui(w);
        QCOMPARE(shownIds(w), ids(0, 9));
        QCOMPARE(ui.pageWdg_output->getTotal(), 25);
        QCOMPARE(ui.pageWdg_output->getMaxPage(), 3);
        QListWidgetItem *first = ui.listWidget_output->item(0);
        QCOMPARE(first->sizeHint(), QSize(1068, 145));

        ui.pageWdg_output->setCurrentPage(3, true);
        QTRY_COMPARE(shownIds(w), ids(20, 24));

        // The last page's rows go: the refresh shows the empty view, the
        // pager clamps to page 2 and the page follows.
        for (const QString &id : ids(20, 24))
            SqlOperate::getInstance()->deleteTask(id);
        Access::refresh(w, true);
        QTRY_COMPARE(shownIds(w), ids(10, 19));
        QCOMPARE(Access::recordPage(w), 2);
        QCOMPARE(ui.pageWdg_output->getTotal(), 20);

        // A page size of 50 shows everything from page 1.
        emit ui.pageWdg_output->currentPageChanged(1, 50);
        QTRY_COMPARE(shownIds(w), ids(0, 19));
    }

    void searchOverWholePaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("result name, capitals") << "R03_KV" << QStringList{"r03"};
        QTest::newRow("source name") << "src_r1" << ids(10, 14);
        QTest::newRow("results folder") << "/output/" << ids(0, 9);
        QTest::newRow("no match") << "nothing-like-this" << QStringList();
    }
    void searchOverWholePaths()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        insertRows(15);
        ZNMainWindow &w = open();
        auto &ui = Access::ui(w);
        search(w, text);
        QVERIFY(Access::recordSearchActive(w));
        QCOMPARE(shownIds(w), expected);
        QCOMPARE(ui.widget_nores_output->isHidden(), !expected.isEmpty());
        QCOMPARE(ui.pageWdg_output->isHidden(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(ui.pageWdg_output->getTotal(), text == QLatin1String("/output/") ? 15 : expected.size());

        // Clearing the box ends the search and shows page 1 of everything.
        ui.lineEdit_searchName_2->clear();
        QVERIFY(!Access::recordSearchActive(w));
        QCOMPARE(shownIds(w), ids(0, 9));
    }

    void finishedTaskRefreshKeepsSelection()
    {
        insertRows(10);
        ZNMainWindow &w = open();
        auto &ui = Access::ui(w);
        ui.listWidget_output->item(1)->setSelected(true);
        ui.listWidget_output->item(4)->setSelected(true);
        ui.listWidget_output->item(9)->setSelected(true);

        // A task finishes: the engine posts the refresh, which runs 100 ms later.
        insertFinished(finishedRecord(QStringLiteral("new"), m_ws.filePath(QStringLiteral("input/new.mp4")),
                                      m_ws.filePath(QStringLiteral("output/new_KV1_Vintrel.mp4")),
                                      QStringLiteral("2026-12-02 09:00:00")));
        Access::scheduleRefresh(w);
        QCOMPARE(shownIds(w).first(), QStringLiteral("r00"));
        QTRY_COMPARE(shownIds(w).first(), QStringLiteral("new"));
        // Rows 2 and 5 moved down one and stay selected; the one pushed onto
        // the next page is no longer selected there.
        QCOMPARE(selectedIds(w), QStringList({"r01", "r04"}));
        QCOMPARE(ui.checkBox_output->checkState(), Qt::PartiallyChecked);
        ui.pageWdg_output->setCurrentPage(2, true);
        QTRY_COMPARE(shownIds(w), QStringList{"r09"});
        QVERIFY(selectedIds(w).isEmpty());
    }

    // The page is read from the table when it is first shown, not at start:
    // no row (and none of its probes) before, and a task finishing before
    // then does not build it either.
    void builtWhenFirstShown()
    {
        insertRows(12);
        m_window.reset(new ZNMainWindow);
        ZNMainWindow &w = *m_window;
        auto &ui = Access::ui(w);
        w.resize(1400, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        QCOMPARE(ui.listWidget_output->count(), 0);
        QVERIFY(w.findChildren<OutFileItemWidget *>().isEmpty());

        insertFinished(finishedRecord(QStringLiteral("new"), m_ws.filePath(QStringLiteral("input/new.mp4")),
                                      m_ws.filePath(QStringLiteral("output/new_KV1_Vintrel.mp4")),
                                      QStringLiteral("2026-12-02 09:00:00")));
        Access::scheduleRefresh(w);
        QTest::qWait(300); // past the refresh's 100 ms
        QCOMPARE(ui.listWidget_output->count(), 0);

        w.switchPage(3);
        QCOMPARE(shownIds(w), QStringList{"new"} + ids(0, 8));
        QCOMPARE(ui.pageWdg_output->getTotal(), 13);
        QVERIFY(!ui.listWidget_output->isHidden());
        QVERIFY(ui.widget_nores_output->isHidden());

        // Shown once, it follows finished tasks from then on, whichever page
        // is on screen.
        w.switchPage(0);
        SqlOperate::getInstance()->deleteTask(QStringLiteral("new"));
        Access::scheduleRefresh(w);
        QTRY_COMPARE(shownIds(w), ids(0, 9));
        QCOMPARE(ui.pageWdg_output->getTotal(), 12);
    }

    void selectAllBox()
    {
        insertRows(3);
        ZNMainWindow &w = open();
        auto &ui = Access::ui(w);
        ui.checkBox_output->setCheckState(Qt::Checked);
        QTRY_COMPARE(selectedIds(w).size(), 3);
        // One row clicked off: partially checked; a click on the box selects all again.
        QListWidget *list = ui.listWidget_output;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTRY_COMPARE(ui.checkBox_output->checkState(), Qt::PartiallyChecked);
        QCOMPARE(selectedIds(w).size(), 2);
        ui.checkBox_output->click();
        QTRY_COMPARE(selectedIds(w).size(), 3);
        QCOMPARE(ui.checkBox_output->checkState(), Qt::Checked);
        ui.checkBox_output->click();
        QTRY_COMPARE(selectedIds(w).size(), 0);
        QVERIFY(!ui.checkBox_output->isTristate());
    }
};

QTEST_MAIN(TestRecordsPage)
#include "test_records_page.moc"
