/*
 * Defines the EVP functions itself and passes each call on to the same-named function of a
 * libcrypto opened at run time. Each forwarder looks its target up by name on its first call and
 * keeps the pointer in a static, so a failed lookup also lasts until the process ends.
 */
#include "LibCrypto.h"

#include "LazyLibrary.h"

#include <openssl/evp.h>

namespace {

LazyLibrary &libcrypto()
{
    // Never destroyed: forwarders may run while the process ends.
    static LazyLibrary *library = new LazyLibrary(QStringLiteral("crypto"), 3, "[PackageVerifier]");
    return *library;
}

} // namespace

bool LibCrypto::isAvailable()
{
    return libcrypto().isLoaded();
}

// The forwarders, with the declarations of <openssl/evp.h>. Without the
// library no key is made, so a check fails at its first step.
extern "C" {

// The brackets round the name keep a function-like macro of that name from expanding here.
// decltype takes only the type from the header; the target is found by the string, so both must
// name the same function.
EVP_PKEY *(EVP_PKEY_new_raw_public_key)(int type, ENGINE *engine, const unsigned char *key, size_t length)
{
    static auto *f = libcrypto().function<decltype(EVP_PKEY_new_raw_public_key)>("EVP_PKEY_new_raw_public_key");
    return f ? f(type, engine, key, length) : nullptr;
}

void(EVP_PKEY_free)(EVP_PKEY *key)
{
    static auto *f = libcrypto().function<decltype(EVP_PKEY_free)>("EVP_PKEY_free");
    if (f)
        f(key);
}

EVP_MD_CTX *(EVP_MD_CTX_new)(void)
{
    static auto *f = libcrypto().function<decltype(EVP_MD_CTX_new)>("EVP_MD_CTX_new");
    return f ? f() : nullptr;
}

void(EVP_MD_CTX_free)(EVP_MD_CTX *context)
{
    static auto *f = libcrypto().function<decltype(EVP_MD_CTX_free)>("EVP_MD_CTX_free");
    if (f)
        f(context);
}

int(EVP_DigestVerifyInit)(EVP_MD_CTX *context, EVP_PKEY_CTX **keyContext, const EVP_MD *type, ENGINE *engine,
                          EVP_PKEY *key)
{
    static auto *f = libcrypto().function<decltype(EVP_DigestVerifyInit)>("EVP_DigestVerifyInit");
    // OpenSSL reports success as 1, so 0 reads as a failure to the caller.
    return f ? f(context, keyContext, type, engine, key) : 0;
}

int(EVP_DigestVerify)(EVP_MD_CTX *context, const unsigned char *signature, size_t signatureLength,
                      const unsigned char *data, size_t dataLength)
{
    static auto *f = libcrypto().function<decltype(EVP_DigestVerify)>("EVP_DigestVerify");
    return f ? f(context, signature, signatureLength, data, dataLength) : 0;
}

} // extern "C"
