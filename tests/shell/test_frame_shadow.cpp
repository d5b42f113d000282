// The window's drop shadow painted by FrameShadow matches, pixel for pixel,
// what a QGraphicsDropShadowEffect on the central widget draws (offset 0,
// colour #9e9e9e, blur 15, 5-pixel margin), at several window sizes.
#include "FrameShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QWidget>
#include <QtTest>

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
            p.fillRect(central->geometry(), Qt::white);
        }
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += expected.pixel(x, y) != painted.pixel(x, y) ? 1 : 0;
        QCOMPARE(differing, 0);
    }
};

QTEST_MAIN(TestFrameShadow)
#include "test_frame_shadow.moc"
