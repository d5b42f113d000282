#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Result of one run of an outside program.
struct ProcessResult
{
    bool started = false;   // the program could be started at all
    bool timedOut = false;  // killed after the time limit
    bool crashed = false;   // ended by a signal or crash
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Every outside program the client starts for system services goes through
// one runner: a program and its argument list (never a shell string), a time
// limit, the exit code and the output. Tests install a recording fake.
class ProcessRunner
{
public:
    virtual ~ProcessRunner();

    // Runs the program to its end, or kills it after timeoutMs (< 0: no limit).
    virtual ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs) = 0;
    // Starts the program and leaves it running on its own.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               const QString &workingDirectory = QString()) = 0;
    // Opens a file with the program the system associates with it
    // (ShellExecuteW "open" with the parameter text on Windows; xdg-open
    // elsewhere, which takes no parameters).
    virtual bool openWithSystem(const QString &filePath, const QString &parameters = QString()) = 0;

    // The process-wide runner (a QProcess-based one unless replaced).
    static ProcessRunner *instance();
    // Replaces the process-wide runner; nullptr restores the real one. The
    // caller keeps ownership of what it installs.
    static void setInstance(ProcessRunner *runner);
};
