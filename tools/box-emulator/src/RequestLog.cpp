/*
 * Turns finished requests and other events into JSON lines for a file, stderr or both. Code
 * serving a request leaves details in the notes of its thread, and write() combines them with the
 * request and response, then clears them. write() and event() both end in writeLine(), where
 * m_mutex keeps lines from different threads apart. m_file is set without that lock, so open()
 * belongs before any logging starts.
 */
#include "RequestLog.h"

#include <ctime>

RequestLog::Notes &RequestLog::current()
{
    thread_local Notes notes;
    return notes;
}

void RequestLog::addFault(const std::string &fault)
{
    // Repeats are found by substring search, so a fault name must not be contained in another one.
    Notes &n = current();
    if (n.fault.find(fault) != std::string::npos)
        return;
    if (!n.fault.empty())
        n.fault += ',';
    n.fault += fault;
}

bool RequestLog::open(const std::string &path, std::string *error)
{
    // No path means no log file, which counts as success; otherwise lines are appended to what the
    // file already holds.
    if (path.empty())
        return true;
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file) {
        *error = "cannot open the log file " + path;
        return false;
    }
    return true;
}

std::string RequestLog::timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The remainder gives the part within the second: 1234567 ms leaves 567, and 7 is padded to
    // "007".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

std::string RequestLog::jsonEscape(const std::string &s)
{
    std::string out;
    out.reserve(s.size() + 2);
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

void RequestLog::write(const httplib::Request &req, const httplib::Response &res)
{
    // Copied and reset before the early return, so that a request which is not logged leaves
    // nothing behind for the next one on this thread.
    Notes notes = current();
    current() = Notes();
    // Requests that never parsed (the rest of a cut connection) are not logged.
    if (notes.skip || req.method.empty() || (!m_file && !m_echo))
        return;
    const auto q = req.target.find('?');
    const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    const long long requestBytes = notes.requestBytes >= 0 ? notes.requestBytes
                                                           : static_cast<long long>(req.body.size());
    // A body held in the response gives its own size; with an empty one, the count kept in the
    // notes is used.
    const long long responseBytes = res.body.empty() ? notes.responseBytes : static_cast<long long>(res.body.size());
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                               - notes.start).count();
    std::string line = "{\"time\":\"" + timestamp() + "\",\"method\":\"" + jsonEscape(req.method)
                       + "\",\"port\":" + std::to_string(req.local_port) + ",\"path\":\"" + jsonEscape(req.path)
                       + "\",\"query\":\"" + jsonEscape(query) + "\",\"status\":" + std::to_string(res.status)
                       + ",\"requestBytes\":" + std::to_string(requestBytes)
                       + ",\"responseBytes\":" + std::to_string(responseBytes) + ",\"ms\":" + std::to_string(ms);
    if (!notes.fault.empty())
        line += ",\"fault\":\"" + jsonEscape(notes.fault) + "\"";
    line += "}\n";
    writeLine(line);
}

void RequestLog::writeLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file) {
        std::fputs(line.c_str(), m_file);
        std::fflush(m_file);
    }
    if (m_echo)
        std::fputs(line.c_str(), stderr);
}

void RequestLog::event(const std::string &name, const std::string &detail)
{
    writeLine("{\"time\":\"" + timestamp() + "\",\"event\":\"" + jsonEscape(name) + "\",\"detail\":\""
         + jsonEscape(detail) + "\"}\n");
}
