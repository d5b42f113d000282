/*
 * Picks the settings file name afresh on each call by test-reading config.ini and dropping the
 * content. An absent or readable file gives the plain name without taking the lock. Any other
 * status leads to one temporary folder, which later calls share under the mutex and a post routine
 * removes.
 */
#include "SettingsFile.h"

#include "Logger.h"
#include "PlatformFiles.h"
#include "TreeRemover.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <mutex>

namespace {

const char *const kName = "./config.ini";

// The substitute's folder (private to the user, removed with the
// application object) and the odd files already logged. Never destroyed: a
// job may still read a setting while the process goes down.
struct Substitute
{
    std::mutex mutex;
    QTemporaryDir *folder = nullptr;
    QSet<QString> logged;
};

Substitute &substitute()
{
    static Substitute *const s = new Substitute;
    return *s;
}

void removeSubstitute()
{
    Substitute &s = substitute();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.folder && s.folder->isValid())
        TreeRemover::removeTree(s.folder->path());
    delete s.folder;
    s.folder = nullptr;
}

} // namespace

QString SettingsFile::path()
{
    const QString name = QLatin1String(kName);
    QByteArray content;
    int error = 0;
    const PlatformFiles::StateFile status = PlatformFiles::readStateFile(name, &content, &error);
    if (status == PlatformFiles::StateFile::Absent || status == PlatformFiles::StateFile::Opened)
        return name;

    Substitute &s = substitute();
    // Held through creation and logging, so threads that meet here share one folder and log a
    // given file once.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.folder) {
        s.folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vintrel-settings-XXXXXX"));
        // Deletion is left to removeSubstitute, which runs when the application object is
        // destroyed.
        s.folder->setAutoRemove(false);
        qAddPostRoutine(removeSubstitute);
    }
    // Without a usable folder the returned name is empty.
    const QString replacement = s.folder->isValid() ? s.folder->filePath(QStringLiteral("config.ini")) : QString();
    const QString odd = QDir::current().absoluteFilePath(QStringLiteral("config.ini"));
    // Keyed by absolute path: repeated calls stay quiet, but the same problem after a change of
    // working folder is logged again.
    if (!s.logged.contains(odd)) {
        s.logged.insert(odd);
        Logger::write(Logger::Error,
                      "[ZNMainWindow] the settings file %s is not used (%s): it is left as it is, and this run "
                      "keeps its settings in %s, on the defaults",
                      odd.toUtf8().constData(), PlatformFiles::stateFileProblem(status, error).toUtf8().constData(),
                      replacement.isEmpty() ? "no file (it cannot be made)" : replacement.toUtf8().constData());
    }
    return replacement;
}
