#include "TaskNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// "_KV", six digits, "_" and the product word, in the language of the run
// and as written in the program, with the free "_<n>" forms after it.
QString markerPattern()
{
    const QString word = QCoreApplication::translate("ZNMainWindow", "Vintrel");
    return QStringLiteral("_KV\\d{6}_(?:%1|%2)(?:_\\d+)*")
        .arg(QRegularExpression::escape(word), QRegularExpression::escape(QStringLiteral("Vintrel")));
}

bool nameMatches(const QString &path, const QString &tail)
{
    const QRegularExpression pattern(QStringLiteral("\\A.*%1%2\\.[^./\\\\]+\\z").arg(markerPattern(), tail),
                                     QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(QFileInfo(path).fileName()).hasMatch();
}

} // namespace

bool TaskNames::isTaskId(const QString &id)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return pattern.match(id).hasMatch();
}

bool TaskNames::isResultName(const QString &path)
{
    return nameMatches(path, QString());
}

bool TaskNames::isStagingName(const QString &path)
{
    return nameMatches(path, QStringLiteral("_kvtmp"));
}

bool TaskNames::isPlainPath(const QString &path)
{
    const QString parts = QDir::fromNativeSeparators(path);
    return !parts.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}
