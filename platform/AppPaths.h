#pragma once

#include <QString>

// Where the program's own files live. <appDir> is the folder of the
// executable; the ffmpeg tools sit in <appDir>/ffmpeg.
class AppPaths
{
public:
    // The folder of the executable (or the folder set by setAppDirOverride).
    static QString appDir();
    // Full path of a helper tool in <appDir>/ffmpeg, with ".exe" on Windows.
    static QString toolPath(const QString &name);
    // Name of an executable file as the system spells it ("name.exe" on Windows).
    static QString executableName(const QString &name);

    // Tests run each case in its own folder and point <appDir> there.
    static void setAppDirOverride(const QString &dir);

private:
    AppPaths() = delete;
};
