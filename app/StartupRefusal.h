#pragma once

#include <QString>

// What a client that must not run tells the user before it exits: why the
// single-instance check refused (SingleInstance::refusalText), in a message
// box of its own, before any window of the client exists.
class StartupRefusal
{
public:
    // Shows the text as plain text in a modal MyMessageBox with OK alone and
    // returns once it is closed; nothing when the text is empty.
    static void tell(const QString &text);

private:
    StartupRefusal() = delete;
};
