#pragma once
// The member stream procedures: a member's bytes through its cipher in chunks
// of 64,512 bytes, with the CRC-32 of the plain bytes and progress reporting.
#include <cstdint>
#include <cstdio>

#include "crypto/keys.h"
#include "platform/progress.h"

namespace tess {

inline constexpr std::size_t kChunkSize = 0xFC00;  // 64,512: a multiple of 8 and 16

// Reads `length` bytes from `source` at its current position, appends the
// ciphertext to `destination`; returns the CRC-32 of the plaintext.
std::uint32_t encryptMember(const KeySet& keys, unsigned cipherCode, std::FILE* source, std::FILE* destination,
                            std::uint32_t length, const std::uint8_t iv[8], OperationProgress& progress);
// Reads `length` bytes of ciphertext from `archive` at its current position and
// writes the plaintext to `destination`; returns the CRC-32 of the plaintext.
std::uint32_t decryptMember(const KeySet& keys, unsigned cipherCode, std::FILE* archive, std::FILE* destination,
                            std::uint32_t length, const std::uint8_t iv[8], OperationProgress& progress);
// As decryptMember, but writes nothing.
std::uint32_t checkMember(const KeySet& keys, unsigned cipherCode, std::FILE* archive, std::uint32_t length,
                          const std::uint8_t iv[8], OperationProgress& progress);

}  // namespace tess
