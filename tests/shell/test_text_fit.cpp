// Every label and button of the main window (each page) and of every dialog
// shows its whole text in both languages: a text on one line is not wider
// than its widget nor taller (descenders), a wrapped one not taller than
// its widget. Labels that elide on purpose hold the elided text, which is
// what is measured. The interface font is the client's own, as at start;
// only the fonts the set-up installs exist. A screenshot of each page and dialog
// per language is kept (TestSupport::screenshotDir).
// File names without a blank, Latin ones of 71 and 200 characters and a
// Chinese one of 83, on a Progress row, a record row and in a failure
// notice: they wrap inside their labels (a text cut at a label's height
// ends in "…"), the notice's reason shows whole after the name, and the
// Progress row's columns stay under their headers. The notice of a lock
// file that cannot be taken shows why and what to do whole, its path
// shortened when it is long. Every line a notice draws shows whole with the
// fonts its characters come from (Chinese ones from a fallback font with
// taller lines), the notice of a result that could not be checked too.
#include "AppPaths.h"
#include "ClientDialogs.h"
#include "FileManagerItem.h"
#include "DatabaseColumns.h"
#include "InterfaceFont.h"
#include "LabelTextWrap.h"
#include "MyMessageBox.h"
#include "OutFileItemWidget.h"
#include "QtCatalogue.h"
#include "SingleInstance.h"
#include "StartupRefusal.h"
#include "TaskFinishing.h"
#include "TaskItemWidget.h"
#include "WrappedText.h"
#include "SqlOperate.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Across, a line takes its advance (what the layout gives it); up and
// down, its glyphs' outlines, measured rather than rendered: their
// anti-aliased fringe may reach this far past the room unseen.
const int kFringeX = 2;
const int kFringeY = 1;

// Where the text lies, laid out as a label or button lays it out in a room
// of this size with that alignment (room coordinates): across its advance,
// up and down its ink.
QRect inkOf(const QFontMetrics &fm, const QString &text, const QSize &room, Qt::Alignment align, bool wrap)
{
    QString plain = text;
    plain.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
    const int flags = Qt::TextShowMnemonic | (wrap ? Qt::TextWordWrap : 0);
    const QRect laid =
        fm.boundingRect(QRect(0, 0, wrap ? room.width() : 100000, 100000), flags | Qt::AlignLeft | Qt::AlignTop, text);
    QString oneLine = plain;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QRect ink = fm.tightBoundingRect(oneLine);
    const bool singleLine = !plain.contains(QLatin1Char('\n')) && laid.height() <= fm.height();

    // Wrapped lines are as wide as the widest; lines of their own are each
    // placed as aligned.
    int left = 0;
    int right = laid.width() - 1;
    if (!wrap || singleLine) {
        left = room.width();
        right = -1;
        for (const QString &line : plain.split(QLatin1Char('\n'))) {
            const int advance = fm.horizontalAdvance(line);
            int x = 0;
            if (align & Qt::AlignHCenter)
                x = (room.width() - advance) / 2;
            else if (align & Qt::AlignRight)
                x = room.width() - advance;
            left = qMin(left, x);
            right = qMax(right, x + advance - 1);
        }
    }
    int y = 0;
    if (align & Qt::AlignVCenter)
        y = (room.height() - laid.height()) / 2;
    else if (align & Qt::AlignBottom)
        y = room.height() - laid.height();
    const int top = y + fm.ascent() + ink.top();
    const int bottom = y + laid.height() - fm.height() + fm.ascent() + ink.bottom();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The same for a label's rich text, as a document (its line boxes less the
// room a line box leaves around the ink).
QRect richInkOf(const QLabel *label, const QString &text, const QSize &room)
{
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(text);
    if (label->wordWrap())
        doc.setTextWidth(room.width());
    const QFontMetrics fm = label->fontMetrics();
    const QRect ink = fm.tightBoundingRect(doc.toPlainText());
    const int height = qCeil(doc.size().height()) - (fm.height() - ink.height());
    const int width = qCeil(label->wordWrap() ? doc.idealWidth() : doc.size().width());
    int x = 0;
    if (label->alignment() & Qt::AlignHCenter)
        x = (room.width() - width) / 2;
    else if (label->alignment() & Qt::AlignRight)
        x = room.width() - width;
    return QRect(x, (room.height() - height) / 2, width, height);
}

// The room a widget gives its text (widget coordinates) and where the
// text's ink lies in it; an empty room for widgets without text.
struct TextPlace
{
    QString text;
    QRect room;
    QRect ink;
};

TextPlace placeOf(QWidget *w)
{
    TextPlace place;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // A label that paints its text in lines of its own: those lines.
        const auto *wrap = label->findChild<LabelTextWrap *>(QString(), Qt::FindDirectChildrenOnly);
        place.text = wrap ? wrap->shownText() : label->text();
        if (place.text.trimmed().isEmpty())
            return TextPlace();
        QRect room = label->contentsRect();
        const int margin = label->margin();
        place.room = room.adjusted(margin, margin, -margin, -margin);
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(place.text));
        place.ink = rich ? richInkOf(label, place.text, place.room.size())
                         : inkOf(label->fontMetrics(), place.text, place.room.size(), label->alignment(),
                                 label->wordWrap());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        place.text = button->text();
        if (place.text.trimmed().isEmpty())
            return TextPlace();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = place.text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        Qt::Alignment align = Qt::AlignCenter;
        if (qobject_cast<QCheckBox *>(button)) {
            element = QStyle::SE_CheckBoxContents;
            align = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (qobject_cast<QRadioButton *>(button)) {
            element = QStyle::SE_RadioButtonContents;
            align = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (!qobject_cast<QPushButton *>(button)) {
            return TextPlace();
        }
        place.room = button->style()->subElementRect(element, &option, button);
        if (element == QStyle::SE_PushButtonContents && !button->icon().isNull())
            place.room.adjust(button->iconSize().width() + 4, 0, 0, 0);
        place.ink = inkOf(button->fontMetrics(), place.text, place.room.size(), align, false);
    } else {
        return TextPlace();
    }
    place.ink.translate(place.room.topLeft());
    return place;
}

// A widget stacked above `w` under the same parent that paints over the
// text's ink (its own pixels read back), or nullptr.
QWidget *coveringSibling(QWidget *w, const QRect &ink)
{
    QWidget *parent = w->parentWidget();
    if (!parent)
        return nullptr;
    const QRect inParent = ink.translated(w->pos());
    const QObjectList siblings = parent->children();
    for (int i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        auto *above = qobject_cast<QWidget *>(siblings.at(i));
        if (!above || !above->isVisible() || above->isWindow())
            continue;
        const QRect overlap = inParent.intersected(above->geometry());
        if (overlap.isEmpty())
            continue;
        const QImage pixels = above->grab().toImage();
        const QRect local = overlap.translated(-above->pos());
        for (int y = local.top(); y <= local.bottom(); ++y) {
            for (int x = local.left(); x <= local.right(); ++x) {
                if (pixels.rect().contains(x, y) && qAlpha(pixels.pixel(x, y)) > 32)
                    return above;
            }
        }
    }
    return nullptr;
}

// Why the widget does not show its whole text, or "".
QString cut(QWidget *w)
{
    const TextPlace place = placeOf(w);
    if (place.room.isNull())
        return QString();
    QString problem;
    const QRect allowed = place.room.adjusted(-kFringeX, -kFringeY, kFringeX, kFringeY);
    if (!allowed.contains(place.ink))
        problem = QStringLiteral("ink spans x %1..%2, y %3..%4 in a room of x %5..%6, y %7..%8")
                      .arg(place.ink.left())
                      .arg(place.ink.right())
                      .arg(place.ink.top())
                      .arg(place.ink.bottom())
                      .arg(place.room.left())
                      .arg(place.room.right())
                      .arg(place.room.top())
                      .arg(place.room.bottom());
    else if (QWidget *above = coveringSibling(w, place.ink.intersected(place.room)))
        problem = QStringLiteral("covered by %1").arg(above->objectName());
    if (problem.isEmpty())
        return QString();
    QString shown = place.text;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QStringLiteral("%1 \"%2\": %3")
        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(), shown,
             problem);
}

