/*
 * Registers itself with ProcessRunner::setInstance() on construction and takes itself out on
 * destruction. In between, run(), startDetached() and openWithSystem() append to one call list and
 * answer at once from preset results. One mutex guards the list and the presets.
 */
#include "FakeProcessRunner.h"

#include <QMutexLocker>

FakeProcessRunner::FakeProcessRunner()
{
    ProcessRunner::setInstance(this);
}

FakeProcessRunner::~FakeProcessRunner()
{
    ProcessRunner::setInstance(nullptr);
}

ProcessResult FakeProcessRunner::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({Kind::Run, program, arguments, timeoutMs});
    // The match is on the exact program string: a result set for a bare name does not answer a
    // call that gives a full path.
    if (m_results.contains(program))
        return m_results.value(program);
    ProcessResult ok;
    ok.started = true;
    ok.exitCode = 0;
    return ok;
}

bool FakeProcessRunner::startDetached(const QString &program, const QStringList &arguments, const QString &)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({Kind::StartDetached, program, arguments, 0});
    return m_detachedOk;
}

bool FakeProcessRunner::openWithSystem(const QString &filePath, const QString &parameters)
{
    QMutexLocker lock(&m_mutex);
    // The file path takes the program's place; empty parameters are recorded as no arguments, not
    // as one empty string.
    m_calls.append({Kind::OpenWithSystem, filePath, parameters.isEmpty() ? QStringList() : QStringList{parameters}, 0});
    return m_detachedOk;
}

void FakeProcessRunner::setResult(const QString &program, const ProcessResult &result)
{
    QMutexLocker lock(&m_mutex);
    m_results.insert(program, result);
}

void FakeProcessRunner::setDetachedResult(bool ok)
{
    QMutexLocker lock(&m_mutex);
    m_detachedOk = ok;
}

QList<FakeProcessRunner::Call> FakeProcessRunner::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void FakeProcessRunner::clear()
{
    QMutexLocker lock(&m_mutex);
    // Only the record goes; the preset results stay in force.
    m_calls.clear();
}
