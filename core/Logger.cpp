#include "Logger.h"

#include "ZNUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

const char *const kTag = "ZNVintrel";
const char *const kLevelNames[5] = {"ALL", "DEBUG", "INFO", "WARN", "ERROR"};

// Everything the log keeps. Constant-initialised parts (mutex, buffers) exist
// before any constructor runs; the settings are built on first use so that a
// line written from another static initialiser still finds them.
struct LogState
{
    LogConfig config;
    FILE *file = nullptr;
    char header[400];
    char timeText[100];
    char message[40960];
};

// Both live as long as the process: pool jobs may still log while the
// program's static objects are being destroyed.
std::mutex &logMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

LogState &state()
{
    static LogState *s = new LogState;
    return *s;
}

int currentProcessId()
{
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

int currentThreadId()
{
#ifdef _WIN32
    return static_cast<int>(GetCurrentThreadId());
#else
    return static_cast<int>(syscall(SYS_gettid));
#endif
}

void formatLocalTime(char *buffer, size_t size)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    if (std::strftime(buffer, size, "%Y-%m-%d %H:%M:%S", &local) == 0)
        buffer[0] = '\0';
}

std::string filePath(const LogState &s)
{
    if (!s.config.path.empty())
        return s.config.path;
    return ZNUtil::getLogFilePath().toLocal8Bit().toStdString();
}

// With the mutex held: the open file, opened for appending when none is.
bool openFile(LogState &s)
{
    if (!s.file)
        s.file = std::fopen(filePath(s).c_str(), "a+");
    return s.file != nullptr;
}

} // namespace

void Logger::write(int level, const char *format, ...)
{
    std::lock_guard<std::mutex> lock(logMutex());
    LogState &s = state();

    if (level < All || level > Error || level < s.config.level)
        return;

    formatLocalTime(s.timeText, sizeof(s.timeText));
    std::snprintf(s.header, sizeof(s.header), "[%s][%s][%s][%d][%d]", kTag, kLevelNames[level], s.timeText,
                  currentProcessId(), currentThreadId());

    if (!s.config.toFile)
        return;

    if (!openFile(s))
        return;

    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(s.message, sizeof(s.message), format ? format : "", args);
    va_end(args);
    if (length < 0)
        length = 0;
    if (static_cast<size_t>(length) >= sizeof(s.message))
        length = static_cast<int>(sizeof(s.message) - 1);

    std::fwrite(s.header, 1, std::strlen(s.header), s.file);
    std::fwrite(s.message, 1, static_cast<size_t>(length), s.file);
    std::fwrite("\n", 1, 1, s.file);
    std::fflush(s.file);
}

void Logger::setConfig(const LogConfig &config)
{
    std::lock_guard<std::mutex> lock(logMutex());
    LogState &s = state();
    if (config.toFile && config.path != s.config.path && s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.config.level = config.level;
    s.config.path = config.path;
    s.config.toFile = config.toFile;
}

bool Logger::checkFile(std::string *path)
{
    std::lock_guard<std::mutex> lock(logMutex());
    LogState &s = state();
    if (path)
        *path = filePath(s);
    return !s.config.toFile || openFile(s);
}
