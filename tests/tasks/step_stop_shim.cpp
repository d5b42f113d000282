// Loaded with LD_PRELOAD into a client that a test will kill: stops one
// thread of one program at a fixed step, the n-th open, rename or unlink of
// a path that holds a given text, so that the kill lands exactly there.
//
//   STEPSTOP_EXE      program to stop ("road_kill_helper", "ffmpeg"); others
//                     pass every call straight through
//   STEPSTOP_OP       "open", "rename" or "unlink"
//   STEPSTOP_MATCH    text a path must hold (for a rename: either path; for
//                     a call relative to a folder's descriptor: the whole
//                     path, as /proc/self/fd names the folder)
//   STEPSTOP_NTH      which matching call stops (default 1)
//   STEPSTOP_WHEN     "before" the call (default) or "after" it
//   STEPSTOP_MARK     file written once the thread stands there:
//                     "<pid> <op> <path>\n", renamed into place when whole
//   STEPSTOP_RELEASE  when set, the thread goes on once this file exists;
//                     otherwise it stands until a termination signal comes
//   STEPSTOP_ARM      when set, calls count only once this file exists (the
//                     test arms the stop just before the step it wants)
//
// The same program can be given a full disk for some files, and a count of
// the renames onto a name:
//   STEPSTOP_FULL        text a path must hold: every write to (and flush of)
//                        a file opened under such a path fails with ENOSPC
//   STEPSTOP_FULL_AFTER  when set, only files opened after a path holding
//                        this text was opened
//   STEPSTOP_COUNT       text the new name of a rename must hold ...
//   STEPSTOP_COUNT_FILE  ... to be counted in this file ("<n>\n")
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

extern char *program_invocation_short_name;

namespace {

std::atomic<int> g_matches{0};
thread_local bool t_inside = false;

// Descriptors of files on the "full" disk.
const int kMaxFd = 65536;
std::atomic<bool> g_full[kMaxFd];
std::atomic<bool> g_fullArmed{false};
std::atomic<int> g_renamesCounted{0};

const char *env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

bool active(const char *op)
{
    if (t_inside)
        return false;
    const char *exe = env("STEPSTOP_EXE");
    if (!*exe || std::strcmp(exe, program_invocation_short_name) != 0 || std::strcmp(env("STEPSTOP_OP"), op) != 0)
        return false;
    const char *arm = env("STEPSTOP_ARM");
    struct stat st;
    return !*arm || syscall(SYS_newfstatat, AT_FDCWD, arm, &st, 0) == 0;
}

bool matches(const char *path)
{
    const char *match = env("STEPSTOP_MATCH");
    return path && *match && std::strstr(path, match);
}

bool ourProgram()
{
    const char *exe = env("STEPSTOP_EXE");
    return *exe && std::strcmp(exe, program_invocation_short_name) == 0;
}

bool holds(const char *path, const char *name)
{
    const char *text = env(name);
    return path && *text && std::strstr(path, text);
}

// After an open through the wrappers: whether the new descriptor is on the
// full disk (a descriptor number used again is judged anew).
int noteOpened(const char *path, int fd)
{
    if (fd < 0 || fd >= kMaxFd || !ourProgram())
        return fd;
    if (holds(path, "STEPSTOP_FULL_AFTER"))
        g_fullArmed = true;
    const bool armed = g_fullArmed || !*env("STEPSTOP_FULL_AFTER");
    g_full[fd] = armed && holds(path, "STEPSTOP_FULL");
    return fd;
}

void noteClosed(int fd)
{
    if (fd >= 0 && fd < kMaxFd)
        g_full[fd] = false;
}

bool isFull(int fd)
{
    if (fd < 0 || fd >= kMaxFd || !g_full[fd])
        return false;
    errno = ENOSPC;
    return true;
}

void countRename(const char *to)
{
    if (!ourProgram() || !holds(to, "STEPSTOP_COUNT"))
        return;
    const std::string file = env("STEPSTOP_COUNT_FILE");
    if (file.empty())
        return;
    const std::string text = std::to_string(++g_renamesCounted) + '\n';
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd < 0)
        return;
    if (syscall(SYS_write, fd, text.data(), text.size()) < 0) {
        // nothing to do: the test then reads a count too small
    }
    syscall(SYS_close, fd);
}

// Raw system calls: nothing here passes through the wrappers below.
void writeMark(const char *op, const char *path)
{
    const std::string mark = env("STEPSTOP_MARK");
    if (mark.empty())
        return;
    const std::string tmp = mark + ".part";
    const std::string text = std::to_string(getpid()) + ' ' + op + ' ' + path + '\n';
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd < 0)
        return;
    if (syscall(SYS_write, fd, text.data(), text.size()) < 0) {
        // nothing to do: the test then times out waiting for the mark
    }
    syscall(SYS_close, fd);
    syscall(SYS_renameat, AT_FDCWD, tmp.c_str(), AT_FDCWD, mark.c_str());
}

