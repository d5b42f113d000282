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
#include <QSet>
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

// The lists found at the start that could not be read (something else
// than a plain file at the name, or a file that cannot be opened): what they
// hold is not known, so they are never written over or removed in this run.
struct KeptLists
{
    std::mutex mutex;
    QSet<QString> paths;
};

KeptLists &keptLists()
{
    static KeptLists *const kept = new KeptLists;
    return *kept;
}

bool isKept(const QString &path)
{
    std::lock_guard<std::mutex> lock(keptLists().mutex);
    return keptLists().paths.contains(path);
}

// Whether the list at path may be replaced or removed: a plain file of
// ours, or nothing, at the name (never a link, and what it leads to), and
// not a list kept for a later start.
bool mayReplace(const QString &path, const char *logTag)
{
    const QFileInfo info(path);
    if (!isKept(path) && (PlatformFiles::isPlainFile(path) || (!info.exists() && !info.isSymLink())))
        return true;
    Logger::write(Logger::Error, "%s:%s is not a plain file of the client's or could not be read, it is left as it is",
                  logTag, utf8(path).constData());
    return false;
}

// Writes the paths as indented JSON and one more line break, in the local
// 8-bit encoding, to a temporary file that replaces the file when complete.
bool writeList(const QString &path, const QStringList &paths, const char *logTag)
{
    if (!mayReplace(path, logTag))
        return false;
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
    // Never through a link, never waiting on a pipe: anything at the name
    // but a plain file that can be read is kept as it is for a later start.
    QByteArray content;
    int error = 0;
    const PlatformFiles::StateFile status = PlatformFiles::readStateFile(path, &content, &error);
    opened = status == PlatformFiles::StateFile::Opened;
    if (!opened) {
        if (status != PlatformFiles::StateFile::Absent) {
            {
                std::lock_guard<std::mutex> lock(keptLists().mutex);
                keptLists().paths.insert(path);
            }
            Logger::write(Logger::Error, "[ZNMainWindow] cleanUncopyFile:cannot read %s: %s; it is kept",
                          utf8(path).constData(), utf8(PlatformFiles::stateFileProblem(status, error)).constData());
        }
        return {};
    }
    QTextStream in(&content, QIODevice::ReadOnly);
    const QString text = in.readAll();
    QFile::remove(path);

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
        if (mayReplace(path, "[ZNCopyFileOperate] forgetCopyOutPartial"))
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
