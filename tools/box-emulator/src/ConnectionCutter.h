#pragma once

#include <httplib.h>

#include <string>

// Cuts the connection a request arrived on, as a box that loses power or
// network midway would: the socket is shut down in both directions, so the
// peer sees the transfer end early.
class ConnectionCutter
{
public:
    struct Ends
    {
        std::string localAddr, remoteAddr;
        int localPort = -1, remotePort = -1;
    };
    static Ends endsOf(const httplib::Request &req);
    static bool cut(const httplib::Request &req) { return cut(endsOf(req)); }
    static bool cut(const Ends &ends);

private:
    ConnectionCutter() = delete;
};
