#pragma once
// Walks catalogue entries in a stream, entry by entry, without trusting any
// length it reads: an entry that runs past the end of the walk or a name or
// path longer than 259 bytes ends the walk as damaged.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "platform/result.h"

namespace tess {

// One catalogue entry with its name and path bytes as stored (still scrambled
// when entry flag bit 7 is set).
struct StoredEntry {
    EntryHeader header;
    std::string name;
    std::string path;
};

class CatalogueReader {
public:
    enum class Step { Entry, End, Damaged, ReadError };

    // Walks `file` from `begin` (seeked to at the first step) up to `end`.
    CatalogueReader(std::FILE* file, std::uint64_t begin, std::uint64_t end);

    Step next(StoredEntry& out);
    // After Damaged: EntryOverrun or NameTooLong.
    [[nodiscard]] ArchiveDefect defect() const { return defect_; }
    // After ReadError: an Io error with the errno, or UnexpectedEnd.
    [[nodiscard]] const Error& error() const { return error_; }
    // Stream offset of the next entry.
    [[nodiscard]] std::uint64_t position() const { return pos_; }

private:
    Step fail(Error error);

    std::FILE* file_;
    std::uint64_t pos_;
    std::uint64_t end_;
    bool positioned_ = false;
    ArchiveDefect defect_ = ArchiveDefect::None;
    Error error_;
};

// The same walk over a file descriptor through large reads (pread, so the
// descriptor's position is left alone), for a whole catalogue at once: no call
// per field and no copy of the names. The header, name and path of a step are
// those of the bytes read, and the views stay valid until the next step. The
// file must not change under the walk (a private working copy).
class CatalogueScanner {
public:
    // Reads through the caller's `buffer` (a buffer smaller than the largest
    // entry is replaced by one of the scanner's own).
    CatalogueScanner(int fd, std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer);

    CatalogueReader::Step next(EntryHeader& header, std::string_view& name, std::string_view& path);
    // The stored bytes of the entry next() returned, in the buffer until the
    // next call; the caller may change them there.
    [[nodiscard]] std::span<std::uint8_t> entryBytes() const {
        return buffer_.subspan(at_ - entryLength_, entryLength_);
    }
    [[nodiscard]] ArchiveDefect defect() const { return defect_; }
    [[nodiscard]] const Error& error() const { return error_; }
    // File offset of the next entry.
    [[nodiscard]] std::uint64_t position() const { return pos_; }

private:
    // Makes `count` bytes from pos_ on available in the buffer; an Io error
    // with the errno, or UnexpectedEnd when the file ends first.
    Result<void> fill(std::size_t count);
    CatalogueReader::Step fail(Error error);

    int fd_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::vector<std::uint8_t> own_;
    std::span<std::uint8_t> buffer_;
    std::size_t at_ = 0;           // buffer index of pos_
    std::size_t filled_ = 0;       // buffer bytes read
    std::size_t entryLength_ = 0;  // of the entry before at_
    ArchiveDefect defect_ = ArchiveDefect::None;
    Error error_;
};

// Member key from plain name and path bytes: path followed by name, each up to
// its first zero byte (names are zero-terminated text in memory).
std::string memberKeyFrom(std::string_view plainName, std::string_view plainPath);
// The same key made in `key` (its storage reused).
void assignMemberKey(std::string& key, std::string_view plainName, std::string_view plainPath);

// True when `text` holds a byte below 0x20 or 0x7F. Adding never stores such a
// name, so a scrambled name that decodes into one was decoded with the wrong
// lock key.
bool hasControlBytes(std::string_view text) noexcept;

}  // namespace tess
