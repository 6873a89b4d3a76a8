#pragma once
// Independent references for the tests, built on OpenSSL's EVP interface
// rather than on the low-level functions the code under test uses.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tess::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Blowfish, CAST-128 and DES live in the legacy provider. Unloaded at exit so
// leak checks see a clean process.
inline void loadLegacyProvider() {
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers() {
            if (fallback) OSSL_PROVIDER_unload(fallback);
            if (legacy) OSSL_PROVIDER_unload(legacy);
        }
    };
    static const Providers providers;
    if (!providers.legacy || !providers.fallback) throw std::runtime_error("OpenSSL legacy provider unavailable");
}

inline Bytes evpDigest(const char* name, const Bytes& message) {
    loadLegacyProvider();
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) throw std::runtime_error(std::string("no digest ") + name);
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned len = 0;
    const int ok = EVP_Digest(message.data(), message.size(), out.data(), &len, md, nullptr);
    EVP_MD_free(md);
    if (!ok) throw std::runtime_error("EVP_Digest failed");
    out.resize(len);
    return out;
}

// One pass of an EVP cipher without padding. A key length different from the
// cipher's default is set explicitly (Blowfish takes the password bytes).
inline Bytes evpCipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& input, bool encrypt) {
    loadLegacyProvider();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) throw std::runtime_error(std::string("no cipher ") + name);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(input.size() + 16);
    int n1 = 0, n2 = 0;
    bool ok = EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                                 nullptr) == 1;
    if (ok && !input.empty())
        ok = EVP_CipherUpdate(ctx, out.data(), &n1, input.data(), static_cast<int>(input.size())) == 1;
    if (ok) ok = EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!ok) throw std::runtime_error(std::string("EVP cipher failed: ") + name);
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

}  // namespace tess::test
