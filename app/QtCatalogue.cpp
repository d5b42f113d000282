/*
 * Keeps at most one translator for Qt's own texts, dropping the old one before it decides whether
 * the new language needs another.
 */
#include "QtCatalogue.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace {

// Owned here; null whenever no catalogue is installed.
QTranslator *catalogue = nullptr;

} // namespace

bool QtCatalogue::install(int language)
{
    if (catalogue) {
        QCoreApplication::removeTranslator(catalogue);
        delete catalogue;
        catalogue = nullptr;
    }
    // Checked after the removal, so a switch from 0 to 1 leaves no Chinese catalogue behind.
    if (language == 1)
        return false;
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator;
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        Logger::write(Logger::Warn, "[QtCatalogue] qtbase_zh_CN.qm not found in %s, Qt's own texts stay English",
                      folder.toUtf8().constData());
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    catalogue = translator;
    return true;
}
