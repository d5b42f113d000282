// The window's drop shadow painted by FrameShadow matches, pixel for pixel,
// what a QGraphicsDropShadowEffect on the central widget draws (offset 0,
// colour #9e9e9e, blur 15, 5-pixel margin), at several window sizes; under
// the central widget it paints nothing. The
// dialogs have their shadow only where the screen shows translucency: under
// Xvfb, without a compositing manager, no black rim is seen around them,
// and each has a 1-px edge in its palette's dark shade instead, so that it
// stands apart from a white page or dialog behind it.
#include "ClientDialogs.h"
#include "FakeCompositingManager.h"
#include "FrameShadow.h"
#include "ScreenTranslucency.h"
#include "TestSupport.h"

#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <memory>

class TestFrameShadow : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheEffect_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("window") << QSize(1400, 900);
        QTest::newRow("small") << QSize(300, 260);
        QTest::newRow("smaller than the tile") << QSize(120, 90);
    }

    void sameAsTheEffect()
    {
        QFETCH(QSize, size);
        const QColor color(QStringLiteral("#9e9e9e"));
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(size);
        auto *central = new QWidget(&window);
        central->setAutoFillBackground(true);
        QPalette palette = central->palette();
        palette.setColor(QPalette::Window, Qt::white);
        central->setPalette(palette);
        central->setGeometry(QRect(QPoint(0, 0), size).adjusted(5, 5, -5, -5));
        auto *effect = new QGraphicsDropShadowEffect(central);
        effect->setOffset(0, 0);
        effect->setColor(color);
        effect->setBlurRadius(15);
        central->setGraphicsEffect(effect);

        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        window.render(&expected, QPoint(), QRegion(), QWidget::DrawChildren);

        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter p(&painted);
            FrameShadow shadow(color, 15);
            shadow.paint(p, central->geometry());
            // Nothing under the rectangle that covers it.
            const QRect inside = central->geometry();
            int paintedInside = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    paintedInside += painted.pixel(x, y) != 0 ? 1 : 0;
            QCOMPARE(paintedInside, 0);
            p.fillRect(central->geometry(), Qt::white);
        }
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += expected.pixel(x, y) != painted.pixel(x, y) ? 1 : 0;
        QCOMPARE(differing, 0);
    }

    // Dark pixels in the outer 5-pixel band of the dialog as the screen
    // shows it; with a compositing manager the dialog keeps its shadow.
    void dialogFrame_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("compositing");
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            for (const ClientDialog &dialog : clientDialogs()) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2, no compositing").arg(dialog.name, lang)))
                    << dialog.name << lang << false;
            }
        }
        QTest::newRow("message-box zh, compositing") << "message-box" << "zh" << true;
    }
    void dialogFrame()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, lang);
        QFETCH(bool, compositing);
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        TestLanguage language(lang);
        std::unique_ptr<FakeCompositingManager> compositor;
        if (compositing) {
            compositor.reset(new FakeCompositingManager);
            QVERIFY(compositor->isActive());
        }
        QCOMPARE(ScreenTranslucency::available(), compositing);
        std::unique_ptr<QDialog> d;
        for (const ClientDialog &made : clientDialogs()) {
            if (made.name == dialog)
                d.reset(made.make());
        }
        QVERIFY(d);
        QCOMPARE(d->testAttribute(Qt::WA_TranslucentBackground), compositing);
        QCOMPARE(d->graphicsEffect() != nullptr, compositing);
        QCOMPARE(d->contentsMargins(), compositing ? QMargins(5, 5, 5, 5) : QMargins(1, 1, 1, 1));
        if (compositing) {
            // The shadow alone, faint at the rim's outer pixels: no edge.
            QImage drawn(d->size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            d->render(&drawn);
            QVERIFY(qAlpha(drawn.pixel(0, drawn.height() / 2)) < 128);
            return;
        }
        const QImage screen = screenOf(d.get(), QStringLiteral("frame-%1-%2").arg(dialog, lang));
        QVERIFY(!screen.isNull());
        QCOMPARE(screen.size(), d->size());
        int dark = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (x >= 5 && y >= 5 && x < screen.width() - 5 && y < screen.height() - 5)
                    continue;
                const QRgb px = screen.pixel(x, y);
                dark += qRed(px) < 64 && qGreen(px) < 64 && qBlue(px) < 64 ? 1 : 0;
            }
        }
        QCOMPARE(dark, 0);
        // The edge: every pixel of the outer ring in the palette's dark
        // shade.
        const QRgb edge = d->palette().color(QPalette::Dark).rgb();
        int offEdge = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const bool ring = x == 0 || y == 0 || x == screen.width() - 1 || y == screen.height() - 1;
                offEdge += ring && (screen.pixel(x, y) & 0xffffff) != (edge & 0xffffff) ? 1 : 0;
            }
        }
        QCOMPARE(offEdge, 0);
    }
};

QTEST_MAIN(TestFrameShadow)
#include "test_frame_shadow.moc"
