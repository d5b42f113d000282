/*
 * Builds tool paths on one base folder, the executable's own unless an override is set; a mutex
 * guards that override between threads.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_overrideMutex;
QString g_override;
}

QString AppPaths::appDir()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        // An empty override counts as none; the returned copy is made while the lock is still
        // held.
        if (!g_override.isEmpty())
            return g_override;
    }
    return QCoreApplication::applicationDirPath();
}

QString AppPaths::executableName(const QString &name)
{
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

QString AppPaths::toolPath(const QString &name)
{
    return appDir() + QStringLiteral("/ffmpeg/") + executableName(name);
}

void AppPaths::setAppDirOverride(const QString &dir)
{
    QMutexLocker lock(&g_overrideMutex);
    g_override = dir;
}
