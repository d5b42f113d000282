/*
 * Derives working paths beside a source file by plain text composition, lists a folder in a fixed
 * order, and launches an installer aimed at the application's own folder. The path builders touch
 * no disk; the slice getters wrap them and create folders through makeDir. They drop its result,
 * so a returned path does not prove that the folder exists.
 */
#include "ZNUtil.h"

#include "AppPaths.h"
#include "Logger.h"
#include "SystemServices.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

bool ZNUtil::makeDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path))
        return true;
    return QDir().mkdir(path);
}

QString ZNUtil::getDocumentsPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                         + QStringLiteral("/Vintrel");
    makeDir(path);
    return path;
}

QString ZNUtil::getLogFilePath()
{
    return AppPaths::appDir() + QStringLiteral("/log.log");
}

QString ZNUtil::sliceInDirPath(const QString &filePath, const QString &id)
{
    return QStringLiteral("%1/SliceFileIn/SliceIn_%2").arg(QFileInfo(filePath).path(), id);
}

QString ZNUtil::sliceOutDirPath(const QString &filePath, const QString &id)
{
    return QStringLiteral("%1/SliceFileOut/SliceOut_%2").arg(QFileInfo(filePath).path(), id);
}

QString ZNUtil::getSliceInDir(const QString &filePath, const QString &id)
{
    const QString dir = sliceInDirPath(filePath, id);
    // Taking the path of the folder name strips its last part: for "D:/v/clip.mp4" and id "7", dir
    // is "D:/v/SliceFileIn/SliceIn_7" and root "D:/v/SliceFileIn".
    const QString root = QFileInfo(dir).path();
    if (!QFileInfo::exists(root))
        makeDir(root);
    return dir;
}

QString ZNUtil::getSliceOutDir(const QString &filePath, const QString &id)
{
    const QString dir = sliceOutDirPath(filePath, id);
    const QString root = QFileInfo(dir).path();
    if (!QFileInfo::exists(root))
        makeDir(root);
    // The root must come first, since makeDir creates a single level and fails under a missing
    // parent.
    if (!QFileInfo::exists(dir))
        makeDir(dir);
    return dir;
}

QStringList ZNUtil::getSortedFileList(const QString &dirPath)
{
    QStringList result;
    QDir dir(dirPath);
    // An empty path needs its own test because QDir reads it as the current working folder, which
    // would then be listed.
    if (dirPath.isEmpty() || !dir.exists())
        return result;
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        // Character order suits zero-padded names: "002.mp4" comes before "010.mp4", while
        // "10.mp4" would come before "2.mp4".
        return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) < 0;
    });
    result.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        result.append(entry.absoluteFilePath());
    return result;
}

bool ZNUtil::isReservedDirName(const QString &name)
{
    // The last three entries repeat folder names spelled out in the path builders here, so they
    // must change together.
    static const QStringList reserved = {QStringLiteral("."),           QStringLiteral(".."),
                                         QStringLiteral("screen"),      QStringLiteral("convertMp4"),
                                         QStringLiteral("SliceFileIn"), QStringLiteral("SliceFileOut")};
    return reserved.contains(name, Qt::CaseSensitive);
}

QString ZNUtil::getConvertMp4Dir(const QString &sourcePath)
{
    return QStringLiteral("%1/convertMp4").arg(QFileInfo(sourcePath).path());
}

QString ZNUtil::getConvertMp4Path(const QString &sourcePath)
{
    // Both values go in with one arg call, so a "%2" inside a folder name stays literal.
    return QStringLiteral("%1/mp4_%2.mp4").arg(getConvertMp4Dir(sourcePath), QFileInfo(sourcePath).fileName());
}

QString ZNUtil::installerParameters()
{
    QString folder = AppPaths::appDir();
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The quotes keep a folder with blanks as one argument.
    return QStringLiteral("/silent /DIR=\"%1\"").arg(folder);
}

bool ZNUtil::installMsi(const QString &msiPath)
{
    const QString parameters = installerParameters();
    Logger::write(Logger::Debug, "[ZNUtil] installMsi:msiPath %s, %s", msiPath.toStdString().c_str(),
                  parameters.toStdString().c_str());
    SystemServices::launchFile(msiPath, parameters);
    return true;
}
