#pragma once

#include "ProcessRunner.h"

// The real runner: QProcess with separate arguments, waited for on the
// calling thread; what run() starts ends with the client (ChildProcess).
// Detached programs are not ChildProcess: they are meant to outlive it.
class QtProcessRunner : public ProcessRunner
{
public:
    ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs) override;
    bool startDetached(const QString &program, const QStringList &arguments,
                       const QString &workingDirectory = QString()) override;
    bool openWithSystem(const QString &filePath, const QString &parameters = QString()) override;
};
