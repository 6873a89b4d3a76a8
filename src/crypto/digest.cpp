/*
 * Computes the verifiers stored with archive members and with the lock, and the RIPEMD-160
 * password digest, through the legacy hash wrappers. A member's verifier is chosen by its hash and
 * salted with the leading nonzero bytes of its 8-byte IV.
 */
#include "crypto/digest.h"

#include <openssl/crypto.h>

#include "crypto/openssl_legacy.h"

namespace tess {
namespace {

constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kMd5Size = 16;
constexpr std::size_t kSha1Size = 20;
constexpr std::size_t kRipemd160Size = 20;

Digest ripemdOfSaltString(const std::uint8_t salt[kSaltSize]) {
    Digest d;
    legacy::ripemd160(salt, saltStringLength(salt), d.bytes.data());
    d.size = kRipemd160Size;
    return d;
}

}  // namespace

// Stops at the first zero byte or after 8 bytes: bytes 41 42 00 … give 2, and eight nonzero bytes
// give 8.
std::size_t saltStringLength(const std::uint8_t salt[8]) noexcept {
    std::size_t n = 0;
    while (n < kSaltSize && salt[n] != 0) ++n;
    return n;
}

Digest memberVerifier(Hash hash, std::string_view password, const std::uint8_t iv[8]) {
    const std::size_t saltLength = saltStringLength(iv);
    Digest d;
    switch (hash) {
        case Hash::Md5: {
            legacy::Md5 h;
            h.update(iv, saltLength);
            h.update(password.data(), password.size());
            h.finish(d.bytes.data());
            d.size = kMd5Size;
            return d;
        }
        case Hash::Sha1: {
            legacy::Sha1 h;
            h.update(iv, saltLength);
            h.update(password.data(), password.size());
            h.finish(d.bytes.data());
            d.size = kSha1Size;
            return d;
        }
        // RIPEMD-160, and any hash value not listed, leaves the switch for the salt-only verifier
        // below.
        case Hash::Ripemd160:
            break;
    }
    // Existing archives carry this verifier: it does not take in the
    // password, so it accepts any password and the CRC-32 catches a wrong one
    // after decryption.
    return ripemdOfSaltString(iv);
}

bool verifierMatches(Hash hash, std::string_view password, const std::uint8_t iv[8],
                     const std::uint8_t storedField[32]) {
    const Digest d = memberVerifier(hash, password, iv);
    // Only the first d.size bytes of the 32-byte field are compared, 16 for MD5 and 20 otherwise,
    // with a compare whose time does not depend on where the bytes differ.
    return CRYPTO_memcmp(d.bytes.data(), storedField, d.size) == 0;
}

Digest lockVerifier(const std::uint8_t salt[8]) { return ripemdOfSaltString(salt); }

std::array<std::uint8_t, 20> passwordDigest(std::string_view password) {
    std::array<std::uint8_t, 20> out{};
    legacy::ripemd160(password.data(), password.size(), out.data());
    return out;
}

}  // namespace tess
