#pragma once

// OpenSSL's libcrypto, opened on first use rather than linked: the library
// is large (its relocations alone cost a start time noticeably) and only
// the signature check of an update package uses it. The client's EVP_*
// calls go through forwarders (LibCrypto.cpp) that look each function up in
// the opened library; without it a signature never verifies.
class LibCrypto
{
public:
    // Whether libcrypto could be opened.
    static bool isAvailable();
};
