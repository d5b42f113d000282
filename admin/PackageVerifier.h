#pragma once

#include <QByteArray>
#include <QString>

// Checks the detached signature of an update package against the public key
// the client was built with: "<package>.sig" beside it holds the 64-byte
// Ed25519 signature of the package's SHA-512 digest (so that a package of any
// size is read in a stream). A package that does not verify is never started
// or uploaded.
class PackageVerifier
{
public:
    // The build's key (empty when the build has none: nothing verifies).
    static QByteArray pinnedKey();
    // Tests sign with their own key pair; an empty key restores the build's.
    static void setPinnedKeyForTests(const QByteArray &rawPublicKey);
    // Whether this build can verify a package at all: without a key no
    // package is worth downloading.
    static bool hasKey();

    // True when signatureFile holds a valid signature of packageFile's bytes.
    static bool verifyFile(const QString &packageFile, const QString &signatureFile);
    // The SHA-512 digest that is signed (empty when the file cannot be read).
    static QByteArray digestOf(const QString &packageFile);
    static bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &rawPublicKey);
};
