#pragma once
// Plain byte-wise Diamond2 rounds for any block size; the fast 16-byte path
// must match these bit for bit.
#include <cstdint>

namespace tess::diamond2 {

// n is 8 or 16. Output byte i takes bit b from input byte (i + b) mod n.
void permute(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) noexcept;
// Output byte i takes bit b from input byte (i - b) mod n.
void inversePermute(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) noexcept;

// `tables` holds rounds x n tables of 256 bytes (forward or inverse).
void encryptScalar(const std::uint8_t* forward, std::uint32_t rounds, std::uint32_t n, const std::uint8_t* in,
                   std::uint8_t* out) noexcept;
void decryptScalar(const std::uint8_t* inverse, std::uint32_t rounds, std::uint32_t n, const std::uint8_t* in,
                   std::uint8_t* out) noexcept;

}  // namespace tess::diamond2
