#pragma once

#include <QString>

// Which file the settings ("./config.ini" of the working folder) are read
// from and written to. Every QSettings of the client takes its name from
// here. Normally "./config.ini" itself, also when it is not there yet (the
// first write makes it). When that name holds something that is no plain
// file of its own (a link, a folder, a pipe, a device) or a file that cannot
// be read, it is left exactly as it is (never opened for good, followed,
// written or removed), the log says why, and the run reads and writes a
// private substitute instead, which starts empty: the client runs on the
// defaults, and what it writes lasts until the process ends. Safe from any
// thread; the name is looked at anew on every call.
class SettingsFile
{
public:
    static QString path();

private:
    SettingsFile() = delete;
};
