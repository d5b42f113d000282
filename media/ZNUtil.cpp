#include "ZNUtil.h"

#include "AppPaths.h"
#include "Logger.h"
#include "SystemServices.h"

#include <QCryptographicHash>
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
    if (!QFileInfo::exists(dir))
        makeDir(dir);
    return dir;
}

QStringList ZNUtil::getSortedFileList(const QString &dirPath)
{
    QStringList result;
    QDir dir(dirPath);
    if (dirPath.isEmpty() || !dir.exists())
        return result;
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) < 0;
    });
    result.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        result.append(entry.absoluteFilePath());
    return result;
}

bool ZNUtil::isReservedDirName(const QString &name)
{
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
    return getConvertMp4Dir(sourcePath) + QLatin1Char('/')
           + fitName(QStringLiteral("mp4_"), QFileInfo(sourcePath).fileName(), QStringLiteral(".mp4"));
}

QString ZNUtil::cutToBytes(const QString &text, int maxBytes)
{
    int bytes = 0;
    int end = 0;
    while (end < text.size()) {
        // A surrogate pair is one character of four bytes.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size()
                          && text.at(end + 1).isLowSurrogate();
        const int units = pair ? 2 : 1;
        const int size = text.midRef(end, units).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

QString ZNUtil::fitName(const QString &prefix, const QString &stem, const QString &suffix)
{
    const QString whole = prefix + stem + suffix;
    if (whole.toUtf8().size() <= MaxNameBytes)
        return whole;
    const QString tag = QLatin1Char('~')
                        + QString::fromLatin1(
                              QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    const int room = MaxNameBytes - (prefix + tag + suffix).toUtf8().size();
    return prefix + cutToBytes(stem, qMax(room, 0)) + tag + suffix;
}

QString ZNUtil::resultFileName(const QString &base, const QString &marker, const QString &suffix)
{
    // What the names made from the result add to its base and marker.
    const int thumbnail = QByteArrayLiteral("screen_.png").size();
    const int staging = QByteArrayLiteral("_kvtmp.").size() + qMax(suffix.toUtf8().size(), 3);
    const int room = MaxNameBytes - marker.toUtf8().size() - qMax(thumbnail, staging);
    const QString cut = cutToBytes(base, qMax(room, 0));
    if (room < 0 || (cut.isEmpty() && !base.isEmpty()))
        return QString();
    return cut + marker + QLatin1Char('.') + suffix;
}

QString ZNUtil::installerParameters()
{
    QString folder = AppPaths::appDir();
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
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
