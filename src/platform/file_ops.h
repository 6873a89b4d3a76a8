#pragma once
// File helpers the archive code needs beyond stdio: the existence test, private
// working files, unique names, flushing to disk, atomic replacement and the
// chunked copy. Failures are reported as an Io Error holding the errno, so the
// caller can name the cause to the user.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/leftovers.h"
#include "platform/result.h"

namespace tess {

// "unexpected end of file" for UnexpectedEnd, else strerror() of the errno.
std::string ioErrorText(const Error& error);

// True when `path` names a regular file (links followed). Directories and
// other special files do not count as existing files.
bool fileExists(const std::filesystem::path& path);

// Creates or truncates a working file with mode 0600 and opens it "w+b".
// An Io error with the errno on failure.
Result<std::FILE*> createWorkFile(const std::filesystem::path& path);

// Length of an open stream; its position is kept. nullopt on failure.
std::optional<std::uint64_t> streamLength(std::FILE* file);

// fflush and fsync.
Result<void> syncFile(std::FILE* file);
// fsync of a directory, so a rename in it survives a crash.
Result<void> syncDirectory(const std::filesystem::path& dir);

struct UniqueFile {
    std::FILE* file = nullptr;  // opened "w+b"
    std::filesystem::path path;
    RecordedFile record;  // in the run's record until recordGone()
};
// Creates a new file "<dir>/<prefix>XXXXXX<suffix>" that did not exist before
// (O_EXCL), with `mode` as the permissions before the umask, and notes it in
// the run's record (recordCreated), so that a later run removes it should this
// one end before it is put in place or removed: the caller says recordGone()
// then. An Io error with the errno on failure.
Result<UniqueFile> createUniqueFile(const std::filesystem::path& dir, const std::string& prefix,
                                    const std::string& suffix, unsigned mode = 0666);

// rename(2) of `from` over `to`, then fsync of the destination directory.
// `to` is replaced atomically or not at all.
Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `count` bytes from the current position of `from` to the current
// position of `to` through `buffer`, calling `afterChunk(bytesSoFar)` after
// each chunk; a false result stops the copy. Fails with an Io error holding
// the errno of a failed read or write, UnexpectedEnd when `from` ends first,
// or Cancelled when the callback stopped the copy.
Result<void> copyStream(std::FILE* from, std::FILE* to, std::uint64_t count, std::span<std::uint8_t> buffer,
                        const std::function<bool(std::uint64_t)>& afterChunk = {});

// The same copy done by the kernel (copy_file_range: no trip through our
// memory), both streams flushed first and positioned after the bytes copied;
// through `buffer` where the kernel cannot copy between the two files. Fails
// as copyStream does.
Result<void> copyStreamInKernel(std::FILE* from, std::FILE* to, std::uint64_t count, std::span<std::uint8_t> buffer);

// Writes all `count` bytes; the errno of a short or failed write (EIO when
// the library gave none).
Result<void> writeAll(std::FILE* file, const void* data, std::size_t count);

// Cuts an open stream back to `length` bytes and positions it at the end.
Result<void> truncateStream(std::FILE* file, std::uint64_t length);

// Steps at which tests can make file operations fail, as a full disk or a
// vanished directory would.
// CheckWritable: whether an archive may be changed (root passes every
// permission check, so tests force a read-only archive here). ChangeOwner:
// giving a rebuilt archive the old one's owner. MemberWrite is each chunk a
// member stream writes (extracting, adding): a fault there writes only half
// the chunk, as a full disk would.
enum class FileStep { CreateUnique, Write, Sync, Rename, CheckWritable, ChangeOwner, MemberWrite };
// When set, called before each such step; a nonzero result fails the step
// with that errno. Pass an empty function to remove it.
void setFileFaultHookForTesting(std::function<int(FileStep)> hook);
// The hook's answer for `step` (0 when no hook is set).
int injectedFileFault(FileStep step);

}  // namespace tess
