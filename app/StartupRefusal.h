#pragma once

#include <QString>

class MyMessageBox;

// What a client that must not run tells the user before it exits: why the
// single-instance check refused (SingleInstance::refusalText), or which
// lock another process holds without answering (SingleInstance::heldText),
// in a message box of its own, before any window of the client exists.
class StartupRefusal
{
public:
    // Shows the text as plain text in a modal MyMessageBox with OK alone and
    // returns once it is closed; nothing when the text is empty. `lockFile`
    // is the lock file as the text's first line names it.
    static void tell(const QString &text, const QString &lockFile = QString());

    // Puts the text into the box as tell() shows it: when the first line
    // does not fit the box's width, the lock file's path is shortened in its
    // middle, so that the start of the path, the file's name and its
    // folder's name show; the whole text is then the tooltip.
    static void prepare(MyMessageBox &box, const QString &text, const QString &lockFile);

private:
    StartupRefusal() = delete;
};
