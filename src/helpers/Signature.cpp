#include "helpers/Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace {

struct TKeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool TSignature::VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    if (publicKey.size() != Ed25519KeySize || signature.size() != Ed25519SignatureSize)
        return false;
    const std::unique_ptr<EVP_PKEY, TKeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), Ed25519KeySize));
    const std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 hashes inside the signature scheme: no digest is named, and the message goes in whole.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size())) == 1;
}
