#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class MainWindow;
class QObject;
class QPushButton;
class QWidget;
class VideoPlayer;

// What the player windows share: how a pane gets its host, player and
// picture, and the texts and looks they show alike.
class PlayerPane
{
public:
    // Puts a new host into the picture area (through a margin-less layout),
    // creates the pane's player as a child of the host and makes the
    // player's picture the host's central widget. Returns the player.
    static VideoPlayer *build(QWidget *pictureArea, MainWindow *&host);
    // The maximise button of a player window: a maximised window is shown
    // normal, another one maximised, and the button shows what a click does
    // next. True when the window was maximised.
    static bool toggleMaximized(QWidget *window, QPushButton *maxButton);
    // The style sheet that shows a button's image.
    static QString imageStyle(const QString &image);
    // "<size> <width>*<height> <fps>fps" of a file, for example
    // "35MB 1920*1080 25fps"; sizes of a whole MiB or more in MB, others in KB,
    // each to the nearest whole number.
    static QString mediaFacts(const QString &file);
    // Runs work (a probe of a file with an outside program) on a pool
    // thread, so that the window goes on answering meanwhile, and hands its
    // result to apply on the GUI thread; nothing is applied once context is
    // gone.
    static void probeLater(QObject *context, std::function<QVariant()> work,
                           std::function<void(const QVariant &)> apply);
    // "hh:mm:ss" with at least two digits each ("100:00:00" for 100 hours).
    static QString clockText(qint64 totalSeconds);

private:
    PlayerPane() = delete;
};
