/*
 * Finds files by name in a folder tree and reports the one that is double-clicked. search fills
 * entries through listDirFiles when the folder changes, then filters that cached list on each
 * call, so typing more text costs no disk access.
 */
#include "SelectWidget.h"

#include "ZNUtil.h"

#include <QDir>

SelectWidget::SelectWidget(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    connect(ui.listWidget, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // Item text is relative to lastDir: "a/b/clip.mp4" under "D:/v" is reported as
        // "D:/v/a/b/clip.mp4".
        emit sig_selectItemDoubleClicked(lastDir + QStringLiteral("/") + item->text(), item->text());
    });
}

void SelectWidget::search(QString dir, QString text)
{
    if (dir != lastDir) {
        entries.clear();
        listDirFiles(dir, QString());
    }
    ui.listWidget->clear();
    for (const SelectFileStruct &entry : qAsConst(entries)) {
        const QString name = entry.file.fileName();
        // The file name alone is matched, not its folder, and case matters. An empty text matches
        // every file.
        if (!name.contains(text, Qt::CaseSensitive))
            continue;
        ui.listWidget->addItem(entry.folder.isEmpty() ? name : QStringLiteral("%1/%2").arg(entry.folder, name));
    }
    lastDir = dir;
}

void SelectWidget::listDirFiles(QString dir, QString folder)
{
    // An empty path would list the working folder: it names no folder here.
    if (dir.isEmpty())
        return;
    const QFileInfoList list = QDir(dir).entryInfoList(QDir::NoFilter, QDir::DirsFirst);
    for (const QFileInfo &info : list) {
        const QString name = info.fileName();
        if (ZNUtil::isReservedDirName(name))
            continue;
        // Links are never followed or listed, as in the workspace.
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            // folder carries the relative path down the recursion: "" becomes "a", then "a/b".
            // Skipping links above also prevents endless loops through a link to a parent folder.
            listDirFiles(info.absoluteFilePath(), folder.isEmpty() ? name : folder + QStringLiteral("/") + name);
        } else {
            entries.append({info, folder});
        }
    }
}
