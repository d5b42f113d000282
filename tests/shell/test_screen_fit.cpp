// Windows open within the available area of the screen they open on, at
// their own size where it fits: windows of every size and place, the compare
// window (its two panes side by side are wider than a laptop's screen) and
// the two windows of the two-window comparison, as the records page opens
// them (scripted players). Run on X screens of a laptop's and a desktop's
// size.
#include "FakeProcessRunner.h"
#include "FakeVideoPlayer.h"
#include "SameScreenPlay.h"
#include "ScreenFit.h"
#include "SingleScreenPlay.h"
#include "TestSupport.h"
#include "WQSameScreenPlay.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// What of the window's title bar buttons lies off the area, or "".
QString buttonsOffTheArea(QWidget *window)
{
    QStringList off;
    for (const char *name : {"btn_min", "btn_max", "btn_close"}) {
        auto *button = window->findChild<QPushButton *>(QLatin1String(name));
        if (!button)
            return QStringLiteral("no %1").arg(QLatin1String(name));
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!area().contains(at))
            off << QStringLiteral("%1 at %2,%3").arg(QLatin1String(name)).arg(at.x()).arg(at.y());
    }
    return off.join(QLatin1String(", "));
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorkspace> m_ws;
    std::unique_ptr<FakeProcessRunner> m_runner;

private slots:
    void initTestCase()
    {
        FakeVideoPlayer::install();
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        m_runner.reset(new FakeProcessRunner);
    }

    void cleanupTestCase()
    {
        // The windows' probes run on pool threads.
        QThreadPool::globalInstance()->waitForDone();
    }

    // A window's size and place before it is shown (placed: moved there by
    // the program or the user) and where it lies once shown.
    void windows_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("shown");
        const QRect a = area();
        QTest::newRow("fits") << QSize(600, 400) << false << QPoint() << QSize() << QRect(a.topLeft(), QSize(600, 400));
        QTest::newRow("wider than the area")
            << QSize(a.width() + 200, 300) << false << QPoint() << QSize() << QRect(a.topLeft(), QSize(a.width(), 300));
        QTest::newRow("larger both ways") << a.size() + QSize(100, 100) << false << QPoint() << QSize() << a;
        QTest::newRow("placed past the right edge")
            << QSize(400, 300) << true << QPoint(a.right() - 99, a.top() + 50) << QSize()
            << QRect(a.right() + 1 - 400, a.top() + 50, 400, 300);
        QTest::newRow("placed above the area") << QSize(400, 300) << true << QPoint(100, a.top() - 150) << QSize()
                                               << QRect(100, a.top(), 400, 300);
        QTest::newRow("placed inside") << QSize(400, 300) << true << QPoint(a.left() + 30, a.top() + 40) << QSize()
                                       << QRect(a.left() + 30, a.top() + 40, 400, 300);
        // Never narrower than it can be: from the area's left edge.
        QTest::newRow("minimum wider than the area")
            << QSize(a.width() + 200, 300) << false << QPoint() << QSize(a.width() + 50, 0)
            << QRect(a.left(), a.top() + (a.height() - 300) / 2, a.width() + 50, 300);
    }
    void windows()
    {
        QFETCH(QSize, size);
        QFETCH(bool, placed);
        QFETCH(QPoint, at);
        QFETCH(QSize, minimum);
        QFETCH(QRect, shown);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        if (minimum.isValid())
            window.setMinimumSize(minimum);
        window.resize(size);
        if (placed)
            window.move(at);
        ScreenFit::fitBeforeShow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.frameGeometry(), shown);
    }

    // The compare window as the records page opens it, with two files and
    // with one: at its form's size where the area holds it, else as wide
    // or as high as the area; wholly inside, its title bar's buttons too.
    void compareWindow_data()
    {
        QTest::addColumn<bool>("two");
        QTest::newRow("source and result") << true;
        QTest::newRow("one file") << false;
    }
    void compareWindow()
    {
        QFETCH(bool, two);
        SameScreenPlay *window = SameScreenPlay::getInstance();
        QVERIFY(window->isHidden());
        if (two)
            window->setFiles(QStringLiteral("/v/source.mp4"), QStringLiteral("/v/result.mp4"));
        else
            window->playOne(QStringLiteral("/v/result.mp4"), 1);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(1500, 613).boundedTo(area().size()));
        QVERIFY2(area().contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("at %1,%2").arg(window->x()).arg(window->y())));
        const QString off = buttonsOffTheArea(window);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        // The whole screen, to look at, the window drawn on it first.
        window->repaint();
        QGuiApplication::sync();
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(TestSupport::screenshotDir())
                .filePath(QStringLiteral("compare-window-%1-%2x%3.png")
                              .arg(two ? QStringLiteral("two") : QStringLiteral("one"))
                              .arg(screen.width())
                              .arg(screen.height())));
        window->findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
        QVERIFY(window->isHidden());
    }

    // The two windows of the two-window comparison fit as they are: each
    // at its form's size where it was put.
    void twoWindows()
    {
        WQSameScreenPlay::getInstance()->setFiles(QStringLiteral("/v/source.mp4"), QStringLiteral("/v/result.mp4"));
        QList<SingleScreenPlay *> windows;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<SingleScreenPlay *>(top))
                windows << window;
        }
        QCOMPARE(windows.size(), 2);
        QList<QPoint> places;
        for (SingleScreenPlay *window : windows) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // The form's size, as wide as its layout needs.
            QCOMPARE(window->size(), QSize(759, 561).expandedTo(window->minimumSize()));
            QVERIFY(area().contains(window->frameGeometry()));
            QVERIFY(buttonsOffTheArea(window).isEmpty());
            places << window->pos();
        }
        std::sort(places.begin(), places.end(), [](const QPoint &a, const QPoint &b) { return a.x() < b.x(); });
        QCOMPARE(places, (QList<QPoint>{QPoint(100, 100), QPoint(500, 100)}));
        WQSameScreenPlay::getInstance()->stopAll();
    }
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
