// The main form's style sheets, set once its tree is built, end up exactly
// as the form file gives them: every widget carries its own sheet (or none),
// and nothing is left waiting.
#include "ZNMainWindowForm.h"

#include <QFile>
#include <QHash>
#include <QMainWindow>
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

private slots:
    void everyWidgetHasTheFormsSheet()
    {
        const QHash<QString, QString> expected =
            sheetsInForm(QStringLiteral(VINTREL_SOURCE_DIR "/shell/ZNMainWindow.ui"));
        QCOMPARE(expected.size(), 165);

        QMainWindow window;
        Ui::ZNMainWindow ui;
        ui.setupUi(&window);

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
};

QTEST_MAIN(TestFormStyleSheets)
#include "test_form_style_sheets.moc"
