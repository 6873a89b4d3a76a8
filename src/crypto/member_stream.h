#pragma once
// The member stream procedures: a member's bytes through its cipher in chunks
// of 64,512 bytes, with the CRC-32 of the plain bytes, progress counted and a
// cancel request honoured between chunks.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "crypto/keys.h"
#include "platform/job_control.h"

namespace tess {

inline constexpr std::size_t kChunkSize = 0xFC00;  // 64,512: a multiple of 8 and 16

// How a run of one member ended: the CRC-32 of the plain bytes it processed,
// and what stopped it early, if anything. Not a Result: a run that failed
// still reports what it did (a short read ends it with the bytes read so far
// processed, written and in the CRC, which extract and test judge by the CRC;
// a write error and a read error may both have happened).
struct MemberRun {
    std::uint32_t crc = 0;
    std::uint64_t bytes = 0;  // bytes read and processed
    int writeError = 0;       // errno of the first write that failed (the run then stopped)
    int readError = 0;        // errno of a read that failed (not the end of the file)
    bool cancelled = false;   // stopped between chunks by a cancel request
    [[nodiscard]] bool complete() const noexcept { return writeError == 0 && !cancelled; }
};

// Where a member's bytes are read from or written to. At explicit offsets
// (pread/pwrite), so that several members can be processed at once in one
// shared file, a member's file positions being its own; or through a stdio
// stream from where it stands (standard input and output, which may be
// pipes).
struct MemberPlace {
    int fd = -1;               // -1: nothing is written (the destination of a test)
    std::uint64_t offset = 0;  // where the member's first byte is
    // Destination only: a big member (one read ahead and written behind) is
    // handed to the disk as it is written, for a file that will be synced
    // soon, as a new archive's data are. Small members are the caller's to
    // hand over, in batches, away from the cipher's thread.
    bool writeBehind = false;
    std::FILE* stream = nullptr;  // when set, read or written through it; the rest unused

    static MemberPlace of(std::FILE* stream) {
        MemberPlace place;
        place.stream = stream;
        return place;
    }
};

// The member stream procedures, on one implementation: `length` bytes from
// `source` through `cipher` to `destination`, in chunks of 64,512 bytes.
// After each chunk the bytes processed are added to `control`'s done counter
// (when given), and before each chunk after the first a cancel request on it
// stops the run. A short read ends the member: only the bytes actually read
// are transformed, written and taken into the CRC. Every write is checked;
// the first failure stops the run. A big member between two places at
// offsets is read ahead and written behind on threads of their own while the
// calling thread runs the cipher. The keys for `cipher` must have been
// derived (Diamond2 keyed with 16-byte blocks); a value outside the
// enumeration throws std::invalid_argument.
MemberRun encryptMemberAt(const KeySet& keys, Cipher cipher, MemberPlace source, MemberPlace destination,
                          std::uint32_t length, const std::uint8_t iv[8], JobControl* control = nullptr);
// A destination with neither a descriptor nor a stream checks the member
// without writing it.
MemberRun decryptMemberAt(const KeySet& keys, Cipher cipher, MemberPlace archive, MemberPlace destination,
                          std::uint32_t length, const std::uint8_t iv[8], JobControl* control = nullptr);

}  // namespace tess
