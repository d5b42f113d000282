#include "UncopyFileList.h"

#include "AppPaths.h"
#include "Logger.h"
#include "PlatformFiles.h"
#include "ZNCopyFileOperate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QTextStream>

#include <mutex>

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The workspace root with every link resolved; empty when it does not exist.
QString canonicalWorkspaceRoot()
{
    return QFileInfo(AppPaths::appDir() + QStringLiteral("/input")).canonicalFilePath();
}

bool isInside(const QString &path, const QString &root)
{
    if (root.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    const QString canonical = info.canonicalFilePath();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return !canonical.isEmpty() && canonical.startsWith(prefix, PlatformFiles::pathCase);
}

// Partial copy files of runs that were killed or crashed: nothing lists them,
// so they are found by their name.
void removeStrayPartialCopies(const QString &root)
{
    if (root.isEmpty())
        return;
    QDirIterator it(root, QStringList{ZNCopyFileOperate::partialFileNamePattern()},
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isInside(path, root))
            continue;
        if (QFile::remove(path))
            Logger::write(Logger::Debug, "[ZNMainWindow] cleanUncopyFile:removed unfinished copy %s",
                          utf8(path).constData());
    }
}

// The copy-out partial files that exist now, in the order they were made,
// and the lock that also orders the rewrites of their list. Never destroyed:
// a copy may still end while the process goes down.
struct CopyOutRecord
{
    std::mutex mutex;
    QStringList partials;
};

CopyOutRecord &copyOutRecord()
{
    static CopyOutRecord *const record = new CopyOutRecord;
    return *record;
}

// Writes the paths as indented JSON and one more line break, in the local
// 8-bit encoding, to a temporary file that replaces the file when complete.
bool writeList(const QString &path, const QStringList &paths, const char *logTag)
{
    QJsonArray array;
    for (const QString &entry : paths)
        array.append(entry);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Logger::write(Logger::Debug, "%s:failed to open file %s", logTag, utf8(path).constData());
        return false;
    }
    QTextStream out(&file);
    out << QJsonDocument(array).toJson(QJsonDocument::Indented) << "\n";
    out.flush();
    if (!file.commit()) {
        Logger::write(Logger::Debug, "%s:failed to write file %s", logTag, utf8(path).constData());
        return false;
    }
    return true;
}

// Reads a list and deletes it; the string elements in order, nothing when
// the file cannot be read or holds no JSON array.
QStringList consumeList(const QString &path, bool &opened)
{
    QFile file(path);
    opened = file.open(QIODevice::ReadOnly);
    if (!opened)
        return {};
    QTextStream in(&file);
    const QString text = in.readAll();
    file.close();
    file.remove();

    QStringList listed;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull() || !document.isArray())
        return listed;
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        if (value.isString())
            listed.append(value.toString());
    }
    return listed;
}

// The list on disk follows the list in memory; the caller holds the
// record's lock.
void writeCopyOutList()
{
    const QString path = UncopyFileList::copyOutFilePath();
    if (copyOutRecord().partials.isEmpty()) {
        QFile::remove(path);
        return;
    }
    writeList(path, copyOutRecord().partials, "[ZNCopyFileOperate] recordCopyOutPartial");
}

} // namespace

namespace UncopyFileList {

QString filePath()
{
    return AppPaths::appDir() + QStringLiteral("/undel.txt");
}

QString copyOutFilePath()
{
    return AppPaths::appDir() + QStringLiteral("/undel-copyout.txt");
}

bool isDeletableWorkspaceFile(const QString &path)
{
    return isInside(path, canonicalWorkspaceRoot());
}

void saveUncopyFile(const QStringList &paths)
{
    writeList(filePath(), paths, "[ZNMainWindow] saveUncopyFile");
}

void cleanUncopyFile()
{
    const QString root = canonicalWorkspaceRoot();
    const QString path = filePath();
    bool opened = false;
    const QStringList listed = consumeList(path, opened);
    if (!opened)
        Logger::write(Logger::Debug, "[ZNMainWindow] cleanUncopyFile:failed to open file %s", utf8(path).constData());
    for (const QString &listedPath : listed) {
        const QFileInfo info(listedPath);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!isInside(listedPath, root)) {
            Logger::write(Logger::Debug, "[ZNMainWindow] cleanUncopyFile:skipped %s, not a file of the workspace",
                          utf8(listedPath).constData());
            continue;
        }
        QFile::remove(listedPath);
    }

    {
        std::lock_guard<std::mutex> lock(copyOutRecord().mutex);
        const QStringList partials = consumeList(copyOutFilePath(), opened);
        for (const QString &partial : partials) {
            const QFileInfo info(partial);
            if (!info.exists() && !info.isSymLink())
                continue;
            if (!isDeletablePartialCopy(partial)) {
                Logger::write(Logger::Debug, "[ZNMainWindow] cleanUncopyFile:skipped %s, not a partial copy",
                              utf8(partial).constData());
                continue;
            }
            if (QFile::remove(partial))
                Logger::write(Logger::Debug, "[ZNMainWindow] cleanUncopyFile:removed unfinished copy %s",
                              utf8(partial).constData());
        }
        // Copies of this run that are still listed keep their record.
        if (!copyOutRecord().partials.isEmpty())
            writeCopyOutList();
    }

    removeStrayPartialCopies(root);
}

void recordCopyOutPartial(const QString &partialPath)
{
    std::lock_guard<std::mutex> lock(copyOutRecord().mutex);
    copyOutRecord().partials.append(partialPath);
    writeCopyOutList();
}

void forgetCopyOutPartial(const QString &partialPath)
{
    std::lock_guard<std::mutex> lock(copyOutRecord().mutex);
    if (copyOutRecord().partials.removeOne(partialPath))
        writeCopyOutList();
}

bool isDeletablePartialCopy(const QString &path)
{
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return false;
    const QFileInfo info(path);
    return ZNCopyFileOperate::isPartialFileName(info.fileName()) && !info.isSymLink() && info.isFile();
}

} // namespace UncopyFileList
