/*
 * Runs Diamond2 on one block of n bytes, one byte at a time. Every round replaces each byte
 * through that position's own 256-byte table, and every round but the last is followed by a bit
 * permutation. Decryption walks the inverse tables from the last round down, undoing each
 * permutation before the earlier round's substitution.
 */
#include "crypto/diamond2_scalar.h"

#include <cstring>

#include "crypto/diamond2_keygen.h"

namespace tess::diamond2 {
namespace {

constexpr std::uint32_t kMaxBlock = 16;

void substitute(const std::uint8_t* roundTables, std::uint32_t n, const std::uint8_t* in, std::uint8_t* out) noexcept {
    for (std::uint32_t k = 0; k < n; ++k) out[k] = roundTables[k * kTableSize + in[k]];
}

}  // namespace

void permute(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t v = 0;
        // The mask keeps the index in range only for power-of-two n; for n 16, i 15, b 3 the bit
        // comes from byte (18 & 15) = 2.
        for (std::uint32_t b = 0; b < 8; ++b) v |= static_cast<std::uint8_t>(in[(i + b) & (n - 1)] & (1u << b));
        out[i] = v;
    }
}

void inversePermute(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t v = 0;
        for (std::uint32_t b = 0; b < 8; ++b) v |= static_cast<std::uint8_t>(in[(i + n - b) & (n - 1)] & (1u << b));
        out[i] = v;
    }
}

void encryptScalar(const std::uint8_t* forward, std::uint32_t rounds, std::uint32_t n, const std::uint8_t* in,
                   std::uint8_t* out) noexcept {
    const std::uint32_t roundSize = n * kTableSize;
    std::uint8_t a[kMaxBlock];
    std::uint8_t b[kMaxBlock];
    substitute(forward, n, in, a);
    for (std::uint32_t r = 1; r < rounds; ++r) {
        permute(a, b, n);
        substitute(forward + r * roundSize, n, b, a);
    }
    std::memcpy(out, a, n);
}

void decryptScalar(const std::uint8_t* inverse, std::uint32_t rounds, std::uint32_t n, const std::uint8_t* in,
                   std::uint8_t* out) noexcept {
    const std::uint32_t roundSize = n * kTableSize;
    std::uint8_t a[kMaxBlock];
    std::uint8_t b[kMaxBlock];
    // Starts with the last round's inverse tables, since no permutation followed that round when
    // encrypting.
    substitute(inverse + (rounds - 1) * roundSize, n, in, a);
    for (std::uint32_t r = rounds - 1; r-- > 0;) {
        inversePermute(a, b, n);
        substitute(inverse + r * roundSize, n, b, a);
    }
    std::memcpy(out, a, n);
}

}  // namespace tess::diamond2
