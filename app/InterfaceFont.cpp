/*
 * Picks the font family for the whole application. applyToApplication() calls install(), which
 * first joins the loader thread, then asks systemFamily() and turns to registerResource() only if
 * that answer is empty. An empty string means "no font" at each of these steps. The thread pointer
 * has no lock, so starting and waiting belong on the same thread.
 */
#include "InterfaceFont.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QResource>

#include <fontconfig/fontconfig.h>

#include <thread>

namespace {

// The thread of startLoadingSystemFonts; started and joined by the GUI thread.
std::thread *systemFontLoader = nullptr;

} // namespace

QString InterfaceFont::resourcePath()
{
    return QStringLiteral(":/vintrel/Resources/fonts/MiSans-Normal.ttf");
}

QString InterfaceFont::builtFromFile()
{
#ifdef VINTREL_UI_FONT_FILE
    return QStringLiteral(VINTREL_UI_FONT_FILE);
#else
    return QString();
#endif
}

void InterfaceFont::startLoadingSystemFonts()
{
    // The pointer doubles as the running flag: a second call before the wait starts nothing.
    if (!systemFontLoader)
        systemFontLoader = new std::thread([]() { FcInit(); });
}

void InterfaceFont::waitForSystemFonts()
{
    if (!systemFontLoader)
        return;
    // The join must precede the delete, since destroying a joinable std::thread terminates the
    // program. Resetting the pointer lets later waits return at once.
    systemFontLoader->join();
    delete systemFontLoader;
    systemFontLoader = nullptr;
}

QString InterfaceFont::install()
{
    waitForSystemFonts();
    const QResource resource(resourcePath());
    // An invalid resource passes -1, which systemFamily() rejects before it touches fontconfig.
    const QString family = systemFamily(builtFromFile(), resource.isValid() ? resource.size() : -1);
    return family.isEmpty() ? registerResource() : family;
}

QString InterfaceFont::applyToApplication()
{
    const QString installed = install();
    QString family = installed;
    if (!family.isEmpty()) {
        // The style sheets name the interface font by its product name.
        QFont::insertSubstitution(QStringLiteral("MiSans Normal"), family);
    } else {
        family = QStringLiteral("宋体");
    }
    // Starting from the current font changes the family and keeps its other settings, such as
    // size.
    QFont font = QApplication::font();
    font.setFamily(family);
    QApplication::setFont(font);
    // Returns the installed family, not the fallback, so callers can tell the two cases apart.
    return installed;
}

QString InterfaceFont::systemFamily(const QString &file, qint64 size)
{
    // A missing file has size 0 in QFileInfo, so it fails the comparison with a non-empty
    // resource.
    if (file.isEmpty() || size < 0 || QFileInfo(file).size() != size)
        return QString();
    const QByteArray path = QFile::encodeName(file);
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8 *>(path.constData()));
    FcPatternAddInteger(pattern, FC_INDEX, 0);
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    QString family;
    if (fonts) {
        FcChar8 *name = nullptr;
        // The name points into memory owned by the font set, so it is copied into a QString before
        // the set is destroyed.
        if (fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
            family = QString::fromUtf8(reinterpret_cast<const char *>(name));
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return family;
}

QString InterfaceFont::registerResource()
{
    const QResource resource(resourcePath());
    int id = -1;
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        // The resource's bytes, in place: they live as long as the program.
        id = QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char *>(resource.data()), static_cast<int>(resource.size())));
    } else {
        // A compressed resource can't be used in place; loading by path lets Qt unpack it.
        id = QFontDatabase::addApplicationFont(resourcePath());
    }
    if (id == -1)
        return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}
