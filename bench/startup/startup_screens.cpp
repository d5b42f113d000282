// Pictures of the five pages of the main window as the client shows them at
// start, for comparing two builds pixel by pixel (run under Xvfb):
//   bench_startup_screens <working folder> <picture folder> <en|zh>
// The working folder holds config.ini, the task database and app/ (the
// workspace folders). Sets up the process like the client's own entry: the
// interface font and the translation.
#include "AppPaths.h"
#include "InterfaceFont.h"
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

int main(int argc, char **argv)
{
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
    QApplication app(argc, argv);
    AppPaths::setAppDirOverride(work + QStringLiteral("/app"));
    setlocale(LC_NUMERIC, "C");
    QString family = InterfaceFont::install();
    if (!family.isEmpty())
        QFont::insertSubstitution(QStringLiteral("MiSans Normal"), family);
    else
        family = QStringLiteral("宋体");
    QFont font = QApplication::font();
    font.setFamily(family);
    QApplication::setFont(font);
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
