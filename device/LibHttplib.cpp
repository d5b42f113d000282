#include "LibHttplib.h"

#include "LazyLibrary.h"
#include "Logger.h"

#include <httplib.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A pointer to a non-virtual member function, as the Itanium C++ ABI lays it
// out: the function's address and no adjustment of `this`.
template <typename Member>
Member memberAt(void *address)
{
    static_assert(sizeof(Member) == 2 * sizeof(void *), "member function pointers of the Itanium C++ ABI");
    const struct
    {
        void *function;
        std::ptrdiff_t adjustment;
    } raw{address, 0};
    Member member;
    std::memcpy(&member, &raw, sizeof member);
    return member;
}

// The library's own functions that the forwarders below call. Constructors
// and destructors take the object's address as their first argument.
struct Api
{
    void (*construct)(httplib::Client *, const std::string &, int) = nullptr;
    void (*destroy)(httplib::Client *) = nullptr;
    void (httplib::Client::*setUrlEncode)(bool) = nullptr;
    void (httplib::Client::*setConnectionTimeout)(time_t, time_t) = nullptr;
    httplib::Result (httplib::Client::*send)(const httplib::Request &) = nullptr;
    void (httplib::Client::*stop)() = nullptr;
    std::string (httplib::Response::*headerValue)(const std::string &, size_t) const = nullptr;
};

// The opened library's functions, or nullptr when the library or one of
// them is missing. Looked up once.
const Api *api()
{
    static std::once_flag once;
    static const Api *found = nullptr;
    std::call_once(once, []() {
        // Never destroyed: a request may still run while the process ends.
        static LazyLibrary *library =
            new LazyLibrary(QStringLiteral("cpp-httplib"), QStringLiteral("0.11"), "[NetworkManager]");
        static Api functions;
        bool complete = true;
        auto look = [&](const char *name) {
            void *address = library->symbol(name);
            complete = complete && address;
            return address;
        };
        // The names as the C++ compiler gives them to the functions of <httplib.h>.
        functions.construct = reinterpret_cast<decltype(functions.construct)>(
            look("_ZN7httplib6ClientC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi"));
        functions.destroy = reinterpret_cast<decltype(functions.destroy)>(look("_ZN7httplib6ClientD1Ev"));
        if (void *f = look("_ZN7httplib6Client14set_url_encodeEb"))
            functions.setUrlEncode = memberAt<decltype(functions.setUrlEncode)>(f);
        if (void *f = look("_ZN7httplib6Client22set_connection_timeoutEll"))
            functions.setConnectionTimeout = memberAt<decltype(functions.setConnectionTimeout)>(f);
        if (void *f = look("_ZN7httplib6Client4sendERKNS_7RequestE"))
            functions.send = memberAt<decltype(functions.send)>(f);
        if (void *f = look("_ZN7httplib6Client4stopEv"))
            functions.stop = memberAt<decltype(functions.stop)>(f);
        if (void *f = look("_ZNK7httplib8Response16get_header_valueERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEm"))
            functions.headerValue = memberAt<decltype(functions.headerValue)>(f);
        if (complete)
            found = &functions;
        else
            Logger::write(Logger::Error, "[NetworkManager] libcpp-httplib cannot be used: no request to the box is sent");
    });
    return found;
}

} // namespace

bool LibHttplib::isAvailable()
{
    return api() != nullptr;
}

// The forwarders. A client's implementation (cli_) is made by the library's
// constructor alone: without the library it stays empty, and the functions
// below then do nothing, or fail as a request whose connection failed.
namespace httplib {

Client::Client(const std::string &host, int port)
{
    if (const Api *a = api())
        a->construct(this, host, port);
}

Client::~Client()
{
    if (!cli_)
        return;
    api()->destroy(this);
    // The library's destructor has ended the members' lives; an empty
    // implementation pointer takes the place of cli_ for the destruction of
    // the members that follows here.
    new (&cli_) std::unique_ptr<ClientImpl>();
}

void Client::set_url_encode(bool on)
{
    if (cli_)
        (this->*api()->setUrlEncode)(on);
}

void Client::set_connection_timeout(time_t sec, time_t usec)
{
    if (cli_)
        (this->*api()->setConnectionTimeout)(sec, usec);
}

Result Client::send(const Request &req)
{
    if (!cli_)
        return Result(nullptr, Error::Connection);
    return (this->*api()->send)(req);
}

void Client::stop()
{
    if (cli_)
        (this->*api()->stop)();
}

std::string Response::get_header_value(const std::string &key, size_t id) const
{
    // A response exists only when the library made it.
    const Api *a = api();
    return a ? (this->*a->headerValue)(key, id) : std::string();
}

} // namespace httplib
