// Loaded before all other libraries (LD_PRELOAD) into a player test: opening
// libmpv takes VINTREL_TEST_SLOW_OPEN_MS milliseconds longer, as from a slow
// or busy disk. Everything else opens as usual.
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void *dlopen(const char *file, int mode)
{
    using Open = void *(*)(const char *, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file && std::strstr(file, "libmpv")) {
        if (const char *ms = std::getenv("VINTREL_TEST_SLOW_OPEN_MS"))
            usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
    }
    return next(file, mode);
}
