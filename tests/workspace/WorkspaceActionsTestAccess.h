/*
 * Lets tests run the window's file actions directly and answer modal dialogs that would otherwise
 * block them. A test usually marks tiles by name with select() and then calls an action, which
 * runs the window's own code. A modal dialog does not return to its caller until it is closed, so
 * a ModalAnswer has to exist before the action is called; its timer then fires inside the dialog's
 * event loop.
 */
#pragma once

#include "WorkspaceTestAccess.h"

#include "MyMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Reaches the file actions of the "My files" page for tests (a friend of
// the main window); the listing's access comes with it.
class WorkspaceActionsTestAccess : public WorkspaceTestAccess
{
public:
    // Returned by reference, so a test can set the remembered folder as well as read it.
    static QString &lastExportDir(ZNMainWindow &w) { return w.lastExportDir; }
    static QString &lastImportDir(ZNMainWindow &w) { return w.lastImportDir; }
    static QMenu *fileMenu(ZNMainWindow &w) { return w.fileMenu; }
    static QMenu *folderMenu(ZNMainWindow &w) { return w.folderMenu; }
    static QMenu *multiSelectMenu(ZNMainWindow &w) { return w.multiSelectMenu; }
    static QAction *moveAction(ZNMainWindow &w) { return w.moveAction; }

    static void addFiles(ZNMainWindow &w) { w.addFiles(); }
    static void exportSelection(ZNMainWindow &w) { w.slot_action_output(); }
    static void deleteSelection(ZNMainWindow &w) { w.slot_action_delete(); }
    static void moveSelection(ZNMainWindow &w) { w.slot_action_move(); }
    static void renameSelection(ZNMainWindow &w) { w.slot_action_rename(); }
    static void playSelection(ZNMainWindow &w) { w.slot_action_play(); }
    static void enterSelection(ZNMainWindow &w) { w.slot_menuEnter(); }
    static void contextMenu(ZNMainWindow &w, QContextMenuEvent *event) { w.contextMenuEvent(event); }
    // Reports a result to the window directly, so its handling can be tested without running a
    // copy.
    static void copyFinished(ZNMainWindow &w, const CopyFileTaskItemDetail &job, bool suc, bool copyIn)
    {
        w.onCopyFileFinish(job, suc, copyIn);
    }
    static void copyProgress(ZNMainWindow &w, const QString &id, float progress, bool copyIn)
    {
        w.onCopyProgressChanged(id, progress, copyIn);
    }
    static QString moveTargetName(const QString &source, const QString &dir, const QStringList &busy)
    {
        return ZNMainWindow::moveTargetName(source, dir, busy);
    }
    static QString cleanImportName(const QString &name) { return ZNMainWindow::cleanImportName(name); }
    static bool nameSurvivesCodePages(const QString &name) { return ZNMainWindow::nameSurvivesCodePages(name); }

    // Notices go to the test instead of a modal box.
    static void detachNotices(ZNMainWindow &w)
    {
        // Removes this one connection only. The signal is still emitted, so a QSignalSpy on it
        // goes on recording.
        QObject::disconnect(&w, &ZNMainWindow::sig_textMsg, &w, &ZNMainWindow::slot_noticeMsg);
    }

    // The tiles of the grid in row order.
    static QList<FileManagerItem *> tiles(ZNMainWindow &w) { return w.gridTiles(false); }
    // Gives the first match in row order, or null when no tile shown has that name.
    static FileManagerItem *tile(ZNMainWindow &w, const QString &name)
    {
        for (FileManagerItem *t : w.gridTiles(false)) {
            if (t->getName() == name)
                return t;
        }
        return nullptr;
    }
    static QStringList tileNames(ZNMainWindow &w)
    {
        QStringList names;
        for (FileManagerItem *t : w.gridTiles(false))
            names << t->getName();
        return names;
    }
    // Sets the state of every tile, so those not named are deselected. It returns false when a
    // name is not found: for a and b with only a present, 1 is compared with 2. A name listed
    // twice also fails, as its tile counts once.
    static bool select(ZNMainWindow &w, const QStringList &names)
    {
        int found = 0;
        for (FileManagerItem *t : w.gridTiles(false)) {
            const bool on = names.contains(t->getName());
            t->setSelected(on);
            found += on ? 1 : 0;
        }
        return found == names.size();
    }
};

// Answers the next modal dialog of the given kind from a timer: remembers
// the text of a message box, runs the given step, then accepts or rejects.
class ModalAnswer : public QObject
{
public:
    ModalAnswer(bool accept, std::function<void(QDialog *)> step = nullptr)
        : acceptIt(accept)
        , before(std::move(step))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this]() {
            // Until a modal dialog is up, the timer keeps polling every 10 ms.
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the step runs, since a step that processes events could otherwise
            // enter this handler again. It also means one object answers one dialog, so a second
            // dialog needs another.
            timer.stop();
            ++answered;
            if (auto *box = qobject_cast<MyMessageBox *>(dialog)) {
                // Read before the dialog is closed, while its label certainly exists.
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("label_msg")))
                    text = label->text();
                if (auto *cancel = box->findChild<QPushButton *>(QStringLiteral("btn_cancel")))
                    hadCancel = !cancel->isHidden();
            }
            if (before)
                before(dialog);
            if (acceptIt)
                dialog->accept();
            else
                dialog->reject();
        });
        timer.start();
    }

    // Stays empty if the dialog was not a message box or none appeared; answered tells whether
    // there was one.
    QString text;
    bool hadCancel = false;
    int answered = 0;

private:
    // Stops when this object is destroyed, so an unused answer cannot close a dialog of a later
    // test.
    QTimer timer;
    bool acceptIt;
    std::function<void(QDialog *)> before;
};
