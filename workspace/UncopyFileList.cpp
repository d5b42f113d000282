#include "UncopyFileList.h"

#include "AppPaths.h"
#include "Logger.h"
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

namespace {

#ifdef Q_OS_WIN
const Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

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
    return !canonical.isEmpty() && canonical.startsWith(prefix, kPathCase);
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

} // namespace

namespace UncopyFileList {

QString filePath()
{
    return AppPaths::appDir() + QStringLiteral("/undel.txt");
}

bool isDeletableWorkspaceFile(const QString &path)
{
    return isInside(path, canonicalWorkspaceRoot());
}

void saveUncopyFile(const QStringList &paths)
{
    QJsonArray array;
    for (const QString &path : paths)
        array.append(path);

    const QString path = filePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] saveUncopyFile:failed to open file %s", utf8(path).constData());
        return;
    }
    QTextStream out(&file);
    out << QJsonDocument(array).toJson(QJsonDocument::Indented) << "\n";
    out.flush();
    if (!file.commit())
        Logger::write(Logger::Debug, "[ZNMainWindow] saveUncopyFile:failed to write file %s", utf8(path).constData());
}

void cleanUncopyFile()
{
    const QString root = canonicalWorkspaceRoot();
    const QString path = filePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] cleanUncopyFile:failed to open file %s", utf8(path).constData());
    } else {
        QTextStream in(&file);
        const QString text = in.readAll();
        file.close();
        file.remove();

        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isNull() && document.isArray()) {
            QStringList listed;
            const QJsonArray array = document.array();
            for (const QJsonValue &value : array) {
                if (value.isString())
                    listed.append(value.toString());
            }
            for (const QString &listedPath : qAsConst(listed)) {
                const QFileInfo info(listedPath);
                if (!info.exists() && !info.isSymLink())
                    continue;
                if (!isInside(listedPath, root)) {
                    Logger::write(Logger::Debug,
                                  "[ZNMainWindow] cleanUncopyFile:skipped %s, not a file of the workspace",
                                  utf8(listedPath).constData());
                    continue;
                }
                QFile::remove(listedPath);
            }
        }
    }
    removeStrayPartialCopies(root);
}

} // namespace UncopyFileList
