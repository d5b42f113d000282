#include "QtMessageFilter.h"

#include <QString>

namespace {

QtMessageHandler previousHandler = nullptr;

void filteringHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt prints this one as a debug message in some builds, a warning in others.
    if ((type == QtDebugMsg || type == QtWarningMsg) && QtMessageFilter::isSuppressed(message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

bool QtMessageFilter::isSuppressed(const QString &message)
{
    // Printed as: Unknown property font-stretch (quoted by some Qt builds).
    return message.startsWith(QLatin1String("Unknown property")) && message.contains(QLatin1String("font-stretch"));
}

void QtMessageFilter::install()
{
    if (previousHandler)
        return;
    previousHandler = qInstallMessageHandler(filteringHandler);
}
