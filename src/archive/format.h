#pragma once
// The archive file format: a 50-byte archive header, the member data area and
// the catalogue of 88-byte entry headers each followed by name and path bytes.
// Every field is little-endian and read and written one by one at its offset.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/algorithms.h"

namespace tess {

inline constexpr std::uint32_t kArchiveSignature = 0x43FF4249u;
inline constexpr std::uint16_t kFormatVersion = 13;
inline constexpr std::uint32_t kStructureMarker = 2557847u;  // 0x00270797
inline constexpr std::uint32_t kEntryMagic = 0x4C434249u;    // "IBCL"
inline constexpr std::uint16_t kEntryVersion = 13;
inline constexpr std::size_t kArchiveHeaderSize = 50;
inline constexpr std::size_t kEntryHeaderSize = 88;
inline constexpr std::size_t kMaxNameLength = 259;  // name and path each

// Entry flag bits.
inline constexpr std::uint16_t kFlagAlways0 = 0x0001;
inline constexpr std::uint16_t kFlagCompressed = 0x0002;
inline constexpr std::uint16_t kFlagAlways6 = 0x0040;
inline constexpr std::uint16_t kFlagScrambled = 0x0080;

// The cipher and digest codes of the entry flags (bits 2-3 and 4-5): the
// enumerations' order. Digest code 3 is never written and names no digest.
constexpr unsigned cipherCode(Cipher cipher) { return static_cast<unsigned>(cipher); }
constexpr unsigned hashCode(Hash hash) { return static_cast<unsigned>(hash); }
constexpr Cipher cipherOf(std::uint16_t flags) { return static_cast<Cipher>((flags >> 2) & 3u); }
constexpr std::optional<Hash> hashOf(std::uint16_t flags) {
    const unsigned code = (flags >> 4) & 3u;
    if (code > hashCode(Hash::Ripemd160)) return std::nullopt;
    return static_cast<Hash>(code);
}
constexpr std::uint16_t makeEntryFlags(Cipher cipher, Hash hash, bool scrambled) {
    return static_cast<std::uint16_t>(kFlagAlways0 | kFlagAlways6 | (cipherCode(cipher) << 2) | (hashCode(hash) << 4) |
                                      (scrambled ? kFlagScrambled : 0u));
}

struct ArchiveHeader {
    std::uint32_t signature = kArchiveSignature;
    std::uint16_t flags = 0;
    std::uint32_t catalogueOffset = 0;
    std::uint32_t catalogueLength = 0;
    std::array<std::uint8_t, 2> reserved{};
    std::array<std::uint8_t, 20> lockVerifier{};
    std::array<std::uint8_t, 8> lockSalt{};
    std::uint16_t version = kFormatVersion;
    std::uint32_t marker = kStructureMarker;

    static ArchiveHeader parse(const std::uint8_t (&bytes)[kArchiveHeaderSize]) noexcept;
    void serialize(std::uint8_t (&bytes)[kArchiveHeaderSize]) const noexcept;
};

struct EntryHeader {
    std::uint32_t magic = kEntryMagic;
    std::uint16_t version = kEntryVersion;
    std::uint16_t flags = 0;
    std::uint32_t dataStart = 0;
    std::uint32_t dataEnd = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t storedSize = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t attributes = 0;
    std::uint32_t crc32 = 0;
    std::array<std::uint8_t, 4> reserved{};
    std::array<std::uint8_t, 32> verifier{};
    std::array<std::uint8_t, 8> iv{};
    std::uint16_t digestLength = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t pathLength = 0;
    std::uint16_t reserved2 = 0;

    static EntryHeader parse(const std::uint8_t (&bytes)[kEntryHeaderSize]) noexcept;
    void serialize(std::uint8_t (&bytes)[kEntryHeaderSize]) const noexcept;
    // Rewrites only the data range of stored entry bytes: the rest of an
    // entry whose data move is kept byte for byte.
    static void setDataRange(std::uint8_t (&bytes)[kEntryHeaderSize], std::uint32_t start, std::uint32_t end) noexcept;
};

// Field offsets of the archive header.
namespace archive_offset {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kCatalogueOffset = 6;
inline constexpr std::size_t kCatalogueLength = 10;
inline constexpr std::size_t kReserved = 14;
inline constexpr std::size_t kLockVerifier = 16;
inline constexpr std::size_t kLockSalt = 36;
inline constexpr std::size_t kVersion = 44;
inline constexpr std::size_t kMarker = 46;
}  // namespace archive_offset

// Field offsets of the entry header.
namespace entry_offset {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kVersion = 4;
inline constexpr std::size_t kFlags = 6;
inline constexpr std::size_t kDataStart = 8;
inline constexpr std::size_t kDataEnd = 12;
inline constexpr std::size_t kFileSize = 16;
inline constexpr std::size_t kStoredSize = 20;
inline constexpr std::size_t kDate = 24;
inline constexpr std::size_t kTime = 26;
inline constexpr std::size_t kAttributes = 28;
inline constexpr std::size_t kCrc32 = 32;
inline constexpr std::size_t kReserved = 36;
inline constexpr std::size_t kVerifier = 40;
inline constexpr std::size_t kIv = 72;
inline constexpr std::size_t kDigestLength = 80;
inline constexpr std::size_t kNameLength = 82;
inline constexpr std::size_t kPathLength = 84;
inline constexpr std::size_t kReserved2 = 86;
}  // namespace entry_offset

// Header validation, in the order the checks are made; the first failing one
// decides.
enum class HeaderCheck { Ok, BadSignature, BadVersion, BadStructure };
HeaderCheck checkHeader(const ArchiveHeader& header) noexcept;
// "Incorrect signature", "Incapable of working with Archive Version",
// "Does not recognize Archive Structure!!"; empty for Ok.
std::string_view headerCheckMessage(HeaderCheck check) noexcept;

// Damage found in an archive's structure (a header that passed checkHeader
// but whose offsets and lengths cannot be trusted).
enum class ArchiveDefect { None, TooShort, CatalogueRange, EntryOverrun, NameTooLong, DataRange };
std::string_view archiveDefectMessage(ArchiveDefect defect) noexcept;
// The catalogue must lie between the header and the end of the file and run
// exactly to the end of the file.
ArchiveDefect checkCatalogueRange(const ArchiveHeader& header, std::uint64_t fileSize) noexcept;
// A member's data must lie inside the data area and match its stored size.
ArchiveDefect checkEntryData(const EntryHeader& entry, const ArchiveHeader& header) noexcept;

// The bytes of one catalogue entry: header, then name and path as stored.
void appendEntryBytes(std::vector<std::uint8_t>& out, const EntryHeader& header, std::string_view storedName,
                      std::string_view storedPath);
// The same written to a stream; false on a write error.
bool writeEntry(std::FILE* file, const EntryHeader& header, std::string_view storedName, std::string_view storedPath);

// Builds a whole archive in memory: 50 placeholder bytes, the members' data
// in the order given, then the catalogue in the same order.
class ArchiveComposer {
public:
    ArchiveComposer();
    // Appends the data and the entry; data start, data end and stored size of
    // `header` are set from where the data lands.
    void addMember(EntryHeader header, std::string_view storedName, std::string_view storedPath,
                   std::span<const std::uint8_t> data);
    // Sets signature, version, marker, catalogue offset and length in
    // `header`, writes it at offset 0 and appends the catalogue.
    std::vector<std::uint8_t> finish(ArchiveHeader header);

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> catalogue_;
};

}  // namespace tess
