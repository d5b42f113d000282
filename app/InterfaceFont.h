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
    // Makes it the application's font (install()); the style sheets name it
    // "MiSans Normal", which then stands for it. Without it the font is
    // "宋体".
    static void apply();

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
