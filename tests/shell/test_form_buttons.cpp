// Buttons of the main form and of every dialog with a style sheet of their
// own (a transparent background without a border among them) must not paint
// as black squares on a real X server where the windows are translucent:
// each page and each dialog (in both languages) is shown under Xvfb, the
// screen's own pixels under every such button are read back. The dialogs
// are translucent only where a compositing manager runs, so one is claimed
// for them. VINTREL_SCREENSHOT_DIR keeps the screenshots.
#include "ClientDialogs.h"
#include "FakeCompositingManager.h"
#include "ScreenTranslucency.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QtTest>

#include <memory>

using Access = ZNMainWindowTestAccess;

namespace {

// Buttons with a sheet of their own (those without one follow the style).
bool hasOwnSheet(const QAbstractButton *b)
{
    return !b->styleSheet().trimmed().isEmpty();
}

// The share of the rectangle's pixels, in percent, that are black.
int blackPercent(const QImage &screen, const QRect &r)
{
    int black = 0, total = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!screen.rect().contains(x, y))
                continue;
            const QRgb px = screen.pixel(x, y);
            ++total;
            if (qRed(px) < 16 && qGreen(px) < 16 && qBlue(px) < 16)
                ++black;
        }
    }
    return total == 0 ? -1 : 100 * black / total;
}

// Checks the window's buttons with a sheet of their own on the screen's
// pixels; returns how many were checked, or -1 after a failure.
int checkButtons(QWidget *window, const QImage &screen, const QString &where)
{
    int checked = 0;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || !hasOwnSheet(b) || b->width() < 4 || b->height() < 4)
            continue;
        const int black = blackPercent(screen, QRect(b->mapTo(window, QPoint(0, 0)), b->size()));
        if (black < 0)
            continue;
        ++checked;
        if (black >= 25) {
            QTest::qFail(qPrintable(QStringLiteral("%1: %2 is %3% black").arg(where, b->objectName()).arg(black)),
                         __FILE__, __LINE__);
            return -1;
        }
    }
    return checked;
}

} // namespace

class TestFormButtons : public QObject
{
    Q_OBJECT

private slots:
    void transparentButtonsAreNotBlack()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("config.ini")), Access::loopbackConfig()));
        auto w = std::make_unique<ZNMainWindow>();
        w->resize(1400, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QString shots = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");

        int checked = 0;
        for (int page = 0; page < 5; ++page) {
            w->switchPage(page);
            QTest::qWait(400);
            QApplication::processEvents();
            const QImage screen = w->screen()->grabWindow(w->winId()).toImage();
            if (!shots.isEmpty())
                screen.save(QDir(shots).filePath(QStringLiteral("page-%1.png").arg(page)));
            const int n = checkButtons(w.get(), screen, QStringLiteral("page %1").arg(page));
            if (n < 0)
                return;
            checked += n;
        }
        QVERIFY(checked > 0);
    }

    void dialogButtonsAreNotBlack_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("dialog");
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            const QList<ClientDialog> dialogs = clientDialogs();
            for (int i = 0; i < dialogs.size(); ++i)
                QTest::newRow(qPrintable(dialogs.at(i).name + QLatin1Char(' ') + lang)) << lang << i;
        }
    }
    void dialogButtonsAreNotBlack()
    {
        QFETCH(QString, lang);
        QFETCH(int, dialog);
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        TestLanguage language(lang);
        FakeCompositingManager compositor;
        QVERIFY(compositor.isActive());
        QVERIFY(ScreenTranslucency::available());
        const ClientDialog made = clientDialogs().at(dialog);
        std::unique_ptr<QDialog> d(made.make());
        QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
        const QImage screen = screenOf(d.get(), QStringLiteral("translucent-%1-%2").arg(made.name, lang));
        QVERIFY(!screen.isNull());
        QVERIFY(checkButtons(d.get(), screen, made.name) >= 0);
    }
};

QTEST_MAIN(TestFormButtons)
#include "test_form_buttons.moc"
