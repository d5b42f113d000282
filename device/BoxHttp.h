#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The name of the function the module exports. It carries the version of
// the request's layout below: raise it with any change there, so that a
// module left from another build is refused rather than misread.
#define VINTREL_BOX_HTTP_ENTRY vintrelBoxHttpExchange_1
#define VINTREL_BOX_HTTP_NAME_OF(entry) #entry
#define VINTREL_BOX_HTTP_NAME(entry) VINTREL_BOX_HTTP_NAME_OF(entry)

// One plain HTTP request to the box: what it sends, and what it may take.
struct BoxHttpRequest
{
    std::string host;
    int port = 0;
    std::string method;
    // Sent as built: every value in it is already percent-encoded.
    std::string path;
    // In order; a name may come more than once.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connectSeconds = 0;
    int connectMicroseconds = 0;
    // The whole request, reading the reply included.
    int totalSeconds = 0;
    // Only a status of 200 brings a reply body; otherwise the body that came
    // with any status is the reply.
    bool onlyStatus200 = true;
    // A reply body beyond this (announced or read) fails the request.
    std::size_t maxReplyBytes = 0;
};

// The box's small requests, made with cpp-httplib in a module of the
// program's own ("vintrel_http", beside the executable). The module is
// opened by the first request, so that a start does not load the library
// and the TLS libraries it pulls in before the window shows.
class BoxHttp
{
public:
    // True when the reply came within the limits (and with status 200 unless
    // the request takes any); its body in replyBody. `code`, when given,
    // gets the library's result: 0 when an answer came, -1 when the module
    // could not be opened.
    static bool exchange(const BoxHttpRequest &request, std::string *replyBody, int *code = nullptr);

    // The function the module exports, and its type.
    static const char *entryName();
    using Entry = bool(const BoxHttpRequest *request, std::string *replyBody, int *code);
};
