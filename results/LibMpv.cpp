#include "LibMpv.h"

#include "LazyLibrary.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace {

LazyLibrary &library()
{
    // Never destroyed: forwarders may run while the process ends.
    static LazyLibrary *mpv = new LazyLibrary(QStringLiteral("mpv"), 2, "[MpvVideoPlayer]");
    return *mpv;
}

std::atomic<bool> openDone{false};

// The opening on a thread, and who waits for it: GUI thread only.
struct BackgroundOpen
{
    bool started = false;
    QList<QPair<QPointer<QObject>, std::function<void()>>> waiting;
    // Receives the end of the opening; never destroyed, so that the thread
    // may post to it at any time.
    QObject *receiver = nullptr;
};

BackgroundOpen &backgroundOpen()
{
    static BackgroundOpen *open = new BackgroundOpen;
    return *open;
}

// The thread that opens the library, joined when the process ends: the
// libraries' clean-up at exit never runs while it still opens them or posts
// its news.
struct OpeningThread
{
    std::thread thread;
    ~OpeningThread()
    {
        if (thread.joinable())
            thread.join();
    }
};

OpeningThread &openingThread()
{
    static OpeningThread opening;
    return opening;
}

template <typename Function>
Function *resolve(const char *name)
{
    return reinterpret_cast<Function *>(LibMpv::symbol(name));
}

} // namespace

void *LibMpv::symbol(const char *name)
{
    void *address = library().symbol(name);
    openDone = true;
    return address;
}

bool LibMpv::isAvailable()
{
    const bool loaded = library().isLoaded();
    openDone = true;
    return loaded;
}

bool LibMpv::isOpenDone()
{
    return openDone;
}

void LibMpv::openInBackground(QObject *context, std::function<void()> done)
{
    if (openDone) {
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
        return;
    }
    BackgroundOpen &open = backgroundOpen();
    open.waiting.append({QPointer<QObject>(context), std::move(done)});
    if (open.started)
        return;
    open.started = true;
    if (!open.receiver)
        open.receiver = new QObject;
    QObject *receiver = open.receiver;
    const auto openAndTell = [receiver]() {
        isAvailable();
        QMetaObject::invokeMethod(
            receiver,
            []() {
                BackgroundOpen &open = backgroundOpen();
                const auto waiting = open.waiting;
                open.waiting.clear();
                for (const auto &entry : waiting) {
                    if (entry.first)
                        entry.second();
                }
            },
            Qt::QueuedConnection);
    };
    try {
        openingThread().thread = std::thread(openAndTell);
    } catch (const std::system_error &) {
        // No thread to be had: opened here, as before.
        openAndTell();
    }
}

// The forwarders, with the declarations of <mpv/client.h> and <mpv/render.h>.
// Besides setting up a handle (options before mpv_initialize) and tearing
// it down (on a thread of its own), only calls that never wait for mpv's
// core are forwarded: the asynchronous requests, events and rendering. A
// synchronous command or property read does not link.
// Without the library a player gets no handle (mpv_create returns nullptr),
// so the others are not reached; they fail safely all the same.
extern "C" {

mpv_handle *mpv_create(void)
{
    static auto *f = resolve<decltype(mpv_create)>("mpv_create");
    return f ? f() : nullptr;
}

int mpv_initialize(mpv_handle *ctx)
{
    static auto *f = resolve<decltype(mpv_initialize)>("mpv_initialize");
    return f ? f(ctx) : MPV_ERROR_UNINITIALIZED;
}

void mpv_terminate_destroy(mpv_handle *ctx)
{
    static auto *f = resolve<decltype(mpv_terminate_destroy)>("mpv_terminate_destroy");
    if (f)
        f(ctx);
}

const char *mpv_error_string(int error)
{
    static auto *f = resolve<decltype(mpv_error_string)>("mpv_error_string");
    return f ? f(error) : "libmpv not loaded";
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data)
{
    static auto *f = resolve<decltype(mpv_set_option_string)>("mpv_set_option_string");
    return f ? f(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command_async(mpv_handle *ctx, uint64_t reply_userdata, const char **args)
{
    static auto *f = resolve<decltype(mpv_command_async)>("mpv_command_async");
    return f ? f(ctx, reply_userdata, args) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data)
{
    static auto *f = resolve<decltype(mpv_set_property_async)>("mpv_set_property_async");
    return f ? f(ctx, reply_userdata, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_get_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format)
{
    static auto *f = resolve<decltype(mpv_get_property_async)>("mpv_get_property_async");
    return f ? f(ctx, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format)
{
    static auto *f = resolve<decltype(mpv_observe_property)>("mpv_observe_property");
    return f ? f(mpv, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout)
{
    static auto *f = resolve<decltype(mpv_wait_event)>("mpv_wait_event");
    static mpv_event none = {};
    return f ? f(ctx, timeout) : &none;
}

void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d)
{
    static auto *f = resolve<decltype(mpv_set_wakeup_callback)>("mpv_set_wakeup_callback");
    if (f)
        f(ctx, cb, d);
}

int mpv_render_context_create(mpv_render_context **res, mpv_handle *mpv, mpv_render_param *params)
{
    static auto *f = resolve<decltype(mpv_render_context_create)>("mpv_render_context_create");
    return f ? f(res, mpv, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_set_update_callback(mpv_render_context *ctx, mpv_render_update_fn callback,
                                            void *callback_ctx)
{
    static auto *f =
        resolve<decltype(mpv_render_context_set_update_callback)>("mpv_render_context_set_update_callback");
    if (f)
        f(ctx, callback, callback_ctx);
}

uint64_t mpv_render_context_update(mpv_render_context *ctx)
{
    static auto *f = resolve<decltype(mpv_render_context_update)>("mpv_render_context_update");
    return f ? f(ctx) : 0;
}

int mpv_render_context_render(mpv_render_context *ctx, mpv_render_param *params)
{
    static auto *f = resolve<decltype(mpv_render_context_render)>("mpv_render_context_render");
    return f ? f(ctx, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_free(mpv_render_context *ctx)
{
    static auto *f = resolve<decltype(mpv_render_context_free)>("mpv_render_context_free");
    if (f)
        f(ctx);
}

} // extern "C"
