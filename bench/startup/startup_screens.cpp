// Pictures of the five pages of the main window as the client shows them at
// start, for comparing two builds pixel by pixel (run under Xvfb):
//   bench_startup_screens <working folder> <picture folder> <en|zh>
//   bench_startup_screens --compare <picture folder> <picture folder>
// The second form prints the differing pixels of each picture of the first
// folder against the same name in the second and exits 1 if any differ.
// The working folder holds config.ini, the task database and app/ (the
// workspace folders). Sets up the process like the client's own entry: the
// interface font and the translation.
#include "AppPaths.h"
#include "InterfaceFont.h"
#include "WindowSurfaces.h"
#include "ZNMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QSettings>
#include <QThreadPool>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs the event loop for `ms`, then until the global pool is idle.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms || QThreadPool::globalInstance()->activeThreadCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThreadPool::globalInstance()->waitForDone(20);
        if (timer.elapsed() > 60000)
            break;
    }
    QCoreApplication::processEvents();
}

} // namespace

static int comparePictures(const QString &first, const QString &second)
{
    int differing = 0;
    const QStringList names = QDir(first).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QImage a = QImage(first + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(second + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
        if (a.isNull() || b.isNull() || a.size() != b.size()) {
            printf("%s: missing or of another size\n", qPrintable(name));
            ++differing;
            continue;
        }
        int pixels = 0;
        QRect box;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    ++pixels;
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        printf("%s: %d differing pixels", qPrintable(name), pixels);
        if (pixels)
            printf(" in %d,%d %dx%d", box.x(), box.y(), box.width(), box.height());
        printf("\n");
        differing += pixels ? 1 : 0;
    }
    return names.isEmpty() || differing ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--compare") == 0)
        return comparePictures(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 4) {
        fprintf(stderr, "usage: %s <working folder> <picture folder> <en|zh>\n", argv[0]);
        return 2;
    }
    const QString work = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const bool english = qstrcmp(argv[3], "en") == 0;
    QDir().mkpath(out);
    QDir::setCurrent(work);
    {
        QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("appSet/Language"), english ? 1 : 0);
    }
    WindowSurfaces::useSoftwareOnly();
    QApplication app(argc, argv);
    AppPaths::setAppDirOverride(work + QStringLiteral("/app"));
    setlocale(LC_NUMERIC, "C");
    InterfaceFont::applyToApplication();
    QTranslator translator;
    if (translator.load(english ? QStringLiteral(":/Translations/Translation_en.qm")
                                : QStringLiteral(":/Translations/Translation_zh.qm")))
        QCoreApplication::installTranslator(&translator);

    int saved = 0;
    {
        ZNMainWindow window;
        window.show();
        settle(4000);
        for (int page = 0; page < 5; ++page) {
            window.switchPage(page);
            settle(1500);
            const QImage shot = window.screen()->grabWindow(0, window.x(), window.y(), window.width(),
                                                             window.height()).toImage();
            if (shot.save(QStringLiteral("%1/%2-page%3.png").arg(out, QString::fromLatin1(argv[3])).arg(page)))
                ++saved;
        }
        window.switchPage(0);
        settle(500);
    }
    _exit(saved == 5 ? 0 : 1);
}
