/*
 * Finds an ffmpeg binary and runs it as a child process whose stdout and stderr come back through
 * two pipes. run() forks, then reads both pipes on the calling thread until each reaches end of
 * file, and only then reaps the child. Stdout carries key=value progress lines, while stderr
 * yields the input's duration and picture size and fills a short tail of text. m_mutex guards
 * m_pid and m_killRequested, the state through which kill() on another thread reaches run(). One
 * object follows one process at a time.
 */
#include "FfmpegRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace {

bool isExecutable(const std::string &path)
{
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

double clockToSeconds(const std::string &h, const std::string &m, const std::string &s)
{
    return std::atof(h.c_str()) * 3600.0 + std::atof(m.c_str()) * 60.0 + std::atof(s.c_str());
}

} // namespace

std::string FfmpegRunner::locate(const std::string &overridePath)
{
    // An override is final: when it is not an executable regular file the result is empty, with no
    // fallback to the other places.
    if (!overridePath.empty())
        return isExecutable(overridePath) ? overridePath : std::string();
    char self[PATH_MAX] = {};
    // readlink does not terminate the text, so the length it returns decides how much of the
    // buffer is used.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/'));
        const std::string beside = dir + "/ffmpeg/ffmpeg";
        if (isExecutable(beside))
            return beside;
    }
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The bound includes p.size() so that an entry after a trailing colon is still looked at;
    // empty entries are then skipped rather than taken as the current directory.
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && isExecutable(dir + "/ffmpeg"))
            return dir + "/ffmpeg";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::string();
}

int FfmpegRunner::run(const std::string &program, const std::vector<std::string> &args, const ProgressFn &onProgress,
                      std::string *stderrTail)
{
    // Close-on-exec keeps these ends out of programs that other threads start at the same time; a
    // stray copy of a write end would hold back end of file here. The dup2 copies made in the
    // child do not carry the flag.
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer into the strings of all, so they are taken only once that vector has
    // stopped growing. Both vectors are built before the fork because allocating is not
    // async-signal-safe.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    {
        // Holding the lock over the check and the fork leaves no gap: a concurrent kill() either
        // sets the flag before this point or finds the new pid afterwards.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_killRequested) {
            m_killRequested = false;
            close(out[0]); close(out[1]); close(err[0]); close(err[1]);
            return -1;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // Child: only async-signal-safe calls until exec. ffmpeg dies with
            // the thread that started it and inherits none of our sockets.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent ended before prctl took effect, no death signal will come; a changed
            // parent pid reveals that.
            if (getppid() != parent)
                _exit(127);
            const int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                dup2(devnull, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // Closes descriptor 3 and everything above it, so it has to follow the dup2 calls that
            // still need the pipe ends.
            syscall(SYS_close_range, 3U, ~0U, 0U);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // The parent must drop its own write ends, or the read ends would never report end of file and
    // the loop below would not finish.
    close(out[1]);
    close(err[1]);
    if (m_pid < 0) {
        close(out[0]);
        close(err[0]);
        return -1;
    }

    static const std::regex durationRe(R"(Duration: (\d+):(\d+):(\d+(?:\.\d+)?))");
    // Asking for at least two digits before the x passes over a hexadecimal codec tag such as
    // "0x31637661" and lets "1920x1080" match.
    static const std::regex videoRe(R"(Stream #0:\d+.*: Video: .*?(\d{2,5})x(\d{2,5}))");
    Progress progress;
    bool inInput = true;
    bool stopped = false;
    std::string outBuf, errBuf, tail;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int openPipes = 2;
    while (openPipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is handled by reading too, since data may still be buffered; the pipe is
            // closed when read returns 0. poll ignores entries whose descriptor is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
                continue;
            }
            std::string &acc = i == 0 ? outBuf : errBuf;
            acc.append(buf, static_cast<size_t>(n));
            size_t nl;
            // A read may end in mid-line, so the remainder waits in acc for the next one. Carriage
            // returns also end a line, and the empty piece inside "\r\n" is skipped.
            while ((nl = acc.find_first_of("\r\n")) != std::string::npos) {
                const std::string line = acc.substr(0, nl);
                acc.erase(0, nl + 1);
                if (line.empty())
                    continue;
                bool report = false;
                if (i == 0) {
                    const auto eq = line.find('=');
                    if (eq == std::string::npos)
                        continue;
                    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
                    // The value is in microseconds: "2500000" becomes 2.5 seconds. Negative times
                    // are raised to 0.
                    if (key == "out_time_us" && value != "N/A")
                        progress.doneSeconds = std::max(0.0, std::atof(value.c_str()) / 1e6);
                    else if (key == "progress") {
                        progress.finished = value == "end";
                        report = true;
                    }
                } else {
                    tail += line;
                    tail += '\n';
                    if (tail.size() > 4096)
                        tail.erase(0, tail.size() - 4096);
                    std::smatch m;
                    // Output streams are listed in the same format, so matching stops here to keep
                    // the encoded size from passing for the input's.
                    if (line.rfind("Output #", 0) == 0)
                        inInput = false;
                    if (inInput && progress.durationSeconds <= 0 && std::regex_search(line, m, durationRe))
                        progress.durationSeconds = clockToSeconds(m[1], m[2], m[3]);
                    if (inInput && progress.width == 0 && std::regex_search(line, m, videoRe)) {
                        progress.width = std::atoi(m.str(1).c_str());
                        progress.height = std::atoi(m.str(2).c_str());
                        report = true;
                    }
                }
                // After a refusal the callback is not called again, but the loop goes on draining
                // until the killed process has closed its pipes. m_mutex is not held here, which
                // kill() relies on.
                if (report && !stopped && onProgress && !onProgress(progress)) {
                    stopped = true;
                    kill();
                }
            }
        }
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pid = -1;
        m_killRequested = false;
    }
    if (stderrTail)
        *stderrTail = tail;
    // A process ended by a signal has no exit code and gives -1. A failed execv in the child shows
    // up as exit code 127.
    if (stopped || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// With no process running, the request is stored and consumed by the next run().
void FfmpegRunner::kill()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    else
        m_killRequested = true;
}
