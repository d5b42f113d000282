/*
 * Generates an Ed25519 key on construction and signs files with it. writeSignature() relies on
 * signFile(), which signs the digest that PackageVerifier::digestOf() gives, not the file's own
 * bytes. If key generation fails, m_key stays null and the methods answer with an empty array or
 * false.
 */
#include "PackageSigner.h"

#include "PackageVerifier.h"
#include "TestSupport.h"

#include <openssl/evp.h>

PackageSigner::PackageSigner()
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY *key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1)
        m_key = key;
    EVP_PKEY_CTX_free(ctx);
}

PackageSigner::~PackageSigner()
{
    EVP_PKEY_free(static_cast<EVP_PKEY *>(m_key));
}

QByteArray PackageSigner::publicKey() const
{
    QByteArray raw(32, '\0');
    // Goes in as the buffer's size and comes back as the number of bytes written.
    size_t len = 32;
    if (!m_key
        || EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY *>(m_key), reinterpret_cast<unsigned char *>(raw.data()),
                                       &len)
               != 1)
        return QByteArray();
    return raw;
}

QByteArray PackageSigner::signFile(const QString &path) const
{
    const QByteArray digest = PackageVerifier::digestOf(path);
    if (digest.isEmpty() || !m_key)
        return QByteArray();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    QByteArray sig(64, '\0');
    size_t len = 64;
    // The digest type stays null because Ed25519 hashes internally; the file's digest is simply
    // the message, signed in one call.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY *>(m_key)) == 1
                    && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                                      reinterpret_cast<const unsigned char *>(digest.constData()),
                                      static_cast<size_t>(digest.size()))
                           == 1;
    // Reached on failure too, also with a null ctx, which OpenSSL's free functions accept.
    EVP_MD_CTX_free(ctx);
    return ok ? sig : QByteArray();
}

bool PackageSigner::writeSignature(const QString &path) const
{
    const QByteArray sig = signFile(path);
    return !sig.isEmpty() && TestSupport::writeFile(path + QStringLiteral(".sig"), sig);
}