// The tile names elide on their own (FileManagerItem).
bool inFileTile(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const FileManagerItem *>(p))
            return true;
    }
    return false;
}

QStringList cutsIn(QWidget *window, const QString &where)
{
    QStringList found;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || inFileTile(w))
            continue;
        const QString why = cut(w);
        if (!why.isEmpty())
            found << QStringLiteral("%1: %2").arg(where, why);
    }
    return found;
}

void keepScreenshot(QWidget *window, const QString &name)
{
    window->grab().save(QDir(TestSupport::screenshotDir()).filePath(name + QStringLiteral(".png")));
}

// A failed task (a Progress row) and a finished one (a record row) of a
// source in input/ and its result in output/, started at 08:00 on `day`:
// their ids, none when the files could not be written.
QStringList addTasks(const TestWorkspace &ws, const QString &sourceName, const QString &resultName, const QString &day)
{
    TaskRecord failed;
    failed.intPath = ws.filePath(QStringLiteral("input/") + sourceName);
    failed.outPath = ws.filePath(QStringLiteral("output/") + resultName);
    if (!TestSupport::writeFile(failed.intPath, QByteArray(4000, 's'))
        || !TestSupport::writeFile(failed.outPath, QByteArray(1000, 'r')))
        return QStringList();
    failed.selfTaskId = SqlOperate::createUuid();
    failed.time = day + QStringLiteral(" 08:00:00");
    SqlOperate::getInstance()->insertTask(failed);
    TaskRecord finished = failed;
    finished.selfTaskId = SqlOperate::createUuid();
    SqlOperate::getInstance()->insertTask(finished);
    SqlOperate::getInstance()->updateTaskStatus(finished.selfTaskId, 1, day + QStringLiteral(" 08:03:00"), 4.0f);
    return {failed.selfTaskId, finished.selfTaskId};
}

