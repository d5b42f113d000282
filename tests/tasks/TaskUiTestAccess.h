#pragma once

// Reaches the main window's "Progress" page and task creation state for
// tests (a friend of the window), and answers its modal boxes.
#include "ZNMainWindow.h"

#include "MyMessageBox.h"
#include "SqlOperate.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

class TaskUiTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }

    // Ends the scheduler and the device monitor, so that the tasks a test
    // puts into the list stay as they are and the connection flag stays as
    // the test sets it.
    static void stopBackgroundThreads(ZNMainWindow &w)
    {
        {
            std::lock_guard<std::mutex> lock(w.stopMutex);
            w.stopThreads = true;
        }
        w.stopCondition.notify_all();
        for (std::thread **t : {&w.taskThread, &w.deviceThread}) {
            if (*t) {
                (*t)->join();
                delete *t;
                *t = nullptr;
            }
        }
    }

    static void setConnected(ZNMainWindow &w, bool connected) { w.deviceConnected = connected; }

    static QList<NetworkTaskStruct> tasks(ZNMainWindow &w)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        return w.taskList;
    }
    static void setTasks(ZNMainWindow &w, const QList<NetworkTaskStruct> &tasks)
    {
        std::lock_guard<std::mutex> lock(w.taskMutex);
        w.taskList = tasks;
    }

    // Empties the task list and the task table.
    static void clearTasks(ZNMainWindow &w)
    {
        setTasks(w, {});
        QList<TaskRecord> rows;
        SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
        for (const TaskRecord &r : qAsConst(rows))
            SqlOperate::getInstance()->deleteTask(r.selfTaskId);
    }

    static int taskPage(ZNMainWindow &w) { return w.taskPage; }
    static void showTaskPage(ZNMainWindow &w, int page, int pageSize)
    {
        w.taskPage = page;
        w.taskPageSize = pageSize;
        w.refreshTaskList(true);
    }
    static void refresh(ZNMainWindow &w) { w.refreshTaskList(true); }
    static void selectAllRows(ZNMainWindow &w) { w.selectAllTaskItems(true); }
    static void itemClicked(ZNMainWindow &w, QListWidgetItem *item) { w.onTaskItemClicked(item); }
    static void batchDelete(ZNMainWindow &w) { w.batchDeleteTasks(); }
    static void batchRetry(ZNMainWindow &w) { w.batchRetryTasks(); }
    // Shows the folder on "My files", as entering it does.
    static void showFolder(ZNMainWindow &w, const QString &path) { w.openFolder(path); }
    static QString currentPath(ZNMainWindow &w) { return w.currentPath; }
    static QString manualOutputPath(const QString &source, const QString &format)
    {
        return ZNMainWindow::manualOutputPath(source, format);
    }
    static void cleanUpDeletedTask(ZNMainWindow &w, const NetworkTaskStruct &task)
    {
        w.cleanUpDeletedTask(task.selfTaskId, task, true);
    }
    // File organization's Stop, once the user has confirmed it.
    static void stopAutoMode(ZNMainWindow &w) { w.stopAutoMode(); }
    // What saving another box's address does to the tasks of the old one.
    static void abandonBoxTasks(ZNMainWindow &w) { w.abandonBoxTasks(); }
};

// Answers every modal box that opens while it lives (OK, or Cancel when
// asked to), and records their texts in order.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(bool accept = true)
        : m_accept(accept)
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() { answer(); });
        m_timer.start(10);
    }
    QStringList texts;

private:
    void answer()
    {
        auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        texts << box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        const bool question = box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->isVisible();
        box->findChild<QPushButton *>(QString::fromLatin1(m_accept || !question ? "btn_ok" : "btn_cancel"))->click();
    }
    bool m_accept;
    QTimer m_timer;
};
