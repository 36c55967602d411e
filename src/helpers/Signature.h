#pragma once

#include <QByteArray>

// Checks of detached signatures; never instantiated. The cryptography is OpenSSL's.
class TSignature
{
public:
    TSignature() = delete;

    static constexpr int Ed25519KeySize = 32;
    static constexpr int Ed25519SignatureSize = 64;

    // Whether signature (64 raw bytes) is an Ed25519 signature of data made with the private half of
    // publicKey (32 raw bytes). Anything malformed is simply not a valid signature.
    static bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);
};
