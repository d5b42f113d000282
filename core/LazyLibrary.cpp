/*
 * Opens a shared library at the first request and looks up functions in it by name. symbol() and
 * isLoaded() both go through opened(), whose once-flag allows a single load attempt, even a
 * failing one; other threads asking meanwhile wait for it.
 */
#include "LazyLibrary.h"

#include "Logger.h"

#include <QLibrary>

LazyLibrary::LazyLibrary(const QString &name, int majorVersion, const char *logTag)
    : LazyLibrary(name, QString::number(majorVersion), logTag)
{
}

LazyLibrary::LazyLibrary(const QString &name, const QString &version, const char *logTag)
    : m_name(name)
    , m_version(version)
    , m_logTag(logTag)
{
}

QString LazyLibrary::shownName() const
{
    // A system library by its usual name (libpcap); one of the program's
    // own by its path.
    return m_name.contains(QLatin1Char('/')) ? m_name : QStringLiteral("lib") + m_name;
}

QLibrary *LazyLibrary::opened()
{
    std::call_once(m_once, [this]() {
        m_library = new QLibrary(m_name, m_version);
        if (!m_library->load()) {
            Logger::write(Logger::Error, "%s %s could not be loaded: %s", m_logTag, shownName().toUtf8().constData(),
                          m_library->errorString().toUtf8().constData());
        }
    });
    // Not null even after a failed load, so callers ask isLoaded() instead of testing the pointer.
    return m_library;
}

void *LazyLibrary::symbol(const char *name)
{
    QLibrary *library = opened();
    if (!library->isLoaded())
        return nullptr;
    void *address = reinterpret_cast<void *>(library->resolve(name));
    // Unlike a failed load, a missing function is logged at each request.
    if (!address)
        Logger::write(Logger::Error, "%s %s has no %s", m_logTag, shownName().toUtf8().constData(), name);
    return address;
}

bool LazyLibrary::isLoaded()
{
    return opened()->isLoaded();
}
