#pragma once
// The member stream procedures: a member's bytes through its cipher in chunks
// of 64,512 bytes, with the CRC-32 of the plain bytes, progress counted and a
// cancel request honoured between chunks.
#include <cstdint>
#include <cstdio>

#include "crypto/keys.h"
#include "platform/job_control.h"

namespace tess {

inline constexpr std::size_t kChunkSize = 0xFC00;  // 64,512: a multiple of 8 and 16

// How a run of one member ended, beyond its CRC.
struct StreamStatus {
    std::uint64_t bytes = 0;  // bytes read and processed
    int writeError = 0;       // errno of the first write that failed (the run then stopped)
    int readError = 0;        // errno of a read that failed (not the end of the file)
    bool cancelled = false;   // stopped between chunks by a cancel request
    [[nodiscard]] bool complete() const noexcept { return writeError == 0 && !cancelled; }
};

// Common to the three procedures: after each chunk the bytes processed are
// added to `control`'s done counter (when given), and before each chunk after
// the first a cancel request on it stops the run. A short read ends the member:
// only the bytes actually read are transformed, written and taken into the
// CRC. Every write is checked; the first failure stops the run and is
// reported in `status`. The keys for `cipherCode` must have been derived
// (Diamond2 keyed with 16-byte blocks); a code above 3 throws
// std::invalid_argument.

// Reads `length` bytes from `source` at its current position, appends the
// ciphertext to `destination`; returns the CRC-32 of the plaintext.
std::uint32_t encryptMember(const KeySet& keys, unsigned cipherCode, std::FILE* source, std::FILE* destination,
                            std::uint32_t length, const std::uint8_t iv[8], JobControl* control = nullptr,
                            StreamStatus* status = nullptr);
// Reads `length` bytes of ciphertext from `archive` at its current position and
// writes the plaintext to `destination`; returns the CRC-32 of the plaintext.
std::uint32_t decryptMember(const KeySet& keys, unsigned cipherCode, std::FILE* archive, std::FILE* destination,
                            std::uint32_t length, const std::uint8_t iv[8], JobControl* control = nullptr,
                            StreamStatus* status = nullptr);
// As decryptMember, but writes nothing.
std::uint32_t checkMember(const KeySet& keys, unsigned cipherCode, std::FILE* archive, std::uint32_t length,
                          const std::uint8_t iv[8], JobControl* control = nullptr, StreamStatus* status = nullptr);

// The same procedures on file descriptors at explicit offsets (pread/pwrite),
// so that several members can be processed at once in one shared file; a
// member's file positions are its own. A big member is read ahead and written
// behind on a thread of its own while the calling thread runs the cipher.
struct MemberPlace {
    int fd = -1;               // -1: nothing is written (the destination of a test)
    std::uint64_t offset = 0;  // where the member's first byte is
    // Destination only: a big member (one read ahead and written behind) is
    // handed to the disk as it is written, for a file that will be synced
    // soon, as a new archive's data are. Small members are the caller's to
    // hand over, in batches, away from the cipher's thread.
    bool writeBehind = false;
};
std::uint32_t encryptMemberAt(const KeySet& keys, unsigned cipherCode, MemberPlace source, MemberPlace destination,
                              std::uint32_t length, const std::uint8_t iv[8], JobControl* control = nullptr,
                              StreamStatus* status = nullptr);
std::uint32_t decryptMemberAt(const KeySet& keys, unsigned cipherCode, MemberPlace archive, MemberPlace destination,
                              std::uint32_t length, const std::uint8_t iv[8], JobControl* control = nullptr,
                              StreamStatus* status = nullptr);

}  // namespace tess
