/*
 * Checks an Ed25519 signature over the SHA-512 digest of a package file. verifyFile ties the steps
 * together: it reads the signature, has digestOf hash the package, and passes both to verify with
 * the pinned key. The OpenSSL functions come from a library opened at run time and are looked up
 * once, on the first check that gets past the length tests. Every failure on the way gives false.
 */
#include "PackageVerifier.h"

#include "LazyLibrary.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

#include <mutex>

#ifndef VINTREL_UPDATE_PUBLIC_KEY
#define VINTREL_UPDATE_PUBLIC_KEY ""
#endif

namespace {

const int KeySize = 32;
const int SignatureSize = 64;

// Guards testKey, which may be set on one thread while another is checking a package.
std::mutex keyMutex;
QByteArray testKey;

// libcrypto, opened by the first check: a start does not load it.
LazyLibrary &libcrypto()
{
#ifdef Q_OS_WIN
    static LazyLibrary *library = new LazyLibrary(QStringLiteral("libcrypto-3-x64"), QString(), "[PackageVerifier]");
#else
    static LazyLibrary *library = new LazyLibrary(QStringLiteral("crypto"), 3, "[PackageVerifier]");
#endif
    return *library;
}

// The functions of <openssl/evp.h> the check uses, from the library.
struct Evp
{
    // decltype only reads the header's declarations, so these members do not make the program link
    // against libcrypto.
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    bool complete() const
    {
        return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify;
    }
};

template <typename Function>
void resolve(LazyLibrary &library, Function &slot, const char *name)
{
    // The cast checks nothing: the name must be that of the function whose type the slot has.
    slot = reinterpret_cast<Function>(library.symbol(name));
}

const Evp &evp()
{
    static const Evp functions = []() {
        LazyLibrary &crypto = libcrypto();
        Evp f;
        resolve(crypto, f.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        resolve(crypto, f.freeKey, "EVP_PKEY_free");
        resolve(crypto, f.newContext, "EVP_MD_CTX_new");
        resolve(crypto, f.freeContext, "EVP_MD_CTX_free");
        resolve(crypto, f.verifyInit, "EVP_DigestVerifyInit");
        resolve(crypto, f.verify, "EVP_DigestVerify");
        return f;
    }();
    return functions;
}

} // namespace

QByteArray PackageVerifier::pinnedKey()
{
    {
        std::lock_guard<std::mutex> lock(keyMutex);
        if (!testKey.isEmpty())
            return testKey;
    }
    // The key is given as hex, so 64 digits make the 32 bytes that KeySize asks for.
    return QByteArray::fromHex(QByteArray(VINTREL_UPDATE_PUBLIC_KEY));
}

void PackageVerifier::setPinnedKeyForTests(const QByteArray &rawPublicKey)
{
    std::lock_guard<std::mutex> lock(keyMutex);
    // An empty array ends the override, and pinnedKey returns the built-in key again.
    testKey = rawPublicKey;
}

bool PackageVerifier::hasKey()
{
    return pinnedKey().size() == KeySize;
}

bool PackageVerifier::verify(const QByteArray &data, const QByteArray &signature, const QByteArray &rawPublicKey)
{
    // The lengths are checked first because the calls below pass the fixed sizes, not those of the
    // arrays.
    if (rawPublicKey.size() != KeySize || signature.size() != SignatureSize)
        return false;
    // Without the library nothing verifies.
    const Evp &f = evp();
    if (!f.complete())
        return false;
    EVP_PKEY *key = f.newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                      reinterpret_cast<const unsigned char *>(rawPublicKey.constData()), KeySize);
    if (!key)
        return false;
    EVP_MD_CTX *ctx = f.newContext();
    // The digest type stays null because Ed25519 does its own hashing. Only 1 means a match;
    // EVP_DigestVerify can also return a negative value, which would count as true without the
    // comparison.
    bool ok = ctx && f.verifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
              && f.verify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()), SignatureSize,
                          reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()))
                     == 1;
    // ctx may be null here, which EVP_MD_CTX_free accepts.
    f.freeContext(ctx);
    f.freeKey(key);
    return ok;
}

QByteArray PackageVerifier::digestOf(const QString &packageFile)
{
    QFile package(packageFile);
    if (!package.open(QIODevice::ReadOnly) || package.size() <= 0)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha512);
    // Reads the package piece by piece, so a large one is never held in memory whole.
    if (!hash.addData(&package) || package.error() != QFile::NoError)
        return QByteArray();
    return hash.result();
}

bool PackageVerifier::verifyFile(const QString &packageFile, const QString &signatureFile)
{
    QFile signature(signatureFile);
    if (!signature.open(QIODevice::ReadOnly) || signature.size() != SignatureSize)
        return false;
    const QByteArray digest = digestOf(packageFile);
    // What is signed is the 64 raw digest bytes, not the file and not their hex text; the signing
    // side has to do the same. An empty digest stands for an unreadable or empty package.
    return !digest.isEmpty() && verify(digest, signature.readAll(), pinnedKey());
}
