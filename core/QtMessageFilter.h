#pragma once

#include <QtGlobal>

class QString;

// Qt's own warnings that say nothing to a user or a developer of this
// client. The style sheets carry a "font-stretch" property, which Qt's
// style sheet parser does not know; it warns once per widget that uses such
// a sheet (about a hundred lines per start). install() drops exactly that
// message and hands every other message to the handler that was there.
class QtMessageFilter
{
public:
    static void install();
    // Whether a message is one of the dropped ones.
    static bool isSuppressed(const QString &message);

private:
    QtMessageFilter() = delete;
};
