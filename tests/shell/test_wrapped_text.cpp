// Texts fitted to a label's lines: a text the label shows whole comes back
// as it is; a word too long for a line starts where the line before it
// ends and breaks anywhere, while shorter words still move to the next line
// whole; what the lines cannot hold is cut with "…" last. Every line fits
// the width. Widths are measured in the test's own font, so the cases hold
// in whatever font the machine gives.
#include "WrappedText.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextDocument>
#include <QtTest>

namespace {

const QString kLong = QStringLiteral("Quarterly_review_meeting_recording_2024_full_session_camera_A_final.mp4");

QFont testFont()
{
    QFont font;
    font.setPixelSize(13);
    return font;
}

// Room for about `characters` characters of the long name.
int widthFor(int characters)
{
    return QFontMetrics(testFont()).horizontalAdvance(kLong.left(characters));
}

} // namespace

class TestWrappedText : public QObject
{
    Q_OBJECT

private slots:
    void plain_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QString>("firstLineStart"); // "" when the text comes back as it is
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits on a line") << "Holiday clip 2024.mp4" << widthFor(40) << 2 << "" << false;
        QTest::newRow("the label wraps it at blanks") << "Holiday clip 2024 with the whole family.mp4" << widthFor(25)
                                                      << 3 << "" << false;
        QTest::newRow("head then a long name") << QStringLiteral("Task item:") + kLong << widthFor(30) << 5
                                               << "Task item:Quarterly" << false;
        QTest::newRow("Chinese head then a long name") << QStringLiteral("任务项:") + kLong << widthFor(30) << 5
                                                       << QStringLiteral("任务项:Quarterly") << false;
        QTest::newRow("a blank before a long name") << QStringLiteral("[3KB] ") + kLong << widthFor(30) << 5
                                                    << "[3KB] Quarterly" << false;
        QTest::newRow("cut at the lines") << kLong + kLong << widthFor(30) << 2 << "Quarterly" << true;
        QTest::newRow("a paragraph after the name") << QStringLiteral("Task item:%1\n\nThe box lost the task").arg(kLong)
                                                    << widthFor(30) << 8 << "Task item:Quarterly" << false;
        QTest::newRow("the paragraph cut away") << QStringLiteral("Task item:%1\n\nThe box lost the task").arg(kLong)
                                                << widthFor(30) << 3 << "Task item:Quarterly" << true;
        QTest::newRow("too many short lines") << "one\ntwo\nthree\nfour" << widthFor(30) << 2 << "one" << true;
    }
    void plain()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, maxLines);
        QFETCH(QString, firstLineStart);
        QFETCH(bool, cut);
        const QFont font = testFont();
        const QFontMetrics metrics(font);
        const QString shown = WrappedText::plain(text, font, width, maxLines);
        if (firstLineStart.isEmpty()) {
            QCOMPARE(shown, text);
            return;
        }
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() <= maxLines, qPrintable(shown));
        QVERIFY2(lines.first().startsWith(firstLineStart), qPrintable(shown));
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        // Whole characters of the text, in order; "…" last when cut.
        QString joined = lines.join(QString());
        const QString all = QString(text).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        joined.remove(QLatin1Char(' '));
        QCOMPARE(joined.endsWith(QChar(0x2026)), cut);
        if (cut)
            joined.chop(1);
        QVERIFY2(cut ? all.startsWith(joined) : all == joined, qPrintable(shown));
    }

    // Short words go to the next line whole; only the long one breaks.
    void wordsStayWhole()
    {
        const QFont font = testFont();
        const QString text = QStringLiteral("clip of the day ") + kLong + QStringLiteral(" final cut");
        const QStringList lines = WrappedText::plain(text, font, widthFor(30), 10).split(QLatin1Char('\n'));
        QVERIFY(lines.first().startsWith(QStringLiteral("clip of the day Quarterly")));
        QVERIFY(lines.last().endsWith(QStringLiteral(" cut")) || lines.last() == QLatin1String("cut"));
        int whole = 0;
        for (const QString &line : lines)
            whole += line.split(QLatin1Char(' ')).contains(QStringLiteral("final")) ? 1 : 0;
        QCOMPARE(whole, 1);
    }

    void markedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("whole");
        QTest::newRow("fits") << "a <b>&.mp4" << 5 << true;
        QTest::newRow("long") << kLong + QStringLiteral("<b>&") << 5 << false;
        QTest::newRow("long, cut") << kLong + kLong + kLong << 2 << false;
    }
    void markedName()
    {
        QFETCH(QString, name);
        QFETCH(int, maxLines);
        QFETCH(bool, whole);
        const QFont font = testFont();
        const int width = widthFor(30);
        const QString html = WrappedText::markedName(QStringLiteral("blue"), QStringLiteral("3KB"), name, font, width,
                                                     maxLines);
        const QString plainHead = QStringLiteral("<font color = 'blue'> [3KB] </font> ");
        QVERIFY(html.startsWith(plainHead));
        QCOMPARE(html == WrappedText::markedName(QStringLiteral("blue"), QStringLiteral("3KB"), name), whole);
        // Markup in the name is shown, never obeyed.
        QVERIFY(!html.mid(plainHead.size()).contains(QLatin1String("<b>")));
        QTextDocument document;
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        document.setHtml(html);
        document.setTextWidth(width);
        QVERIFY(document.idealWidth() <= width);
        QVERIFY(document.toPlainText().startsWith(QStringLiteral("[3KB] ") + name.left(5)));
        QVERIFY(document.lineCount() <= maxLines);
    }
};

QTEST_MAIN(TestWrappedText)
#include "test_wrapped_text.moc"
