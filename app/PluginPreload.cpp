#include "PluginPreload.h"

#include <QDir>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <thread>

namespace {

// The thread of start(); started and joined by the GUI thread.
std::thread *loader = nullptr;

void loadPlugins(const QString &folder, const QStringList &nameFilters)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(nameFilters, QDir::Files)) {
        // Kept loaded: the plugin loaders of the GUI thread use the same
        // library, which Qt never unloads.
        QPluginLoader plugin(dir.filePath(name));
        plugin.load();
    }
}

} // namespace

void PluginPreload::start()
{
    if (loader)
        return;
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    if (plugins.isEmpty())
        return;
    loader = new std::thread([plugins]() {
        loadPlugins(plugins + QStringLiteral("/sqldrivers"), {QStringLiteral("*qsqlite*")});
        loadPlugins(plugins + QStringLiteral("/imageformats"), {});
    });
}

void PluginPreload::wait()
{
    if (!loader)
        return;
    loader->join();
    delete loader;
    loader = nullptr;
}
