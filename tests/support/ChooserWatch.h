#pragma once

// The system file chooser as a user meets it: where it opens and what its
// name field holds. Answers (rejects) every chooser that opens while it
// lives, from a timer, so that a call that runs one returns.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTimer>

class ChooserWatch : public QObject
{
public:
    ChooserWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible())
                return;
            ++opened;
            openedIn = chooser->directory().absolutePath();
            if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                typed = name->text();
            chooser->reject();
        });
        m_timer.start(20);
    }

    int opened = 0;
    QString openedIn; // the folder it showed
    QString typed;    // the name field's text

private:
    QTimer m_timer;
};

// Points the user's home folder (and with it the desktop folder, which is
// <home>/Desktop without a user-dirs file) at a test's own folder, with or
// without a Desktop in it, for the life of the object.
class ScopedHome
{
public:
    ScopedHome(const QString &home, bool withDesktop)
        : m_home(qgetenv("HOME"))
        , m_config(qgetenv("XDG_CONFIG_HOME"))
        , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        QDir().mkpath(home + QStringLiteral("/.config"));
        if (withDesktop)
            QDir().mkpath(home + QStringLiteral("/Desktop"));
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    }
    ~ScopedHome()
    {
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;

private:
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig;
};
