#pragma once

#include <QString>

#include <mutex>

class QLibrary;

// A shared library opened on first use rather than linked, so that a start
// does not load, relocate and initialise it (and the libraries it pulls in)
// before the window can show. Opened once, by whichever thread asks first,
// and never unloaded (its own threads may outlive any one user). Failures
// are logged under the given tag.
class LazyLibrary
{
public:
    LazyLibrary(const QString &name, int majorVersion, const char *logTag);
    // A library whose file name carries more than the major number
    // (libpcap.so.0.8): the version as it follows ".so.". A name with a
    // folder is a library of the program's own, opened from there.
    LazyLibrary(const QString &name, const QString &version, const char *logTag);

    // The address of the function `name`, or nullptr when the library or the
    // function cannot be found (then logged).
    void *symbol(const char *name);

    // The same, as a pointer to a function of the given type.
    template <typename Function>
    Function *function(const char *name)
    {
        return reinterpret_cast<Function *>(symbol(name));
    }

    bool isLoaded();

private:
    QLibrary *opened();
    QString shownName() const;

    QString m_name;
    QString m_version;
    const char *m_logTag;
    std::once_flag m_once;
    QLibrary *m_library = nullptr;
};
