#include "PackageVerifier.h"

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

std::mutex keyMutex;
QByteArray testKey;

} // namespace

QByteArray PackageVerifier::pinnedKey()
{
    {
        std::lock_guard<std::mutex> lock(keyMutex);
        if (!testKey.isEmpty())
            return testKey;
    }
    return QByteArray::fromHex(QByteArray(VINTREL_UPDATE_PUBLIC_KEY));
}

void PackageVerifier::setPinnedKeyForTests(const QByteArray &rawPublicKey)
{
    std::lock_guard<std::mutex> lock(keyMutex);
    testKey = rawPublicKey;
}

bool PackageVerifier::hasKey()
{
    return pinnedKey().size() == KeySize;
}

bool PackageVerifier::verify(const QByteArray &data, const QByteArray &signature, const QByteArray &rawPublicKey)
{
    if (rawPublicKey.size() != KeySize || signature.size() != SignatureSize)
        return false;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(rawPublicKey.constData()),
                                                KeySize);
    if (!key)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
              && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                  SignatureSize, reinterpret_cast<const unsigned char *>(data.constData()),
                                  static_cast<size_t>(data.size()))
                     == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

QByteArray PackageVerifier::digestOf(const QString &packageFile)
{
    QFile package(packageFile);
    if (!package.open(QIODevice::ReadOnly) || package.size() <= 0)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha512);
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
    return !digest.isEmpty() && verify(digest, signature.readAll(), pinnedKey());
}
