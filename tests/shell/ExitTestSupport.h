#pragma once

// Shared by the exit sequence tests.
#include "MyMessageBox.h"
#include "NetworkTaskStruct.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace exittest {

// Answers the next question box: accept, cancel or Escape. Records what it saw.
class QuestionAnswerer : public QObject
{
public:
    // Leave: the question is not answered (beforeAnswer is expected to end it).
    enum Answer { Accept, Cancel, Escape, Leave };
    explicit QuestionAnswerer(Answer answer)
        : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box == m_seen)
                return; // still open after a Leave
            m_seen = box;
            ++asked;
            text = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            cancelVisible = box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->isVisible();
            // What happens while the question is open (the scheduler, jobs).
            if (beforeAnswer)
                beforeAnswer();
            if (m_answer == Leave)
                return;
            if (m_answer == Accept)
                box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
            else if (m_answer == Cancel)
                box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        m_timer.start(20);
    }
    int asked = 0;
    QString text;
    bool cancelVisible = false;
    std::function<void()> beforeAnswer;

private:
    Answer m_answer;
    QPointer<MyMessageBox> m_seen;
    QTimer m_timer;
};

inline QJsonArray readUndel(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonArray{QStringLiteral("<missing>")};
    return QJsonDocument::fromJson(f.readAll()).array();
}

// Runs the close inside the application's event loop, as in the program: the
// sequence ends with quit(), which would otherwise leave every later modal
// loop of the process returning at once.
inline void closeInEventLoop(const std::function<void()> &close)
{
    QTimer::singleShot(0, qApp, [close]() {
        close();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
}

inline NetworkTaskStruct makeTask(const QString &selfId, const QString &deviceId)
{
    NetworkTaskStruct task;
    task.selfTaskId = selfId;
    task.taskId = deviceId;
    task.status = NetworkTaskStruct::StatusCompressing;
    return task;
}

} // namespace exittest
