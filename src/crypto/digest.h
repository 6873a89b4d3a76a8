#pragma once
// Password verifiers, the lock verifier and the password digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/algorithms.h"

namespace tess {

// Longest password or lock key the verifier message can carry (255 - 8 salt bytes).
inline constexpr std::size_t kMaxPasswordLength = 247;

struct Digest {
    std::array<std::uint8_t, 20> bytes{};
    std::size_t size = 0;
};

// Bytes of an 8-byte salt before its first zero byte.
std::size_t saltStringLength(const std::uint8_t salt[8]) noexcept;

// MD5 or SHA-1 of salt string + password; RIPEMD-160 of the salt string alone.
Digest memberVerifier(Hash hash, std::string_view password, const std::uint8_t iv[8]);

// True when the stored 32-byte verifier field starts with the verifier of
// `password`.
bool verifierMatches(Hash hash, std::string_view password, const std::uint8_t iv[8],
                     const std::uint8_t storedField[32]);

// RIPEMD-160 of the lock salt's salt string (the lock key does not enter it).
Digest lockVerifier(const std::uint8_t salt[8]);

// RIPEMD-160 of the password (DES and CAST-128 key material).
std::array<std::uint8_t, 20> passwordDigest(std::string_view password);

}  // namespace tess
