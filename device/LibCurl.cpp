/*
 * Defines libcurl functions under their own names, so that code compiled against the curl header
 * calls these definitions, and passes each call on to the function of the same name in a library
 * opened at run time. The forwarders share one LazyLibrary object. Each looks up its target at its
 * first call and keeps the pointer in a static local. A failed lookup is kept too, so a function
 * once found missing stays missing until the process ends.
 */
#include "LibCurl.h"

#include "LazyLibrary.h"

#include <cstdarg>
#include <mutex>

#include <curl/curl.h>

namespace {

LazyLibrary &library()
{
    // Never destroyed: forwarders may run while the process ends.
    static LazyLibrary *curl = new LazyLibrary(QStringLiteral("curl"), 4, "[NetworkManager]");
    return *curl;
}

// Function is a function type, not a pointer type, so that decltype of a header declaration can be
// given as it stands. The compiler cannot check that the library's function really has that type.
template <typename Function>
Function *resolve(const char *name)
{
    return library().function<Function>(name);
}

using SetOption = CURLcode(CURL *, CURLoption, ...);
using GetInfo = CURLcode(CURL *, CURLINFO, ...);

} // namespace

void *LibCurl::symbol(const char *name)
{
    return library().symbol(name);
}

bool LibCurl::isAvailable()
{
    return library().isLoaded();
}

void LibCurl::initialise()
{
    static std::once_flag once;
    // Threads that come while the first is still inside wait here, so none goes on to make a
    // handle before the initialisation has ended. The call goes through the forwarder below, and
    // its result is dropped.
    std::call_once(once, []() { curl_global_init(CURL_GLOBAL_ALL); });
}

// The forwarders, with the declarations of <curl/curl.h> (the names in
// parentheses: the header may define type-checking macros of the same
// names). Without the library no handle is made (curl_easy_init returns
// nullptr), so the others are not reached; they fail safely all the same.
extern "C" {

CURLcode(curl_global_init)(long flags)
{
    static auto *f = resolve<decltype(curl_global_init)>("curl_global_init");
    return f ? f(flags) : CURLE_FAILED_INIT;
}

CURL *(curl_easy_init)(void)
{
    static auto *f = resolve<decltype(curl_easy_init)>("curl_easy_init");
    return f ? f() : nullptr;
}

// The option's number tells the type of its one argument.
CURLcode(curl_easy_setopt)(CURL *curl, CURLoption option, ...)
{
    static auto *f = resolve<SetOption>("curl_easy_setopt");
    // Tested before va_start, so this return owes no va_end.
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    // The limits are tested in ascending order, and va_arg must read the very type the caller
    // passed. CURLOPT_TIMEOUT is 13, below 10000, so a long is read: callers write 600L, not 600.
    // CURLOPT_URL (10002) reads an object pointer, CURLOPT_WRITEFUNCTION (20011) a function
    // pointer and CURLOPT_INFILESIZE_LARGE (30115) a curl_off_t.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = f(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = f(curl, option, va_arg(args, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = f(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = f(curl, option, va_arg(args, curl_off_t));
    else
        result = f(curl, option, va_arg(args, void *));
    va_end(args);
    return result;
}

CURLcode(curl_easy_perform)(CURL *curl)
{
    static auto *f = resolve<decltype(curl_easy_perform)>("curl_easy_perform");
    return f ? f(curl) : CURLE_FAILED_INIT;
}

// Every piece of information asked for is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL *curl, CURLINFO info, ...)
{
    static auto *f = resolve<GetInfo>("curl_easy_getinfo");
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    // One read as void * serves whatever the caller's pointer points to, since only the library
    // writes through it. When the lookup failed, the caller's variable keeps its earlier value.
    void *out = va_arg(args, void *);
    va_end(args);
    return f(curl, info, out);
}

void(curl_easy_cleanup)(CURL *curl)
{
    static auto *f = resolve<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
    if (f)
        f(curl);
}

curl_slist *(curl_slist_append)(curl_slist *list, const char *text)
{
    static auto *f = resolve<decltype(curl_slist_append)>("curl_slist_append");
    return f ? f(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist *list)
{
    static auto *f = resolve<decltype(curl_slist_free_all)>("curl_slist_free_all");
    if (f)
        f(list);
}

curl_mime *(curl_mime_init)(CURL *curl)
{
    static auto *f = resolve<decltype(curl_mime_init)>("curl_mime_init");
    return f ? f(curl) : nullptr;
}

// CurlRequest calls this after curl_easy_cleanup, so that the form outlives the handle it is
// attached to.
void(curl_mime_free)(curl_mime *mime)
{
    static auto *f = resolve<decltype(curl_mime_free)>("curl_mime_free");
    if (f)
        f(mime);
}

curl_mimepart *(curl_mime_addpart)(curl_mime *mime)
{
    static auto *f = resolve<decltype(curl_mime_addpart)>("curl_mime_addpart");
    return f ? f(mime) : nullptr;
}

CURLcode(curl_mime_name)(curl_mimepart *part, const char *name)
{
    static auto *f = resolve<decltype(curl_mime_name)>("curl_mime_name");
    return f ? f(part, name) : CURLE_FAILED_INIT;
}

CURLcode(curl_mime_filename)(curl_mimepart *part, const char *filename)
{
    static auto *f = resolve<decltype(curl_mime_filename)>("curl_mime_filename");
    return f ? f(part, filename) : CURLE_FAILED_INIT;
}

CURLcode(curl_mime_type)(curl_mimepart *part, const char *mimetype)
{
    static auto *f = resolve<decltype(curl_mime_type)>("curl_mime_type");
    return f ? f(part, mimetype) : CURLE_FAILED_INIT;
}

CURLcode(curl_mime_data)(curl_mimepart *part, const char *data, size_t size)
{
    // The size goes along, so the data may hold zero bytes. libcurl copies the data, which lets
    // addTextPart pass a temporary buffer.
    static auto *f = resolve<decltype(curl_mime_data)>("curl_mime_data");
    return f ? f(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode(curl_mime_data_cb)(curl_mimepart *part, curl_off_t size, curl_read_callback read, curl_seek_callback seek,
                            curl_free_callback free, void *arg)
{
    // The library keeps the callbacks and arg and uses them during curl_easy_perform, so what arg
    // points to (the open file in addFilePart) must last until the transfer has ended.
    static auto *f = resolve<decltype(curl_mime_data_cb)>("curl_mime_data_cb");
    return f ? f(part, size, read, seek, free, arg) : CURLE_FAILED_INIT;
}

} // extern "C"
