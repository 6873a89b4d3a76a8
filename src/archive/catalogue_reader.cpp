#include "archive/catalogue_reader.h"

#include <cerrno>

#include "platform/file_ops.h"

namespace tess {

CatalogueReader::CatalogueReader(std::FILE* file, std::uint64_t begin, std::uint64_t end)
    : file_(file), pos_(begin), end_(end) {}

CatalogueReader::Step CatalogueReader::fail(int error) {
    error_ = error;
    return Step::ReadError;
}

CatalogueReader::Step CatalogueReader::next(StoredEntry& out) {
    if (pos_ >= end_) return Step::End;
    if (!positioned_) {
        if (::fseeko(file_, static_cast<off_t>(pos_), SEEK_SET) != 0) return fail(errno);
        positioned_ = true;
    }
    if (end_ - pos_ < kEntryHeaderSize) {
        defect_ = ArchiveDefect::EntryOverrun;
        return Step::Damaged;
    }
    std::uint8_t bytes[kEntryHeaderSize];
    if (std::fread(bytes, 1, kEntryHeaderSize, file_) != kEntryHeaderSize)
        return fail(std::ferror(file_) ? errno : kUnexpectedEnd);
    out.header = EntryHeader::parse(bytes);
    const std::size_t nameLength = out.header.nameLength;
    const std::size_t pathLength = out.header.pathLength;
    if (nameLength > kMaxNameLength || pathLength > kMaxNameLength) {
        defect_ = ArchiveDefect::NameTooLong;
        return Step::Damaged;
    }
    if (end_ - pos_ - kEntryHeaderSize < nameLength + pathLength) {
        defect_ = ArchiveDefect::EntryOverrun;
        return Step::Damaged;
    }
    char text[kMaxNameLength];
    if (std::fread(text, 1, nameLength, file_) != nameLength) return fail(std::ferror(file_) ? errno : kUnexpectedEnd);
    out.name.assign(text, nameLength);
    if (std::fread(text, 1, pathLength, file_) != pathLength) return fail(std::ferror(file_) ? errno : kUnexpectedEnd);
    out.path.assign(text, pathLength);
    pos_ += kEntryHeaderSize + nameLength + pathLength;
    return Step::Entry;
}

std::string memberKeyFrom(std::string_view plainName, std::string_view plainPath) {
    const auto cut = [](std::string_view text) { return text.substr(0, text.find('\0')); };
    std::string key(cut(plainPath));
    key += cut(plainName);
    return key;
}

bool hasControlBytes(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace tess
