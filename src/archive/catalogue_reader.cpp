/*
 * Walks the catalogue between two offsets in two ways: CatalogueReader through a stdio stream,
 * copying each name, and CatalogueScanner through pread into one buffer, handing out views into
 * it. Both check each header's two lengths against the bytes left in the walk before reading any
 * name, so a length read from the file never drives a read past `end`. A short read keeps its
 * cause for error(), and a bad length keeps its kind for defect().
 */
#include "archive/catalogue_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tess {

namespace {
// What an entry's name lengths say before its names are read: each fits the
// format's limit, and both fit in the `room` left after the header.
std::optional<ArchiveDefect> namesDefect(const EntryHeader& header, std::uint64_t room) {
    // Checked before the room test, and it is what lets `text` in next() and the scanner's buffer
    // hold any name.
    if (header.nameLength > kMaxNameLength || header.pathLength > kMaxNameLength) return ArchiveDefect::NameTooLong;
    // Summed in 64 bits so two lengths cannot wrap: with room 10, lengths 6 and 5 give 11 and the
    // entry overruns.
    if (room < std::uint64_t{header.nameLength} + header.pathLength) return ArchiveDefect::EntryOverrun;
    return std::nullopt;
}

// Why a stream read came back short: its errno, or the end of the file.
Error readFailure(std::FILE* file) { return std::ferror(file) ? ioError(errno) : unexpectedEnd(); }
}  // namespace

CatalogueReader::CatalogueReader(std::FILE* file, std::uint64_t begin, std::uint64_t end)
    : file_(file), pos_(begin), end_(end) {}

CatalogueReader::Step CatalogueReader::fail(Error error) {
    error_ = std::move(error);
    return Step::ReadError;
}

CatalogueReader::Step CatalogueReader::next(StoredEntry& out) {
    if (pos_ >= end_) return Step::End;
    // The seek happens only on the first step; later steps rely on the stream sitting just after
    // the previous entry, so nothing else may move it between calls.
    if (!positioned_) {
        if (::fseeko(file_, static_cast<off_t>(pos_), SEEK_SET) != 0) return fail(ioError(errno));
        positioned_ = true;
    }
    // A header that would cross `end` is damage, not a read error; this also keeps the subtraction
    // below from underflowing.
    if (end_ - pos_ < kEntryHeaderSize) {
        defect_ = ArchiveDefect::EntryOverrun;
        return Step::Damaged;
    }
    std::uint8_t bytes[kEntryHeaderSize];
    if (std::fread(bytes, 1, kEntryHeaderSize, file_) != kEntryHeaderSize) return fail(readFailure(file_));
    out.header = EntryHeader::parse(bytes);
    const std::size_t nameLength = out.header.nameLength;
    const std::size_t pathLength = out.header.pathLength;
    if (const std::optional<ArchiveDefect> defect = namesDefect(out.header, end_ - pos_ - kEntryHeaderSize)) {
        defect_ = *defect;
        return Step::Damaged;
    }
    char text[kMaxNameLength];
    if (std::fread(text, 1, nameLength, file_) != nameLength) return fail(readFailure(file_));
    out.name.assign(text, nameLength);
    if (std::fread(text, 1, pathLength, file_) != pathLength) return fail(readFailure(file_));
    out.path.assign(text, pathLength);
    // Advanced only after a whole entry is read, so after a failure position() still gives that
    // entry's start.
    pos_ += kEntryHeaderSize + nameLength + pathLength;
    return Step::Entry;
}

CatalogueScanner::CatalogueScanner(int fd, std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer)
    : fd_(fd), pos_(begin), end_(end), buffer_(buffer) {
    // next() needs the header, name and path side by side in the buffer, so the buffer must hold
    // the largest possible entry.
    constexpr std::size_t kLargestEntry = kEntryHeaderSize + 2 * kMaxNameLength;
    if (buffer_.size() < kLargestEntry) {
        own_.resize(kLargestEntry);
        buffer_ = own_;
    }
}

CatalogueReader::Step CatalogueScanner::fail(Error error) {
    error_ = std::move(error);
    return CatalogueReader::Step::ReadError;
}

Result<void> CatalogueScanner::fill(std::size_t count) {
    if (filled_ - at_ >= count) return {};
    // Keep the unread bytes, move them to the front and read up to the
    // buffer's end (or the walk's).
    std::memmove(buffer_.data(), buffer_.data() + at_, filled_ - at_);
    filled_ -= at_;
    at_ = 0;
    while (filled_ < count) {
        // The bytes from at_ to filled_ are those from pos_ on, so the next read starts filled_
        // bytes past pos_.
        const std::uint64_t offset = pos_ + filled_;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - offset));
        const ssize_t got = ::pread(fd_, buffer_.data() + filled_, want, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return ioError(errno);
        }
        // The file ended before the walk's `end`.
        if (got == 0) return unexpectedEnd();
        filled_ += static_cast<std::size_t>(got);
    }
    return {};
}

CatalogueReader::Step CatalogueScanner::next(EntryHeader& header, std::string_view& name, std::string_view& path) {
    using Step = CatalogueReader::Step;
    if (pos_ >= end_) return Step::End;
    if (end_ - pos_ < kEntryHeaderSize) {
        defect_ = ArchiveDefect::EntryOverrun;
        return Step::Damaged;
    }
    if (Result<void> filled = fill(kEntryHeaderSize); !filled) return fail(filled.error());
    const std::uint8_t* bytes = buffer_.data() + at_;
    header = EntryHeader::parse(*reinterpret_cast<const std::uint8_t(*)[kEntryHeaderSize]>(bytes));
    const std::size_t nameLength = header.nameLength;
    const std::size_t pathLength = header.pathLength;
    if (const std::optional<ArchiveDefect> defect = namesDefect(header, end_ - pos_ - kEntryHeaderSize)) {
        defect_ = *defect;
        return Step::Damaged;
    }
    const std::size_t length = kEntryHeaderSize + nameLength + pathLength;
    if (Result<void> filled = fill(length); !filled) return fail(filled.error());
    // fill() may have moved the unread bytes to the buffer's front, so the pointer is taken again.
    bytes = buffer_.data() + at_;
    const char* text = reinterpret_cast<const char*>(bytes) + kEntryHeaderSize;
    name = std::string_view(text, nameLength);
    path = std::string_view(text + nameLength, pathLength);
    at_ += length;
    pos_ += length;
    // Lets entryBytes() step back from at_ to this entry's start.
    entryLength_ = length;
    return Step::Entry;
}

std::string memberKeyFrom(std::string_view plainName, std::string_view plainPath) {
    std::string key;
    assignMemberKey(key, plainName, plainPath);
    return key;
}

void assignMemberKey(std::string& key, std::string_view plainName, std::string_view plainPath) {
    // A view with no zero byte is kept whole.
    const auto cut = [](std::string_view text) { return text.substr(0, text.find('\0')); };
    // Path first, then name: "docs/" and "a.txt" give "docs/a.txt".
    key.assign(cut(plainPath));
    key += cut(plainName);
}

bool hasControlBytes(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace tess
