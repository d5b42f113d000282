// The module "vintrel_http": the box's small HTTP requests over cpp-httplib
// (see BoxHttp.h). Built apart from the client's library and opened by its
// first request.
#include "BoxHttp.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Stops a client's request at its deadline: shutting the socket down ends
// any read or write that still waits. Ended (and joined) when it goes.
class RequestWatchdog
{
public:
    RequestWatchdog(httplib::Client &client, std::chrono::steady_clock::time_point deadline)
        : m_thread([this, &client, deadline] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_until(lock, deadline, [this] { return m_finished; }))
                  client.stop();
          })
    {
    }
    ~RequestWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    RequestWatchdog(const RequestWatchdog &) = delete;
    RequestWatchdog &operator=(const RequestWatchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace

// Read and write time-outs of the library are left at their defaults (5 s
// for each socket operation); the whole request has its deadline besides,
// so that a reply dripping a byte every few seconds cannot hold it for good.
extern "C"
#ifdef _WIN32
    __declspec(dllexport)
#else
    __attribute__((visibility("default")))
#endif
    bool VINTREL_BOX_HTTP_ENTRY(const BoxHttpRequest *call, std::string *replyBody, int *code)
{
    const std::size_t maxReply = call->maxReplyBytes;
    httplib::Client client(call->host, call->port);
    client.set_connection_timeout(call->connectSeconds, call->connectMicroseconds);
    client.set_url_encode(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(call->totalSeconds);

    httplib::Request request;
    request.method = call->method;
    request.path = call->path;
    for (const auto &header : call->headers)
        request.headers.emplace(header.first, header.second);
    request.body = call->body;
    // A length announced beyond the limit fails before any of the body is read.
    request.response_handler = [maxReply](const httplib::Response &response) {
        const std::string length = response.get_header_value("Content-Length");
        if (length.empty())
            return true;
        char *end = nullptr;
        const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
        return end && *end == '\0' && n <= maxReply;
    };
    request.content_receiver = [replyBody, deadline, maxReply](const char *data, std::size_t size, std::uint64_t,
                                                               std::uint64_t) {
        if (std::chrono::steady_clock::now() >= deadline || size > maxReply - replyBody->size())
            return false;
        replyBody->append(data, size);
        return true;
    };

    bool ok = false;
    {
        RequestWatchdog watchdog(client, deadline);
        const httplib::Result result = client.send(request);
        ok = result && (!call->onlyStatus200 || result->status == 200);
        if (code)
            *code = static_cast<int>(result.error());
    }
    return ok && std::chrono::steady_clock::now() < deadline;
}
