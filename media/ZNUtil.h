#pragma once

#include <QString>
#include <QStringList>

// Names and places on disk shared by every part of the client, and the
// start of a downloaded installer. Static functions without state; paths
// are text with forward slashes.
class ZNUtil
{
public:
    // ---- Workspace paths and installer launch ----

    // True when something (folder or file) exists at the path, or the one
    // folder could be made (its parent must exist already).
    static bool makeDir(const QString &path);
    // "<Documents>/Vintrel", made when missing (a failure is ignored).
    static QString getDocumentsPath();
    // "<appDir>/log.log".
    static QString getLogFilePath();
    // "<folder of the file>/SliceFileIn/SliceIn_<id>"; makes SliceFileIn
    // when missing, not the last folder.
    static QString getSliceInDir(const QString &filePath, const QString &id);
    // "<folder of the file>/SliceFileOut/SliceOut_<id>"; makes both folders
    // when missing.
    static QString getSliceOutDir(const QString &filePath, const QString &id);
    // Absolute paths of the folder's plain files (no folders, no hidden or
    // system entries), sorted by file name by UTF-16 code units.
    static QStringList getSortedFileList(const QString &dirPath);
    // True for ".", "..", "screen", "convertMp4", "SliceFileIn" and
    // "SliceFileOut", compared exactly.
    static bool isReservedDirName(const QString &name);
    // "<folder of the source>/convertMp4": where MP4 copies of sources that
    // the box cannot take unchanged are kept.
    static QString getConvertMp4Dir(const QString &sourcePath);
    // "<folder of the source>/convertMp4/mp4_<file name>.mp4": the MP4 copy
    // of one source. Named after the whole file name (suffix included) so that
    // clip.avi and clip.mkv in one folder never share a copy. Every step that
    // makes, renames, moves or removes a converted copy takes its path here.
    static QString getConvertMp4Path(const QString &sourcePath);
    // Starts the installer with "/silent /DIR=\"<appDir>\"" (backslashes);
    // always true, whatever the system answered.
    static bool installMsi(const QString &msiPath);
    // The parameter text installMsi hands to the installer.
    static QString installerParameters();

    // ---- Media probing and stream checks ----
    // (declared with their implementation in ZNUtil_media.cpp)

private:
    ZNUtil() = delete;
};
