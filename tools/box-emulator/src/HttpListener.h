#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// One HTTP server on one address and port, served on a thread of its own.
// It can be stopped and started again (a fresh server each time), which is
// how the box stops listening during a reboot or a refusal.
class HttpListener
{
public:
    using Setup = std::function<void(httplib::Server &)>;

    HttpListener(std::string host, int port, Setup setup);
    ~HttpListener();

    // Binds and starts serving; false with a message when the port is taken.
    bool start(std::string *error);
    // Stops accepting, lets requests in progress end, then returns.
    void stop();
    bool isRunning() const;
    int port() const { return m_port; }

private:
    const std::string m_host;
    const int m_port;
    const Setup m_setup;
    mutable std::mutex m_mutex;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};