// The client's languages as it starts in them: its translation and, in
// Chinese, Qt's own catalogue.
class ClientLanguage
{
public:
    explicit ClientLanguage(const QString &lang)
        : m_language(lang)
    {
        QtCatalogue::install(lang == QLatin1String("en") ? 1 : 0);
    }
    ~ClientLanguage() { QtCatalogue::install(1); }

private:
    TestLanguage m_language;
};

// A name without a blank: "<stem>_<n>…" to `length` characters, ".mp4" last.
QString unbrokenName(int length)
{
    const QString stem = QStringLiteral("Quarterly_review_meeting_recording_2024_full_session_camera_A_final");
    QString name = stem;
    for (int n = 2; name.size() < length - 4; ++n)
        name += QStringLiteral("_part%1").arg(n);
    return name.left(length - 4) + QStringLiteral(".mp4");
}

// A Chinese name (no blank) of `length` characters, ".mp4" last.
QString chineseName(int length)
{
    const QString stem = QStringLiteral("二零二四年第四季度全体员工大会现场录像完整版第一机位最终剪辑");
    QString name;
    while (name.size() < length - 4)
        name += stem;
    return name.left(length - 4) + QStringLiteral(".mp4");
}

// A label's text as it reads, its lines joined.
QString readText(const QLabel *label)
{
    const auto *wrap = label->findChild<LabelTextWrap *>(QString(), Qt::FindDirectChildrenOnly);
    QString text = wrap ? wrap->shownText() : label->text();
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    return text.replace(QChar::LineSeparator, QLatin1Char('\n'));
}

// The text shows `whole` (blanks aside): all of it, or its start with "…"
// last.
QString shownWrapped(const QString &shown, const QString &whole)
{
    const QRegularExpression blanks(QStringLiteral("\\s"));
    const QString joined = QString(shown).remove(blanks);
    const QString all = QString(whole).remove(blanks);
    if (joined == all || (joined.endsWith(QChar(0x2026)) && all.startsWith(joined.chopped(1))))
        return QString();
    return QStringLiteral("\"%1\" is not the start of \"%2\"").arg(shown, whole);
}

// The box's reason of a failed task as it may come, 190 characters.
QString longBoxReason()
{
    return QStringLiteral("Encoding failed at frame 18230 of 40112: the decoder reported an invalid NAL unit "
                          "(size 4294967295) in the input stream; the source file may be damaged, please check "
                          "the file and try again later");
}

// The tooltip of a label that shows less than its text, as the label
// shows it when the pointer rests on it: the whole text (blanks aside: its
// lines break where they must), wrapped so that it lies across the screen.
// Its picture is kept as `shot`.
QStringList toolTipProblems(QLabel *label, const QString &text, const QString &where, const QString &shot)
{
    QStringList problems;
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    const QRegularExpression blanks(QStringLiteral("\\s"));
    if (QString(tip.toPlainText()).remove(blanks) != QString(text).remove(blanks))
        problems << QStringLiteral("%1: tooltip \"%2\"").arg(where, tip.toPlainText());
    QWidget *shown = TestSupport::restPointerOn(label);
    if (!shown)
        return problems << QStringLiteral("%1: no tooltip shown").arg(where);
    shown->grab().save(QDir(TestSupport::screenshotDir()).filePath(shot + QStringLiteral(".png")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect laid = shown->frameGeometry();
    if (laid.left() < screen.left() || laid.right() > screen.right())
        problems << QStringLiteral("%1: the tooltip at x %2..%3, off the screen's %4..%5")
                        .arg(where)
                        .arg(laid.left())
                        .arg(laid.right())
                        .arg(screen.left())
                        .arg(screen.right());
    QToolTip::hideText();
    return problems;
}

// Whether every line of a label's text is drawn whole, with the fonts its
// glyphs come from (a Chinese text's lines are those of the fallback font,
// taller than the label font's): the lines as Qt lays them out to draw them
// are no taller than the label's room, and in the window's picture no ink
// lies on the room's top or bottom row (a line cut there would leave it).
QStringList drawnLineProblems(QWidget *window, QLabel *label, const QString &where)
{
    QStringList problems;
    const auto *wrap = label->findChild<LabelTextWrap *>(QString(), Qt::FindDirectChildrenOnly);
    const QString shown = wrap ? wrap->shownText() : label->text();
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QRect laid = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    if (laid.height() > room.height())
        problems << QStringLiteral("%1: its lines are %2 pixels high, the label's room %3")
                        .arg(where)
                        .arg(laid.height())
                        .arg(room.height());
    const QImage picture = window->grab().toImage();
    const QRect inWindow(label->mapTo(window, room.topLeft()), room.size());
    for (const int y : {inWindow.top(), inWindow.bottom()}) {
        int inked = 0;
        for (int x = inWindow.left(); x <= inWindow.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) > 128 && qGray(pixel) < 170)
                ++inked;
        }
        if (inked > 0)
            problems << QStringLiteral("%1: ink on %2 pixels of the room's %3 row, a line is cut there")
                            .arg(where)
                            .arg(inked)
                            .arg(y == inWindow.top() ? QStringLiteral("top") : QStringLiteral("bottom"));
    }
    return problems;
}

