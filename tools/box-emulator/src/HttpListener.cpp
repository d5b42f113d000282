#include "HttpListener.h"

#include <sys/socket.h>

#include <chrono>

HttpListener::HttpListener(std::string host, int port, Setup setup)
    : m_host(std::move(host))
    , m_port(port)
    , m_setup(std::move(setup))
{
}

HttpListener::~HttpListener()
{
    stop();
}

bool HttpListener::start(std::string *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_server)
        return true;
    auto server = std::make_unique<httplib::Server>();
    // Address reuse only: a second emulator on the same address and port
    // must fail to start instead of sharing the port.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_setup(*server);
    if (!server->bind_to_port(m_host, m_port)) {
        *error = "cannot listen on " + m_host + ":" + std::to_string(m_port);
        return false;
    }
    httplib::Server *raw = server.get();
    m_server = std::move(server);
    m_thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only takes effect once the server runs: wait for that here.
    for (int i = 0; i < 2000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpListener::stop()
{
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        server = std::move(m_server);
        thread = std::move(m_thread);
    }
    if (!server)
        return;
    server->stop();
    if (thread.joinable())
        thread.join();
}

bool HttpListener::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server != nullptr;
}
