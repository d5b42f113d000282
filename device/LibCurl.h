#pragma once

// libcurl, opened on first use rather than linked: the library and the 16
// libraries only it pulls in (TLS, LDAP, SSH...) would otherwise be loaded,
// relocated and initialised at every start, before the window can show,
// although only requests to the box and to the update server use it, and
// none is made before the window is up. The client's curl_* calls go
// through forwarders (LibCurl.cpp) that look each function up in the opened
// library.
class LibCurl
{
public:
    // The address of the function `name` in libcurl, or nullptr when the
    // library or the function cannot be found (then logged).
    static void *symbol(const char *name);

    // Whether libcurl could be opened.
    static bool isAvailable();

    // Initialises libcurl for the life of the process (curl_global_init with
    // every feature), once, by whichever request comes first: each request
    // calls it before it makes a handle.
    static void initialise();
};
