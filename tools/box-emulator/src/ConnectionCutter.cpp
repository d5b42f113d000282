/*
 * Breaks a live HTTP connection from inside the server process. The two ends noted from the
 * request are compared with each open descriptor, and the first socket that matches both is shut
 * down. Only IPv4 sockets can match, and cut returns false when none does.
 */
#include "ConnectionCutter.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sameEndpoint(const sockaddr_in &a, const std::string &addr, int port)
{
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf))
        return false;
    return addr == buf && ntohs(a.sin_port) == port;
}

} // namespace

ConnectionCutter::Ends ConnectionCutter::endsOf(const httplib::Request &req)
{
    return Ends{req.local_addr, req.remote_addr, req.local_port, req.remote_port};
}

bool ConnectionCutter::cut(const Ends &ends)
{
    // The server library does not hand the socket to handlers; find it among
    // this process's descriptors by its two ends.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool done = false;
    while (dirent *e = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this directory scan
        // itself uses.
        if (!end || *end || end == e->d_name || fd == dirfd(dir))
            continue;
        sockaddr_in local{}, peer{};
        socklen_t len = sizeof local;
        // Descriptors that are plain files or pipes fail here, so no separate check for sockets is
        // needed.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &len) != 0
            || local.sin_family != AF_INET)
            continue;
        // The call above overwrote len with the size it returned, so it is set again.
        len = sizeof peer;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            continue;
        if (sameEndpoint(local, ends.localAddr, ends.localPort) && sameEndpoint(peer, ends.remoteAddr, ends.remotePort)) {
            // Drop what is unread and reset rather than close politely.
            linger l{1, 0};
            setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            // The descriptor is shut down but not closed: it still belongs to the server library,
            // and closing it here could let its number be reused while the library holds it.
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            done = true;
            break;
        }
    }
    closedir(dir);
    return done;
}
