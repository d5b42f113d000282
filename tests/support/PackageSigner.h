#pragma once

#include <QByteArray>
#include <QString>

// A throw-away Ed25519 key pair that signs update packages the way the
// release process does ("<package>.sig": the signature of the SHA-512 digest).
class PackageSigner
{
public:
    PackageSigner();
    ~PackageSigner();
    PackageSigner(const PackageSigner &) = delete;
    PackageSigner &operator=(const PackageSigner &) = delete;

    QByteArray publicKey() const; // 32 raw bytes
    QByteArray signFile(const QString &path) const; // 64 bytes, empty on failure
    // Writes path + ".sig"; false on failure.
    bool writeSignature(const QString &path) const;

private:
    void *m_key = nullptr; // EVP_PKEY
};
