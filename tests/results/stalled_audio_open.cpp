// Loaded before all other libraries (LD_PRELOAD) into a player test: the
// calls with which mpv opens a sound output (PipeWire, PulseAudio, ALSA)
// never return, as in a sound system that hangs. Each such call first adds
// a line to the file named by VINTREL_TEST_STALL_MARKER.
#include <cstddef>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void hang()
{
    if (const char *marker = std::getenv("VINTREL_TEST_STALL_MARKER")) {
        const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            const ssize_t written = write(fd, "stalled\n", 8);
            (void)written;
            close(fd);
        }
    }
    for (;;)
        sleep(1000);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void pw_init(int *, char ***)
{
    hang();
}

__attribute__((visibility("default"))) int pa_context_connect(void *, const char *, int, const void *)
{
    hang();
}

__attribute__((visibility("default"))) int snd_pcm_open(void **, const char *, int, int)
{
    hang();
}

} // extern "C"
