#pragma once
// The member stream procedures: a member's bytes through its cipher in chunks
// of 64,512 bytes, with the CRC-32 of the plain bytes and progress reporting.
#include <cstdint>
#include <cstdio>

#include "crypto/keys.h"
#include "platform/progress.h"

namespace tess {

inline constexpr std::size_t kChunkSize = 0xFC00;  // 64,512: a multiple of 8 and 16

// Common to the three procedures: before each chunk the progress window (if
// any) is set to (progress.finished + this member's bytes up to the end of the
// chunk) * 100 / progress.total; Blowfish and Diamond2 let progress.ui process
// pending events after each chunk. Read and write counts are not checked, but
// a short read ends the member: only the bytes actually read are transformed,
// written and taken into the CRC. The keys for `cipherCode` must have been
// derived (Diamond2 keyed with 16-byte blocks); a code above 3 throws
// std::invalid_argument.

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
