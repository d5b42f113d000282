// The main form's style sheets, set once its tree is built, end up exactly
// as the form file gives them: every widget carries its own sheet (or none),
// and nothing is left waiting; also for pages kept aside until they join.
#include "ZNMainWindowForm.h"

#include "FormPages.h"
#include "FormStyleSheets.h"

#include <QFile>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Widget name -> style sheet, as written in the form file ("" for a widget
// without one).
QHash<QString, QString> sheetsInForm(const QString &path)
{
    QHash<QString, QString> sheets;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sheets;
    QXmlStreamReader xml(&file);
    QStringList widgets; // the open <widget> elements, innermost last
    QStringList elements;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            elements << xml.name().toString();
            if (xml.name() == QLatin1String("widget")) {
                widgets << xml.attributes().value(QLatin1String("name")).toString();
                sheets.insert(widgets.last(), QString());
            }
            if (xml.name() == QLatin1String("property") &&
                xml.attributes().value(QLatin1String("name")) == QLatin1String("styleSheet") &&
                elements.size() >= 2 && elements.at(elements.size() - 2) == QLatin1String("widget") &&
                !widgets.isEmpty()) {
                xml.readNextStartElement(); // <string>
                sheets.insert(widgets.last(), xml.readElementText());
                elements << QStringLiteral("string");
                elements.removeLast();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("widget") && !widgets.isEmpty())
                widgets.removeLast();
            if (!elements.isEmpty())
                elements.removeLast();
        }
    }
    return sheets;
}

// Whether `w` belongs to a custom widget of the form (whose own forms may
// reuse names like "widget" or "label").
bool insideCustomWidget(QWidget *w, QWidget *window)
{
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (p->inherits("PageWidget") || p->inherits("ZNBreadcrumbWdg"))
            return true;
    }
    return false;
}

} // namespace

class TestFormStyleSheets : public QObject
{
    Q_OBJECT

private:
    // Every widget of the form carries the form's sheet and nothing waits.
    static void checkSheets(QMainWindow &window)
    {
        const QHash<QString, QString> expected =
            sheetsInForm(QStringLiteral(VINTREL_SOURCE_DIR "/shell/ZNMainWindow.ui"));
        QCOMPARE(expected.size(), 165);

        QList<QWidget *> widgets = window.findChildren<QWidget *>();
        widgets.prepend(&window);
        int checked = 0;
        int withSheet = 0;
        for (QWidget *w : qAsConst(widgets)) {
            const QString name = w->objectName();
            QVERIFY2(!w->dynamicPropertyNames().contains("_vintrel_deferredStyleSheet"), qPrintable(name));
            if (!expected.contains(name) || insideCustomWidget(w, &window))
                continue;
            ++checked;
            // A custom widget without a sheet in the form keeps its own.
            if (expected.value(name).isEmpty() && (w->inherits("PageWidget") || w->inherits("ZNBreadcrumbWdg")))
                continue;
            QVERIFY2(w->styleSheet() == expected.value(name), qPrintable(name));
            if (!w->styleSheet().isEmpty())
                ++withSheet;
        }
        QCOMPARE(checked, expected.size());
        // 121 sheets in the form, one of them empty (widget_12).
        QCOMPARE(withSheet, 120);
    }

private slots:
    void everyWidgetHasTheFormsSheet()
    {
        QMainWindow window;
        Ui::ZNMainWindow ui;
        ui.setupUi(&window);
        checkSheets(window);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ui.stackedWidget->widget(1), ui.page_auto);
        QVERIFY(FormPages::waiting(ui.stackedWidget).isEmpty());
    }

    // Built while deferring, the pages after the first wait aside behind
    // stand-ins at their indexes, sheets still kept; each joins in its
    // place, the current page staying, and ends up like the others.
    void pagesAsideJoinWithTheirSheets()
    {
        QMainWindow window;
        Ui::ZNMainWindow ui;
        {
            FormPages::Deferral deferral;
            ui.setupUi(&window);
        }
        QStackedWidget *stack = ui.stackedWidget;
        QCOMPARE(stack->count(), 5);
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(stack->widget(0), ui.page_input);
        QCOMPARE(FormPages::waiting(stack),
                 (QList<QWidget *>{ui.page_auto, ui.page_taskManager, ui.page_output, ui.page_set}));
        QVERIFY(!ui.page_output->parentWidget());
        QVERIFY(ui.listWidget_output->styleSheet().isEmpty());
        QVERIFY(!ui.listWidget->styleSheet().isEmpty());

        FormPages::join(stack, 3);
        QCOMPARE(stack->count(), 5);
        QCOMPARE(stack->widget(3), ui.page_output);
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(ui.listWidget_output->styleSheet().contains(QStringLiteral("QScrollBar:vertical")));
        QCOMPARE(FormPages::waiting(stack).size(), 3);

        FormPages::joinAll(stack);
        QVERIFY(FormPages::waiting(stack).isEmpty());
        const QList<QWidget *> pages{ui.page_input, ui.page_auto, ui.page_taskManager, ui.page_output, ui.page_set};
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(stack->widget(i), pages.at(i));
        QCOMPARE(stack->currentIndex(), 0);
        checkSheets(window);
    }

    // What the program does to a waiting page's sheets counts: a sheet it
    // set stays (it came after the form's), a kept one it changed (as the
    // flat buttons do) is set changed.
    void programSheetsOnWaitingPages()
    {
        QMainWindow window;
        Ui::ZNMainWindow ui;
        {
            FormPages::Deferral deferral;
            ui.setupUi(&window);
        }
        ui.btn_start_stop->setStyleSheet(QStringLiteral("color: red;"));
        const QString kept = FormStyleSheets::current(ui.btn_saveIp);
        QVERIFY(!kept.isEmpty());
        QVERIFY(ui.btn_saveIp->styleSheet().isEmpty());
        FormStyleSheets::replace(ui.btn_saveIp, kept + QStringLiteral(" border: none;"));
        FormPages::joinAll(ui.stackedWidget);
        QCOMPARE(ui.btn_start_stop->styleSheet(), QStringLiteral("color: red;"));
        QCOMPARE(ui.btn_saveIp->styleSheet(), kept + QStringLiteral(" border: none;"));
    }

    // Pages that never joined go with the window.
    void waitingPagesGoWithTheWindow()
    {
        QPointer<QWidget> page;
        {
            QMainWindow window;
            Ui::ZNMainWindow ui;
            FormPages::Deferral deferral;
            ui.setupUi(&window);
            page = ui.page_set;
            QVERIFY(page);
        }
        QVERIFY(!page);
    }
};

QTEST_MAIN(TestFormStyleSheets)
#include "test_form_style_sheets.moc"
