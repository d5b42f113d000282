#pragma once

#include "MyMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Answers every modal message box that opens while it lives: OK, or
// Cancel for as many questions as asked to. Records each text in order.
class MessageAnswerer : public QObject
{
public:
    explicit MessageAnswerer(int cancelFirst = 0)
        : m_cancelsLeft(cancelFirst)
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            auto *cancel = box->findChild<QPushButton *>(QStringLiteral("btn_cancel"));
            if (m_cancelsLeft > 0 && cancel->isVisible()) {
                --m_cancelsLeft;
                cancel->click();
            } else {
                box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
            }
        });
        m_timer.start(10);
    }

    QStringList texts;

private:
    int m_cancelsLeft;
    QTimer m_timer;
};
