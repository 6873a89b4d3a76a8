/*
 * Encodes and decodes the archive header and the entry header field by field at fixed
 * little-endian offsets, so the layout on disk depends on neither host byte order nor struct
 * padding. checkHeader judges a parsed header by its identity fields, while checkCatalogueRange
 * and checkEntryData test whether the catalogue and each entry's data fit the file; each verdict
 * maps to a message. ArchiveComposer builds a whole archive in memory: each addMember appends data
 * to one buffer and an entry to a separate catalogue buffer. After the last member, finish fills
 * the 50 reserved bytes at the front and joins the two buffers.
 */
#include "archive/format.h"

#include <algorithm>
#include <cstring>

namespace tess {

namespace {

// The low byte comes first: the bytes {0x34, 0x12} read as 0x1234.
std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 bits before shifting, because a promoted int shifted left by 24 would
// overflow for a top byte of 0x80 or more.
std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Writes the low byte first; the casts keep only the low eight bits of each shifted value.
void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Byte i gets bits 8*i to 8*i+7, so 0x11223344 is written as 44 33 22 11.
void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// N comes from the field's array type, so every fixed-size field copies exactly its own length.
template <std::size_t N>
void getBytes(std::array<std::uint8_t, N>& out, const std::uint8_t* p) {
    std::copy_n(p, N, out.begin());
}
template <std::size_t N>
void putBytes(std::uint8_t* p, const std::array<std::uint8_t, N>& in) {
    std::copy_n(in.begin(), N, p);
}

}  // namespace

// Only decodes; nothing is checked here. The reserved and lock bytes are kept as read, so
// serialize can write them back unchanged.
ArchiveHeader ArchiveHeader::parse(const std::uint8_t (&b)[kArchiveHeaderSize]) noexcept {
    using namespace archive_offset;
    ArchiveHeader h;
    h.signature = getU32(b + kSignature);
    h.flags = getU16(b + kFlags);
    h.catalogueOffset = getU32(b + kCatalogueOffset);
    h.catalogueLength = getU32(b + kCatalogueLength);
    getBytes(h.reserved, b + kReserved);
    getBytes(h.lockVerifier, b + kLockVerifier);
    getBytes(h.lockSalt, b + kLockSalt);
    h.version = getU16(b + kVersion);
    h.marker = getU32(b + kMarker);
    return h;
}

// The nine fields cover all 50 bytes without a gap, so parse followed by serialize gives back the
// same bytes.
void ArchiveHeader::serialize(std::uint8_t (&b)[kArchiveHeaderSize]) const noexcept {
    using namespace archive_offset;
    putU32(b + kSignature, signature);
    putU16(b + kFlags, flags);
    putU32(b + kCatalogueOffset, catalogueOffset);
    putU32(b + kCatalogueLength, catalogueLength);
    putBytes(b + kReserved, reserved);
    putBytes(b + kLockVerifier, lockVerifier);
    putBytes(b + kLockSalt, lockSalt);
    putU16(b + kVersion, version);
    putU32(b + kMarker, marker);
}

// The eighteen fields cover all 88 bytes without a gap, as in the archive header, so a parsed
// entry serializes back byte for byte.
EntryHeader EntryHeader::parse(const std::uint8_t (&b)[kEntryHeaderSize]) noexcept {
    using namespace entry_offset;
    EntryHeader h;
    h.magic = getU32(b + kMagic);
    h.version = getU16(b + kVersion);
    h.flags = getU16(b + kFlags);
    h.dataStart = getU32(b + kDataStart);
    h.dataEnd = getU32(b + kDataEnd);
    h.fileSize = getU32(b + kFileSize);
    h.storedSize = getU32(b + kStoredSize);
    h.date = getU16(b + kDate);
    h.time = getU16(b + kTime);
    h.attributes = getU32(b + kAttributes);
    h.crc32 = getU32(b + kCrc32);
    getBytes(h.reserved, b + kReserved);
    getBytes(h.verifier, b + kVerifier);
    getBytes(h.iv, b + kIv);
    h.digestLength = getU16(b + kDigestLength);
    h.nameLength = getU16(b + kNameLength);
    h.pathLength = getU16(b + kPathLength);
    h.reserved2 = getU16(b + kReserved2);
    return h;
}

void EntryHeader::serialize(std::uint8_t (&b)[kEntryHeaderSize]) const noexcept {
    using namespace entry_offset;
    putU32(b + kMagic, magic);
    putU16(b + kVersion, version);
    putU16(b + kFlags, flags);
    putU32(b + kDataStart, dataStart);
    putU32(b + kDataEnd, dataEnd);
    putU32(b + kFileSize, fileSize);
    putU32(b + kStoredSize, storedSize);
    putU16(b + kDate, date);
    putU16(b + kTime, time);
    putU32(b + kAttributes, attributes);
    putU32(b + kCrc32, crc32);
    putBytes(b + kReserved, reserved);
    putBytes(b + kVerifier, verifier);
    putBytes(b + kIv, iv);
    putU16(b + kDigestLength, digestLength);
    putU16(b + kNameLength, nameLength);
    putU16(b + kPathLength, pathLength);
    putU16(b + kReserved2, reserved2);
}

// Writes at the same offsets that serialize uses, so a later parse of these bytes sees the new
// range.
void EntryHeader::setDataRange(std::uint8_t (&b)[kEntryHeaderSize], std::uint32_t start, std::uint32_t end) noexcept {
    using namespace entry_offset;
    putU32(b + kDataStart, start);
    putU32(b + kDataEnd, end);
}

// Only the identity fields are compared; offsets and lengths are left to checkCatalogueRange.
HeaderCheck checkHeader(const ArchiveHeader& header) noexcept {
    if (header.signature != kArchiveSignature) return HeaderCheck::BadSignature;
    if (header.version != kFormatVersion) return HeaderCheck::BadVersion;
    if (header.marker != kStructureMarker) return HeaderCheck::BadStructure;
    return HeaderCheck::Ok;
}

std::string_view headerCheckMessage(HeaderCheck check) noexcept {
    switch (check) {
        case HeaderCheck::BadSignature:
            return "Incorrect signature";
        case HeaderCheck::BadVersion:
            return "Incapable of working with Archive Version";
        case HeaderCheck::BadStructure:
            return "Does not recognize Archive Structure!!";
        case HeaderCheck::Ok:
            break;
    }
    return {};
}

std::string_view archiveDefectMessage(ArchiveDefect defect) noexcept {
    switch (defect) {
        case ArchiveDefect::TooShort:
            return "Damaged archive: the file is shorter than an archive header";
        case ArchiveDefect::CatalogueRange:
            return "Damaged archive: the catalogue does not lie between the header and the end of the file";
        case ArchiveDefect::EntryOverrun:
            return "Damaged archive: a catalogue entry runs past the end of the catalogue";
        case ArchiveDefect::NameTooLong:
            return "Damaged archive: a member name or path is longer than 259 characters";
        case ArchiveDefect::DataRange:
            return "Damaged archive: the data of a member lies outside the data area";
        case ArchiveDefect::None:
            break;
    }
    return {};
}

// For a 1000-byte file, an offset of 900 with a length of 100 passes. A length of 99 fails because
// the catalogue must end exactly at the end of the file. An offset of 20 fails because the
// catalogue would overlap the header. An empty archive passes with offset 50, length 0 and a
// 50-byte file.
ArchiveDefect checkCatalogueRange(const ArchiveHeader& header, std::uint64_t fileSize) noexcept {
    if (fileSize < kArchiveHeaderSize) return ArchiveDefect::TooShort;
    const std::uint64_t start = header.catalogueOffset;
    const std::uint64_t end = start + header.catalogueLength;  // cannot overflow in 64 bits
    if (start < kArchiveHeaderSize || start > fileSize || end != fileSize) return ArchiveDefect::CatalogueRange;
    return ArchiveDefect::None;
}

// Testing dataEnd < dataStart before the other clauses keeps the subtraction at the end from
// wrapping. An empty member, with start equal to end, is allowed. For example, start 50, end 150
// and stored size 100 pass.
ArchiveDefect checkEntryData(const EntryHeader& entry, const ArchiveHeader& header) noexcept {
    if (entry.dataStart < kArchiveHeaderSize || entry.dataEnd < entry.dataStart ||
        entry.dataEnd > header.catalogueOffset || entry.storedSize != entry.dataEnd - entry.dataStart)
        return ArchiveDefect::DataRange;
    return ArchiveDefect::None;
}

// The name and path lengths inside `header` are not set here; the caller must make them match the
// views, or a reader will split the bytes that follow wrongly.
void appendEntryBytes(std::vector<std::uint8_t>& out, const EntryHeader& header, std::string_view storedName,
                      std::string_view storedPath) {
    std::uint8_t bytes[kEntryHeaderSize];
    header.serialize(bytes);
    out.insert(out.end(), bytes, bytes + kEntryHeaderSize);
    out.insert(out.end(), storedName.begin(), storedName.end());
    out.insert(out.end(), storedPath.begin(), storedPath.end());
}

// The && chain stops at the first short write, and whatever was already written stays in the
// stream.
bool writeEntry(std::FILE* file, const EntryHeader& header, std::string_view storedName, std::string_view storedPath) {
    std::uint8_t bytes[kEntryHeaderSize];
    header.serialize(bytes);
    return std::fwrite(bytes, 1, kEntryHeaderSize, file) == kEntryHeaderSize &&
           std::fwrite(storedName.data(), 1, storedName.size(), file) == storedName.size() &&
           std::fwrite(storedPath.data(), 1, storedPath.size(), file) == storedPath.size();
}

// The 50 zero bytes hold the header's place, so the first member's data start at offset 50.
ArchiveComposer::ArchiveComposer() : bytes_(kArchiveHeaderSize, 0) {}

void ArchiveComposer::addMember(EntryHeader header, std::string_view storedName, std::string_view storedPath,
                                std::span<const std::uint8_t> data) {
    // The data start where the buffer currently ends. A first member of 10 bytes gets start 50 and
    // end 60.
    header.dataStart = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    header.dataEnd = static_cast<std::uint32_t>(bytes_.size());
    header.storedSize = static_cast<std::uint32_t>(data.size());
    // The lengths are taken from the views themselves, so the entry always agrees with the bytes
    // that appendEntryBytes writes after it.
    header.nameLength = static_cast<std::uint16_t>(storedName.size());
    header.pathLength = static_cast<std::uint16_t>(storedPath.size());
    appendEntryBytes(catalogue_, header, storedName, storedPath);
}

// With members of 10 and 20 bytes, the catalogue offset is 80. The caller's flags, reserved bytes
// and lock fields are kept as given.
std::vector<std::uint8_t> ArchiveComposer::finish(ArchiveHeader header) {
    header.signature = kArchiveSignature;
    header.version = kFormatVersion;
    header.marker = kStructureMarker;
    header.catalogueOffset = static_cast<std::uint32_t>(bytes_.size());
    header.catalogueLength = static_cast<std::uint32_t>(catalogue_.size());
    std::uint8_t head[kArchiveHeaderSize];
    header.serialize(head);
    // The data buffer is moved out, not copied, and its placeholder is overwritten with the real
    // header. The buffers are then reset to a fresh placeholder and an empty catalogue, so the
    // composer can build another archive.
    std::vector<std::uint8_t> out = std::move(bytes_);
    std::copy_n(head, kArchiveHeaderSize, out.begin());
    out.insert(out.end(), catalogue_.begin(), catalogue_.end());
    bytes_.assign(kArchiveHeaderSize, 0);
    catalogue_.clear();
    return out;
}

}  // namespace tess
