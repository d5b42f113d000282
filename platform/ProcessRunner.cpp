/*
 * Keeps the process-wide runner in an atomic pointer: instance() returns the installed one, or
 * else a QProcess-based runner made on first use and never deleted.
 */
#include "ProcessRunner.h"
#include "QtProcessRunner.h"

#include <atomic>

namespace {
std::atomic<ProcessRunner *> g_runner{nullptr};

ProcessRunner *realRunner()
{
    static QtProcessRunner *runner = new QtProcessRunner; // lives as long as the process
    return runner;
}
}

ProcessRunner::~ProcessRunner() = default;

ProcessRunner *ProcessRunner::instance()
{
    ProcessRunner *r = g_runner.load();
    return r ? r : realRunner();
}

void ProcessRunner::setInstance(ProcessRunner *runner)
{
    g_runner.store(runner);
}
