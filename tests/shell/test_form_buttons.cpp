// Buttons of the main form with a style sheet of their own (a transparent
// background without a border among them) must not paint as black squares
// on a real X server (the window is translucent): each page is shown under
// Xvfb, the screen's own pixels under every such button are read back. VINTREL_SCREENSHOT_DIR
// keeps the screenshots.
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
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
                if (!b->isVisible() || !hasOwnSheet(b) || b->width() < 4 || b->height() < 4)
                    continue;
                const QRect r(b->mapTo(w.get(), QPoint(0, 0)), b->size());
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
                if (total == 0)
                    continue;
                ++checked;
                QVERIFY2(black * 4 < total, qPrintable(QStringLiteral("page %1: %2 is %3% black")
                                                           .arg(page)
                                                           .arg(b->objectName())
                                                           .arg(100 * black / total)));
            }
        }
        QVERIFY(checked > 0);
    }
};

QTEST_MAIN(TestFormButtons)
#include "test_form_buttons.moc"
