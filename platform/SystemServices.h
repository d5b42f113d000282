#pragma once

#include <QString>

// System services the client takes from Windows (tasklist, taskkill,
// ShellExecuteW) with the real Linux equivalent beside each. Every outside
// program goes through ProcessRunner::instance().
class SystemServices
{
public:
    // How many running processes have this image name ("vintrel.exe").
    // Windows: `tasklist -fi "imagename eq <image>"`, counting the name in its
    // output. Linux: the processes whose executable is named <image> without
    // its ".exe". Returns 0 when the list cannot be read.
    static int processCountByImage(const QString &imageName);

    // Forcibly ends one process. Windows: `taskkill -f -pid <pid>`;
    // Linux: `kill -KILL <pid>`. True when the command reported success.
    static bool killProcess(qint64 pid);

    // Starts an installer or any file with its associated program
    // (ShellExecuteW "open" on Windows, xdg-open on Linux).
    // The parameter text goes to the started program on Windows.
    static bool launchFile(const QString &filePath, const QString &parameters = QString());

    // The Windows command lines, exposed for the process list parser.
    static int countImageInTasklistOutput(const QString &output, const QString &imageName);

private:
    SystemServices() = delete;
};
