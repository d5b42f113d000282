#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

// The request log: one JSON object per line, flushed line by line, e.g.
//   {"time":"2026-12-14T05:00:00.123Z","method":"GET","port":10048,"path":"/State",
//    "query":"","status":200,"requestBytes":0,"responseBytes":35,"ms":1}
// plus "fault" when a fault shaped the reply ("error", "delay", "wrong-types",
// "non-json", "body", "close", "hang", "cut-upload", "cut-download"; several
// are joined with commas).
//
// Each request is served on one thread from start to end, so the details a
// handler learns on the way (bytes streamed, fault played) are kept per thread
// in RequestLog::current() and written when the reply has gone out.
class RequestLog
{
public:
    struct Notes
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        long long requestBytes = -1;  // -1: the size of the request body as read
        long long responseBytes = 0;  // bytes sent by a content provider
        std::string fault;
        bool skip = false;            // control requests are not logged
    };

    bool open(const std::string &path, std::string *error);
    // Also prints every line to stderr.
    void setEcho(bool echo) { m_echo = echo; }
    // Writes the line for a finished request and resets the thread's notes.
    void write(const httplib::Request &req, const httplib::Response &res);
    // Writes a line for something that is not an HTTP exchange (start, reboot).
    void event(const std::string &name, const std::string &detail);

    static Notes &current();
    static void addFault(const std::string &fault);
    static std::string timestamp();
    static std::string jsonEscape(const std::string &s);

private:
    std::mutex m_mutex;
    void writeLine(const std::string &line);

    std::FILE *m_file = nullptr;
    bool m_echo = false;
};
