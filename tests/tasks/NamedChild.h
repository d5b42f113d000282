#pragma once

#include <QObject>
#include <QString>

// The child widget of a form with this object name; the test stops when
// the form has none.
template <typename T>
T *namedChild(QObject &parent, const char *name)
{
    T *w = parent.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}
