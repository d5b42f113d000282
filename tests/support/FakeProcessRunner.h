#pragma once

#include "ProcessRunner.h"

#include <QHash>
#include <QList>
#include <QMutex>

// A runner that starts nothing: it records every call and answers with the
// result given for the program (or a plain success). Installs itself as the
// process-wide runner while it lives.
class FakeProcessRunner : public ProcessRunner
{
public:
    enum class Kind { Run, StartDetached, OpenWithSystem };
    struct Call
    {
        Kind kind = Kind::Run;
        QString program;
        QStringList arguments;
        int timeoutMs = 0;
    };

    FakeProcessRunner();
    ~FakeProcessRunner() override;

    ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs) override;
    bool startDetached(const QString &program, const QStringList &arguments,
                       const QString &workingDirectory = QString()) override;
    bool openWithSystem(const QString &filePath, const QString &parameters = QString()) override;

    // The answer for a program name (as passed to run).
    void setResult(const QString &program, const ProcessResult &result);
    void setDetachedResult(bool ok);

    QList<Call> calls() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QHash<QString, ProcessResult> m_results;
    bool m_detachedOk = true;
};
