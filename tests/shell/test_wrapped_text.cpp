// Texts fitted to a label's lines: a text the label shows whole comes back
// as it is; a word too long for a line starts where the line before it
// ends and breaks anywhere, while shorter words still move to the next line
// whole; what the lines cannot hold is cut with "…" last. Every line fits
// the width. Widths are measured in the test's own font, so the cases hold
// in whatever font the machine gives. A tooltip shows its text as written
// and lies across its screen, whatever font a style sheet would give it.
#include "TestSupport.h"
#include "WrappedText.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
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

// Why the fitted lines break the room's rules (at most maxLines lines, each
// no wider than the room, the first one starting as given), or "".
QString linesProblem(const QStringList &lines, int width, int maxLines, const QString &firstLineStart)
{
    const QFontMetrics metrics(testFont());
    if (lines.size() > maxLines)
        return QStringLiteral("%1 lines").arg(lines.size());
    if (!lines.first().startsWith(firstLineStart))
        return QStringLiteral("the first line is \"%1\"").arg(lines.first());
    for (const QString &line : lines) {
        if (metrics.horizontalAdvance(line) > width)
            return QStringLiteral("\"%1\" is wider than the room").arg(line);
    }
    return QString();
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
        const QString shown = WrappedText::plain(text, testFont(), width, maxLines);
        if (firstLineStart.isEmpty()) {
            QCOMPARE(shown, text);
            return;
        }
        const QStringList lines = shown.split(QLatin1Char('\n'));
        const QString problem = linesProblem(lines, width, maxLines, firstLineStart);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(shown, problem)));
        // Whole characters of the text, in order; "…" last when cut.
        QString joined = lines.join(QString());
        const QString all = QString(text).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        joined.remove(QLatin1Char(' '));
        QCOMPARE(joined.endsWith(QChar(0x2026)), cut);
        if (cut)
            joined.chop(1);
        QVERIFY2(cut ? all.startsWith(joined) : all == joined, qPrintable(shown));
    }

    // A notice too long for its lines: the name in its first line gives
    // way, "…" last, and the lines after it (the reason) show whole; when
    // those alone need every line, the name keeps one line and the reason
    // is cut at its end; a text of one paragraph is cut as plain() cuts it.
    void keepingTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QString>("firstLineStart"); // "" when the text comes back as it is
        QTest::addColumn<bool>("nameCut");
        QTest::addColumn<bool>("tailWhole");
        const QString reason = QStringLiteral("compress failed");
        const QString longReason =
            QStringLiteral("After 5 retries, the progress retrieval still fails, abandon this task");
        QTest::newRow("fits") << QStringLiteral("Task item:clip.mp4\n\n") + reason << 4 << "" << false << true;
        QTest::newRow("a long name, a short reason")
            << QStringLiteral("Task item:%1\n\n%2").arg(kLong, reason) << 4 << "Task item:Quarterly" << true << true;
        QTest::newRow("a Chinese head, a name of 200 characters")
            << QStringLiteral("任务项:%1\n\n%2").arg(kLong + kLong + kLong.left(58), reason) << 4
            << QStringLiteral("任务项:Quarterly") << true << true;
        QTest::newRow("a Chinese name and reason")
            << QStringLiteral("任务项:%1\n\n%2").arg(QString(QStringLiteral("季度会议录像")).repeated(13) + ".mp4",
                                                        QStringLiteral("压缩失败"))
            << 4 << QStringLiteral("任务项:季度会议录像") << true << true;
        QTest::newRow("a reason over several lines")
            << QStringLiteral("Task item:%1\n\n%2").arg(kLong, longReason) << 5 << "Task item:Quarterly" << true
            << true;
        QTest::newRow("the name on one line") << QStringLiteral("Task item:%1\n\n%2").arg(kLong, reason) << 3
                                              << "Task item:Quarterly" << true << true;
        QTest::newRow("a name that fits its lines once broken")
            << QStringLiteral("Task item:%1\n\n%2").arg(kLong, reason) << 8 << "Task item:Quarterly" << false
            << true;
        QTest::newRow("a name and one line after it")
            << QStringLiteral("%1\n%2").arg(kLong + kLong, QStringLiteral("Add failed")) << 3 << "Quarterly" << true
            << true;
        QTest::newRow("the reason needs every line") << QStringLiteral("Task item:%1\n\n%2").arg(kLong, longReason)
                                                     << 3 << "Task item:Quarterly" << true << false;
        QTest::newRow("a short name, the reason needs every line")
            << QStringLiteral("Task item:clip.mp4\n\n%1").arg(longReason) << 3 << "Task item:clip.mp4" << false
            << false;
        QTest::newRow("one paragraph") << kLong + kLong << 2 << "Quarterly" << false << false;
    }
    void keepingTail()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(QString, firstLineStart);
        QFETCH(bool, nameCut);
        QFETCH(bool, tailWhole);
        const int width = widthFor(30);
        const QString shown = WrappedText::keepingTail(text, testFont(), width, maxLines);
        if (firstLineStart.isEmpty()) {
            QCOMPARE(shown, text);
            return;
        }
        const QString problem = linesProblem(shown.split(QLatin1Char('\n')), width, maxLines, firstLineStart);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(shown, problem)));
        const QRegularExpression blanks(QStringLiteral("\\s"));
        const QString name = text.section(QLatin1Char('\n'), 0, 0);
        const QString tail = QString(text.section(QLatin1Char('\n'), 1)).remove(blanks);
        if (!tailWhole && !text.contains(QLatin1Char('\n'))) {
            // Cut at its end, as plain() cuts it.
            QCOMPARE(shown, WrappedText::plain(text, testFont(), width, maxLines));
            return;
        }
        if (!tailWhole) {
            // The name on one line, then the start of the reason, "…" last.
            const QStringList lines = shown.split(QLatin1Char('\n'));
            QCOMPARE(lines.first().endsWith(QChar(0x2026)), nameCut);
            const QString nameChars = QString(name).remove(blanks);
            QVERIFY2(nameChars.startsWith(QString(lines.first()).remove(blanks).remove(QChar(0x2026))),
                     qPrintable(shown));
            QString rest = QStringList(lines.mid(1)).join(QString()).remove(blanks);
            QVERIFY2(rest.endsWith(QChar(0x2026)), qPrintable(shown));
            rest.chop(1);
            QVERIFY2(!rest.isEmpty() && tail.startsWith(rest), qPrintable(shown));
            QVERIFY2(shown.contains(QLatin1String("\n\n")), qPrintable(shown));
            return;
        }
        // The name's lines, then the lines after it, blanks aside.
        QString all = QString(shown).remove(blanks);
        QVERIFY2(all.endsWith(tail), qPrintable(shown));
        all.chop(tail.size());
        QCOMPARE(all.endsWith(QChar(0x2026)), nameCut);
        if (nameCut)
            all.chop(1);
        const QString nameChars = QString(name).remove(blanks);
        QVERIFY2(nameCut ? nameChars.startsWith(all) && all.size() < nameChars.size() : all == nameChars,
                 qPrintable(shown));
        // The blank line between name and reason stays.
        if (text.contains(QLatin1String("\n\n")))
            QVERIFY2(shown.contains(QLatin1String("\n\n")), qPrintable(shown));
    }

    // The lines a notice needs for all of it after its first line to show
    // whole: the lines it has when those do (the name gives way first),
    // else one line of the name and the lines of the reason, no fewer; a
    // text of one paragraph all its lines.
    void keepingTailLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("more"); // whether it needs more lines than it has
        const QString reason = QStringLiteral("compress failed");
        const QString boxReason = QStringLiteral(
            "Encoding failed at frame 18230 of 40112: the decoder reported an invalid NAL unit (size 4294967295) in "
            "the input stream; the source file may be damaged, please check the file and try again later");
        QTest::newRow("fits") << QStringLiteral("Task item:clip.mp4\n\n") + reason << 4 << false;
        QTest::newRow("a long name gives way") << QStringLiteral("Task item:%1\n\n%2").arg(kLong, reason) << 4 << false;
        QTest::newRow("a long reason, a short name")
            << QStringLiteral("Task item:clip.mp4\n\n") + boxReason << 4 << true;
        QTest::newRow("a long reason, a long name") << QStringLiteral("Task item:%1\n\n%2").arg(kLong, boxReason) << 4
                                                    << true;
        QTest::newRow("a Chinese head and name, a long reason")
            << QStringLiteral("任务项:%1\n\n%2").arg(QString(QStringLiteral("季度会议录像")).repeated(13), boxReason)
            << 4 << true;
        QTest::newRow("the reason needs every line")
            << QStringLiteral("Task item:%1\n\n%2").arg(kLong, QStringLiteral("After 5 retries, the progress "
                                                                            "retrieval still fails, abandon this task"))
            << 3 << true;
        QTest::newRow("one paragraph") << kLong + kLong << 2 << true;
        QTest::newRow("one paragraph that fits") << kLong << 4 << false;
    }
    void keepingTailLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(bool, more);
        const int width = widthFor(30);
        const int lines = WrappedText::keepingTailLines(text, testFont(), width, maxLines);
        QCOMPARE(lines > maxLines, more);
        QCOMPARE(lines >= maxLines, true);
        // In that many lines, all but the first line shows whole.
        const QRegularExpression blanks(QStringLiteral("\\s"));
        const int cut = text.indexOf(QLatin1Char('\n'));
        const QString tail = QString(cut < 0 ? text : text.mid(cut + 1)).remove(blanks);
        const auto tailWhole = [&](int in) {
            const QString shown = WrappedText::keepingTail(text, testFont(), width, in);
            return !shown.endsWith(QChar(0x2026)) && QString(shown).remove(blanks).endsWith(tail)
                   && shown.split(QLatin1Char('\n')).size() <= in;
        };
        QVERIFY2(tailWhole(lines), qPrintable(WrappedText::keepingTail(text, testFont(), width, lines)));
        const QString shown = WrappedText::keepingTail(text, testFont(), width, lines);
        if (shown != text)
            QVERIFY2(linesProblem(shown.split(QLatin1Char('\n')), width, lines, text.left(5)).isEmpty(),
                     qPrintable(shown));
        // No fewer would do.
        if (more)
            QVERIFY2(!tailWhole(lines - 1), qPrintable(WrappedText::keepingTail(text, testFont(), width, lines - 1)));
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

    // A tooltip shows its text as written (markup characters, runs of
    // blanks, blank lines) and lies across its screen, also over a widget
    // whose style sheet would give the tooltip a font of its own, a larger
    // one here.
    void plainToolTip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("as written") << "a <b>x</b> &amp;  two\n\nlast" << "";
        QTest::newRow("long name, larger font") << kLong + kLong + kLong << "font-size: 30px;";
        QTest::newRow("Chinese, larger font")
            << QStringLiteral("二零二四年第四季度全体员工大会现场录像完整版第一机位最终剪辑").repeated(4)
            << "font-family: serif; font-size: 30px;";
    }
    void plainToolTip()
    {
        QFETCH(QString, text);
        QFETCH(QString, styleSheet);
        QWidget window;
        auto *label = new QLabel(QStringLiteral("clip"), &window);
        label->setStyleSheet(styleSheet);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        label->setToolTip(WrappedText::plainToolTip(text, label));
        QWidget *shown = TestSupport::restPointerOn(label);
        QVERIFY(shown);
        const QRect screen = label->screen()->availableGeometry();
        const QRect laid = shown->frameGeometry();
        QToolTip::hideText();
        QVERIFY2(laid.left() >= screen.left() && laid.right() <= screen.right(),
                 qPrintable(QStringLiteral("at x %1..%2, the screen %3..%4")
                                .arg(laid.left())
                                .arg(laid.right())
                                .arg(screen.left())
                                .arg(screen.right())));
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        if (QFontMetrics(QToolTip::font()).horizontalAdvance(text) < screen.width() / 2) {
            QCOMPARE(tip.toPlainText(), text);
        } else {
            const QRegularExpression blanks(QStringLiteral("\\s"));
            QCOMPARE(tip.toPlainText().remove(blanks), QString(text).remove(blanks));
        }
    }
};

QTEST_MAIN(TestWrappedText)
#include "test_wrapped_text.moc"
