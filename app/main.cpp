// Process entry: one instance, the interface font, the translation chosen in
// the settings file, the main window and the event loop.
#include "AppPaths.h"
#include "InterfaceFont.h"
#include "PluginPreload.h"
#include "QtCatalogue.h"
#include "QtMessageFilter.h"
#include "SettingsFile.h"
#include "SettingsValue.h"
#include "SingleInstance.h"
#include "SqlOperate.h"
#include "StartupRefusal.h"
#include "TerminationSignalWatcher.h"
#include "WindowSurfaces.h"
#include "ZNMainWindow.h"
#include "StartupMark.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <clocale>
#include <cstdio>

namespace {

QTranslator *appTranslator = nullptr;

// True when this client must not run: the client's image more than once in
// the process list, another client in this program folder or on this task
// database, or a lock file there that cannot be taken.
bool isAppRunning()
{
    return SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"));
}

// Reads and repairs "appSet/Language" and installs the matching translation.
// A client that is not going to run reads it without repairing: the file may
// be another client's.
void loadTranslator(bool repair = true)
{
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    // Anything but 1 (a 64-bit "4294967297" or text included) is Chinese,
    // written back as 0.
    qlonglong parsed = 0;
    const int language =
        repair ? SettingsValue::readInt(settings, QStringLiteral("appSet/Language"), 1, 1, 0)
               : (SettingsValue::parse(settings.value(QStringLiteral("appSet/Language")).toString(), 1, 1, parsed) ? 1
                                                                                                                  : 0);
    // Qt's own texts first, so that the client's translation, searched
    // before it, has the last word.
    QtCatalogue::install(language);
    if (appTranslator) {
        QCoreApplication::removeTranslator(appTranslator);
        delete appTranslator;
        appTranslator = nullptr;
    }
    appTranslator = new QTranslator;
    const QString path = QStringLiteral(":/Translations") + QStringLiteral("/") +
                         (language == 1 ? QStringLiteral("Translation_en.qm") : QStringLiteral("Translation_zh.qm"));
    if (appTranslator->load(path))
        QCoreApplication::installTranslator(appTranslator);
}

} // namespace

// A writer shaped like a Qt message handler; nothing installs it, the
// logger is the program's log.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    QFile file(AppPaths::appDir() + QStringLiteral("/log.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QTextStream stream(&file);
    stream << QDateTime::currentDateTime().toString(QStringLiteral("MM-dd hh:mm:ss  ")) << message << "\n";
    file.close();
}

int main(int argc, char **argv)
{
    startupMark("main");
    QtMessageFilter::install();
    WindowSurfaces::useSoftwareOnly();
    QApplication *app = new QApplication(argc, argv);
    // libmpv (the video players) reads and writes numbers in the C locale.
    setlocale(LC_NUMERIC, "C");
    startupMark("qapp");
    // The system's fonts load on a thread of their own meanwhile: nothing
    // below uses a font before the interface font is applied. The SQLite
    // driver and the image formats load on another.
    InterfaceFont::startLoadingSystemFonts();
    PluginPreload::start();
    if (isAppRunning()) {
        // A lock that cannot be taken, or one whose holder does not bring
        // its window up: the user is told which lock, and why.
        const bool refused = SingleInstance::refused();
        if (refused || !SingleInstance::raiseRunningWindow(QStringLiteral("Vintrel 专业版"))) {
            PluginPreload::wait();
            loadTranslator(false);
            InterfaceFont::applyToApplication();
            StartupRefusal::tell(refused ? SingleInstance::refusalText() : SingleInstance::heldText(),
                                 SingleInstance::noticeLockFile());
        }
        InterfaceFont::waitForSystemFonts();
        PluginPreload::wait();
        delete app;
        return -1;
    }
    startupMark("instance");

    loadTranslator();
    startupMark("translator");
    // The task database, which the window's construction uses first: made
    // while the fonts load, with the driver the plugin thread has loaded.
    PluginPreload::wait();
    SqlOperate::getInstance();
    startupMark("db-open");
    InterfaceFont::applyToApplication();
    startupMark("font");

    int result = 0;
    {
        // A logout (SIGTERM) or Ctrl+C (SIGINT) runs the exit clean-up
        // without the question, then quits; one that comes while the window
        // is being built waits in the watcher's pipe until the loop runs.
        TerminationSignalWatcher terminationWatcher;
        ZNMainWindow window;
        startupMark("ctor");
        window.show();
        startupMark("show");
        QObject::connect(&terminationWatcher, &TerminationSignalWatcher::terminationRequested, &window,
                         [&window]() { window.exitWithoutQuestion(); });
        // Start-up measurements: tell the measuring program once the event
        // loop has shown the window.
        if (qEnvironmentVariableIsSet("VINTREL_STARTUP_PROBE"))
            QTimer::singleShot(0, &window, []() {
                startupMark("shown");
                fputs("vintrel: window shown\n", stderr);
                fflush(stderr);
            });
        result = app->exec();
    }
    SingleInstance::release();
    delete app;
    return result;
}
