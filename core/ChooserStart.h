#pragma once

#include <QString>

// The folder a file chooser opens in. A chooser given a folder that is not
// there opens somewhere else with that folder's name typed in its name
// field, and its Open or Choose button stays disabled until the user clears
// it: a folder that is not there is replaced by the user's home folder.
class ChooserStart
{
public:
    // The folder when it is one, the home folder when it is not; an empty
    // text stays empty (the chooser opens in the working folder).
    static QString folder(const QString &preferred);
    // The user's desktop folder (QStandardPaths::DesktopLocation), or the
    // home folder when there is none.
    static QString desktop();
    // The folder when it is set, else the desktop, as above.
    static QString folderOrDesktop(const QString &preferred);

private:
    ChooserStart() = delete;
};
