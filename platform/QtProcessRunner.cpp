/*
 * Runs outside programs through QProcess, waited for or detached, and opens files with the
 * system's handler. run() blocks its caller and reports each outcome in the result; when the start
 * fails, standardError holds the error text.
 */
#include "QtProcessRunner.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

ProcessResult QtProcessRunner::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ProcessResult result;
    // Waited for here, on the calling thread: the program ends with the client.
    ChildProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    // The limit applies to each wait anew: 5000 allows 5 s to start, 5 s more to finish and up to
    // 3 s after the kill. Without a limit, the start still gets 30 s.
    if (!process.waitForStarted(timeoutMs < 0 ? 30000 : timeoutMs)) {
        result.standardError = process.errorString().toUtf8();
        return result;
    }
    result.started = true;
    // A program that reads its standard input sees the end at once instead of waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(3000);
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // A killed program can also report CrashExit, so a timeout is not counted as a crash.
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    return result;
}

bool QtProcessRunner::startDetached(const QString &program, const QStringList &arguments,
                                    const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

bool QtProcessRunner::openWithSystem(const QString &filePath, const QString &parameters)
{
#ifdef Q_OS_WIN
    const std::wstring file = QDir::toNativeSeparators(filePath).toStdWString();
    const std::wstring params = parameters.toStdWString();
    HINSTANCE h = ShellExecuteW(nullptr, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(), nullptr,
                                SW_SHOW);
    // ShellExecuteW returns a number, not a real handle: above 32 means success.
    return reinterpret_cast<INT_PTR>(h) > 32;
#else
    Q_UNUSED(parameters)
    if (!QFileInfo::exists(filePath))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {filePath});
#endif
}