void stand()
{
    const char *release = env("STEPSTOP_RELEASE");
    if (*release) {
        struct stat st;
        const timespec tick{0, 20 * 1000 * 1000};
        while (syscall(SYS_newfstatat, AT_FDCWD, release, &st, 0) != 0)
            nanosleep(&tick, nullptr);
        return;
    }
    // Only a termination signal ends the wait (a child's SIGCHLD does not);
    // then the program goes on and handles it its own way.
    sigset_t waitMask;
    sigfillset(&waitMask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigdelset(&waitMask, sig);
    sigsuspend(&waitMask);
}

// Counts a matching call; true for the one that stops.
bool isTheStep(const char *op, const char *path, const char *other = nullptr)
{
    if (!active(op) || !(matches(path) || matches(other)))
        return false;
    const int nth = std::atoi(env("STEPSTOP_NTH"));
    return ++g_matches == (nth > 0 ? nth : 1);
}

bool after()
{
    return std::strcmp(env("STEPSTOP_WHEN"), "after") == 0;
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs the call, standing before or after it when it is the step.
template <typename Call>
auto around(const char *op, const char *path, const char *other, Call call) -> decltype(call())
{
    if (!isTheStep(op, path, other))
        return call();
    t_inside = true;
    const char *shown = matches(path) ? path : other;
    if (!after()) {
        writeMark(op, shown);
        stand();
    }
    const auto result = call();
    const int saved = errno;
    if (after()) {
        writeMark(op, shown);
        stand();
    }
    t_inside = false;
    errno = saved;
    return result;
}

// The whole path a call relative to a folder's descriptor acts on (a
// removal that walks a tree names each entry by its folder's descriptor).
std::string pathAt(int dir, const char *path)
{
    if (!path || path[0] == '/' || dir == AT_FDCWD)
        return path ? path : "";
    char folder[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(dir);
    const ssize_t size = readlink(link.c_str(), folder, sizeof folder - 1);
    if (size <= 0)
        return path;
    return std::string(folder, static_cast<size_t>(size)) + '/' + path;
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

#define STEPSTOP_OPEN(name)                                                                                      \
    int name(const char *path, int flags, ...)                                                                   \
    {                                                                                                            \
        va_list args;                                                                                            \
        va_start(args, flags);                                                                                   \
        const mode_t mode = modeOf(flags, args);                                                                 \
        va_end(args);                                                                                            \
        static const auto next = real<int (*)(const char *, int, ...)>(#name);                                   \
        return noteOpened(path, around("open", path, nullptr, [&]() { return next(path, flags, mode); }));       \
    }
#define STEPSTOP_OPENAT(name)                                                                                    \
    int name(int dir, const char *path, int flags, ...)                                                          \
    {                                                                                                            \
        va_list args;                                                                                            \
        va_start(args, flags);                                                                                   \
        const mode_t mode = modeOf(flags, args);                                                                 \
        va_end(args);                                                                                            \
        static const auto next = real<int (*)(int, const char *, int, ...)>(#name);                              \
        return noteOpened(path, around("open", path, nullptr, [&]() { return next(dir, path, flags, mode); }));  \
    }

STEPSTOP_OPEN(open)
STEPSTOP_OPEN(open64)
STEPSTOP_OPENAT(openat)
STEPSTOP_OPENAT(openat64)

int __open_2(const char *path, int flags)
{
    static const auto next = real<int (*)(const char *, int)>("__open_2");
    return noteOpened(path, around("open", path, nullptr, [&]() { return next(path, flags); }));
}

int __open64_2(const char *path, int flags)
{
    static const auto next = real<int (*)(const char *, int)>("__open64_2");
    return noteOpened(path, around("open", path, nullptr, [&]() { return next(path, flags); }));
}

FILE *fopen(const char *path, const char *mode)
{
    static const auto next = real<FILE *(*)(const char *, const char *)>("fopen");
    FILE *file = around("open", path, nullptr, [&]() { return next(path, mode); });
    if (file)
        noteOpened(path, fileno(file));
    return file;
}

FILE *fopen64(const char *path, const char *mode)
{
    static const auto next = real<FILE *(*)(const char *, const char *)>("fopen64");
    FILE *file = around("open", path, nullptr, [&]() { return next(path, mode); });
    if (file)
        noteOpened(path, fileno(file));
    return file;
}

int rename(const char *from, const char *to)
{
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    countRename(to);
    return around("rename", from, to, [&]() { return next(from, to); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
    countRename(to);
    return around("rename", from, to, [&]() { return next(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto next = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    countRename(to);
    return around("rename", from, to, [&]() { return next(fromDir, from, toDir, to, flags); });
}

int unlink(const char *path)
{
    static const auto next = real<int (*)(const char *)>("unlink");
    return around("unlink", path, nullptr, [&]() { return next(path); });
}

int unlinkat(int dir, const char *path, int flags)
{
    static const auto next = real<int (*)(int, const char *, int)>("unlinkat");
    const std::string full = pathAt(dir, path);
    return around("unlink", full.c_str(), nullptr, [&]() { return next(dir, path, flags); });
}

int remove(const char *path)
{
    static const auto next = real<int (*)(const char *)>("remove");
    return around("unlink", path, nullptr, [&]() { return next(path); });
}

// The full disk: writes and flushes of its files fail.
ssize_t write(int fd, const void *data, size_t size)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    return isFull(fd) ? -1 : next(fd, data, size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return isFull(fd) ? -1 : next(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    return isFull(fd) ? -1 : next(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec *vector, int count)
{
    static const auto next = real<ssize_t (*)(int, const struct iovec *, int)>("writev");
    return isFull(fd) ? -1 : next(fd, vector, count);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *file)
{
    static const auto next = real<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    return isFull(fileno(file)) ? 0 : next(data, size, count, file);
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    return isFull(fd) ? -1 : next(fd);
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    return isFull(fd) ? -1 : next(fd);
}

int close(int fd)
{
    static const auto next = real<int (*)(int)>("close");
    noteClosed(fd);
    return next(fd);
}

int fclose(FILE *file)
{
    static const auto next = real<int (*)(FILE *)>("fclose");
    noteClosed(fileno(file));
    return next(file);
}

} // extern "C"