// A failure notice of a task of this name: the head whole on the first
// line, the name after it, wrapping and shortened with "…" as far as needed
// for the reason after the blank line to show whole; when even one line of
// the name leaves too little room, the box grows, and stays on the screen.
// Every line drawn shows whole. The whole message is the tooltip whenever
// something is shortened, and it lies across the screen. The pictures are
// kept as `shot` and `shot`-tooltip. The head is "Task item" unless given.
QStringList noticeProblems(QWidget *parent, const QString &name, const QString &reason, const QString &shot,
                           const QString &headText = QString())
{
    QStringList problems;
    MyMessageBox box(parent);
    const QString head =
        (headText.isEmpty() ? QCoreApplication::translate("ZNMainWindow", "Task item") : headText) + QLatin1Char(':');
    const QString message = QStringLiteral("%1%2\n\n%3").arg(head, name, reason);
    box.setMessage(message);
    box.show();
    const QString where = QStringLiteral("notice (%1)").arg(reason.left(40));
    if (!QTest::qWaitForWindowExposed(&box))
        return {QStringLiteral("%1: not shown").arg(where)};
    auto *label = box.findChild<QLabel *>(QStringLiteral("label_msg"));
    if (label->text() != message)
        problems << QStringLiteral("%1: the label holds \"%2\"").arg(where, label->text());
    const QString shown = readText(label);
    if (!shown.section(QLatin1Char('\n'), 0, 0).startsWith(head + name.left(8)))
        problems << QStringLiteral("%1: first line \"%2\"").arg(where, shown.section(QLatin1Char('\n'), 0, 0));
    const int blank = shown.indexOf(QLatin1String("\n\n"));
    if (blank < 0) {
        problems << QStringLiteral("%1: no blank line before the reason in \"%2\"").arg(where, shown);
    } else {
        const QString why = shownWrapped(shown.left(blank), head + name);
        if (!why.isEmpty())
            problems << QStringLiteral("%1: name %2").arg(where, why);
        const QRegularExpression blanks(QStringLiteral("\\s"));
        if (QString(shown.mid(blank + 2)).remove(blanks) != QString(reason).remove(blanks))
            problems << QStringLiteral("%1: the reason reads \"%2\"").arg(where, shown.mid(blank + 2));
    }
    if (shown.contains(QChar(0x2026)))
        problems << toolTipProblems(label, message, where, shot + QStringLiteral("-tooltip"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (!screen.contains(box.frameGeometry()))
        problems << QStringLiteral("%1: the box at y %2..%3, off the screen's %4..%5")
                        .arg(where)
                        .arg(box.frameGeometry().top())
                        .arg(box.frameGeometry().bottom())
                        .arg(screen.top())
                        .arg(screen.bottom());
    problems << cutsIn(&box, where);
    problems << drawnLineProblems(&box, label, where);
    keepScreenshot(&box, shot);
    return problems;
}

// The span across of a widget in the window's coordinates.
QPair<int, int> spanIn(QWidget *w, QWidget *window)
{
    const int left = w->mapTo(window, QPoint(0, 0)).x();
    return qMakePair(left, left + w->width() - 1);
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

    TestWorkspace m_ws;

private slots:
    void initTestCase()
    {
        InterfaceFont::applyToApplication();
        QVERIFY(m_ws.isValid());
        QVERIFY(TestSupport::writeFile(m_ws.filePath(QStringLiteral("config.ini")),
                                       ZNMainWindowTestAccess::loopbackConfig()));
        // A failed task for the progress page, a finished one for the
        // records page.
        initDatabaseColumns();
        QVERIFY(!addTasks(m_ws, QStringLiteral("Holiday clip 2024.mp4"), QStringLiteral("Holiday clip 2024_KV1_Vintrel.mp4"),
                          QStringLiteral("2026-12-01"))
                     .isEmpty());
    }

    void cleanupTestCase()
    {
        // The rows' probes and thumbnails write into the working folder.
        QThreadPool::globalInstance()->waitForDone();
    }

    void wholeTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void wholeTexts()
    {
        QFETCH(QString, lang);
        ClientLanguage language(lang);
        QStringList cuts;
        {
            ZNMainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            for (int page = 0; page < 5; ++page) {
                w.switchPage(page);
                QApplication::processEvents();
                const QString where = QStringLiteral("main window, page %1").arg(page);
                cuts << cutsIn(&w, where);
                keepScreenshot(&w, QStringLiteral("text-%1-page-%2").arg(lang).arg(page));
            }
            // The badges and hints of a running file organization and of
            // open tasks.
            ZNMainWindowTestAccess::showAutoRunning(w, true);
            Ui::ZNMainWindow &ui = ZNMainWindowTestAccess::ui(w);
            ui.label_currentTaskCount->setText(QStringLiteral("99"));
            ui.label_currentTaskCount->show();
            w.switchPage(1);
            QApplication::processEvents();
            cuts << cutsIn(&w, QStringLiteral("main window, running"));
            keepScreenshot(&w, QStringLiteral("text-%1-running").arg(lang));
        }
        for (const ClientDialog &made : clientDialogs()) {
            std::unique_ptr<QDialog> d(made.make());
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            QApplication::processEvents();
            cuts << cutsIn(d.get(), made.name);
            keepScreenshot(d.get(), QStringLiteral("text-%1-%2").arg(lang, made.name));
        }
        for (const QString &c : qAsConst(cuts))
            qWarning("%s", qPrintable(c));
        QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1 texts are cut (listed above)").arg(cuts.size())));
    }

    void longNames_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("length");
        // 71 and 200: Latin names; 83: a Chinese one.
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            for (int length : {71, 83, 200})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(lang).arg(length))) << lang << length;
        }
    }
    void longNames()
    {
        QFETCH(QString, lang);
        QFETCH(int, length);
        ClientLanguage language(lang);
        const QString name = length == 83 ? chineseName(length) : unbrokenName(length);
        QCOMPARE(name.size(), length);
        if (length == 71)
            QCOMPARE(name, QStringLiteral("Quarterly_review_meeting_recording_2024_full_session_camera_A_final.mp4"));
        const QString resultName = QFileInfo(name).completeBaseName() + QStringLiteral("_KV1_Vintrel.mp4");

        // A failed task and a finished one of this name, beside those of
        // the names that fit.
        const QString result = m_ws.filePath(QStringLiteral("output/") + resultName);
        const QStringList ids = addTasks(m_ws, name, resultName, QStringLiteral("2026-12-02"));
        QVERIFY(!ids.isEmpty());
        const auto removeTasks = qScopeGuard([&ids]() {
            for (const QString &id : ids)
                SqlOperate::getInstance()->deleteTask(id);
        });

        const QString shot = QStringLiteral("long-%1-%2").arg(lang).arg(length);
        QStringList problems;
        ZNMainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui::ZNMainWindow &ui = ZNMainWindowTestAccess::ui(w);

        // Progress: every row's columns lie where those of the others do,
        // under their headers; the name wraps within its column.
        const auto progressPage = [&](const QString &where) {
            const QPair<int, int> nameHeader = spanIn(ui.widget_12, &w);
            const QList<QPair<QString, QWidget *>> columns = {{QStringLiteral("label_time"), ui.widget_14},
                                                              {QStringLiteral("label_status"), ui.widget_15},
                                                              {QStringLiteral("btn_delete"), ui.widget_17}};
            QMap<QString, int> centres;
            bool longRowSeen = false;
            for (int i = 0; i < ui.listWidget_task->count(); ++i) {
                auto *row = qobject_cast<TaskItemWidget *>(ui.listWidget_task->itemWidget(ui.listWidget_task->item(i)));
                if (!row)
                    continue;
                auto *label = row->findChild<QLabel *>(QStringLiteral("label_name"));
                if (spanIn(label, &w).second >= spanIn(row->findChild<QWidget *>(QStringLiteral("label_time")), &w).first)
                    problems << QStringLiteral("%1: the name reaches into the time column").arg(where);
                for (const auto &column : columns) {
                    const QPair<int, int> span = spanIn(row->findChild<QWidget *>(column.first), &w);
                    const int centre = (span.first + span.second) / 2;
                    const QPair<int, int> header = spanIn(column.second, &w);
                    if (centre < header.first || centre > header.second)
                        problems << QStringLiteral("%1: %2 at x %3, its header spans %4..%5")
                                        .arg(where, column.first)
                                        .arg(centre)
                                        .arg(header.first)
                                        .arg(header.second);
                    if (centres.contains(column.first) && centres.value(column.first) != centre)
                        problems << QStringLiteral("%1: %2 at x %3 in one row, %4 in another")
                                        .arg(where, column.first)
                                        .arg(centre)
                                        .arg(centres.value(column.first));
                    centres.insert(column.first, centre);
                }
                if (row->getSelfTaskId() != ids.first())
                    continue;
                longRowSeen = true;
                if (spanIn(label, &w).first < nameHeader.first)
                    problems << QStringLiteral("%1: the name starts left of its header").arg(where);
                const QString why = shownWrapped(readText(label), QStringLiteral("[%1] %2").arg(TaskItemWidget::sizeText(4000), name));
                if (!why.isEmpty())
                    problems << QStringLiteral("%1: name %2").arg(where, why);
            }
            if (!longRowSeen)
                problems << QStringLiteral("%1: no row of the long name").arg(where);
            problems << cutsIn(&w, where);
        };
        w.switchPage(2);
        QApplication::processEvents();
        progressPage(QStringLiteral("progress"));
        keepScreenshot(&w, shot + QStringLiteral("-progress"));

        // Records: both names fill their two lines, the result's with the
        // elision's "…" when it is longer than they are.
        w.switchPage(3);
        QApplication::processEvents();
        bool recordSeen = false;
        for (int i = 0; i < ui.listWidget_output->count(); ++i) {
            auto *row = qobject_cast<OutFileItemWidget *>(ui.listWidget_output->itemWidget(ui.listWidget_output->item(i)));
            if (!row || row->getOutPath() != result)
                continue;
            recordSeen = true;
            const QString oldWhy = shownWrapped(readText(row->findChild<QLabel *>(QStringLiteral("label_oldName"))), name);
            auto *newLabel = row->findChild<QLabel *>(QStringLiteral("label_newName"));
            const QString shownNew = readText(newLabel);
            const QString newWhy = shownWrapped(shownNew, resultName);
            if (!oldWhy.isEmpty() || !newWhy.isEmpty())
                problems << QStringLiteral("records: source %1, result %2").arg(oldWhy, newWhy);
            if (length == 200 && !shownNew.endsWith(QChar(0x2026)))
                problems << QStringLiteral("records: \"%1\" has no \"…\"").arg(shownNew);
            // Its lines as the label lays them out (a Chinese name breaks
            // anywhere by itself).
            const QRect laid = newLabel->fontMetrics().boundingRect(
                QRect(0, 0, newLabel->contentsRect().width(), 100000), Qt::TextWordWrap, shownNew);
            if (newLabel->fontMetrics().horizontalAdvance(resultName) > newLabel->contentsRect().width()
                && WrappedText::linesIn(newLabel->font(), laid.height()) != 2)
                problems << QStringLiteral("records: \"%1\" is not two lines").arg(shownNew);
        }
        if (!recordSeen)
            problems << QStringLiteral("records: no row of the long name");
        problems << cutsIn(&w, QStringLiteral("records"));
        keepScreenshot(&w, shot + QStringLiteral("-records"));

        // A failure notice, with the box's reasons (a short one and one of
        // several lines) and with one of the client's own.
        const QList<QPair<QString, QString>> reasons = {
            {QStringLiteral("-notice"),
             QCoreApplication::translate("ZNMainWindow",
                                         "After 5 retries, the progress retrieval still fails, abandon this task")},
            {QStringLiteral("-box-notice"), QStringLiteral("compress failed")},
            {QStringLiteral("-long-box-notice"), longBoxReason()}};
        for (const auto &reason : reasons)
            problems << noticeProblems(&w, name, reason.second, shot + reason.first);

        // The window as narrow as it goes: the name column narrows with its
        // header and the name is fitted anew.
        w.switchPage(2);
        const int wide = w.width();
        w.resize(800, w.height());
        QVERIFY(w.width() < wide);
        QApplication::processEvents();
        progressPage(QStringLiteral("narrow progress"));
        keepScreenshot(&w, shot + QStringLiteral("-progress-narrow"));

        for (const QString &p : qAsConst(problems))
            qWarning("%s", qPrintable(p));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems (listed above)").arg(problems.size())));
    }

    // A failure notice whose reason needs more lines than the card has:
    // the reason shows whole (the name giving way to one line, the box
    // growing); one longer than the screen holds is cut, the box stays on
    // the screen and the tooltip holds the whole message.
    void failureNotice_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("reasons"); // long box reasons one after another
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("shot");
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            QTest::newRow(qPrintable(lang + QStringLiteral(" short name")))
                << lang << "clip.mp4" << 1 << true << QStringLiteral("notice-%1-short-name").arg(lang);
            QTest::newRow(qPrintable(lang + QStringLiteral(" name of 200")))
                << lang << unbrokenName(200) << 1 << true << QStringLiteral("notice-%1-name-200").arg(lang);
            QTest::newRow(qPrintable(lang + QStringLiteral(" Chinese name, two reasons")))
                << lang << chineseName(83) << 2 << true << QStringLiteral("notice-%1-two-reasons").arg(lang);
            QTest::newRow(qPrintable(lang + QStringLiteral(" more than the screen holds")))
                << lang << unbrokenName(71) << 40 << false << QStringLiteral("notice-%1-beyond-screen").arg(lang);
        }
    }
    void failureNotice()
    {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(int, reasons);
        QFETCH(bool, whole);
        QFETCH(QString, shot);
        ClientLanguage language(lang);
        QStringList parts;
        for (int i = 0; i < reasons; ++i)
            parts << longBoxReason();
        const QString reason = parts.join(QLatin1Char(' '));
        if (whole) {
            const QStringList problems = noticeProblems(nullptr, name, reason, shot);
            for (const QString &p : problems)
                qWarning("%s", qPrintable(p));
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems (listed above)").arg(problems.size())));
            return;
        }
        MyMessageBox box;
        const QString message = QStringLiteral("%1:%2\n\n%3")
                                    .arg(QCoreApplication::translate("ZNMainWindow", "Task item"), name, reason);
        box.setMessage(message);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        keepScreenshot(&box, shot);
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(box.frameGeometry()));
        auto *label = box.findChild<QLabel *>(QStringLiteral("label_msg"));
        // The name on one line, shortened; the blank line; the reason from
        // its start, cut at the end.
        const QStringList lines = readText(label).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() > 3 && lines.at(0).endsWith(QChar(0x2026)) && lines.at(1).isEmpty()
                     && lines.at(2).startsWith(reason.left(8)) && lines.last().endsWith(QChar(0x2026)),
                 qPrintable(lines.join(QLatin1Char('|'))));
        const QStringList tipProblems =
            toolTipProblems(label, message, QStringLiteral("notice"), shot + QStringLiteral("-tooltip"));
        QVERIFY2(tipProblems.isEmpty(), qPrintable(tipProblems.join(QLatin1Char('\n'))));
        QStringList cuts = cutsIn(&box, QStringLiteral("notice"));
        cuts << drawnLineProblems(&box, label, QStringLiteral("notice"));
        QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1Char('\n'))));
    }

    // The notice of a result that could not be checked, that does not play
    // as its source does, or of a damaged source, as the client shows it
    // ("Task file:<name>",
    // a blank line, the reason): its long reason shows whole, its last line
    // too, in Chinese as in English, beside a short name and beside one the
    // box must shorten.
    void uncheckedNotice_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("which"); // "unchecked", "uncompared", "gone", "otherwise" or "damaged"
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            for (const QString &which : {QStringLiteral("unchecked"), QStringLiteral("uncompared"),
                                         QStringLiteral("gone"), QStringLiteral("otherwise"),
                                         QStringLiteral("damaged")}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 short name").arg(lang, which)))
                    << lang << "clip.mp4" << which;
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 Chinese name").arg(lang, which)))
                    << lang << chineseName(83) << which;
            }
        }
    }
    void uncheckedNotice()
    {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(QString, which);
        ClientLanguage language(lang);
        // A kept result under the name the client gives it, beside its source.
        const QString kept = QStringLiteral("/home/user/视频/") + QFileInfo(name).completeBaseName()
                             + QStringLiteral("_KV123456_Vintrel.mp4");
        // A film of an hour and a half, cut short after 51 minutes.
        TaskFinishing::Failure damaged;
        damaged.declaredUs = qint64(5423) * 1000000;
        damaged.playsUs = qint64(3071) * 1000000;
        const QString reason =
            which == QLatin1String("unchecked")    ? TaskFinishing::uncheckedText()
            : which == QLatin1String("uncompared") ? TaskFinishing::uncomparedText(TaskFinishing::Failure::Uncompared, kept)
            : which == QLatin1String("gone")       ? TaskFinishing::uncomparedText(TaskFinishing::Failure::SourceGone, kept)
            : which == QLatin1String("damaged")    ? TaskFinishing::damagedText(damaged, kept)
                                                   : TaskFinishing::showsOtherwiseText();
        if (which == QLatin1String("damaged"))
            QVERIFY2(reason.contains(QLatin1String("1:30:23")) && reason.contains(QLatin1String("51:11")),
                     qPrintable(reason));
        if (which == QLatin1String("uncompared") || which == QLatin1String("gone") || which == QLatin1String("damaged"))
            QVERIFY(reason.contains(QDir::toNativeSeparators(kept)));
        if (lang == QLatin1String("zh") && which == QLatin1String("unchecked"))
            QVERIFY2(reason.endsWith(QStringLiteral("运行，然后重试任务")), qPrintable(reason));
        if (lang == QLatin1String("zh"))
            QVERIFY2(!reason.contains(QLatin1String("The ")), qPrintable(reason));
        if (which == QLatin1String("unchecked") || which == QLatin1String("uncompared"))
            QVERIFY(reason.contains(QDir::toNativeSeparators(AppPaths::toolPath(QStringLiteral("ffprobe")))));
        const QString shot = QStringLiteral("%1-notice-%2-%3").arg(which, lang).arg(name.size());
        const QStringList problems =
            noticeProblems(nullptr, name, reason, shot, QCoreApplication::translate("ZNMainWindow", "Task file"));
        for (const QString &p : problems)
            qWarning("%s", qPrintable(p));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems (listed above)").arg(problems.size())));
    }

    void lockNotice_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("held"); // held by a process that does not answer, else a folder at the name
        const QList<QPair<QString, QString>> folders{
            {QStringLiteral("short path"), QStringLiteral("w")},
            {QStringLiteral("long path"),
             QStringLiteral("Video_archive_2024/Marketing_and_communication/Working_folder_of_the_compression")},
            {QStringLiteral("long CJK path with blanks"),
             QStringLiteral("视频 归档 2024/市场部 与 传播 资料/第三季度 宣传片 原始素材/压缩 工作区")},
        };
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            for (const auto &folder : folders) {
                for (const bool held : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2, %3")
                                                 .arg(lang, folder.first, held ? QStringLiteral("held")
                                                                               : QStringLiteral("a folder"))))
                        << lang << folder.second << held;
            }
        }
    }
    // The notice as the client shows it when the task database's lock is a
    // folder, or is held by a process that does not answer: the lock file's
    // name and its folder's name show whatever the path, the path's start
    // too, and what it is and what to do show whole.
    void lockNotice()
    {
        QFETCH(QString, lang);
        QFETCH(QString, folder);
        QFETCH(bool, held);
        ClientLanguage language(lang);
        const QString working = m_ws.filePath(QStringLiteral("notice-%1-%2/%3").arg(lang).arg(++m_round).arg(folder));
        QVERIFY(QDir().mkpath(working));
        QProcess holder;
        auto ended = qScopeGuard([&holder]() {
            holder.kill();
            holder.waitForFinished(30000);
        });
        if (held) {
            // Another program folder's client on this task database.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VINTREL_INSTANCE_KEY"), QStringLiteral("vintrel-holder-%1").arg(m_round));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), m_ws.filePath(QStringLiteral("cache")));
            holder.setProcessEnvironment(env);
            holder.setWorkingDirectory(working);
            const QString holderApp = m_ws.filePath(QStringLiteral("holder-app-%1").arg(m_round));
            QVERIFY(QDir().mkpath(holderApp));
            holder.start(QStringLiteral(INSTANCE_LOCK_HELPER), {holderApp, QStringLiteral("hold")});
            QVERIFY(holder.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() != QProcess::Running, 30000);
            QVERIFY(holder.readLine().startsWith("ready "));
        } else {
            QVERIFY(QDir().mkpath(working + QStringLiteral("/vintrel-db.lock")));
        }
        qputenv("VINTREL_INSTANCE_KEY", QStringLiteral("vintrel-text-fit-%1").arg(QCoreApplication::applicationPid()).toUtf8());
        qputenv("XDG_CACHE_HOME", m_ws.filePath(QStringLiteral("cache")).toUtf8());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working));
        const bool another = SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
        const QString text = held ? SingleInstance::heldText() : SingleInstance::refusalText();
        const QString lockFile = SingleInstance::noticeLockFile();
        SingleInstance::release();
        QVERIFY(QDir::setCurrent(previous));
        qunsetenv("VINTREL_INSTANCE_KEY");
        QVERIFY(another);
        QCOMPARE(SingleInstance::refused(), !held);
        QCOMPARE(lockFile, QDir::toNativeSeparators(working + QStringLiteral("/vintrel-db.lock")));
        QVERIFY2(text.startsWith(QCoreApplication::translate("SingleInstance", "Lock file: %1").arg(lockFile)),
                 qPrintable(text));
        // The file on the first line; what it is and what to do after it.
        const int lineEnd = text.indexOf(QLatin1Char('\n'));
        const QString head = text.left(qMax(lineEnd, 0));
        const QString rest = text.mid(lineEnd + 1);

        MyMessageBox box;
        StartupRefusal::prepare(box, text, lockFile);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *label = box.findChild<QLabel *>(QStringLiteral("label_msg"));
        QStringList problems;
        const QRegularExpression blanks(QStringLiteral("\\s"));
        const QString shown = QString(readText(label)).remove(blanks);
        const QString wanted = QString(rest).remove(blanks);
        const QString folderName = QFileInfo(working).fileName();
        if (!shown.endsWith(wanted)) {
            problems << QStringLiteral("what it is and what to do read \"%1\"").arg(readText(label));
        } else {
            const QString shownHead = shown.chopped(wanted.size());
            // The folder's name whole; one too long to show whole beside the
            // file's name on a line, its start and its end.
            const QString folderShown = QString(folderName).remove(blanks);
            const QString fileShown = QString(QDir::separator()) + QStringLiteral("vintrel-db.lock");
            const bool folderWhole = shownHead.endsWith(folderShown + fileShown);
            const bool folderEnds = shownHead.endsWith(folderShown.right(6) + fileShown)
                                    && shownHead.contains(QString(QDir::separator()) + folderShown.left(6));
            if (!folderWhole && (folderName.size() <= 20 || !folderEnds))
                problems << QStringLiteral("the lock's folder and name do not show: \"%1\"").arg(shownHead);
            // The path's start shows.
            const QString headStart = QString(head).remove(blanks);
            const int pathAt = headStart.indexOf(QDir::separator());
            if (pathAt < 0 || !shownHead.startsWith(headStart.left(pathAt + 5)))
                problems << QStringLiteral("the path's start does not show: \"%1\"").arg(shownHead);
        }
        const QString shot = QStringLiteral("lock-notice-%1-%2-%3")
                                 .arg(lang, held ? QStringLiteral("held") : QStringLiteral("folder"))
                                 .arg(m_round);
        if (QString(readText(label)).remove(blanks) != QString(text).remove(blanks))
            problems << toolTipProblems(label, text, QStringLiteral("lock notice"), shot + QStringLiteral("-tooltip"));
        problems << cutsIn(&box, QStringLiteral("lock notice"));
        problems << drawnLineProblems(&box, label, QStringLiteral("lock notice"));
        keepScreenshot(&box, shot);
        for (const QString &p : qAsConst(problems))
            qWarning("%s", qPrintable(p));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems (listed above)").arg(problems.size())));
    }

private:
    int m_round = 0;
};

QTEST_MAIN(TestTextFit)
#include "test_text_fit.moc"
