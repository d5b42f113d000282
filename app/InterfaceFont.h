#pragma once

#include <QString>

// The interface font, compiled into the resources as
// ":/vintrel/Resources/fonts/MiSans-Normal.ttf" from a font file of the
// system the client was built on. Where fontconfig lists that same file
// (same path, same size), its installed face is used as it is: nothing is
// read, copied or parsed at start (fontconfig's cache already knows it).
// Otherwise the resource, stored uncompressed, is registered in place.
class InterfaceFont
{
public:
    // Makes the font available and returns its family, or an empty string
    // when neither the file nor the resource gives one.
    static QString install();
    // What the program does at start: installs the font, lets the style
    // sheets' "MiSans Normal" name it, and makes it the application's font
    // (without it the application's font family becomes "宋体"). Returns
    // the family installed, or an empty string.
    static QString applyToApplication();

    // Loads fontconfig's configuration and font cache on a thread of its
    // own, while the program does its other start-up steps; install() waits
    // for it. The same loading would otherwise come on the GUI thread at the
    // first use of a font. Nothing else may use fonts until the wait.
    static void startLoadingSystemFonts();
    // Waits for that loading to end (at once when none runs).
    static void waitForSystemFonts();

    // The family fontconfig lists for the first face of `file` when the
    // file has `size` bytes, else an empty string.
    static QString systemFamily(const QString &file, qint64 size);

    // Registers the compiled-in font and returns its first family, or an
    // empty string.
    static QString registerResource();

    static QString resourcePath();
    // The font file the resource was made from ("" when unknown).
    static QString builtFromFile();
};
