#pragma once

// cpp-httplib, opened on first use rather than linked: the library and what
// only it pulls in (libssl, brotli's encoder) would otherwise be loaded and
// relocated at every start, and OpenSSL initialised, before the window can
// show, although only requests to the box use it. The client's code uses
// the library's classes as declared in <httplib.h>; the few of their
// functions it calls are defined in LibHttplib.cpp as forwarders to the
// same functions of the opened library. Without the library a client is
// made that sends nothing: every request fails as one whose connection
// failed.
class LibHttplib
{
public:
    // Whether libcpp-httplib could be opened and has every function the
    // client calls (a failure is logged once).
    static bool isAvailable();
};
