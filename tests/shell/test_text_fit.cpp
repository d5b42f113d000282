// Every label and button of the main window (each page) and of every dialog
// shows its whole text in both languages: a text on one line is not wider
// than its widget nor taller (descenders), a wrapped one not taller than
// its widget. Labels that elide on purpose hold the elided text, which is
// what is measured. The interface font is the client's own, as at start;
// only the fonts the set-up installs exist. VINTREL_SCREENSHOT_DIR keeps a
// screenshot of each page and dialog per language.
#include "ClientDialogs.h"
#include "FileManagerItem.h"
#include "DatabaseColumns.h"
#include "InterfaceFont.h"
#include "SqlOperate.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QThreadPool>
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
QRect richInkOf(const QLabel *label, const QSize &room)
{
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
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
        place.text = label->text();
        if (place.text.trimmed().isEmpty())
            return TextPlace();
        QRect room = label->contentsRect();
        const int margin = label->margin();
        place.room = room.adjusted(margin, margin, -margin, -margin);
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(place.text));
        place.ink = rich ? richInkOf(label, place.room.size())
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
    const QString shots = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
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
        const QString source = m_ws.filePath(QStringLiteral("input/Holiday clip 2024.mp4"));
        const QString result = m_ws.filePath(QStringLiteral("output/Holiday clip 2024_KV1_Vintrel.mp4"));
        QVERIFY(TestSupport::writeFile(source, QByteArray(4000, 's')));
        QVERIFY(TestSupport::writeFile(result, QByteArray(1000, 'r')));
        TaskRecord failed;
        failed.selfTaskId = SqlOperate::createUuid();
        failed.intPath = source;
        failed.outPath = result;
        failed.time = QStringLiteral("2026-12-01 08:00:00");
        SqlOperate::getInstance()->insertTask(failed);
        TaskRecord finished = failed;
        finished.selfTaskId = SqlOperate::createUuid();
        SqlOperate::getInstance()->insertTask(finished);
        SqlOperate::getInstance()->updateTaskStatus(finished.selfTaskId, 1, QStringLiteral("2026-12-01 08:03:00"), 4.0f);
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
        TestLanguage language(lang);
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
};

QTEST_MAIN(TestTextFit)
#include "test_text_fit.moc"
