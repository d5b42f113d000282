/*
 * Gives window tests a workspace, a main window whose notices are recorded, and control over when
 * file copies end. WindowFixture prepares the files when constructed, but the window exists only
 * after open(), which noticeTexts() and toastTexts() need. CopyGate swaps the routine of the
 * process-wide copier, so a test can examine the window while copies are held. The fixture's
 * destructor waits for the copy queues to empty, so the gate must be open by then; a gate declared
 * after the fixture is destroyed first and opens itself.
 */
#pragma once

#include "TestSupport.h"
#include "WorkspaceActionsTestAccess.h"

#include "WorkspaceFileDialogs.h"
#include "ZNCopyFileOperate.h"
#include "ZNToastWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUuid>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using ActionsAccess = WorkspaceActionsTestAccess;

inline QString znText(const char *source)
{
    // Uses the window's translation context, so expected texts match in any language; without a
    // translation the source text comes back.
    return QCoreApplication::translate("ZNMainWindow", source);
}

// A copy routine for the process's copier that holds every copy until the
// gate opens, then copies for real or fails. Installed for one test.
class CopyGate
{
public:
    // A copy that fails says so with failError (a system error number) when
    // that is not 0.
    explicit CopyGate(bool succeed = true, int failError = 0)
        : state(std::make_shared<State>())
    {
        state->succeed = succeed;
        // The routine captures the shared state and not the gate itself, so a copy still running
        // after the gate is destroyed keeps a valid mutex.
        std::shared_ptr<State> s = state;
        ZNCopyFileOperate::getInstance()->setCopyFunction([s, failError](const QString &source,
                                                                         const QString &partial) {
            bool succeed = false;
            {
                std::unique_lock<std::mutex> lock(s->mutex);
                // Counted before the wait, so a test can poll entered() to learn that a copy is
                // being held. The number never goes down.
                ++s->entered;
                s->changed.notify_all();
                // The condition lets copies that arrive after opening pass straight through and
                // ignores spurious wake-ups.
                s->changed.wait(lock, [&] { return s->open; });
                succeed = s->succeed;
            }
            if (!succeed && failError != 0)
                ZNCopyFileOperate::noteCopyError(failError);
            // Runs after the lock is released, so copies do not block one another or a test
            // calling entered().
            return succeed && ZNCopyFileOperate::writePartialCopy(source, partial);
        });
    }
    ~CopyGate()
    {
        // Held copies must be let go first, or they would wait for ever. Later copies then use the
        // plain routine.
        open();
        ZNCopyFileOperate::getInstance()->setCopyFunction([](const QString &source, const QString &partial) {
            return ZNCopyFileOperate::writePartialCopy(source, partial);
        });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->open = true;
        state->changed.notify_all();
    }
    int entered() const
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->entered;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool succeed = true;
        int entered = 0;
    };
    std::shared_ptr<State> state;
};

// One main window over a fresh <appDir> per test, with its notices caught.
class WindowFixture
{
public:
    WindowFixture()
    {
        ws.reset(new TestWorkspace);
        TestSupport::writeFile(ws->filePath(QStringLiteral("config.ini")),
                               QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n")
                                   .arg(TestSupport::loopbackHost(1))
                                   .toUtf8());
        root = ws->filePath(QStringLiteral("input"));
        QDir().mkpath(root);
        outside = ws->filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
    }
    ~WindowFixture()
    {
        // These hooks are shared by the process, so they are cleared for the next test.
        WorkspaceFileDialogs::setOpenFilesFunction(nullptr);
        WorkspaceFileDialogs::setExistingDirFunction(nullptr);
        // Nothing of this test may still be queued when the next one starts.
        QElapsedTimer waited;
        waited.start();
        // Waits with events running, while the window still exists to receive finished copies. The
        // limit of 20 s keeps a stuck copy from hanging the run.
        while (!copiesIdle() && waited.elapsed() < 20000)
            QTest::qWait(20);
        notices.reset();
        window.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    ZNMainWindow &open()
    {
        // Notices are detached before the spy is set up and the window shown, so they are recorded
        // without opening a modal box. A second call replaces the window and its spy.
        window.reset(new ZNMainWindow);
        ActionsAccess::detachNotices(*window);
        notices.reset(new QSignalSpy(window.get(), &ZNMainWindow::sig_textMsg));
        window->show();
        return *window;
    }

    QStringList noticeTexts() const
    {
        QStringList texts;
        // Takes the signal's first argument, in the order of emission.
        for (const QList<QVariant> &args : *notices)
            texts << args.at(0).toString();
        return texts;
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (ZNToastWidget *toast : window->findChildren<ZNToastWidget *>()) {
            if (auto *label = toast->findChild<QLabel *>(QStringLiteral("label_msg")))
                texts << label->text();
        }
        return texts;
    }

    // Every copy of both queues has ended and been handed to the window.
    bool copiesIdle() const
    {
        return ZNCopyFileOperate::getInstance()->getTasks(true).isEmpty()
               && ZNCopyFileOperate::getInstance()->getTasks(false).isEmpty();
    }

    std::unique_ptr<TestWorkspace> ws;
    std::unique_ptr<ZNMainWindow> window;
    std::unique_ptr<QSignalSpy> notices;
    QString root;
    QString outside;
};

// A copy job between two paths, as the actions fill one.
inline CopyFileTaskItemDetail makeJob(const QString &source, const QString &dest, int operation = 0)
{
    CopyFileTaskItemDetail j;
    j.taskId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    j.sourcePath = source;
    j.destPath = dest;
    j.sourceDir = QFileInfo(source).path();
    j.destDir = QFileInfo(dest).path();
    // The name comes from the destination: copying in/a.mp4 to out/b.mp4 gives b.mp4. The size
    // comes from the source and is 0 if that does not exist.
    j.fileName = QFileInfo(dest).fileName();
    j.fileSize = QFileInfo(source).size();
    j.operation = operation;
    return j;
}

inline bool makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Sets the length without writing data, so large sizes are quick where the file system
    // supports sparse files. Existing content is lost on opening.
    return file.resize(size);
}
