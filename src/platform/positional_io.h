#pragma once
// Reads and writes at explicit offsets (pread/pwrite), so that several
// threads can work on one open file without sharing a position.
#include <cstddef>
#include <cstdint>

#include "platform/file_ops.h"
#include "platform/result.h"

namespace tess {

// Reads up to `count` bytes at `offset`, retrying short reads; returns the
// bytes read (fewer only at the end of the file or on an error, whose errno
// then goes to `error` when given).
std::size_t readAt(int fd, void* data, std::size_t count, std::uint64_t offset, int* error = nullptr) noexcept;
// Writes all `count` bytes at `offset`; an Io error with the errno of the
// failed write (EIO when the system gave none). A fault a test sets for
// `step` writes half the bytes first, as a full disk would.
Result<void> writeAt(int fd, const void* data, std::size_t count, std::uint64_t offset,
                     FileStep step = FileStep::MemberWrite);

// Starts writing the given range of a file to disk without waiting for it, so
// that a later fsync of a big file finds little left to do. Best effort: does
// nothing where the system offers no such call.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t count) noexcept;

}  // namespace tess
